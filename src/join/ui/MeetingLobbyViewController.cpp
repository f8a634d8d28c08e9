/*
 * Runs the meeting lobby: a waiting screen with a Leave button and a sheet for entering a room
 * hub's six-digit PIN on a twelve-key keypad or the keyboard. Entering the sixth digit calls
 * connect(). In stand-alone mode, connect() broadcasts a discovery packet and starts a 5-second
 * no-answer timer. Otherwise it starts a PIN lookup whose answers return through WantedAnswer and
 * the shared Consumers forwarder. A found hub leads to a profile request, and the profile hands
 * control to the PIN screen's proceedToConnection. The lookup-wanted flag, the two timers and the
 * discovery socket tie cancelling, timeouts and late answers together.
 */
#include "join/ui/MeetingLobbyViewController.h"

#include "hub/connection/ClientDataStream.h"
#include "join/ui/LookupForwarder.h"
#include "join/ui/PinViewController.h"
#include "logging/AlertCompletion.h"
#include "logging/Message.h"
#include "lookup/BaseLookupManager.h"
#include "lookup/GetProfile.h"
#include "lookup/HUBConnectionData.h"
#include "lookup/EnterpriseServerDiscovery.h"
#include "lookup/PinLookupManager.h"
#include "lookup/StandAloneUDPSocket.h"
#include "lookup/UserAppSettings.h"
#include "platform/Fonts.h"
#include "ui/Look.h"
#include "ui/ShellColors.h"
#include "ui/Sheets.h"
#include "ui/Stylizer.h"
#include "ui/VoiceOver.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The log tag for every message here, WantedAnswer's included.
const QString kClass = QStringLiteral("MeetingLobbyViewController");

QLabel* label(QWidget* parent, const QString& name, const QString& text)
{
    // Plain text, so a meeting title or description that contains markup is shown as written.
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

}  // namespace

LobbyPINSheet::LobbyPINSheet(QWidget* parent) : Sheets::Sheet(parent) {}

void LobbyPINSheet::keyPressEvent(QKeyEvent* event)
{
    // The lobby's key handler sees each key first; only keys it declines reach the sheet's own
    // handling.
    if (keyHandler && keyHandler(event)) {
        event->accept();
        return;
    }
    Sheets::Sheet::keyPressEvent(event);
}

// The lobby keeps a single instance in m_consumers and hands that same shared_ptr to lookups and
// profile requests, so a request that outlives the lobby calls nothing.
class MeetingLobbyViewController::Consumers : public LookupForwarder<MeetingLobbyViewController> {
public:
    using LookupForwarder::LookupForwarder;
};

