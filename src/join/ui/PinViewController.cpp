/*
 * Runs the PIN entry screen: a content view centred at the window's top holding an eight-cell PIN
 * box, a 3 x 4 keypad, hexadecimal keys for stand-alone mode, never-shown lower-case hot keys, and
 * overlay boxes for connecting and refused PINs. Mouse clicks and typed keys both end in
 * processT9ButtonClick, which fills the cells and calls connect on the sixth cell (enterprise) or
 * the eighth (stand-alone). connect either decodes the eight-character PIN into a hub address and
 * asks the HexPinManager for its port and hash, or sends the six-digit PIN to a PinLookupManager
 * once server discovery allows. Answers come back through the Consumers forwarder and reach
 * proceedToConnection, which checks the hub record held by ClientDataStream before opening the
 * connection. Refusals show the incorrect-PIN box until the 2.5 s timer calls returnToEnterPIN;
 * lookup and profile failures show an alert and then resetToEntry re-enables the keypad.
 */
#include "join/ui/PinViewController.h"

#include "hub/connection/ClientDataStream.h"
#include "join/HexStringToIP.h"
#include "join/ui/LookupForwarder.h"
#include "join/ui/MeetingLobbyViewController.h"
#include "logging/AlertCompletion.h"
#include "logging/Message.h"
#include "lookup/BaseLookupManager.h"
#include "lookup/EnterpriseServerDiscovery.h"
#include "lookup/GetProfile.h"
#include "lookup/HUBConnectionData.h"
#include "lookup/HexPinManager.h"
#include "lookup/PinLookupManager.h"
#include "lookup/UserAppSettings.h"
#include "platform/NamedImages.h"
#include "sharing/model/ScreenSharingService.h"
#include "ui/BottomLeftFrames.h"
#include "ui/Colors.h"
#include "ui/Look.h"
#include "ui/ShellColors.h"
#include "ui/Stylizer.h"
#include "ui/VoiceOver.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QStyle>
#include <QUrl>

namespace {

// Tag passed to every Message log call in this file.
const QString kClass = QStringLiteral("PinViewController");

// Key and cell sizes and positions below are in the bottom-left-origin coordinates that setFrame
// uses, so a larger y is higher on the screen.
constexpr int kKeyWidth = 80;
constexpr int kKeyHeight = 48;
constexpr int kRowPitch = 57;
// x of the left, middle and right keypad columns.
constexpr int kColumnX[3] = {70, 170, 270};
constexpr int kCellWidth = 30;
constexpr int kCellHeight = 40;
// Cells' x inside the cell box; the fourth moves with the form.
constexpr int kCellX[8] = {10, 47, 84, 142, 179, 216, 253, 290};
// PIN box frame in enterprise form; its height (62) is also the reference height when the cells
// are framed inside the box.
constexpr QRect kLcdBoxEnterprise(70, 405, 260, 62);

// With no shared ScreenHost the screen behaves as enterprise.
bool standAloneMode()
{
    const ScreenHost* host = ScreenHost::shared();
    return host && host->isStandAloneMode();
}

// With no shared ScreenHost guest access counts as off.
bool guestAccessMode()
{
    const ScreenHost* host = ScreenHost::shared();
    return host && host->isGuestAccessMode();
}

}  // namespace

const QString PinViewController::kPrivacyNoticeURL = QStringLiteral("https://www.zorvo.com/privacy");

// The stand-alone hub request answers through the same forwarder as the lookups.
class PinViewController::Consumers : public LookupForwarder<PinViewController>, public HexPinConsumer {
public:
    using LookupForwarder::LookupForwarder;
    // Forwards only while m_owner is non-null, so an answer arriving after the owner is gone is
    // dropped.
    void receivedStandAloneHubData(qint64 port, const QString& hash) override
    {
        if (m_owner) {
            m_owner->receivedStandAloneHubData(port, hash);
        }
    }
    // The stand-alone no-answer path; the owner treats it as a refused PIN without ending screen
    // sharing.
    void failedToReceiveHexPinData() override
    {
        if (m_owner) {
            m_owner->failedToReceiveHexPinData();
        }
    }
};

