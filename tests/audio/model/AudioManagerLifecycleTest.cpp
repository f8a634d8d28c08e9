// What outlives a run of the client on the sound server, and a run without one. The client is
// played by this test executable started again in a child mode.
#include "audio/model/AudioManager.h"
#include "audio/model/AudioTestSupport.h"
#include "platform/audio/PulseConnection.h"
#include "support/PulseAudioServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

const char* const kChildMode = "ZP_AUDIO_CHILD";

// The child: "hold" makes the devices and waits to be killed, "quit" makes them and quits the
// application normally, "noserver" starts without a reachable sound server.
TEST(DISABLED_AudioChild, Run)
{
    const QByteArray mode = qgetenv(kChildMode);
    ASSERT_FALSE(mode.isEmpty());
    AudioManager::setLaunchValues(true, false);
    if (mode == "noserver") {
        QElapsedTimer timer;
        timer.start();
        audiotest::TraceRecorder trace;
        AudioManager::startACE();
        EXPECT_EQ(AudioManager::aceDeviceID(), 0u);
        EXPECT_LT(timer.elapsed(), platform::audio::PulseConnection::timeout().count());
        const QStringList lines = trace.take();
        ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
        EXPECT_EQ(lines[0], "AudioManager :: Configure for Windows");
        EXPECT_TRUE(lines[1].startsWith("AudioManager :: ACE Failed to start ")) << lines[1].toStdString();
        EXPECT_GT(lines[1].size(), QString("AudioManager :: ACE Failed to start ").size());
        return;
    }
    AudioManager::startACE();
    ASSERT_NE(AudioManager::aceDeviceID(), 0u);
    ASSERT_NE(AudioManager::aceDummyDeviceID(), 0u);
    if (mode == "hold") {
        std::fputs("READY\n", stdout);
        std::fflush(stdout);
        for (;;) {
            pause();
        }
    }
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
}

class AudioLifecycle : public ::testing::Test {
protected:
    // Starts this executable in a child mode against the given server.
    std::unique_ptr<QProcess> child(const QString& mode, const QString& server)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildMode), mode);
        env.insert(QStringLiteral("PULSE_SERVER"), server);
        process->setProcessEnvironment(env);
        process->start(QCoreApplication::applicationFilePath(),
                       {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_AudioChild.Run"});
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // A child that holds its devices until it is killed.
    void holdAndKill(const QString& server)
    {
        auto process = child("hold", server);
        ASSERT_TRUE(testsupport::waitUntil([&] { return process->readAllStandardOutput().contains("READY") || process->state() == QProcess::NotRunning; }));
        ASSERT_EQ(process->state(), QProcess::Running);
        process->kill();
        process->waitForFinished(5000);
    }
};

TEST_F(AudioLifecycle, LeftoversOfAKilledRunGoAndACleanExitLeavesNothing)
{
    auto* pulse = testsupport::PulseAudioServer::shared();
    if (!pulse) {
        ZP_SKIP_OR_FAIL("PulseAudio cannot run here");
    }
    pulse->reset();
    const auto ours = [&](const QString& module, const QString& token) {
        return pulse->modules(module).filter(token).size();
    };

    holdAndKill(pulse->serverString());
    EXPECT_EQ(ours("module-null-sink", "sink_name=zorvoplexa_ace"), 1);
    EXPECT_EQ(pulse->defaultSink(), "zorvoplexa_ace");

    // The next run removes the leftovers first: one device of each kind, routed to test_out.
    holdAndKill(pulse->serverString());
    EXPECT_EQ(ours("module-null-sink", "sink_name=zorvoplexa_ace"), 1);
    EXPECT_EQ(ours("module-null-sink", "sink_name=zorvoplexa_dummy"), 1);
    EXPECT_EQ(ours("module-remap-source", "master=zorvoplexa_ace.monitor"), 1);
    EXPECT_EQ(pulse->modules("module-loopback").filter("sink=test_out").size(), 1);
    EXPECT_EQ(pulse->modules("module-loopback").size(), 1);

    auto quitting = child("quit", pulse->serverString());
    ASSERT_TRUE(quitting->waitForFinished(10000));
    EXPECT_EQ(quitting->exitCode(), 0) << quitting->readAllStandardOutput().toStdString();
    EXPECT_EQ(ours("module-null-sink", "zorvoplexa"), 0);
    EXPECT_TRUE(pulse->modules("module-remap-source").isEmpty());
    EXPECT_TRUE(pulse->modules("module-loopback").isEmpty());
    EXPECT_EQ(pulse->defaultSink(), "test_out");
}

TEST_F(AudioLifecycle, WithoutASoundServerTheStartFailsAtOnce)
{
    const QString nowhere = QStringLiteral("unix:") + testsupport::scratchDir() + QStringLiteral("/no-server/native");
    auto process = child("noserver", nowhere);
    ASSERT_TRUE(process->waitForFinished(10000));
    const QString output = QString::fromUtf8(process->readAllStandardOutput());
    EXPECT_EQ(process->exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("AudioManager :: ACE Failed to start ")) << output.toStdString();
}

}  // namespace