namespace {

// A stand-alone hub's answer: the lobby's hub-PIN sheet closes, then the PIN screen connects.
class StandAloneAnswer : public PinLookupConsumer {
public:
    StandAloneAnswer(MeetingLobbyViewController* lobby, std::shared_ptr<PinLookupConsumer> connect)
        : m_lobby(lobby), m_connect(std::move(connect))
    {
    }
    // The no-answer timer stops before the sheet closes, so a late timeout cannot call the hub's
    // PIN invalid. The hub data still goes to the PIN screen's consumer even if the lobby is gone.
    void receivedHUBDataFromPinLookup(std::shared_ptr<HUBConnectionData> hubData) override
    {
        if (m_lobby) {
            m_lobby->stopNoAnswerTimer();
            Sheets::endSheet(m_lobby->meetingLobbyPINSheet);
        }
        if (m_connect) {
            m_connect->receivedHUBDataFromPinLookup(std::move(hubData));
        }
    }
    // Only the hub-found answer touches the lobby. The invalid-PIN and failure answers go straight
    // to the PIN screen's consumer and are dropped when that consumer is null.
    void invalidPINEntered() override
    {
        if (m_connect) {
            m_connect->invalidPINEntered();
        }
    }
    void pinLookupFailed(const QString& message, const QString& debugMsg) override
    {
        if (m_connect) {
            m_connect->pinLookupFailed(message, debugMsg);
        }
    }

private:
    QPointer<MeetingLobbyViewController> m_lobby;
    std::shared_ptr<PinLookupConsumer> m_connect;
};

// The answers of one PIN lookup, passed on while the lookup is still wanted: a sheet cancelled
// while the lookup runs hears nothing of it afterwards.
class WantedAnswer : public PinLookupConsumer {
public:
    // The wanted flag is the one the lobby holds in m_lookupWanted; dropLookupUnderWay sets it to
    // false.
    WantedAnswer(std::shared_ptr<bool> wanted, std::shared_ptr<PinLookupConsumer> to)
        : m_wanted(std::move(wanted)), m_to(std::move(to))
    {
    }
    void receivedHUBDataFromPinLookup(std::shared_ptr<HUBConnectionData> hubData) override
    {
        if (stillWanted()) {
            m_to->receivedHUBDataFromPinLookup(std::move(hubData));
        }
    }
    void invalidPINEntered() override
    {
        if (stillWanted()) {
            m_to->invalidPINEntered();
        }
    }
    void pinLookupFailed(const QString& message, const QString& debugMsg) override
    {
        if (stillWanted()) {
            m_to->pinLookupFailed(message, debugMsg);
        }
    }

private:
    // The flag is read when each answer arrives, not when the lookup starts. m_to is used without
    // a null check; the lobby always passes its m_consumers, which the constructor creates.
    bool stillWanted() const
    {
        if (!*m_wanted) {
            Message::debug(1, kClass, QStringLiteral("A PIN lookup answered after its sheet was cancelled; the answer is dropped"));
        }
        return *m_wanted;
    }
    std::shared_ptr<bool> m_wanted;
    std::shared_ptr<PinLookupConsumer> m_to;
};

}  // namespace