// Each controller starts with its own HexPinManager; m_consumers is shared with the lookup
// managers so that they can answer back.
PinViewController::PinViewController(QWidget* parent)
    : QWidget(parent), hubLookup(std::make_shared<HexPinManager>()), m_consumers(std::make_shared<Consumers>(this))
{
    setObjectName(QStringLiteral("pinViewController"));
    setFocusPolicy(Qt::StrongFocus);
    // After a refused PIN the incorrect-PIN box stays up for 2.5 s; then returnToEnterPIN gives
    // the keypad back.
    invalidPINTimer.setSingleShot(true);
    invalidPINTimer.setInterval(2500);
    QObject::connect(&invalidPINTimer, &QTimer::timeout, this, &PinViewController::returnToEnterPIN);

    pinView = new QWidget(this);
    pinView->setObjectName(QStringLiteral("pinView"));
    // Fixed size; resizeEvent only moves it, never stretches it.
    pinView->setFixedSize(kContentSize);

    EnterPINText = new QLabel(pinView);
    EnterPINText->setObjectName(QStringLiteral("EnterPINText"));
    EnterPINText->setTextFormat(Qt::PlainText);
    EnterPINText->setAlignment(Qt::AlignCenter);
    EnterPINText->setText(tr("Enter PIN & Connect to a Screen", "Enter PIN & Connect to Screen Title"));
    // setFrame measures y from the parent's bottom, so this label sits 479 px above pinView's
    // bottom edge.
    setFrame(EnterPINText, QRectF(10, 479, 400, 40));

    lcdBox = new LcdBox(pinView);
    lcdBox->setObjectName(QStringLiteral("lcdBox"));
    setFrame(lcdBox, kLcdBoxEnterprise);
    // Outlet order lcd1..lcd8 matches kCellX, so cell i gets x kCellX[i].
    QPointer<PinTextField>* cellOutlets[] = {&lcd1, &lcd2, &lcd3, &lcd4, &lcd5, &lcd6, &lcd7, &lcd8};
    std::vector<QPointer<QWidget>> cells;
    for (int i = 0; i < 8; ++i) {
        auto* cell = new PinTextField(lcdBox);
        cell->setObjectName(QStringLiteral("lcd%1").arg(i + 1));
        cell->setAccessibleName(tr("PIN character %1").arg(i + 1));
        // Each cell sits 14 px above the box's bottom edge.
        setFrameFromBottomLeft(cell, QRectF(kCellX[i], 14, kCellWidth, kCellHeight), kLcdBoxEnterprise.height());
        *cellOutlets[i] = cell;
        cells.emplace_back(cell);
    }
    lcdBox->setCells(std::move(cells));

    // The 3 x 4 keypad: 1 2 3 / 4 5 6 / 7 8 9 / Back 0 Clear, in the enterprise form's rows.
    QPointer<T9Button>* digitOutlets[] = {&button0, &button1, &button2, &button3, &button4,
                                          &button5, &button6, &button7, &button8, &button9};
    // Digit keys get their frames in the keypad loop below, through keypadKeys.
    for (int d = 0; d < 10; ++d) {
        auto* key = new T9Button(QString::number(d), pinView);
        key->setObjectName(QStringLiteral("button%1").arg(d));
        *digitOutlets[d] = key;
    }
    // Back has an empty title on purpose: processT9ButtonClick recognises Back by its empty text,
    // so it shows only an icon.
    buttonBack = new T9Button(QString(), pinView);
    buttonBack->setObjectName(QStringLiteral("buttonBack"));
    buttonBack->setAccessibleName(tr("Back", "Back Button"));
    buttonBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    // Clear is recognised by this same translated title in processT9ButtonClick; the two tr calls
    // must stay identical.
    buttonClear = new T9Button(tr("Clear", "Clear Button"), pinView);
    buttonClear->setObjectName(QStringLiteral("buttonClear"));
    buttonClear->setAccessibleName(tr("Clear", "Clear Button"));
    // keypadKeys order: 1..9, then 0, Back, Clear.
    const auto keys = keypadKeys();
    for (int i = 0; i < 12; ++i) {
        // Rows count from the top, and y grows upward. For i = 4 (key 5): row 1, column 1, y =
        // bottom + 2 x 57. For i = 9 (key 0): row 3, column 1, y = bottom. i = 10 (Back) goes to
        // column 0 and i = 11 (Clear) to column 2.
        const int row = i < 9 ? i / 3 : 3;
        const int column = i < 9 ? i % 3 : (i == 9 ? 1 : (i == 10 ? 0 : 2));
        setFrame(keys[std::size_t(i)], QRectF(kColumnX[column], kBottomRowEnterprise + (3 - row) * kRowPitch, kKeyWidth,
                                              kKeyHeight));
        // Each lambda captures its own key, so the click handler learns which key was pressed.
        QObject::connect(keys[std::size_t(i)], &QAbstractButton::clicked, this,
                         [this, key = keys[std::size_t(i)]] { processT9ButtonClick(key); });
    }
    // Hexadecimal keys above the digits, in the room the stand-alone form's shift makes.
    QPointer<T9Button>* hexOutlets[] = {&buttonA, &buttonB, &buttonC, &buttonD, &buttonE, &buttonF};
    // A-C take the x and y of keys 1-3, and D-F those of keys 4-6. They are visible only in
    // stand-alone form, where updatePINLayout shifts the keypad by kStandAloneShift.
    for (int h = 0; h < 6; ++h) {
        // u'A' + h gives A..F for h = 0..5.
        const QString letter(QChar(u'A' + h));
        auto* key = new T9Button(letter, pinView);
        key->setObjectName(QStringLiteral("button") + letter);
        setFrame(key, QRectF(kColumnX[h % 3], kBottomRowEnterprise + (3 - h / 3) * kRowPitch, kKeyWidth, kKeyHeight));
        QObject::connect(key, &QAbstractButton::clicked, this, [this, key] { processT9ButtonClick(key); });
        *hexOutlets[h] = key;
    }
    // The lower-case hot keys have no face of their own: typing a-f reaches them. They live in a
    // window that is never shown, so that no screen reader lists six empty buttons on the screen.
    auto* hotKeyHolder = new QWidget(this, Qt::Window);
    hotKeyHolder->setObjectName(QStringLiteral("hotKeyHolder"));
    QPointer<QPushButton>* hotOutlets[] = {&button_a, &button_b, &button_c, &button_d, &button_e, &button_f};
    for (int h = 0; h < 6; ++h) {
        const QString letter(QChar(u'a' + h));
        auto* key = new QPushButton(letter, hotKeyHolder);
        key->setObjectName(QStringLiteral("button_") + letter);
        // The hot keys never take focus, so key presses keep reaching this controller.
        key->setFocusPolicy(Qt::NoFocus);
        // lowercaseHotkeyAction turns the click into a click on the matching upper-case key.
        QObject::connect(key, &QAbstractButton::clicked, this, [this, key] { lowercaseHotkeyAction(key); });
        *hotOutlets[h] = key;
    }

    zorvoPrivacyButton = new QPushButton(tr("Privacy", "Privacy Button"), pinView);
    zorvoPrivacyButton->setObjectName(QStringLiteral("zorvoPrivacyButton"));
    setFrame(zorvoPrivacyButton, QRectF(300, 12, 110, 28));
    // Opens kPrivacyNoticeURL in the system browser.
    QObject::connect(zorvoPrivacyButton, &QAbstractButton::clicked, this, &PinViewController::zorvoPrivacyButtonAction);
    preferencesButton = new QPushButton(pinView);
    preferencesButton->setObjectName(QStringLiteral("preferencesButton"));
    preferencesButton->setIcon(platform::NamedImages::icon(QStringLiteral("SettingsGear")));
    preferencesButton->setAccessibleName(tr("Preferences", "Preferences Button"));
    setFrame(preferencesButton, QRectF(10, 10, 32, 32));
    // Does nothing when there is no shared host.
    QObject::connect(preferencesButton, &QAbstractButton::clicked, this, [] {
        if (ScreenHost* host = ScreenHost::shared()) {
            host->openPreferences();
        }
    });

    // The boxes shown over the screen while connecting and after a refused PIN; placeBox puts
    // them into the main view.
    correctPINBox = new QFrame(this);
    // Both boxes are created hidden, at content size and parented here; placeBox later moves them
    // into the host's main view.
    correctPINBox->setObjectName(QStringLiteral("correctPINBox"));
    correctPINBox->setAutoFillBackground(true);
    correctPINBox->resize(kContentSize);
    correctPINBox->hide();
    correctPINCheckmarkImage = new QLabel(correctPINBox);
    correctPINCheckmarkImage->setObjectName(QStringLiteral("correctPINCheckmarkImage"));
    correctPINCheckmarkImage->setPixmap(platform::NamedImages::pixmap(QStringLiteral("CheckMark"), QSizeF(96, 96)));
    correctPINCheckmarkImage->setAccessibleName(tr("PIN accepted", "Correct PIN Image"));
    correctPINCheckmarkImage->setAlignment(Qt::AlignCenter);
    // Positioned against the content height because the box is resized to kContentSize.
    setFrameFromBottomLeft(correctPINCheckmarkImage, QRectF(162, 330, 96, 96), kContentSize.height());
    nowConnectingText = new QLabel(tr("Now connecting...", "Now connecting Text"), correctPINBox);
    nowConnectingText->setObjectName(QStringLiteral("nowConnectingText"));
    nowConnectingText->setAlignment(Qt::AlignCenter);
    setFrameFromBottomLeft(nowConnectingText, QRectF(10, 270, 400, 40), kContentSize.height());
    connectingSpinner = new QProgressBar(correctPINBox);
    connectingSpinner->setObjectName(QStringLiteral("connectingSpinner"));
    // A 0..0 range makes the bar an indeterminate busy indicator; showEvent sets it again each
    // time the screen is shown.
    connectingSpinner->setRange(0, 0);  // busy indicator
    connectingSpinner->setTextVisible(false);
    connectingSpinner->setAccessibleName(tr("Connecting", "Connecting Spinner"));
    setFrameFromBottomLeft(connectingSpinner, QRectF(110, 230, 200, 12), kContentSize.height());
    incorrectPINBox = new QFrame(this);
    incorrectPINBox->setObjectName(QStringLiteral("incorrectPINBox"));
    incorrectPINBox->setAutoFillBackground(true);
    incorrectPINBox->resize(kContentSize);
    incorrectPINBox->hide();
    incorrectPIN = new QLabel(tr("Invalid PIN", "Incorrect PIN Text"), incorrectPINBox);
    incorrectPIN->setObjectName(QStringLiteral("incorrectPIN"));
    incorrectPIN->setAlignment(Qt::AlignCenter);
    setFrameFromBottomLeft(incorrectPIN, QRectF(10, 272, 400, 40), kContentSize.height());

    // Styling, constraint capture and the first layout for the current mode all happen here.
    viewDidLoad();
}

