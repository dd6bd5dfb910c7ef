#include <QCoreApplication>
#include <gtest/gtest.h>

#ifdef WRENFAL_SKIP_IS_EXIT_CODE
#include "skip_result.h"
#endif

// The sessions post to the main thread and the sockets need a Qt event loop.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
#ifdef WRENFAL_SKIP_IS_EXIT_CODE
    return wrenfal::testing::ctestResult(RUN_ALL_TESTS());
#else
    return RUN_ALL_TESTS();
#endif
}
