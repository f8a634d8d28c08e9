// main() of the core's test executables: a QCoreApplication (no windows, no GUI platform), private
// runtime folders and a user-defaults file of the test's own.
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    testsupport::prepareProcessEnvironment();
    QCoreApplication app(argc, argv);
    testsupport::prepareApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