MeetingLobbyViewController::MeetingLobbyViewController(QWidget* parent)
    : QWidget(parent), m_consumers(std::make_shared<Consumers>(this))
{
    setObjectName(QStringLiteral("meetingLobbyViewController"));
    // After a stand-alone broadcast, 5 seconds with no answer ends the socket's request and takes
    // the invalid-PIN path.
    lobbyNoAnswerTimer.setSingleShot(true);
    lobbyNoAnswerTimer.setInterval(5000);
    QObject::connect(&lobbyNoAnswerTimer, &QTimer::timeout, this, [this] {
        if (lobbyDiscoverySocket) {
            lobbyDiscoverySocket->requestEnded();
        }
        invalidPINEntered();
    });
    // The incorrect-PIN box shows for 2.5 seconds, then returnToEnterPIN resets the steps.
    invalidPINTimer.setSingleShot(true);
    invalidPINTimer.setInterval(2500);
    QObject::connect(&invalidPINTimer, &QTimer::timeout, this, &MeetingLobbyViewController::returnToEnterPIN);

    // The lobby view.
    meetingLobbyView = this;
    auto* view = new QVBoxLayout(this);
    view->setContentsMargins(30, 30, 30, 20);
    meetingLobbyWelcomeTitle = label(this, QStringLiteral("meetingLobbyWelcomeTitle"), tr("Welcome to your meeting", "Lobby Welcome Title"));
    meetingTitleText = label(this, QStringLiteral("meetingTitleText"), QString());
    meetingDescriptionText = label(this, QStringLiteral("meetingDescriptionText"), QString());
    meetingLobbyWaitText = label(this, QStringLiteral("meetingLobbyWaitText"),
                                 tr("The meeting has not started yet. You will join it as soon as it starts.", "Lobby Wait Text"));
    meetingLobbyORTitle = label(this, QStringLiteral("meetingLobbyORTitle"), tr("or", "Lobby Or Title"));
    meetingLobbyConnectText = label(this, QStringLiteral("meetingLobbyConnectText"),
                                    tr("Connect a room to the meeting with the PIN its display shows.", "Lobby Connect Text"));
    meetingLobbyAddHubButton = new QPushButton(tr("Connect a Room", "Lobby Add Hub Button"), this);
    meetingLobbyAddHubButton->setObjectName(QStringLiteral("meetingLobbyAddHubButton"));
    meetingLobbyCloseButton = new QPushButton(tr("Leave", "Lobby Close Button"), this);
    meetingLobbyCloseButton->setObjectName(QStringLiteral("meetingLobbyCloseButton"));
    // The list order is the top-to-bottom order. The Leave button comes after the stretch, so it
    // sits at the bottom.
    for (QWidget* w : std::initializer_list<QWidget*>{meetingLobbyWelcomeTitle, meetingTitleText, meetingDescriptionText,
                                                      meetingLobbyWaitText, meetingLobbyORTitle, meetingLobbyConnectText,
                                                      meetingLobbyAddHubButton}) {
        view->addWidget(w);
    }
    view->addStretch();
    view->addWidget(meetingLobbyCloseButton);
    QObject::connect(meetingLobbyAddHubButton, &QAbstractButton::clicked, this, &MeetingLobbyViewController::processAddHubToMeeting);
    QObject::connect(meetingLobbyCloseButton, &QAbstractButton::clicked, this, &MeetingLobbyViewController::closeMeetingLobby);

    // The hub-PIN sheet with its six cells and keypad.
    meetingLobbyPINSheet = new LobbyPINSheet(this);
    meetingLobbyPINSheet->setObjectName(QStringLiteral("meetingLobbyPINSheet"));
    // sheetKeyPress gets each key press on the sheet before the sheet's default handling.
    meetingLobbyPINSheet->keyHandler = [this](QKeyEvent* event) { return sheetKeyPress(event); };
    // However the sheet is left, its answer timer goes with it.
    meetingLobbyPINSheet->setCancelAction([this] { closeMeetingPINSheet(); });
    auto* layout = new QVBoxLayout(meetingLobbyPINSheet);
    auto* cells = new QHBoxLayout;
    // These are pointers to the QPointer members, so the loop fills meetingLCD1 to meetingLCD6 in
    // the order meetingLCDs() reads them back.
    QPointer<PinTextField>* cellOutlets[] = {&meetingLCD1, &meetingLCD2, &meetingLCD3,
                                             &meetingLCD4, &meetingLCD5, &meetingLCD6};
    for (int i = 0; i < 6; ++i) {
        auto* cell = new PinTextField(meetingLobbyPINSheet);
        cell->setObjectName(QStringLiteral("meetingLCD%1").arg(i + 1));
        cell->setAccessibleName(tr("PIN digit %1").arg(i + 1));
        cell->setFixedSize(30, 40);
        cells->addWidget(cell);
        *cellOutlets[i] = cell;
    }
    layout->addLayout(cells);
    auto* grid = new QGridLayout;
    QPointer<T9Button>* keyOutlets[] = {&meetingButton0, &meetingButton1, &meetingButton2, &meetingButton3,
                                        &meetingButton4, &meetingButton5, &meetingButton6, &meetingButton7,
                                        &meetingButton8, &meetingButton9};
    for (int d = 0; d < 10; ++d) {
        auto* key = new T9Button(QString::number(d), meetingLobbyPINSheet);
        key->setObjectName(QStringLiteral("meetingButton%1").arg(d));
        *keyOutlets[d] = key;
        // Digits 1 to 9 fill rows 0 to 2 in phone order (5 goes to row 1, column 1). 0 goes to row
        // 3, column 1, between Back at (3, 0) and Clear at (3, 2).
        grid->addWidget(key, d == 0 ? 3 : (d - 1) / 3, d == 0 ? 1 : (d - 1) % 3);
    }
    // Back has no text on purpose: processMeetingT9ButtonClick recognises it by its empty text.
    // Giving it a label would make it type that label into a cell.
    meetingButtonBack = new T9Button(QString(), meetingLobbyPINSheet);
    meetingButtonBack->setObjectName(QStringLiteral("meetingButtonBack"));
    meetingButtonBack->setAccessibleName(tr("Back", "Back Button"));
    meetingButtonBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    // The click handler recognises Clear by comparing with this same tr() string, so the two must
    // change together.
    meetingButtonClear = new T9Button(tr("Clear", "Clear Button"), meetingLobbyPINSheet);
    meetingButtonClear->setObjectName(QStringLiteral("meetingButtonClear"));
    meetingButtonClear->setAccessibleName(tr("Clear", "Clear Button"));
    grid->addWidget(meetingButtonBack, 3, 0);
    grid->addWidget(meetingButtonClear, 3, 2);
    layout->addLayout(grid);
    meetingLobbyPINCancelButton = new QPushButton(tr("Cancel", "Cancel Button"), meetingLobbyPINSheet);
    meetingLobbyPINCancelButton->setObjectName(QStringLiteral("meetingLobbyPINCancelButton"));
    meetingLobbyPINCancelButton->setAutoDefault(false);
    layout->addWidget(meetingLobbyPINCancelButton);
    QObject::connect(meetingLobbyPINCancelButton, &QAbstractButton::clicked, this, &MeetingLobbyViewController::closeMeetingPINSheet);
    // meetingKeys() includes Back and Clear, so all twelve keys report their clicks to
    // processMeetingT9ButtonClick with themselves as the sender.
    for (QPushButton* key : meetingKeys()) {
        key->setAutoDefault(false);
        QObject::connect(key, &QAbstractButton::clicked, this, [this, key] { processMeetingT9ButtonClick(key); });
    }
    // This runs last because it styles the widgets built above.
    viewDidLoad();
}

