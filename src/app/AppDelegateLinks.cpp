// The application delegate's side of the lookup server and of meeting links: discovery, the link
// queue, and the four link actions carried out on the main window.
#include "app/AppDelegate.h"

#include "app/PrimaryViewController.h"
#include "app/PrimaryWindowController.h"
#include "join/ui/MeetingLobbyViewController.h"
#include "join/ui/PinViewController.h"
#include "logging/Message.h"
#include "lookup/BaseLookupManager.h"
#include "lookup/EnterpriseServerDiscovery.h"
#include "lookup/StandAloneKey.h"
#include "lookup/UserAppSettings.h"
#include "ui/ConfirmationModal.h"
#include "ui/Stylizer.h"

namespace {

// Tag passed as the class name to every log and stack-trace call in this file.
const QString kClass = QStringLiteral("AppDelegate");

}  // namespace

// One received link: handled once both its delay and the discovery it started are over.
struct AppDelegate::PendingLink {
    // The link as received; once it reaches the front of the queue it becomes meetingLinkURL, from
    // which updateView later reads host and port.
    QUrl link;
    // Set by the single-shot timer started in handleURLEvent once urlEventDelay has passed.
    bool delayOver = false;
    // Set when the discovery started for this link reports finished; whichever of the two flags is
    // set second lets handleNextLink take the link.
    bool discoveryOver = false;
};

// Starts a lookup-server discovery; handleURLEvent calls it for each link, and the
// scheduled-meeting poll and the PIN connect wait for it through whenFinished.
void AppDelegate::findEnterpriseServer()
{
    m_discovery->findEnterpriseServer();
}

void AppDelegate::handleURLEvent(const QString& link)
{
    Message::stackTrace(kClass, QStringLiteral("handleURLEvent"));
    // Only the first 4096 characters are handed to the masking step, which bounds how much of a
    // long link is logged.
    Message::debug(1, kClass, QStringLiteral("Meeting link received: ") + URLService::maskedLinkText(link.left(4096)));
    findEnterpriseServer();
    // Shared between the queue and both callbacks, so each flag can still be set after the entry
    // has left the queue without a dangling pointer.
    auto pending = std::make_shared<PendingLink>();
    pending->link = QUrl(link);
    m_pendingLinks.push_back(pending);
    // With this as context, the timer callback is not run if the delegate is destroyed first.
    QTimer::singleShot(urlEventDelay, this, [this, pending] {
        pending->delayOver = true;
        handleNextLink();
    });
    m_discovery->whenFinished(this, [this, pending] {
        pending->discoveryOver = true;
        handleNextLink();
    });
    // The main window is brought forward at once, even while the link itself still waits in the
    // queue.
    if (windowController) {
        if (QWidget* window = windowController->getWindowInstance()) {
            window->show();
            window->raise();
            window->activateWindow();
        }
    }
}

// Called from both per-link callbacks and after each link is done; it takes at most one link per
// call, and only the front entry is checked. Example: links A then B arrive; if B's timer and
// discovery finish first, B still waits until A has been taken and handled.
void AppDelegate::handleNextLink()
{
    // In arrival order, one at a time: a link waits for the one before it to be done, including
    // the user's answer to the leave-meeting question.
    if (m_handlingLink || m_pendingLinks.empty() || !m_pendingLinks.front()->delayOver
        || !m_pendingLinks.front()->discoveryOver) {
        return;
    }
    // meetingLinkURL must be set before performURLAction, because updateView reads the link's host
    // and port from it.
    meetingLinkURL = m_pendingLinks.front()->link;
    m_pendingLinks.pop_front();
    performURLAction();
}

void AppDelegate::performURLAction()
{
    Message::stackTrace(kClass, QStringLiteral("performURLAction"));
    // Stays set until URLService calls the completion callback below, so handleNextLink takes no
    // other link meanwhile.
    m_handlingLink = true;
    URLService::getInstance()->performURLAction(meetingLinkURL, [this] {
        // Queued: the next link starts outside this one's handling.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before handleNextLink so the next front link can pass the first check.
                m_handlingLink = false;
                handleNextLink();
            },
            Qt::QueuedConnection);
    });
}

