#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the thread that installed it, so that a stop
// asked by the session, a service manager or Ctrl+C ends the run as a quit does (the log marked
// clean, the meeting left, the working folder removed). The handler itself only writes the
// signal's number to a socket pair; everything else happens in the event loop.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance at a time (a second construction installs nothing).
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool installed() const { return m_notifier != nullptr; }

signals:
    void received(int signal);

private:
    void readSignals();

    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace platform