MeetingLobbyViewController::~MeetingLobbyViewController() = default;

void MeetingLobbyViewController::viewDidLoad()
{
    Stylizer& stylizer = Stylizer::sharedStylizer();
    const QString light = QStringLiteral("ZorvoClear-Light");
    const QString regular = QStringLiteral("ZorvoClear-Regular");
    stylizer.stylizeTextField(meetingLobbyWelcomeTitle, light, 18, calibratedBlack());
    stylizer.stylizeTextField(meetingLobbyORTitle, light, 18, calibratedBlack());
    stylizer.stylizeTextField(meetingLobbyWaitText, light, 14, calibratedBlack());
    stylizer.stylizeTextField(meetingLobbyConnectText, light, 14, calibratedBlack());
    stylizer.stylizeButton(meetingLobbyCloseButton, regular, 14, calibratedWhite());
    for (QLineEdit* cell : meetingLCDs()) {
        stylizer.stylizeTextField(cell, regular, 28, calibratedBlack());
    }
    // The first ten entries of meetingKeys() are the digits, so index d is the key for digit d.
    // Back and Clear are styled separately below.
    for (int d = 0; d < 10; ++d) {
        look::applyButtonKind(meetingKeys()[std::size_t(d)], look::ButtonKind::Keypad);
        stylizer.stylizeButton(meetingKeys()[std::size_t(d)], regular, 18, calibratedWhite());
    }
    look::applyButtonKind(meetingButtonClear, look::ButtonKind::Keypad);
    look::applyButtonKind(meetingButtonBack, look::ButtonKind::Keypad);
    // The lobby's own action is a secondary key in the client's face.
    look::applyButtonKind(meetingLobbyAddHubButton, look::ButtonKind::Secondary);
    meetingLobbyAddHubButton->setFont(platform::Fonts::fontNamed(regular, 14));
    stylizer.stylizeButton(meetingButtonClear, regular, 14, calibratedWhite());
    stylizer.stylizeTextField(meetingDescriptionText, light, 14, calibratedBlack(), Qt::AlignLeft, 10, 16);
    stylizer.stylizeButton(meetingLobbyPINCancelButton, regular, 14, calibratedWhite());
}

