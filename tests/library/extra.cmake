# Included by this folder's CMakeLists.txt: the concurrency run (also in the ThreadSanitizer build)
# and, in the fuzzing build, the fuzz target.
add_executable(library_concurrency_tests concurrency_test.cpp)
target_link_libraries(library_concurrency_tests PRIVATE wrenfal_library wrenfal_test_base wrenfal_flags
    GTest::gtest_main)
gtest_discover_tests(library_concurrency_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS tsan)

if(WRENFAL_FUZZ)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_subdirectory(fuzz)
    else()
        message(WARNING "WRENFAL_FUZZ needs clang (libFuzzer); the fuzz target is left out")
    endif()
endif()