PinViewController::~PinViewController() = default;

// Converts a bottom-left frame with the parent's current height, so the parent must have its final
// height first. That is why pinView and lcdBox are sized before their children. The item must have
// a parent.
void PinViewController::setFrame(QWidget* item, const QRectF& frame)
{
    setFrameFromBottomLeft(item, frame, item->parentWidget()->height());
}

void PinViewController::setFrameOriginX(QWidget* item, int x)
{
    // Reads the frame back in bottom-left terms, changes only x and writes it back; width, height
    // and y stay the same.
    QRectF frame = frameFromBottomLeft(item, item->parentWidget()->height());
    frame.moveLeft(x);
    setFrame(item, frame);
}

void PinViewController::setFrameOriginY(QWidget* item, int y)
{
    // y here is the distance from the parent's bottom edge.
    QRectF frame = frameFromBottomLeft(item, item->parentWidget()->height());
    frame.moveTop(y);
    setFrame(item, frame);
}

void PinViewController::viewDidLoad()
{
    // A second call is a no-op, so styling and constraint capture happen only once.
    if (viewAlreadyLoadedOnce) {
        return;
    }
    viewAlreadyLoadedOnce = true;
    Stylizer& stylizer = Stylizer::sharedStylizer();
    const QString light = QStringLiteral("ZorvoClear-Light");
    const QString regular = QStringLiteral("ZorvoClear-Regular");
    stylizer.stylizeTextField(EnterPINText, light, 18, calibratedBlack());
    for (QLineEdit* cell : lcds()) {
        stylizer.stylizeTextField(cell, regular, 28, calibratedBlack());
    }
    // The keypad's keys look like keys: white titles on the filled keypad ground.
    for (QPushButton* key : keypadKeys()) {
        look::applyButtonKind(key, look::ButtonKind::Keypad);
    }
    for (QPushButton* key : hexKeys()) {
        look::applyButtonKind(key, look::ButtonKind::Keypad);
    }
    // The white gear needs a filled ground as well.
    look::applyButtonKind(preferencesButton, look::ButtonKind::Keypad);
    // Back has no stylizeButton call; it keeps only its icon.
    for (QPushButton* key : digitKeys()) {
        stylizer.stylizeButton(key, regular, 18, calibratedWhite());
    }
    stylizer.stylizeButton(buttonClear, regular, 14, calibratedWhite());
    // Only the upper-case keys (indexes 0-5) are styled; the lower-case hot keys stay unstyled in
    // their hidden window.
    for (int h = 0; h < 6; ++h) {
        stylizer.stylizeButton(hexKeys()[std::size_t(h)], regular, 18, calibratedWhite());
    }
    stylizer.stylizeTextButton(zorvoPrivacyButton, regular, 14, uiBlue(), QColor::fromRgbF(0.907f, 0.907f, 0.907f, 1.0f),
                               uiDarkBlueColor());
    stylizer.stylizeTextField(incorrectPIN, light, 18, calibratedBlack());
    stylizer.stylizeTextField(nowConnectingText, light, 18, calibratedBlack());
    // Records each keypad key's top in widget coordinates as laid out for enterprise form.
    // updatePINLayout then shifts these stored values, which is why they are captured before the
    // first updatePINLayout call.
    for (QPushButton* key : keypadKeys()) {
        constraints.append(KeyTopConstraint{key, key->y()});
    }
    // First layout follows the mode current at construction.
    updatePINLayout(standAloneMode());
}

