#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace testsupport {

// A private PulseAudio server for tests: its own runtime folder and socket, anonymous access, and
// a null sink "test_out" as the user's output device. The process's PULSE_SERVER points at the
// shared one, so libpulse clients of the test use it; tests change it with pactl.
//
//     auto* pulse = testsupport::PulseAudioServer::shared();
//     if (!pulse) ZP_SKIP_OR_FAIL("no sound server");
//     pulse->pactl({"set-sink-volume", "test_out", "30%"});
class PulseAudioServer {
public:
    // The test process's one server, started on first use and stopped at exit; null when it
    // cannot start (the reason was printed).
    static PulseAudioServer* shared();

    PulseAudioServer();
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    bool start(QString* error = nullptr);
    // Stops the server by its PID and waits for it.
    void stop();
    bool running() const { return m_pid > 0; }

    // "unix:" and the socket path.
    QString serverString() const;
    // The environment of a child process that should use this server.
    QProcessEnvironment environment() const;

    // Runs pactl against this server; its standard output in output. False when pactl fails.
    bool pactl(const QStringList& arguments, QString* output = nullptr) const;
    // Back to the start state: only test_out as a sink of ours, the default, unmuted, at 100 %.
    void reset() const;

    // Facts read with pactl.
    QString defaultSink() const;
    // Module lines ("index<TAB>name<TAB>argument") whose name is the given one.
    QStringList modules(const QString& name) const;
    // Mute and volume (0.0 to 1.0, the first channel) of a sink or source.
    bool sinkMute(const QString& sink) const;
    bool sourceMute(const QString& source) const;
    double sinkVolume(const QString& sink) const;
    double sourceVolume(const QString& source) const;

private:
    QString m_dir;
    pid_t m_pid = -1;
};

}  // namespace testsupport
