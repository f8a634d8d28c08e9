// Shared main() of every test executable: an offscreen QApplication, private runtime folders and a
// user-defaults file of the test's own, so no test touches the user's real settings or screens.
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    // gtest_discover_tests runs the binary without the test's environment: set the platform here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    testsupport::prepareProcessEnvironment();
    QApplication app(argc, argv);
    testsupport::prepareApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