void PinViewController::loadView(ScreenHost* controller)
{
    // Stored as a guarded pointer; later code checks it before each use.
    windowController = controller;
}

std::array<QLineEdit*, 8> PinViewController::lcds() const
{
    // Cell order used by every index-based loop: index 0 is the first typed character.
    return {lcd1, lcd2, lcd3, lcd4, lcd5, lcd6, lcd7, lcd8};
}

std::array<QPushButton*, 10> PinViewController::digitKeys() const
{
    return {button0, button1, button2, button3, button4, button5, button6, button7, button8, button9};
}

std::array<QPushButton*, 12> PinViewController::hexKeys() const
{
    // Indexes 0-5 hold A-F and 6-11 hold a-f; keyPressEvent relies on this split (6 + offset for
    // lower case).
    return {buttonA, buttonB, buttonC, buttonD, buttonE, buttonF, button_a, button_b, button_c, button_d, button_e, button_f};
}

std::array<QPushButton*, 12> PinViewController::keypadKeys() const
{
    // The layout loop in the constructor depends on this order: the first nine form the 3 x 3
    // grid, then 0, Back and Clear.
    return {button1, button2, button3, button4, button5, button6, button7, button8, button9, button0, buttonBack, buttonClear};
}

void PinViewController::applyKeyConstraints()
{
    // Sets each key's top from its stored value and keeps its x; entries whose item is null are
    // skipped.
    for (const KeyTopConstraint& c : constraints) {
        if (c.item) {
            c.item->move(c.item->x(), c.constant);
        }
    }
}

