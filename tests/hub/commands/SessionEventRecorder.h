/*
 * Records the delegate callbacks of session, file and plug-in commands for tests. Each
 * SessionEventRecorder appends "tag:event" to a journal shared by several recorders. It also keeps
 * the file, block and plug-in UI pointers it receives in public vectors for later inspection.
 * TwoRecorders installs a RecordingCommandConnection, registers recorders A and B on its registry
 * in that order, and calls uninstall when it is destroyed.
 */
#pragma once

#include "files/File.h"
#include "files/FileBlock.h"
#include "hub/commands/RecordingCommandConnection.h"
#include "hub/connection/ClientDataStreamDelegate.h"
#include "plugins/PluginUI.h"
#include "session/AuthResponse.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace sessiontest {

// Events of the session, file and plug-in commands, written into one journal shared by several
// recorders ("A:streamHubResetEvent", "B:streamDropMessageEvent(1)") so that the order across
// delegates shows; the arguments are kept as they came.
class SessionEventRecorder : public ClientDataStreamDelegate {
public:
    // The journal is held through a shared pointer, so the TwoRecorders object and both recorders
    // see one list.
    SessionEventRecorder(QString tag, std::shared_ptr<QStringList> journal)
        : m_tag(std::move(tag)), m_journal(std::move(journal))
    {
    }

    void streamLockStatusChangeEvent(bool locked) override
    {
        // The flag is written as the word true or false, e.g. streamLockStatusChangeEvent(true).
        note(QStringLiteral("streamLockStatusChangeEvent(%1)").arg(locked ? "true" : "false"));
    }
    void streamHubResetEvent() override { note(QStringLiteral("streamHubResetEvent")); }
    void streamSessionLockedEvent() override { note(QStringLiteral("streamSessionLockedEvent")); }
    void streamRequestDropUserEvent() override { note(QStringLiteral("streamRequestDropUserEvent")); }
    void streamMeetingLockedBeforeJoin() override { note(QStringLiteral("streamMeetingLockedBeforeJoin")); }
    void streamDropMessageEvent(qint64 reason) override
    {
        // The reason is written in decimal, so reason 3 appears as streamDropMessageEvent(3).
        note(QStringLiteral("streamDropMessageEvent(%1)").arg(reason));
    }
    void streamRequestDropMeetingEvent() override { note(QStringLiteral("streamRequestDropMeetingEvent")); }
    void streamStartFileEvent(const std::shared_ptr<const File>& file) override
    {
        // Storing the shared pointer shares ownership, so the file stays alive after the command
        // lets go of it.
        startFiles.push_back(file);
        note(QStringLiteral("streamStartFileEvent"));
    }
    void streamFileReadyEvent(const std::shared_ptr<const File>& file) override
    {
        readyFiles.push_back(file);
        note(QStringLiteral("streamFileReadyEvent"));
    }
    void streamFileBlockEvent(const std::shared_ptr<const FileBlock>& block) override
    {
        blocks.push_back(block);
        note(QStringLiteral("streamFileBlockEvent"));
    }
    void privatePluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui) override
    {
        privateUIs.push_back(ui);
        note(QStringLiteral("privatePluginUIUpdatedEvent"));
    }
    void streamPluginUIUpdatedEvent(const std::shared_ptr<const PluginUI>& ui) override
    {
        streamUIs.push_back(ui);
        note(QStringLiteral("streamPluginUIUpdatedEvent"));
    }

    // There is one vector per pointer-carrying callback, filled in arrival order.
    std::vector<std::shared_ptr<const File>> startFiles;
    std::vector<std::shared_ptr<const File>> readyFiles;
    std::vector<std::shared_ptr<const FileBlock>> blocks;
    std::vector<std::shared_ptr<const PluginUI>> privateUIs;
    std::vector<std::shared_ptr<const PluginUI>> streamUIs;

private:
    void note(const QString& event)
    {
        // Each append runs under this recorder's mutex and puts the tag and a colon before the
        // event name.
        std::lock_guard lock(m_mutex);
        m_journal->append(m_tag + QLatin1Char(':') + event);
    }

    QString m_tag;
    std::shared_ptr<QStringList> m_journal;
    std::mutex m_mutex;
};

// Two recorders A and B on a connection of the test's own, which the commands work on while
// this object lives.
struct TwoRecorders {
    TwoRecorders()
    {
        connection->registry.registerDelegate(a);
        connection->registry.registerDelegate(b);
    }
    // Calls uninstall to match the install() made when the connection member was initialized.
    ~TwoRecorders() { RecordingCommandConnection::uninstall(); }
    // Copying is deleted because every copy's destructor would call uninstall again.
    TwoRecorders(const TwoRecorders&) = delete;
    TwoRecorders& operator=(const TwoRecorders&) = delete;

    // This member is declared first, so it is initialized before auth reads connection->auth. The
    // constructor body registers a and b only after every member exists.
    std::shared_ptr<RecordingCommandConnection> connection = RecordingCommandConnection::install();
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    std::shared_ptr<SessionEventRecorder> a = std::make_shared<SessionEventRecorder>("A", journal);
    std::shared_ptr<SessionEventRecorder> b = std::make_shared<SessionEventRecorder>("B", journal);
    std::shared_ptr<AuthResponse> auth = connection->auth;
};

}  // namespace sessiontest