// Takes host and port from meetingLinkURL and the PIN and certificate hash from the caller, writes
// them into the shared connection record and switches to guest access; with a PIN it goes on to
// profileDataReceived, without one it stops at the PIN screen.
void AppDelegate::updateView(const QString& pin, const QString& queryHubCert)
{
    Message::stackTrace(kClass, QStringLiteral("updateView"));
    const QString host = meetingLinkURL.host();
    // QUrl::port() gives -1 when the link names no port, which the check below rejects together
    // with zero.
    const int port = meetingLinkURL.port();
    Message::debug(0, kClass,
                   QStringLiteral("queryURL.host: ") + host + QStringLiteral(" | queryURL.port: ") + QString::number(port)
                       + QStringLiteral(" | queryHubCert: ") + Message::maskSecret(queryHubCert)
                       + QStringLiteral(" | pin: ") + Message::maskSecret(pin));
    // Example: a link with a host but no port gives -1 and ends here with an alert; the shared
    // record is left unchanged.
    if (host.isEmpty() || port <= 0) {
        const QString title = QStringLiteral("Zorvo Plexa URL Not Parsable");
        // The fully encoded text is masked before it is both logged and shown, as the received
        // link was.
        const QString details = URLService::maskedLinkText(meetingLinkURL.toString(QUrl::FullyEncoded));
        Message::log(title + QStringLiteral(": ") + details);
        Message::showUIAlert(title, details);
        return;
    }
    // All fields change in one update; the server address list and the client host name are both
    // set to the link's host.
    HUBConnectionData::updateSharedHUBConnectionData([&](HUBConnectionData& record) {
        record.setServerIPAddresses({host});
        record.setServerServicePort(port);
        record.setServerCertificateHash(queryHubCert);
        record.setServerClientHostName(host);
        record.setPin(pin);
        // An empty PIN leaves the meeting type as the record already had it.
        if (!pin.isEmpty()) {
            record.setMeetingType(MeetingType::PinBased);
        }
    });
    isGuestAccessMode = true;
    setEnterpriseMode();
    // The screen is optional here: without a window controller or PIN screen the record is still
    // updated and only the text changes are skipped.
    PinViewController* pinScreen = windowController ? windowController->pinViewController.data() : nullptr;
    if (pinScreen && pinScreen->EnterPINText) {
        pinScreen->EnterPINText->setText(tr("Guest Access Mode: Enter PIN to Connect", "Guest Access Mode Connection Title"));
        Stylizer::sharedStylizer().stylizeTextField(pinScreen->EnterPINText, QStringLiteral("ZorvoClear-Light"), 18,
                                                    QColor::fromRgbF(0, 0, 0, 1), Qt::AlignCenter, 16, 20);
    }
    if (pin.isEmpty()) {
        // The user types the PIN; the PIN screen then connects without a lookup.
        return;
    }
    // The PIN is stored with URLService and the correct-PIN box shown before profileDataReceived
    // runs.
    URLService::getInstance()->setMyPin(pin);
    if (pinScreen && windowController->primaryViewController) {
        windowController->primaryViewController->showCorrectPINBox(pinScreen->correctPINBox);
    }
    profileDataReceived();
}

// Records the scheduled meeting ID, builds a connect link carrying it, and starts the polling
// lookup only after discovery; the lobby is put above the footer at once.
void AppDelegate::updateViewForScheduleMeeting(const QString& meetingID)
{
    Message::stackTrace(kClass, QStringLiteral("updateViewForScheduleMeeting"));
    lobbyScheduledMeetingID = meetingID;
    HUBConnectionData::updateSharedHUBConnectionData([&](HUBConnectionData& record) { record.setScheduledMeetingID(meetingID); });
    setEnterpriseMode();
    QUrl link(QStringLiteral("zorvoplexa://localhost/plexa/connect"));
    // Example: the ID "a b&c" becomes meetingId=a%20b%26c, so the ID cannot add query fields;
    // StrictMode makes setQuery reject malformed encoding rather than correct it.
    link.setQuery(QStringLiteral("meetingId=") + QString::fromLatin1(QUrl::toPercentEncoding(meetingID)), QUrl::StrictMode);

    // The poll asks the lookup server, so it starts once the server is known, unless the lobby has
    // been left meanwhile.
    const quint64 run = ++m_scheduledPollRun;
    // Each call and each stopScheduledMeetingPoll raises m_scheduledPollRun, so only the callback
    // from the latest call, with no stop since, starts a poll.
    m_discovery->whenFinished(this, [this, link, run] {
        if (run != m_scheduledPollRun) {
            return;
        }
        // The aliasing constructor gives a pointer to this delegate as the consumer while sharing
        // the lifetime of m_asLinkConsumer.
        myScheduledMeetingService->setConsumer(std::shared_ptr<MeetingIDLookupPollConsumer>(m_asLinkConsumer, this));
        // Key and certificate settings are read from user defaults when the poll starts, not when
        // the lobby opened.
        myScheduledMeetingService->setPublicEnterpriseServerKey(BaseLookupManager::enterpriseServerPublicKeyFromUserDefaults());
        myScheduledMeetingService->setClientOnlyAllowsTrustedCertificates(
            BaseLookupManager::clientOnlyAllowsTrustedCertificatesFromUserDefaults());
        myScheduledMeetingService->setUrl(link);
        myScheduledMeetingService->setUserAppSettings(UserAppSettings::sharedUserAppSettings());
        myScheduledMeetingService->setStopped(false);
        myScheduledMeetingService->performLookup();
    });

    // The lobby takes the PIN screen's place; the PIN screen is hidden only when the lobby can be
    // shown.
    if (windowController && windowController->primaryViewController && windowController->meetingLobbyViewController) {
        windowController->primaryViewController->placeAboveFooter(windowController->meetingLobbyViewController);
        if (windowController->pinViewController) {
            windowController->pinViewController->hide();
        }
    }
}

