#pragma once

// CTest counts exit code 77 as a skip (SKIP_RETURN_CODE): a run that GoogleTest reports as passed while
// some of its tests were skipped (the reference service's npm packages missing, say) could not run
// whole, so it must not count as a pass.

#include <gtest/gtest.h>

namespace wrenfal::testing {

inline constexpr int skippedExitCode = 77;

// RUN_ALL_TESTS's result, or the skip code when nothing failed but something was skipped.
inline int ctestResult(int allTestsResult) {
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    return allTestsResult == 0 && run.skipped_test_count() > 0 ? skippedExitCode : allTestsResult;
}

} // namespace wrenfal::testing