// Switching form clears every cell, so a half-typed PIN from the other form never carries over.
void PinViewController::updatePINLayout(bool standAlone)
{
    for (int i = 7; i >= 0; --i) {
        lcds()[std::size_t(i)]->clear();
    }
    // Hex keys are enabled only in stand-alone form. Upper-case visibility follows the form; the
    // lower-case ones live in a hidden window, so only their enabled state is changed.
    for (int h = 0; h < 12; ++h) {
        QPushButton* key = hexKeys()[std::size_t(h)];
        key->setEnabled(standAlone);
        if (h < 6) {
            key->setVisible(standAlone);
        }
    }
    for (QWidget* key : {static_cast<QWidget*>(buttonBack), static_cast<QWidget*>(button0), static_cast<QWidget*>(buttonClear)}) {
        setFrameOriginY(key, standAlone ? kBottomRowStandAlone : kBottomRowEnterprise);
    }
    // Enterprise form: a 260 px box at x 70. Cells sit at 10, 47, 84 and then 142, 179, 216, with
    // the dash at 122 between the third and fourth cells (3 + 3). Stand-alone form: a 340 px box
    // at x 30, lcd4 moves to 122, and the dash moves to 162, between lcd4 (ending at 152) and lcd5
    // at 179 (4 + 4).
    QRectF box = frameFromBottomLeft(lcdBox, kContentSize.height());
    box.setWidth(standAlone ? 340 : 260);
    box.moveLeft(standAlone ? 30 : 70);
    setFrame(lcdBox, box);
    setFrameOriginX(lcd4, standAlone ? 122 : 142);
    lcdBox->setDashX(standAlone ? 162 : 122);
    lcd7->setVisible(standAlone);
    lcd8->setVisible(standAlone);
    // buttonsMoved keeps the shift applied at most once: repeated stand-alone layouts do not add
    // kStandAloneShift again, and enterprise layouts remove it only if it was applied.
    if (standAlone && !buttonsMoved) {
        for (KeyTopConstraint& c : constraints) {
            c.constant += kStandAloneShift;
        }
        buttonsMoved = true;
    } else if (!standAlone && buttonsMoved) {
        for (KeyTopConstraint& c : constraints) {
            c.constant -= kStandAloneShift;
        }
        buttonsMoved = false;
    }
    applyKeyConstraints();
    lcdBox->update();
}

// Busy disables preferences, privacy and keypad. Hex keys are touched only in stand-alone form; in
// enterprise form they stay disabled from updatePINLayout.
void PinViewController::updateInterface(bool busy)
{
    preferencesButton->setEnabled(!busy);
    zorvoPrivacyButton->setEnabled(!busy);
    for (QPushButton* key : keypadKeys()) {
        key->setEnabled(!busy);
    }
    if (standAloneMode()) {
        for (QPushButton* key : hexKeys()) {
            key->setEnabled(!busy);
        }
    }
    // Focus comes back only when not busy and visible, so typing resumes where the user left off.
    if (!busy && isVisible()) {
        setFocus();
    }
}

void PinViewController::zorvoPrivacyButtonAction()
{
    Message::debug(0, kClass, QStringLiteral("zorvoPrivacyButtonAction()"));
    QDesktopServices::openUrl(QUrl(kPrivacyNoticeURL));
}

// ---------------------------------------------------------------------------------------------
// Keypad

QString PinViewController::joinedCells(int count) const
{
    // Concatenates the first count cells; empty cells add nothing, so a partly filled entry yields
    // a shorter string.
    QString pin;
    for (int i = 0; i < count; ++i) {
        pin += lcds()[std::size_t(i)]->text();
    }
    return pin;
}

void PinViewController::processT9ButtonClick(QAbstractButton* sender)
{
    if (!sender) {
        return;
    }
    // Focus moves to the clicked key only when the host has a window.
    if (windowController && windowController->getWindowInstance()) {
        sender->setFocus();
    }
    const QString title = sender->text();
    const bool standAlone = standAloneMode();
    const auto cells = lcds();
    // Back (empty title) clears the last filled cell among the first six (enterprise) or eight
    // (stand-alone). For example, with cells 1-3 filled, only cell 3 is cleared. When every cell
    // is empty it does nothing.
    if (title.isEmpty()) {
        for (int i = standAlone ? 7 : 5; i >= 0; --i) {
            if (!cells[std::size_t(i)]->text().isEmpty()) {
                cells[std::size_t(i)]->clear();
                return;
            }
        }
        return;
    }
    if (title == tr("Clear", "Clear Button")) {
        for (int i = 7; i >= 0; --i) {
            cells[std::size_t(i)]->clear();
        }
        return;
    }
    // The first five cells fill in order; the sixth is handled apart because it can complete an
    // enterprise PIN.
    for (int i = 0; i < 5; ++i) {
        if (cells[std::size_t(i)]->text().isEmpty()) {
            cells[std::size_t(i)]->setText(title);
            return;
        }
    }
    // A sixth character completes an enterprise PIN; stand-alone waits for two more.
    if (lcd6->text().isEmpty()) {
        lcd6->setText(title);
        if (standAlone) {
            return;
        }
        if (!guestAccessMode()) {
            connect();
            return;
        }
        // Guest access: the meeting link brought the hub's address; the typed PIN completes it.
        // The keypad rests while the join runs, as after a looked-up PIN.
        updateInterface(true);
        placeBox(correctPINBox);
        correctPINCheckmarkImage->hide();
        const QString pin = joinedCells(6);
        // Only the PIN is written here; the rest of the shared record is left as it was.
        HUBConnectionData::updateSharedHUBConnectionData([&](HUBConnectionData& record) { record.setPin(pin); });
        proceedToConnection();
        return;
    }
    // In enterprise form, keys pressed after the sixth cell is full are ignored.
    if (!standAlone) {
        return;
    }
    if (lcd7->text().isEmpty()) {
        lcd7->setText(title);
        return;
    }
    // The eighth character starts the stand-alone connect; once all eight cells are full, further
    // characters do nothing.
    if (lcd8->text().isEmpty()) {
        lcd8->setText(title);
        connect();
    }
}