// Cell 1 to cell 6, left to right; a cell that has been destroyed comes back as nullptr.
std::array<QLineEdit*, 6> MeetingLobbyViewController::meetingLCDs() const
{
    return {meetingLCD1, meetingLCD2, meetingLCD3, meetingLCD4, meetingLCD5, meetingLCD6};
}

// Indices 0 to 9 are the digits, 10 is Back and 11 is Clear. sheetKeyPress and viewDidLoad index
// this array by digit.
std::array<QPushButton*, 12> MeetingLobbyViewController::meetingKeys() const
{
    return {meetingButton0, meetingButton1, meetingButton2, meetingButton3, meetingButton4, meetingButton5,
            meetingButton6, meetingButton7, meetingButton8, meetingButton9, meetingButtonBack, meetingButtonClear};
}

// Backspace maps to Back, Delete to Clear, and single-character digit text to that digit's key
// (typing "7" clicks meetingKeys()[7]). Clicking the button runs the same path as a tap. Other
// keys return false and go on to the sheet.
bool MeetingLobbyViewController::sheetKeyPress(QKeyEvent* event)
{
    QAbstractButton* key = nullptr;
    const QString text = event->text();
    if (event->key() == Qt::Key_Backspace) {
        key = meetingButtonBack;
    } else if (event->key() == Qt::Key_Delete) {
        key = meetingButtonClear;
    } else if (text.size() == 1 && text.front() >= u'0' && text.front() <= u'9') {
        key = meetingKeys()[std::size_t(text.front().unicode() - u'0')];
    }
    if (!key) {
        return false;
    }
    key->click();
    return true;
}

void MeetingLobbyViewController::processAddHubToMeeting()
{
    Message::debug(0, kClass, QStringLiteral("processAddHubToMeeting()"));
    // The cells are emptied before the sheet opens, so each attempt starts from an empty PIN.
    for (QLineEdit* cell : meetingLCDs()) {
        cell->clear();
    }
    Sheets::beginSheet(meetingLobbyPINSheet);
    // This comes after beginSheet because updateInterfaceWithDisable does nothing unless the sheet
    // is visible. It re-enables keys that an earlier connect() disabled.
    updateInterfaceWithDisable(false);
}

void MeetingLobbyViewController::processMeetingT9ButtonClick(QAbstractButton* sender)
{
    if (!sender) {
        return;
    }
    const QString title = sender->text();
    const auto cells = meetingLCDs();
    // An empty title means Back: it clears the last filled cell, scanning from cell 6 down, and
    // does nothing when all cells are empty.
    if (title.isEmpty()) {
        for (int i = 5; i >= 0; --i) {
            if (!cells[std::size_t(i)]->text().isEmpty()) {
                cells[std::size_t(i)]->clear();
                return;
            }
        }
        return;
    }
    if (title == tr("Clear", "Clear Button")) {
        for (QLineEdit* cell : cells) {
            cell->clear();
        }
        return;
    }
    // A digit fills the first empty cell among cells 1 to 5. Only when those five are full does it
    // reach cell 6. For example, with "12345" entered, pressing 6 fills cell 6 and calls
    // connect(); further presses return early while cell 6 is filled.
    for (int i = 0; i < 5; ++i) {
        if (cells[std::size_t(i)]->text().isEmpty()) {
            cells[std::size_t(i)]->setText(title);
            return;
        }
    }
    if (!meetingLCD6->text().isEmpty()) {
        return;
    }
    meetingLCD6->setText(title);
    // The meeting type is set in the shared record here; receivedHUBDataFromPinLookup later copies
    // it into the hub data it stores.
    HUBConnectionData::updateSharedHUBConnectionData(
        [](HUBConnectionData& record) { record.setMeetingType(MeetingType::MeetingIDAndPinBased); });
    connect();
}

