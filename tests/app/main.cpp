#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The service address comes from each test's own settings.
    qunsetenv("WRENFAL_SERVER_URL");
    // The window tests need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