void PinViewController::lowercaseHotkeyAction(QAbstractButton* sender)
{
    if (!sender) {
        return;
    }
    const QString title = sender->text();
    const QPointer<T9Button> upper[] = {buttonA, buttonB, buttonC, buttonD, buttonE, buttonF};
    for (int h = 0; h < 6; ++h) {
        // Matches the sender's title against a..f; any other title does nothing.
        if (title == QString(QChar(u'a' + h))) {
            // Goes through the upper-case key, so its enabled state and click handler apply to the
            // hot key too.
            upper[h]->click();
            return;
        }
    }
}

void PinViewController::keyPressEvent(QKeyEvent* event)
{
    // Backspace maps to Back, Delete to Clear and digits to their keys. A-F and a-f are mapped
    // only in stand-alone form; lower case goes through the hidden hot key, which forwards to the
    // upper-case key.
    const QString text = event->text();
    QAbstractButton* key = nullptr;
    if (event->key() == Qt::Key_Backspace) {
        key = buttonBack;
    } else if (event->key() == Qt::Key_Delete) {
        key = buttonClear;
    } else if (text.size() == 1) {
        const QChar c = text.front();
        if (c >= u'0' && c <= u'9') {
            // For example, '7' selects digitKeys()[7], which is button7.
            key = digitKeys()[std::size_t(c.unicode() - u'0')];
        } else if (standAloneMode() && c >= u'A' && c <= u'F') {
            key = hexKeys()[std::size_t(c.unicode() - u'A')];
        } else if (standAloneMode() && c >= u'a' && c <= u'f') {
            // For example, 'c' selects index 6 + 2 = 8, which is button_c.
            key = hexKeys()[std::size_t(6 + c.unicode() - u'a')];
        }
    }
    if (!key) {
        // Unmapped keys go to QWidget so that they can propagate.
        QWidget::keyPressEvent(event);
        return;
    }
    // A click: a disabled key ignores the keyboard as it ignores the mouse.
    key->click();
    event->accept();
}

void PinViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (connectingSpinner) {
        connectingSpinner->setRange(0, 0);
    }
    // Takes focus on every show so that typed digits reach keyPressEvent at once.
    setFocus();
}

void PinViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The content keeps its size, centred across the screen and at its top.
    pinView->move(qMax(0, (width() - pinView->width()) / 2), 0);
}

// ---------------------------------------------------------------------------------------------
// Submission

std::shared_ptr<PinLookupConsumer> PinViewController::lookupConsumer() const
{
    // Hands out the same forwarder the lookups answer through.
    return m_consumers;
}

