#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Receiver of the actions a meeting link asks for.
class URLConsumer {
public:
    virtual ~URLConsumer() = default;
    // Leave any meeting and return the main window to the PIN screen.
    virtual void disconnectAndCloseWindows() = 0;
    // Guest access to the hub that the link's host and port name (updateView:queryHubCert:).
    virtual void updateView(const QString& pin, const QString& queryHubCert) = 0;
    // Wait for the scheduled meeting with this ID.
    virtual void updateViewForScheduleMeeting(const QString& meetingID) = 0;
    // Type this six-digit PIN into the PIN screen and connect.
    virtual void updateLCDs(const QString& pin) = 0;
};

// Marks the link handler.
class URLServiceProtocol {
public:
    virtual ~URLServiceProtocol() = default;
};

// The one handler of meeting links (scheme "zorvoplexa"): reads a link, stores a moderator token
// it carries, and asks the registered consumers to act. Main thread only.
//
// Every link starts from empty query fields: nothing of an earlier link carries over. A link that
// would end a connected meeting asks the user first; "Cancel" leaves everything as it was.
class URLService : public URLServiceProtocol, public std::enable_shared_from_this<URLService> {
public:
    static const QString kModeratorTokenService;  // "Zorvo Plexa Moderator Token"
    static const QString kLeaveMeetingQuestion;   // "Leave the current meeting?"

    static std::shared_ptr<URLService> getInstance();
    // Tests: drops the instance; the next getInstance makes a fresh one.
    static void destroy();

    URLService();

    // Consumers are told in registration order. The service does not keep them alive.
    void registerConsumer(const std::shared_ptr<URLConsumer>& consumer);

    // Handles one link. `done` runs once its handling has ended, which may be after the user
    // has answered the leave-meeting question.
    void performURLAction(const QUrl& link, std::function<void()> done = {});

    // The steps of performURLAction.
    void setValues();
    bool noQuery(const QUrl& link, const std::function<void()>& done);
    void determineAction(const QUrl& link, std::function<void()> done);
    // Stores the token in the keychain; in a strictly moderated meeting it then asks the hub to
    // make the user moderator with it.
    void storeModeratorToken(const QString& token);

    const QString& myPin() const { return m_myPin; }
    void setMyPin(const QString& pin) { m_myPin = pin; }
    const std::optional<QString>& queryString() const { return m_queryString; }
    const QString& queryHubCert() const { return m_queryHubCert; }
    const QString& queryPIN() const { return m_queryPIN; }
    const QString& queryMeetingID() const { return m_queryMeetingID; }
    const QString& queryModeratorToken() const { return m_queryModeratorToken; }

    // Seams the application fills. The question is asked without blocking; `answer(true)` is OK.
    using Confirmation = std::function<void(const QString& question, std::function<void(bool)> answer)>;
    // Unset: the meeting is left without asking.
    void setConfirmation(Confirmation confirmation) { m_confirmation = std::move(confirmation); }
    // Unset: a hub connection that has opened counts as a meeting.
    void setMeetingConnectedCheck(std::function<bool()> check) { m_meetingConnected = std::move(check); }
    // Run before each link action: the main window re-registers its hub delegates.
    void setRegisterDelegatesToCDS(std::function<void()> hook) { m_registerDelegatesToCDS = std::move(hook); }

    // The link's text, or its query, with every moderator token masked: the form alerts show (log
    // lines mask the PIN and hub certificate too, on their way to the logger).
    static QString maskedLinkText(const QString& text);
    // The last component of the link's path ("" for no path, "/" for the root alone).
    static QString lastPathComponent(const QUrl& link);

private:
    void continueAction(const QUrl& link);
    // Leaves the meeting, asking first when one is connected; then `proceed`, or `cancelled`
    // when the user keeps the meeting.
    void leaveMeetingThen(std::function<void()> proceed, std::function<void()> cancelled);
    void forEachConsumer(const std::function<void(URLConsumer&)>& call);
    bool meetingConnected() const;
    static void showAlert(const QString& title, const QString& details);

    std::vector<std::weak_ptr<URLConsumer>> m_consumers;
    QString m_myPin;
    std::optional<QString> m_queryString;
    QString m_queryHubCert;
    QString m_queryPIN;
    QString m_queryMeetingID;
    QString m_queryModeratorToken;

    Confirmation m_confirmation;
    std::function<bool()> m_meetingConnected;
    std::function<void()> m_registerDelegatesToCDS;
};
