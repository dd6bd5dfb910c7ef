#include <QCoreApplication>
#include <gtest/gtest.h>

// The client's replies and coroutines need a Qt event loop.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