void PinViewController::connect()
{
    Message::debug(0, kClass, QStringLiteral("connect()"));
    // A pending return from a refused PIN would otherwise reset the screen in the middle of this
    // attempt.
    invalidPINTimer.stop();
    if (windowController) {
        windowController->registerDelegatesToCDS();
    }
    updateInterface(true);
    // Taken before the mode check so that the deferred lookup lambda holds its own copy of the six
    // digits.
    const QString enterprisePin = joinedCells(6);
    if (standAloneMode()) {
        // Stand-alone: all eight cells go to hexStringToIP; a PIN it cannot decode is handled like
        // a hub that never answered (rejectPIN(false)).
        const QString pin = joinedCells(8);
        const std::optional<QString> address = hexStringToIP(pin);
        if (!address) {
            Message::debug(3, kClass, QStringLiteral("The PIN encodes no hub address"));
            failedToReceiveHexPinData();
            return;
        }
        // The host name is the first four characters, a dash and the last four; for example,
        // 1234ABCD gives 1234-ABCD.
        const QString hostName = joinedCells(4) + QStringLiteral("-") + pin.mid(4);
        HUBConnectionData::updateSharedHUBConnectionData([&](HUBConnectionData& record) {
            record.setServerIPAddresses({*address});
            record.setPin(pin);
            record.setServerClientHostName(hostName);
        });
        // The answer comes through m_consumers: receivedStandAloneHubData or
        // failedToReceiveHexPinData.
        hubLookup->requestHubInfo(*address, m_consumers);
        return;
    }
    // Set only on the enterprise path; nothing in this file clears it.
    performingPINValidation = true;
    // The lookup server may still be being searched for: the PIN goes to it once it is known.
    const auto lookUp = [self = QPointer(this), enterprisePin] {
        if (!self) {
            return;
        }
        auto manager = std::make_shared<PinLookupManager>();
        manager->setHubConnectionData(std::make_shared<HUBConnectionData>());
        manager->requestHUBDataWithPin(enterprisePin, *UserAppSettings::sharedUserAppSettings(),
                                       BaseLookupManager::enterpriseServerPublicKeyFromUserDefaults(),
                                       BaseLookupManager::clientOnlyAllowsTrustedCertificatesFromUserDefaults(),
                                       self->m_consumers);
    };
    const ScreenHost* host = ScreenHost::shared();
    // When the host has a discovery object, the lookup is handed to its whenFinished, bound to
    // this controller; otherwise it runs at once.
    if (host && host->discovery()) {
        host->discovery()->whenFinished(this, lookUp);
    } else {
        lookUp();
    }
}

// Reparents the box into the host's main view and places it at footer height above the main view's
// bottom. Without a host or a main view nothing is shown.
void PinViewController::placeBox(QWidget* box)
{
    if (!box) {
        return;
    }
    QWidget* main = windowController ? windowController->mainView() : nullptr;
    if (!main) {
        return;
    }
    if (box->parentWidget() != main) {
        box->setParent(main);
    }
    setFrameFromBottomLeft(box, QRectF(0, windowController->footerHeight(), box->width(), box->height()), main->height());
    box->show();
    box->raise();
}

void PinViewController::receivedStandAloneHubData(qint64 port, const QString& hash)
{
    Message::debug(0, kClass, QStringLiteral("receivedStandAloneHubData()"));
    // Adds the port and hash to the record that connect already filled with address, PIN and host
    // name.
    HUBConnectionData::updateSharedHUBConnectionData([&](HUBConnectionData& record) {
        record.setServerServicePort(port);
        record.setServerCertificateHash(hash);
    });
    placeBox(correctPINBox);
    // A fresh manager for the next stand-alone attempt.
    hubLookup = std::make_shared<HexPinManager>();
    VoiceOver::announce(tr("Now connecting...", "VoiceOver Announcement for correct PIN entry"));
    proceedToConnection();
}

void PinViewController::receivedHUBDataFromPinLookup(std::shared_ptr<HUBConnectionData> hubData)
{
    Message::debug(0, kClass, QStringLiteral("receivedHUBDataFromPinLookup()"));
    placeBox(correctPINBox);
    // Stand-alone answers skip the profile request.
    if (standAloneMode()) {
        // The discovery reply has filled the shared record already.
        proceedToConnection();
        return;
    }
    if (hubData) {
        ClientDataStream::setHubData(hubData);
    }
    VoiceOver::announce(tr("Now connecting...", "VoiceOver Announcement for correct PIN entry"));
    // The profile goes to the auto-detected server only when the auto-discovery setting is exactly
    // "yes"; any other value uses the address the user supplied.
    auto profile = std::make_shared<getProfile>();
    profile->setScreenCaptureCompressionDefault(80);
    const auto settings = UserAppSettings::sharedUserAppSettings();
    const QString server = settings->useAutoDiscovery() == QStringLiteral("yes")
                               ? settings->lastDetectedAutoDiscoveryEnterpriseServerAddress()
                               : settings->userSuppliedEnterpriseServeAddress();
    profile->requestProfile(server, m_consumers);
}

void PinViewController::profileConfigReceived(std::shared_ptr<ServerConfiguration> configuration)
{
    Message::debug(0, kClass, QStringLiteral("profileConfigReceived()"));
    // The configuration must be on the stream before proceedToConnection opens it.
    ClientDataStream::getInstance()->setServerConfig(configuration);
    proceedToConnection();
}