void MeetingLobbyViewController::updateInterfaceWithDisable(bool disable)
{
    // When the sheet is hidden, the keys keep their current enabled state.
    if (!meetingLobbyPINSheet || !meetingLobbyPINSheet->isVisible()) {
        return;
    }
    for (QPushButton* key : meetingKeys()) {
        key->setEnabled(!disable);
    }
}

void MeetingLobbyViewController::connect()
{
    Message::debug(0, kClass, QStringLiteral("connect()"));
    // When a hub connection is already open, the sheet closes and no lookup or broadcast starts.
    if (ClientDataStream::getInstance()->getOpenedSuccess()) {
        // A hub connection is open already: nothing to look up.
        Sheets::endSheet(meetingLobbyPINSheet);
        return;
    }
    if (windowController) {
        windowController->registerDelegatesToCDS();
    }
    updateInterfaceWithDisable(true);
    if (windowController && windowController->getWindowInstance()) {
        // repaint() paints at once, so the disabled keys show before the work below.
        windowController->getWindowInstance()->repaint();
    }
    QString pin;
    // The PIN comes from the sheet's six cells while the sheet is visible, otherwise from the PIN
    // screen's six cells. With neither, the PIN is empty.
    if (meetingLobbyPINSheet && meetingLobbyPINSheet->isVisible()) {
        for (QLineEdit* cell : meetingLCDs()) {
            pin += cell->text();
        }
    } else if (windowController && windowController->pinViewController) {
        const auto cells = windowController->pinViewController->lcds();
        for (int i = 0; i < 6; ++i) {
            pin += cells[std::size_t(i)]->text();
        }
    }
    const ScreenHost* host = ScreenHost::shared();
    if (host && host->isStandAloneMode()) {
        // In stand-alone mode, the PIN is stored in the shared record and broadcast, instead of
        // being looked up.
        HUBConnectionData::updateSharedHUBConnectionData([&](HUBConnectionData& record) { record.setPin(pin); });
        if (!lobbyDiscoverySocket) {
            lobbyDiscoverySocket = new standAloneUDPSocket(this);
            lobbyDiscoverySocket->setMyIP(QStringLiteral("255.255.255.255"));
            lobbyDiscoverySocket->setMyPort(standAloneUDPSocket::kDefaultPort);
            lobbyDiscoverySocket->setMyPin(QString());
            // A hub's answer closes the sheet and goes to the PIN screen, which connects.
            lobbyDiscoverySocket->setConsumer(std::make_shared<StandAloneAnswer>(
                this, windowController && windowController->pinViewController
                          ? windowController->pinViewController->lookupConsumer()
                          : nullptr));
        }
        // A socket that cannot be set up has told the user why (one alert); no request is
        // pending, so there is no answer to wait for and no PIN to call invalid.
        if (!lobbyDiscoverySocket->isSetUp() && !lobbyDiscoverySocket->setupUDP()) {
            updateInterfaceWithDisable(false);
            return;
        }
        // An answer comes through StandAloneAnswer, which stops the timer. Silence for 5 seconds
        // ends in invalidPINEntered.
        lobbyDiscoverySocket->sendDiscoveryPacket(pin);
        lobbyNoAnswerTimer.start();
        return;
    }
    performingPINValidation = true;
    // Any earlier lookup is dropped before the new flag is made, so only the newest lookup's
    // answers get through WantedAnswer.
    dropLookupUnderWay();
    m_lookupWanted = std::make_shared<bool>(true);
    // The lookup server may still be being searched for: the PIN goes to it once it is known.
    const auto lookUp = [self = QPointer(this), pin, wanted = m_lookupWanted] {
        if (!self || !*wanted) {
            return;
        }
        auto manager = std::make_shared<PinLookupManager>();
        manager->setHubConnectionData(std::make_shared<HUBConnectionData>());
        manager->requestHUBDataWithPin(pin, *UserAppSettings::sharedUserAppSettings(),
                                       BaseLookupManager::enterpriseServerPublicKeyFromUserDefaults(),
                                       BaseLookupManager::clientOnlyAllowsTrustedCertificatesFromUserDefaults(),
                                       std::make_shared<WantedAnswer>(wanted, self->m_consumers));
    };
    if (host && host->discovery()) {
        // With the lobby as context, the waiting call is bound to the lobby's lifetime.
        host->discovery()->whenFinished(this, lookUp);
    } else {
        lookUp();
    }
}