// Shows the PIN's first characters in the PIN screen's cells, then connects once discovery is
// over.
void AppDelegate::updateLCDs(const QString& pin)
{
    Message::stackTrace(kClass, QStringLiteral("updateLCDs"));
    setEnterpriseMode();
    PinViewController* pinScreen = windowController ? windowController->pinViewController.data() : nullptr;
    if (!pinScreen) {
        return;
    }
    const auto cells = pinScreen->lcds();
    // Example: a 4-character PIN fills cells 0 to 3 and leaves 4 and 5 as they were; an
    // 8-character PIN shows only its first six.
    for (int i = 0; i < 6 && i < pin.size(); ++i) {
        if (cells[std::size_t(i)]) {
            cells[std::size_t(i)]->setText(pin.at(i));
        }
    }
    // The PIN lookup asks the lookup server, so it starts once the server is known.
    m_discovery->whenFinished(pinScreen, [pinScreen] { pinScreen->connect(); });
}

// Acts on a poll result only while the lobby is shown, then passes it to the PIN screen's own
// handling as a meeting-ID meeting.
void AppDelegate::receivedHUBDataFromURLLookup(std::shared_ptr<HUBConnectionData> hubData)
{
    Message::debug(0, kClass, QStringLiteral("receivedHUBDataFromURLLookup"));
    MeetingLobbyViewController* lobby = windowController ? windowController->meetingLobbyViewController.data() : nullptr;
    if (!lobby || lobby->isHidden()) {
        // The person has left the lobby: the meeting is not joined unasked.
        Message::debug(1, kClass, QStringLiteral("Scheduled meeting found after the lobby was left; not joined"));
        return;
    }
    lobby->closeMeetingPINSheet();
    hubData->setMeetingType(MeetingType::MeetingIDBased);
    // The ID is taken from the shared record set by updateViewForScheduleMeeting, not from the
    // poll result.
    hubData->setScheduledMeetingID(HUBConnectionData::sharedHUBConnectionData()->scheduledMeetingID());
    if (windowController->pinViewController) {
        windowController->pinViewController->receivedHUBDataFromPinLookup(std::move(hubData));
    }
}

void AppDelegate::scheduledMeetingLookupFailed(const QString& message, const QString& debugMsg)
{
    Message::debug(1, kClass, QStringLiteral("ScheduledMeetingLookupFailed: ") + debugMsg);
    // Nothing polls any more: the user is told and goes back to the PIN screen.
    Message::showUIAlert(message, debugMsg);
    disconnectAndCloseWindows();
}

// Raising the counter voids a poll still waiting on discovery; the stop call ends one already
// running.
void AppDelegate::stopScheduledMeetingPoll()
{
    ++m_scheduledPollRun;
    myScheduledMeetingService->stopRequestforHUBData();
}

void AppDelegate::loadStandAloneKey()
{
    // myStandAloneKey is refreshed from StandAloneKey::current() when loading reports back,
    // whatever status it passes.
    StandAloneKey::load(this, [this](platform::Keychain::Status) { myStandAloneKey = StandAloneKey::current(); });
}