void PinViewController::proceedToConnection()
{
    Message::debug(0, kClass, QStringLiteral("proceedToConnection()"));
    invalidPINTimer.stop();
    // A join is under way: the lobby's stand-alone request needs no answer any more.
    if (windowController && windowController->meetingLobbyViewController) {
        windowController->meetingLobbyViewController->stopNoAnswerTimer();
    }
    const auto hubData = ClientDataStream::getHubData();
    const qsizetype n = hubData ? hubData->serverIPAddresses().size() : 0;
    // A record with zero addresses, or no record at all (n = 0), cannot be connected to; after the
    // alert the keypad returns.
    if (n == 0) {
        const QString title = tr("Connection Data Inaccuracy", "Alert title for receiving zero IP addresses during the connection process");
        const QString details = tr("You infrastructure is returning zero IP Addresses to connect to. Please contact your local "
                                   "IT group for support.",
                                   "Alert description for receiving zero IP addresses during the connection process");
        Message::log(QStringLiteral("%1: %2").arg(title, details));
        // Nothing to connect to: once the user has read why, the keypad is back.
        showUIAlertThen(title, details, [self = QPointer(this)] {
            if (self) {
                self->resetToEntry();
            }
        });
        return;
    }
    // A port or address no connection can be opened to (a record that did not come from a lookup,
    // which refuses such records itself): said as plainly, and the keypad is back with the PIN.
    if (const QString problem = hubData->connectionProblem(); !problem.isEmpty()) {
        const QString title = tr("Connection Data Inaccuracy", "Alert title for receiving zero IP addresses during the connection process");
        const QString details = tr("Your infrastructure is returning a hub address or port that cannot be connected to. "
                                   "Please contact your local IT group for support.",
                                   "Alert description for receiving an unusable hub address or port during the connection process");
        Message::log(QStringLiteral("%1: %2 (%3)").arg(title, details, problem));
        showUIAlertThen(title, details, [self = QPointer(this)] {
            if (self) {
                self->resetToEntry();
            }
        });
        return;
    }
    // With two or more addresses and a stream that has already opened, this call opens no second
    // connection.
    if (n >= 2 && ClientDataStream::getInstance()->getOpenedSuccess()) {
        return;
    }
    openHubConnection(hubData);
}

void PinViewController::openHubConnection(std::shared_ptr<const HUBConnectionData> hubData)
{
    // Passes no second argument value (nullopt) to connectUsingPin.
    ClientDataStream::getInstance()->connectUsingPin(hubData, std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Failures

void PinViewController::invalidPINEntered()
{
    Message::debug(0, kClass, QStringLiteral("invalidPINEntered()"));
    // A PIN the server refused also ends screen sharing; failedToReceiveHexPinData takes the same
    // path without that step.
    rejectPIN(true);
}

void PinViewController::failedToReceiveHexPinData()
{
    Message::debug(0, kClass, QStringLiteral("failedToReceiveHexPinData()"));
    rejectPIN(false);
}

void PinViewController::rejectPIN(bool invalid)
{
    // Shows the box, shakes the window and starts the 2.5 s timer that leads to resetToEntry. The
    // typed cells are kept.
    placeBox(incorrectPINBox);
    if (windowController) {
        windowController->shakeWindow();
    }
    invalidPINTimer.start();
    VoiceOver::announce(tr("Invalid PIN", "VoiceOver Announcement for incorrect PIN entry"));
    if (invalid) {
        ScreenSharingService::destroy();
    }
}

void PinViewController::pinLookupFailed(const QString& message, const QString& debugMsg)
{
    Message::debug(0, kClass, QStringLiteral("pinLookupFailed()"));
    Message::debug(3, kClass, debugMsg);
    // After the alert, asks the host to look for the enterprise server again before giving the
    // keypad back.
    showUIAlertThen(message, debugMsg, [self = QPointer(this)] {
        if (ScreenHost* host = ScreenHost::shared()) {
            host->findEnterpriseServer();
        }
        if (self) {
            self->resetToEntry();
        }
    });
}

void PinViewController::getProfileFailed(const QString& message, const QString& debugMsg)
{
    Message::debug(0, kClass, QStringLiteral("getProfileFailed()"));
    Message::debug(3, kClass, debugMsg);
    // No dead end: once both alerts are read the keypad is back with the PIN still typed.
    showUIAlertThen(message, debugMsg, [self = QPointer(this)] {
        if (self) {
            self->resetToEntry();
        }
    });
}

void PinViewController::resetToEntry()
{
    // Hides both boxes and re-enables the keypad without clearing the cells, so the last PIN stays
    // on screen.
    invalidPINTimer.stop();
    if (correctPINBox) {
        correctPINBox->hide();
    }
    if (incorrectPINBox) {
        incorrectPINBox->hide();
    }
    updateInterface(false);
    ClientDataStream::getInstance()->disconnect();
    // The instance is fetched again after disconnect, so the validation flags are set on whatever
    // getInstance returns at that point.
    const auto fresh = ClientDataStream::getInstance();
    fresh->setServerValidationInProcess(false);
    fresh->setServerValidated(false);
}

void PinViewController::returnToEnterPIN()
{
    Message::debug(0, kClass, QStringLiteral("returnToEnterPIN()"));
    resetToEntry();
}

// Unlike resetToEntry, this leaves the correct-PIN box alone and does not call updateInterface.
// updatePINLayout(true) clears all eight cells and re-enables only the hex keys.
void PinViewController::returnToEnterPinStandalone()
{
    Message::debug(0, kClass, QStringLiteral("returnToEnterPinStandalone()"));
    invalidPINTimer.stop();
    if (incorrectPINBox) {
        incorrectPINBox->hide();
    }
    updatePINLayout(true);
    ClientDataStream::getInstance()->disconnect();
    const auto fresh = ClientDataStream::getInstance();
    fresh->setServerValidationInProcess(false);
    fresh->setServerValidated(false);
}