// Stops waiting for a stand-alone answer. Stopping an idle timer or ending with no socket is
// harmless, so callers need no checks.
void MeetingLobbyViewController::stopNoAnswerTimer()
{
    lobbyNoAnswerTimer.stop();
    if (lobbyDiscoverySocket) {
        lobbyDiscoverySocket->requestEnded();
    }
}

void MeetingLobbyViewController::hideEvent(QHideEvent* event)
{
    // Hiding the lobby by any path stops the wait for a stand-alone answer.
    QWidget::hideEvent(event);
    stopNoAnswerTimer();
}

void MeetingLobbyViewController::receivedHUBDataFromPinLookup(std::shared_ptr<HUBConnectionData> hubData)
{
    Message::debug(0, kClass, QStringLiteral("receivedHUBDataFromPinLookup()"));
    stopNoAnswerTimer();
    if (ScreenHost* host = ScreenHost::shared()) {
        host->stopScheduledMeetingPoll();
    }
    // The lookup's record was created empty, so the scheduled meeting ID and the meeting type are
    // copied into it from the shared record before ClientDataStream takes it.
    if (hubData) {
        const auto shared = HUBConnectionData::sharedHUBConnectionData();
        hubData->setScheduledMeetingID(shared->scheduledMeetingID());
        hubData->setMeetingType(shared->meetingType());
        ClientDataStream::setHubData(hubData);
    }
    hide();
    if (windowController && windowController->pinViewController) {
        windowController->pinViewController->placeBox(windowController->pinViewController->correctPINBox);
    }
    Sheets::endSheet(meetingLobbyPINSheet);
    // The profile request uses fixed defaults: compression 80, no public server key and trusted
    // certificates only.
    auto profile = std::make_shared<getProfile>();
    profile->setScreenCaptureCompressionDefault(80);
    profile->setPublicEnterpriseServerKey(QString());
    profile->setClientOnlyAllowsTrustedCertificates(true);
    const auto settings = UserAppSettings::sharedUserAppSettings();
    // Only the exact value "yes" selects the auto-discovered server address; any other value uses
    // the user-supplied one.
    const QString server = settings->useAutoDiscovery() == QStringLiteral("yes")
                               ? settings->lastDetectedAutoDiscoveryEnterpriseServerAddress()
                               : settings->userSuppliedEnterpriseServeAddress();
    // The profile's answers come back through the same forwarder, to profileConfigReceived or
    // getProfileFailed.
    profile->requestProfile(server, m_consumers);
}

void MeetingLobbyViewController::profileConfigReceived(std::shared_ptr<ServerConfiguration> configuration)
{
    Message::debug(0, kClass, QStringLiteral("profileConfigReceived()"));
    ClientDataStream::getInstance()->setServerConfig(configuration);
    // The lobby hides and the sheet ends again, so they are closed however the profile was
    // reached. The PIN screen then takes over the connection.
    hide();
    Sheets::endSheet(meetingLobbyPINSheet);
    if (windowController && windowController->pinViewController) {
        windowController->pinViewController->proceedToConnection();
    }
}

