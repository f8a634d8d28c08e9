// The crash handlers, in child processes (death tests): the exit status and the last lines.
#include "app/CrashHandlers.h"
#include "logging/Message.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

class CrashHandlersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Forked without a new exec, so that the child writes where this process reads.
        GTEST_FLAG_SET(death_test_style, "fast");
        static int n = 0;
        m_logPath = testsupport::scratchDir() + QStringLiteral("/crash-%1.txt").arg(n++);
    }

    // In the child: a log file, the switches, the handlers; then the fault.
    void crashWith(bool loggingOn, qint64 level, const std::function<void()>& fault) const
    {
        const int fd = ::open(QFile::encodeName(m_logPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Message::setDebugSettings(loggingOn, level, false, false, false);
        CrashHandlers::install();
        CrashHandlers::setLogFileDescriptor(fd);
        fault();
    }

    QString logText() const
    {
        QFile file(m_logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString m_logPath;
};

}  // namespace

TEST_F(CrashHandlersTest, SignalsExitWithTheirNumberAfterTheStackLines)
{
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGTRAP}) {
        EXPECT_EXIT(crashWith(true, 0, [signal] { std::raise(signal); }), ::testing::ExitedWithCode(signal),
                    "")
            << signal;
        const QStringList lines = logText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 3) << signal;
        for (const QString& line : lines) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("[Critical] AppDelegate: "))) << line.toStdString();
        }
    }
}

TEST_F(CrashHandlersTest, ARealFaultIsCaughtOnTheAlternateStack)
{
    // A store to a page that allows no access: a real fault, which the sanitizers' null-pointer check
    // (it would end the run first with a report of its own) does not see coming.
    EXPECT_EXIT(crashWith(true, 4,
                          [] {
                              void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                              ASSERT_NE(page, MAP_FAILED);
                              *static_cast<volatile int*>(page) = 1;
                          }),
                ::testing::ExitedWithCode(SIGSEGV), "");
    EXPECT_TRUE(logText().startsWith(QStringLiteral("[Critical] AppDelegate: ")));
}

TEST_F(CrashHandlersTest, NothingIsWrittenWithLoggingOffOrAboveCritical)
{
    EXPECT_EXIT(crashWith(false, 0, [] { std::raise(SIGSEGV); }), ::testing::ExitedWithCode(SIGSEGV), "");
    EXPECT_EQ(logText(), QString());
    EXPECT_EXIT(crashWith(true, 5, [] { std::raise(SIGSEGV); }), ::testing::ExitedWithCode(SIGSEGV), "");
    EXPECT_EQ(logText(), QString());
}

TEST_F(CrashHandlersTest, AnUncaughtExceptionIsDescribedAndExits255)
{
    // An exception that leaves a thread's function ends in std::terminate with the exception at hand.
    const auto escape = [] { std::thread([] { throw std::runtime_error("the hub sent nonsense"); }).join(); };
    EXPECT_EXIT(crashWith(true, 0, escape),
                ::testing::ExitedWithCode(255), "");
    const QString text = logText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Critical] AppDelegate: the hub sent nonsense\n[Critical] AppDelegate: ")))
        << text.toStdString();
}