// Both the lookup and the 5-second no-answer timer end here. The incorrect-PIN box shows until
// invalidPINTimer fires 2.5 seconds later and resets the steps.
void MeetingLobbyViewController::invalidPINEntered()
{
    Message::debug(0, kClass, QStringLiteral("invalidPINEntered()"));
    lobbyNoAnswerTimer.stop();
    if (windowController && windowController->pinViewController) {
        windowController->pinViewController->placeBox(windowController->pinViewController->incorrectPINBox);
    }
    if (windowController) {
        windowController->shakeWindow();
    }
    invalidPINTimer.start();
    VoiceOver::announce(tr("Invalid PIN", "VoiceOver Announcement for incorrect PIN entry"));
}

void MeetingLobbyViewController::resetSteps()
{
    invalidPINTimer.stop();
    if (windowController && windowController->pinViewController && windowController->pinViewController->incorrectPINBox) {
        windowController->pinViewController->incorrectPINBox->hide();
    }
    // The keys are re-enabled and the stream is disconnected. The validation flags are then
    // cleared on the instance fetched again after disconnect(). The PIN cells are kept.
    updateInterfaceWithDisable(false);
    ClientDataStream::getInstance()->disconnect();
    const auto fresh = ClientDataStream::getInstance();
    fresh->setServerValidationInProcess(false);
    fresh->setServerValidated(false);
}

void MeetingLobbyViewController::returnToEnterPIN()
{
    Message::debug(0, kClass, QStringLiteral("returnToEnterPIN()"));
    resetSteps();
}

void MeetingLobbyViewController::pinLookupFailed(const QString& message, const QString& debugMsg)
{
    Message::debug(0, kClass, QStringLiteral("pinLookupFailed()"));
    // The user sees message, and debugMsg goes to the log at level 3. The reset waits until the
    // alert is dismissed and is skipped if the lobby is gone by then.
    Message::debug(3, kClass, debugMsg);
    showUIAlertThen(message, debugMsg, [self = QPointer(this)] {
        if (self) {
            self->resetSteps();
        }
    });
}

void MeetingLobbyViewController::getProfileFailed(const QString& message, const QString& debugMsg)
{
    Message::debug(0, kClass, QStringLiteral("getProfileFailed()"));
    Message::debug(3, kClass, debugMsg);
    // The lobby has left the window by now: back to the PIN screen once the alert is read.
    showUIAlertThen(message, debugMsg, [self = QPointer(this)] {
        if (self && self->windowController) {
            self->windowController->closeConnectionAndUpdateInterfaceWithIsStream(true);
        }
    });
}

// Leaving stops both timers and the scheduled-meeting poll, then lets the window controller close
// the connection and update the interface.
void MeetingLobbyViewController::closeMeetingLobby()
{
    Message::debug(0, kClass, QStringLiteral("closeMeetingLobby()"));
    stopNoAnswerTimer();
    invalidPINTimer.stop();
    hide();
    if (ScreenHost* host = ScreenHost::shared()) {
        host->stopScheduledMeetingPoll();
    }
    if (windowController) {
        windowController->closeConnectionAndUpdateInterfaceWithIsStream(true);
    }
}

// Clearing the shared flag silences the WantedAnswer and any lookup lambda still waiting, since
// both keep the flag alive. Releasing the lobby's reference means the next connect() makes a new
// flag. With no lookup under way, nothing happens.
void MeetingLobbyViewController::dropLookupUnderWay()
{
    if (m_lookupWanted) {
        *m_lookupWanted = false;
        m_lookupWanted.reset();
    }
}

void MeetingLobbyViewController::closeMeetingPINSheet()
{
    Message::debug(0, kClass, QStringLiteral("closeMeetingPINSheet()"));
    // Whatever the sheet started ends with it: the broadcast's answer time and a PIN lookup.
    stopNoAnswerTimer();
    dropLookupUnderWay();
    // The sheet is ended only while the window exists. The timer and the lookup stop in every
    // case.
    if (windowController && windowController->getWindowInstance()) {
        Sheets::endSheet(meetingLobbyPINSheet);
    }
}
