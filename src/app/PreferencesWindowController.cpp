/*
 * Builds and runs the preferences dialog: a window controller, created on first use and deleted
 * only by destroy(), owns a parentless dialog holding one PreferencesViewController. Each showing
 * loads every control from the settings in force and records them as m_loaded. Save compares a
 * fresh snapshot with that record and writes only what changed, then reapplies logging and
 * refreshes the main window. The debugging box and slider change live logging at once, but their
 * first change records the earlier switches, which a reload or a program-made hide without Save
 * restores.
 */
#include "app/PreferencesWindowController.h"

#include "app/AppDelegate.h"
#include "app/PrimaryViewController.h"
#include "app/PrimaryWindowController.h"
#include "audio/model/AudioManager.h"
#include "join/ui/PinViewController.h"
#include "logging/DebugFileWriterService.h"
#include "logging/Message.h"
#include "logging/ui/DebugWindowController.h"
#include "lookup/BaseLookupManager.h"
#include "lookup/StandAloneKey.h"
#include "lookup/UserAppSettings.h"
#include "platform/AccountInfo.h"
#include "platform/NamedImages.h"
#include "platform/SettingsInForce.h"
#include "platform/UserDefaults.h"
#include "platform/audio/Ace.h"
#include "ui/ImageDecoder.h"
#include "ui/Sheets.h"
#include "ui/TextHelpers.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QImageReader>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

const QString kClass = QStringLiteral("PreferencesViewController");
// The three texts invalidKeySizeLabel alternates between; controlTextDidChange picks one for each
// edit of the key.
const QString kKeySizeInvalid = QStringLiteral("The key does not have a valid size.");
const QString kKeyNotHexadecimal = QStringLiteral("The key is not hexadecimal.");
const QString kKeyWithoutDigits = QStringLiteral("The key has no hexadecimal digits.");
// Set by the first sharedPreferencesWindowController call and cleared by destroy; null in between.
PreferencesWindowController* g_preferences = nullptr;
// Empty unless setFileChooser installs one; while set, changeProfPicture asks it for a path
// instead of opening a file dialog.
PreferencesViewController::FileChooser g_fileChooser;

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& title)
{
    auto* b = new QPushButton(title, parent);
    b->setObjectName(name);
    return b;
}

QCheckBox* makeCheckBox(QWidget* parent, const QString& name, const QString& title)
{
    auto* b = new QCheckBox(title, parent);
    b->setObjectName(name);
    return b;
}

QLineEdit* makeField(QWidget* parent, const QString& name)
{
    auto* f = new QLineEdit(parent);
    f->setObjectName(name);
    return f;
}

// A button is at least 7 points wide per character of its title; none is narrowed.
void widenToTitle(QPushButton* button)
{
    // For example, "Restore Defaults" has 16 graphemes, so it needs 112 points; that is more than
    // its fixed 110, so it becomes 112 wide. "Cancel" needs 42 of its 70 and keeps 70.
    const int needed = 7 * TextHelpers::graphemeCount(button->text());
    if (needed > button->width()) {
        button->setFixedWidth(needed);
    }
}

// Key sizes the pinning code accepts: none, or a key of one of these lengths in hexadecimal.
bool acceptableKeySize(qint64 size)
{
    // Sizes are character counts with the spaces removed (see getKeySize). A size of 0 passes
    // here, so a key that is only blanks, or a label with nothing after its colon, is judged by
    // isUsablePublicKey instead.
    for (qint64 ok : {0, 128, 130, 256, 512, 768, 1024}) {
        if (size == ok) {
            return true;
        }
    }
    return false;
}

QImage pictureFromData(const QByteArray& data)
{
    QImage image;
    // A failed decode leaves a null image, which setProfilePicture shows as no icon and Save never
    // stores.
    image.loadFromData(data);
    return image;
}

}  // namespace

StandAloneSecureTextField::StandAloneSecureTextField(QWidget* parent) : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    connect(this, &QLineEdit::textChanged, this, [this] { textDidChange(); });
}

void StandAloneSecureTextField::textDidChange()
{
    // Does nothing until saveButton is wired. Save Key is enabled only from 8 graphemes on, so a
    // 7-character key keeps it disabled.
    if (saveButton) {
        saveButton->setEnabled(TextHelpers::graphemeCount(text()) >= 8);
    }
}

// Builds every control in code with an object name and connects each action. No setting is read
// here; the first show event loads them.
PreferencesViewController::PreferencesViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("preferencesViewController"));
    auto* layout = new QVBoxLayout(this);

    auto* identity = new QHBoxLayout;
    auto* pictureColumn = new QVBoxLayout;
    profilePictureBtn = makeButton(this, QStringLiteral("profilePictureBtn"), QString());
    profilePictureBtn->setFixedSize(72, 72);
    profilePictureBtn->setIconSize(QSize(64, 64));
    profilePictureBtn->setAccessibleName(QStringLiteral("Profile picture"));
    connect(profilePictureBtn, &QPushButton::clicked, this, [this] { changeProfPicture(); });
    editLabel = new QLabel(QStringLiteral("Edit"), this);
    editLabel->setObjectName(QStringLiteral("editLabel"));
    pictureColumn->addWidget(profilePictureBtn);
    pictureColumn->addWidget(editLabel);
    identity->addLayout(pictureColumn);
    auto* names = new QFormLayout;
    nameTxtField = makeField(this, QStringLiteral("nameTxtField"));
    emailTxtField = makeField(this, QStringLiteral("emailTxtField"));
    emailHelpBtn = makeButton(this, QStringLiteral("emailHelpBtn"), QStringLiteral("?"));
    emailHelpBtn->setAccessibleName(QStringLiteral("About the e-mail address"));
    connect(emailHelpBtn, &QPushButton::clicked, this, [this] { emailQuestionClick(); });
    auto* emailRow = new QHBoxLayout;
    emailRow->addWidget(emailTxtField);
    emailRow->addWidget(emailHelpBtn);
    names->addRow(QStringLiteral("Name"), nameTxtField);
    names->addRow(QStringLiteral("E-mail"), emailRow);
    // The row's label names a layout, not the field, so the field carries the name itself.
    emailTxtField->setAccessibleName(QStringLiteral("E-mail"));
    identity->addLayout(names, 1);
    layout->addLayout(identity);

    serverRadioMatrix = new QButtonGroup(this);
    serverRadioMatrix->setObjectName(QStringLiteral("serverRadioMatrix"));
    auto* enterprise = new QRadioButton(QStringLiteral("Enterprise"), this);
    enterprise->setObjectName(QStringLiteral("serverRadioEnterprise"));
    auto* standAlone = new QRadioButton(QStringLiteral("Stand-alone"), this);
    standAlone->setObjectName(QStringLiteral("serverRadioStandAlone"));
    // Ids 0 and 1 are what loadDefaults, serverTypeClick and saveDefaults read as enterprise and
    // stand-alone.
    serverRadioMatrix->addButton(enterprise, 0);
    serverRadioMatrix->addButton(standAlone, 1);
    connect(serverRadioMatrix, &QButtonGroup::idClicked, this, [this] { serverTypeClick(); });
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(enterprise);
    modeRow->addWidget(standAlone);
    layout->addLayout(modeRow);

    auto* keyRow = new QHBoxLayout;
    standAloneKeyField = new StandAloneSecureTextField(this);
    standAloneKeyField->setObjectName(QStringLiteral("standAloneKeyField"));
    standAloneKeyField->setAccessibleName(QStringLiteral("Stand-alone key"));
    standAloneKeySaveBtn = makeButton(this, QStringLiteral("standAloneKeySaveBtn"), QStringLiteral("Save Key"));
    standAloneKeyField->saveButton = standAloneKeySaveBtn;
    // Run once by hand: the field starts empty, so Save Key starts disabled.
    standAloneKeyField->textDidChange();
    connect(standAloneKeySaveBtn, &QPushButton::clicked, this, [this] {
        // The keychain write reports through a callback. On failure the typed key stays and an
        // alert shows the error. On success the field is emptied and the running app reloads the
        // key.
        StandAloneKey::save(standAloneKeyField->text(), this, [this](const platform::Keychain::WriteResult& result) {
            if (!result.ok) {
                Message::showUIAlert(QStringLiteral("Zorvo Plexa Standalone Key Not Saved"), result.error);
                return;
            }
            standAloneKeyField->clear();
            if (AppDelegate* app = AppDelegate::shared()) {
                app->loadStandAloneKey();
            }
        });
    });
    keyRow->addWidget(new QLabel(QStringLiteral("Stand-alone key"), this));
    keyRow->addWidget(standAloneKeyField, 1);
    keyRow->addWidget(standAloneKeySaveBtn);
    layout->addLayout(keyRow);

    auto* server = new QFormLayout;
    automaticCheckbox = makeCheckBox(this, QStringLiteral("automaticCheckbox"), QStringLiteral("Find the server automatically"));
    // Any change by the user (a click, the keyboard, a screen reader's toggle) acts; the window's own
    // loading blocks the signal.
    connect(automaticCheckbox, &QCheckBox::toggled, this, [this] { serverDiscoveryClick(); });
    enterpriseServerTxtField = makeField(this, QStringLiteral("enterpriseServerTxtField"));
    enterpriseServerKeyTxtField = makeField(this, QStringLiteral("enterpriseServerKeyTxtField"));
    // Every edit reruns the key check, which can disable the dialog's Save and show one of the
    // three warnings.
    connect(enterpriseServerKeyTxtField, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    invalidKeySizeLabel = new QLabel(kKeySizeInvalid, this);
    invalidKeySizeLabel->setObjectName(QStringLiteral("invalidKeySizeLabel"));
    onlyTrustedCertsCheckbox = makeCheckBox(this, QStringLiteral("onlyTrustedCertsCheckbox"),
                                            QStringLiteral("Only trusted certificates"));
    server->addRow(automaticCheckbox);
    server->addRow(QStringLiteral("Server"), enterpriseServerTxtField);
    server->addRow(QStringLiteral("Server key"), enterpriseServerKeyTxtField);
    server->addRow(invalidKeySizeLabel);
    server->addRow(onlyTrustedCertsCheckbox);
    layout->addLayout(server);

    auto* advanced = new QFormLayout;
    enableDebuggingCheckbox = makeCheckBox(this, QStringLiteral("enableDebuggingCheckbox"), QStringLiteral("Debugging"));
    connect(enableDebuggingCheckbox, &QCheckBox::toggled, this, [this] { enableDebuggingClick(); });
    debugLevelSlider = new QSlider(Qt::Horizontal, this);
    debugLevelSlider->setObjectName(QStringLiteral("debugLevelSlider"));
    // The stored DebugLevel is this value negated (see loadDefaults and saveDefaults): slider 1
    // means level -1, and slider -1 means level 1.
    debugLevelSlider->setRange(-1, 1);
    debugLevelSlider->setTickPosition(QSlider::TicksBelow);
    debugLevelSlider->setAccessibleName(QStringLiteral("Debug detail"));
    connect(debugLevelSlider, &QSlider::valueChanged, this, [this] { debugLevelSliderMove(); });
    enableAVModeCheckbox = makeCheckBox(this, QStringLiteral("enableAVModeCheckbox"), QStringLiteral("A/V Mode"));
    installACEButton = makeButton(this, QStringLiteral("installACEButton"), QStringLiteral("Install Audio Components"));
    connect(installACEButton, &QPushButton::clicked, this, [this] { installACEClick(); });
    installACEHelpBtn = makeButton(this, QStringLiteral("installACEHelpBtn"), QStringLiteral("?"));
    installACEHelpBtn->setAccessibleName(QStringLiteral("About the audio components"));
    connect(installACEHelpBtn, &QPushButton::clicked, this, [this] { aceInstallQuestionClick(); });
    auto* aceRow = new QHBoxLayout;
    aceRow->addWidget(installACEButton);
    aceRow->addWidget(installACEHelpBtn);
    advanced->addRow(enableDebuggingCheckbox, debugLevelSlider);
    advanced->addRow(enableAVModeCheckbox);
    advanced->addRow(aceRow);
    layout->addLayout(advanced);

    auto* buttons = new QHBoxLayout;
    restoreDefaultsBtn = makeButton(this, QStringLiteral("restoreDefaultsBtn"), QStringLiteral("Restore Defaults"));
    cancelBtn = makeButton(this, QStringLiteral("cancelBtn"), QStringLiteral("Cancel"));
    saveBtn = makeButton(this, QStringLiteral("saveBtn"), QStringLiteral("Save"));
    // Enter in the dialog presses Save, unless the key check has disabled it.
    saveBtn->setDefault(true);
    restoreDefaultsBtn->setFixedWidth(110);
    cancelBtn->setFixedWidth(70);
    saveBtn->setFixedWidth(70);
    connect(restoreDefaultsBtn, &QPushButton::clicked, this, [this] { restoreDefaultsClick(); });
    connect(cancelBtn, &QPushButton::clicked, this, [this] { cancelClick(); });
    connect(saveBtn, &QPushButton::clicked, this, [this] { saveClick(); });
    buttons->addWidget(restoreDefaultsBtn);
    buttons->addStretch();
    buttons->addWidget(cancelBtn);
    buttons->addWidget(saveBtn);
    layout->addLayout(buttons);

    // The help popover shared by both question-mark buttons.
    popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("popover"));
    popover->setFrameShape(QFrame::StyledPanel);
    popoverView = popover;
    auto* popoverLayout = new QVBoxLayout(popover);
    popoverText = new QLabel(QStringLiteral("Your e-mail address receives the invitation when you ask to become the "
                                            "meeting's moderator."),
                             popover);
    popoverText->setObjectName(QStringLiteral("popoverText"));
    aceInstallPopoverText = new QLabel(QStringLiteral("The audio components let the room hear the sound of what you "
                                                      "present. They can be removed at any time."),
                                       popover);
    aceInstallPopoverText->setObjectName(QStringLiteral("aceInstallPopoverText"));
    for (QLabel* text : {popoverText.data(), aceInstallPopoverText.data()}) {
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        popoverLayout->addWidget(text);
    }
    // Needs the three bottom buttons to exist already; it widens them to their titles and hides
    // the key warning.
    viewDidLoad();
}

void PreferencesViewController::viewDidLoad()
{
    for (QPushButton* button : {restoreDefaultsBtn.data(), cancelBtn.data(), saveBtn.data()}) {
        widenToTitle(button);
    }
    invalidKeySizeLabel->hide();
}

void PreferencesViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing reloads from the settings in force, so edits left unsaved in an earlier showing
    // are gone.
    loadDefaults();
}

void PreferencesViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only a hide the program makes itself, such as window()->close() from Save or Cancel,
    // restores the logging switches. A spontaneous hide from the window system keeps the switches
    // being tried.
    if (!event->spontaneous()) {
        restoreLoggingBefore();
    }
}

void PreferencesViewController::setProfilePicture(const QImage& picture)
{
    // m_picture, not the icon, is what shown() compares and saveDefaults encodes.
    m_picture = picture;
    profilePictureBtn->setIcon(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
}

void PreferencesViewController::loadDefaults()
{
    namespace inForce = platform::settingsInForce;
    // The controls' unsaved changes go, and so does what they did.
    restoreLoggingBefore();
    // Every control shows the value the client acts on, an absent key its default.
    emailTxtField->setText(inForce::userEmail());
    // Without a stored display name, the account's full name is shown.
    nameTxtField->setText(inForce::displayName().value_or(platform::AccountInfo::fullName()));
    // Blocked so that setting the boxes runs neither serverDiscoveryClick, which moves the focus,
    // nor enableDebuggingClick, which changes live logging.
    const QSignalBlocker quietAutomatic(automaticCheckbox);
    const QSignalBlocker quietDebugging(enableDebuggingCheckbox);
    // A stored server means manual entry: the box is unticked and the field holds the server. No
    // stored server means automatic discovery with an empty, disabled field.
    if (const auto typed = inForce::enterpriseServer()) {
        automaticCheckbox->setChecked(false);
        enterpriseServerTxtField->setText(*typed);
        enterpriseServerTxtField->setEnabled(true);
    } else {
        automaticCheckbox->setChecked(true);
        enterpriseServerTxtField->clear();
        enterpriseServerTxtField->setEnabled(false);
    }
    {
        const QSignalBlocker quiet(enterpriseServerKeyTxtField);  // the key check judges the user's edits
        enterpriseServerKeyTxtField->setText(inForce::enterpriseServerPublicKey());
    }
    // An edit dropped by closing the window leaves no judgement behind.
    saveBtn->setEnabled(true);
    invalidKeySizeLabel->hide();
    // A stored picture takes precedence over the account's. m_accountPicture records where the
    // shown picture came from, so Save can tell a return to the account picture from a chosen one.
    const QByteArray stored = inForce::profilePicture();
    if (!stored.isEmpty()) {
        setProfilePicture(pictureFromData(stored));
        m_accountPicture = false;
    } else {
        setProfilePicture(getAvatar().value_or(QImage()));
        m_accountPicture = true;
    }
    // Stand-alone mode disables both server controls, whatever the branch above set. Enterprise
    // mode leaves the field as that branch set it.
    if (inForce::standAloneMode()) {
        serverRadioMatrix->button(1)->setChecked(true);
        automaticCheckbox->setEnabled(false);
        enterpriseServerTxtField->setEnabled(false);
    } else {
        serverRadioMatrix->button(0)->setChecked(true);
        automaticCheckbox->setEnabled(true);
    }
    enableDebuggingCheckbox->setChecked(inForce::debuggingEnabled());
    {
        const QSignalBlocker quiet(debugLevelSlider);  // loading applies no switches
        // A level beyond the slider's ends shows at the nearer end, and stays stored until moved.
        debugLevelSlider->setValue(static_cast<int>(std::clamp<qint64>(-inForce::debugLevel(),
                                                                       debugLevelSlider->minimum(),
                                                                       debugLevelSlider->maximum())));
    }
    onlyTrustedCertsCheckbox->setChecked(inForce::clientOnlyAllowsTrustedCertificates());
    enableAVModeCheckbox->setChecked(inForce::avMode());
    updateACEState();
    // Taken after every control is set, so a control the user never touches counts as unchanged at
    // Save.
    m_loaded = shown();
}

PreferencesViewController::Shown PreferencesViewController::shown() const
{
    Shown now;
    now.email = emailTxtField->text();
    now.name = nameTxtField->text();
    now.automatic = automaticCheckbox->isChecked();
    // With automatic discovery the server counts as empty, so text left in the disabled field
    // never registers as a change.
    now.server = now.automatic ? QString() : enterpriseServerTxtField->text();
    now.key = enterpriseServerKeyTxtField->text();
    now.picture = m_picture;
    now.accountPicture = m_accountPicture;
    now.debugging = enableDebuggingCheckbox->isChecked();
    now.level = debugLevelSlider->value();
    now.onlyTrusted = onlyTrustedCertsCheckbox->isChecked();
    now.avMode = enableAVModeCheckbox->isChecked();
    return now;
}

void PreferencesViewController::updateACEState()
{
    // When a version can be installed, A/V mode is unticked and unavailable and the button offers
    // installation. Otherwise A/V mode is available and the button offers removal.
    if (platform::audio::ACEGetInstallableVersion()) {
        enableAVModeCheckbox->setEnabled(false);
        enableAVModeCheckbox->setChecked(false);
        installACEButton->setText(tr("Install Audio Components", "Install Audio Components Button"));
        installACEButton->setVisible(true);
        installACEHelpBtn->setVisible(true);
    } else {
        enableAVModeCheckbox->setEnabled(true);
        installACEButton->setText(tr("Uninstall Audio Components", "Uninstall Audio Components Button"));
        // Nothing installed and nothing to install: there is nothing this button could do.
        const bool installed = platform::audio::ACEGetInstalledVersion().has_value();
        installACEButton->setVisible(installed);
        installACEHelpBtn->setVisible(installed);
    }
    installACEButton->setAccessibleName(installACEButton->text());
}

void PreferencesViewController::saveDefaults()
{
    // A setting is written only when its control was changed, so that a Save leaves every other
    // setting in force as it was: an absent key keeps its default, and a value no control can
    // show (a level beyond the slider, a picture in another format) stays as stored.
    platform::UserDefaults& store = defaults();
    // May be null; the mode and server are then still stored, but not applied to a running app.
    AppDelegate* app = AppDelegate::shared();
    const Shown now = shown();
    if (now.email != m_loaded.email) {
        store.setValue(QStringLiteral("UserEmail"), now.email);
    }
    if (now.name != m_loaded.name) {
        // An emptied name field stores the account's full name, not an empty name.
        store.setValue(QStringLiteral("DisplayName"), now.name.isEmpty() ? platform::AccountInfo::fullName() : now.name);
    }
    // The mode is always written as "Lumora" (the older "Standalone" goes): the same mode.
    const int row = serverRadioMatrix->checkedId();
    // Unlike most settings, the mode is written on every Save, changed or not. Choosing
    // stand-alone also calls continueAppLaunch each time.
    if (row == 0) {
        store.setValue(QStringLiteral("Lumora"), false);
        store.removeObjectForKey(QStringLiteral("Standalone"));
        if (app) {
            app->isStandAloneMode = false;
        }
    } else if (row == 1) {
        store.setValue(QStringLiteral("Lumora"), true);
        store.removeObjectForKey(QStringLiteral("Standalone"));
        if (app) {
            app->isStandAloneMode = true;
            app->continueAppLaunch();
        }
    }
    // For example, going from a typed server back to automatic changes now.automatic, so the
    // stored server is removed. An untouched automatic choice removes nothing but still runs
    // findEnterpriseServer.
    const bool serverChanged = now.automatic != m_loaded.automatic || now.server != m_loaded.server;
    auto settings = UserAppSettings::sharedUserAppSettings();
    if (now.automatic) {
        if (serverChanged) {
            store.removeObjectForKey(QStringLiteral("EnterpriseServer"));
        }
        settings->setUseAutoDiscovery(QStringLiteral("yes"));
        if (app) {
            app->findEnterpriseServer();
        }
    } else {
        if (serverChanged) {
            store.setValue(QStringLiteral("EnterpriseServer"), now.server);
        }
        settings->setUseAutoDiscovery(QStringLiteral("no"));
        // Manual mode gives the typed address to the shared settings on every Save, even when it
        // is unchanged.
        settings->setUserSuppliedEnterpriseServeAddress(now.server);
    }
    if (now.key != m_loaded.key) {
        // An emptied key is removed rather than stored as an empty string.
        if (now.key.isEmpty()) {
            store.removeObjectForKey(QStringLiteral("EnterpriseServerPublicKey"));
        } else {
            store.setValue(QStringLiteral("EnterpriseServerPublicKey"), now.key);
        }
    }
    // Three cases. The account picture shown removes a stored picture only if one was loaded. A
    // chosen picture that is new or different is stored. A null chosen picture (a file that did
    // not decode) writes nothing.
    if (now.accountPicture) {
        if (!m_loaded.accountPicture) {
            store.removeObjectForKey(QStringLiteral("ProfilePicture"));  // restored: the account's picture again
        }
    } else if (!now.picture.isNull() && (m_loaded.accountPicture || now.picture != m_loaded.picture)) {
        // Stored (and sent with every authentication) as an avatar: at most 128 x 128 pixels,
        // the proportions kept. Pictures stored larger by earlier runs are still read as they are.
        constexpr int kAvatarSide = 128;
        // For example, 400 x 200 becomes 128 x 64, while 100 x 50 is stored as it is.
        const QImage avatar = now.picture.width() > kAvatarSide || now.picture.height() > kAvatarSide
                                  ? now.picture.scaled(kAvatarSide, kAvatarSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  : now.picture;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        avatar.save(&buffer, "PNG");
        store.setValue(QStringLiteral("ProfilePicture"), png);
    }
    if (now.debugging != m_loaded.debugging) {
        store.setValue(QStringLiteral("EnableDebugging"), now.debugging);
    }
    if (now.level != m_loaded.level) {
        store.setValue(QStringLiteral("DebugLevel"), -now.level);
    }
    if (now.onlyTrusted != m_loaded.onlyTrusted) {
        store.setValue(QStringLiteral("ClientOnlyAllowsTrustedCertificates"), now.onlyTrusted);
    }
    if (now.avMode != m_loaded.avMode) {
        store.setValue(QStringLiteral("AVMode"), now.avMode);
    }
    // With the new snapshot, a second Save in the same showing writes nothing that has not changed
    // since.
    m_loaded = now;
}

void PreferencesViewController::updateDebugInfo()
{
    // Maps the slider onto live logging. -1 gives level 1 with the two following flags off. 0 and
    // 1 give levels 0 and -1 with both flags on.
    const int v = debugLevelSlider->value();
    if (v < -1 || v > 1) {
        return;
    }
    const bool detail = v != -1;
    Message::setDebugSettings(enableDebuggingCheckbox->isChecked(), -v, detail, detail, false);
}

void PreferencesViewController::saveClick()
{
    saveDefaults();
    m_loggingBefore.reset();  // what is now stored applies
    // The logging switches follow what is now stored (a level the slider cannot show included).
    Message::configureFromUserDefaults();
    applyDebugging();
    if (PrimaryWindowController* controller = PrimaryWindowController::existingInstance()) {
        // The mode decides which PIN layout and which logo the main window shows.
        const bool standAlone = AppDelegate::shared() && AppDelegate::shared()->isStandAloneMode;
        if (controller->pinViewController) {
            controller->pinViewController->updatePINLayout(standAlone);
        }
        if (controller->primaryViewController) {
            controller->primaryViewController->logoImageView->setPixmap(platform::NamedImages::pixmap(
                standAlone ? QStringLiteral("LogoLM") : QStringLiteral("Logo"), QSizeF(150, 32), devicePixelRatioF()));
        }
    }
    // The hide that follows restores nothing, since m_loggingBefore was cleared above.
    window()->close();
}

void PreferencesViewController::applyDebugging()
{
    // The log file and the console follow the stored setting however the box came to show it (the
    // box itself opens and closes no file; Restore Defaults unticks it without its action).
    if (platform::settingsInForce::debuggingEnabled()) {
        // Opens a log file only when none is open, so a Save with debugging already on keeps
        // writing to the current file.
        const auto writer = DebugFileWriterService::getInstance();
        if (!writer->hasFileHandle()) {
            DebugFileWriterService::setupLogFile();
        }
    } else {
        DebugFileWriterService::destroy();
        DebugWindowController::getInstance()->closeWindow();
    }
}

void PreferencesViewController::cancelClick()
{
    window()->close();
}

void PreferencesViewController::restoreDefaultsClick()
{
    const QSignalBlocker quietAutomatic(automaticCheckbox);
    const QSignalBlocker quietDebugging(enableDebuggingCheckbox);  // applied by Save, not here
    // The key field is left unblocked: clearing it runs the key check, which re-enables Save and
    // hides the warning, because an empty key is allowed.
    enterpriseServerKeyTxtField->clear();
    automaticCheckbox->setChecked(true);
    automaticCheckbox->setEnabled(true);
    enterpriseServerTxtField->setEnabled(false);
    enterpriseServerTxtField->clear();
    serverRadioMatrix->button(0)->setChecked(true);
    nameTxtField->setText(platform::AccountInfo::fullName());
    emailTxtField->clear();
    enableDebuggingCheckbox->setChecked(false);
    enableAVModeCheckbox->setChecked(platform::settingsInForce::kAVModeAtFirstLaunch);
    {
        const QSignalBlocker quiet(debugLevelSlider);
        debugLevelSlider->setValue(0);
    }
    onlyTrustedCertsCheckbox->setChecked(platform::settingsInForce::kClientOnlyAllowsTrustedCertificatesByDefault);
    // Returns to the account's picture; m_accountPicture makes Save remove any stored picture.
    setProfilePicture(getAvatar().value_or(QImage()));
    m_accountPicture = true;
}

void PreferencesViewController::setFileChooser(FileChooser chooser)
{
    g_fileChooser = std::move(chooser);
}

void PreferencesViewController::changeProfPicture()
{
    // An empty path means the choice was cancelled, and the current picture stays.
    const QString path = g_fileChooser ? g_fileChooser()
                                       : QFileDialog::getOpenFileName(this, QStringLiteral("Choose a Picture"));
    if (path.isEmpty()) {
        return;
    }
    // A picture file of at most 8 MiB; anything that is no picture leaves the button empty.
    QImageReader reader(path);
    // The size comes from the reader before any decoding, so a file over kMaxPictureBytes or a
    // side over 8192 pixels is never read. A rejected file still empties the button and marks the
    // picture as chosen, so Save then leaves the stored picture alone.
    const QSize size = reader.size();
    QImage picture;
    if (QFileInfo(path).size() <= platform::AccountInfo::kMaxPictureBytes && size.isValid() && size.width() <= 8192 &&
        size.height() <= 8192) {
        reader.read(&picture);
    }
    setProfilePicture(picture);
    m_accountPicture = false;
}

std::optional<QImage> PreferencesViewController::getAvatar() const
{
    // Nothing is returned when the account has no picture or its data does not decode. Otherwise
    // the picture is resized to 64 pixels by resizeImageFromData with the flags shown.
    const QByteArray picture = platform::AccountInfo::accountPicture();
    if (picture.isEmpty()) {
        return std::nullopt;
    }
    const QImage square = AppDelegate::resizeImageFromData(picture, false, 64, true);
    if (square.isNull()) {
        return std::nullopt;
    }
    return square;
}

void PreferencesViewController::showPopover(QLabel* shown, QLabel* hidden, QSize size, QWidget* anchor)
{
    // One frame holds both texts; hiding the other one leaves only the asked-for text in it.
    hidden->hide();
    shown->show();
    popover->resize(size);
    // Placed at the anchor's bottom-left corner in screen coordinates, and moved by keptOnScreen
    // as needed to stay visible.
    popover->move(Sheets::keptOnScreen(QRect(anchor->mapToGlobal(QPoint(0, anchor->height())), size), anchor));
    popover->show();
}

void PreferencesViewController::emailQuestionClick()
{
    showPopover(popoverText, aceInstallPopoverText, QSize(286, 44), emailHelpBtn);
}

void PreferencesViewController::aceInstallQuestionClick()
{
    showPopover(aceInstallPopoverText, popoverText, QSize(286, 84), installACEHelpBtn);
}

void PreferencesViewController::installACEClick()
{
    // Install and uninstall report through a callback. The guarded pointer makes the callback do
    // nothing if the view has been deleted by then.
    QPointer<PreferencesViewController> self(this);
    if (platform::audio::ACEGetInstallableVersion()) {
        AudioManager::installAce([self](bool success) {
            if (!self) {
                return;
            }
            if (success) {
                // A success is stored at once and mirrored into m_loaded, so a later Save sees no
                // change and a Cancel does not undo it.
                defaults().setValue(QStringLiteral("AVMode"), true);
                self->enableAVModeCheckbox->setChecked(true);
                self->m_loaded.avMode = true;  // stored already: Save compares with this
            }
            // Runs on failure too, so the buttons always follow what is installed afterwards.
            self->updateACEState();
        });
    } else {
        AudioManager::uninstallAce([self](bool success) {
            if (!self) {
                return;
            }
            if (success) {
                defaults().setValue(QStringLiteral("AVMode"), false);
                self->enableAVModeCheckbox->setChecked(false);
                self->m_loaded.avMode = false;
                defaults().setValue(QStringLiteral("AudioComponentsPromptedOnce"), false);
            }
            self->updateACEState();
        });
    }
}

void PreferencesViewController::serverTypeClick()
{
    // Enterprise re-enables the server field only when automatic discovery is off, as
    // serverDiscoveryClick does. Stand-alone disables both controls.
    const int row = serverRadioMatrix->checkedId();
    if (row == 0) {
        automaticCheckbox->setEnabled(true);
        if (!automaticCheckbox->isChecked()) {
            enterpriseServerTxtField->setEnabled(true);
        }
    } else if (row == 1) {
        automaticCheckbox->setEnabled(false);
        enterpriseServerTxtField->setEnabled(false);
    }
}

void PreferencesViewController::serverDiscoveryClick()
{
    if (automaticCheckbox->isChecked()) {
        enterpriseServerTxtField->setEnabled(false);
    } else {
        enterpriseServerTxtField->setEnabled(true);
        // Turning automatic discovery off moves the focus to the field so an address can be typed
        // straight away.
        enterpriseServerTxtField->setFocus();
    }
}

void PreferencesViewController::enableDebuggingClick()
{
    // The log file follows only Save: closed here, it could not go on after a Cancel, and would
    // keep the mark of a run that did not end cleanly.
    keepLoggingBefore();
    if (!enableDebuggingCheckbox->isChecked()) {
        updateDebugInfo();
        DebugWindowController::getInstance()->closeWindow();
    } else {
        DebugWindowController::getInstance()->showWindow();
        updateDebugInfo();
    }
}

void PreferencesViewController::debugLevelSliderMove()
{
    keepLoggingBefore();
    updateDebugInfo();
}

void PreferencesViewController::keepLoggingBefore()
{
    // Only the first live change since the last load or Save is recorded, so many toggles and
    // slider moves all restore to the state before the first of them.
    if (m_loggingBefore) {
        return;
    }
    m_loggingBefore = LoggingBefore{Message::getDEBUG_ENABLED(),
                                    Message::getLOGLEVEL(),
                                    Message::getSTACKTRACE(),
                                    Message::getSTACKTRACEEXTRADETAIL(),
                                    Message::getSTREAMEVENTSALL(),
                                    Message::getSTREAM_EVENTS_EXTRA_DETAIL(),
                                    Message::getSTREAM_EVENTS_SPAM(),
                                    DebugWindowController::getInstance()->getWindowInstance()->isVisible()};
}

void PreferencesViewController::restoreLoggingBefore()
{
    // Clearing the record as it is read makes a second hide or reload restore nothing.
    const std::optional<LoggingBefore> before = std::exchange(m_loggingBefore, std::nullopt);
    if (!before) {
        return;
    }
    Message::setDEBUG_ENABLED(before->enabled);
    Message::setLOGLEVEL(before->level);
    Message::setSTACKTRACE(before->stackTrace);
    Message::setSTACKTRACEEXTRADETAIL(before->stackTraceExtraDetail);
    Message::setSTREAMEVENTSALL(before->streamEventsAll);
    Message::setSTREAM_EVENTS_EXTRA_DETAIL(before->streamEventsExtraDetail);
    Message::setSTREAM_EVENTS_SPAM(before->streamEventsSpam);
    DebugWindowController* console = DebugWindowController::getInstance();
    // The console is touched only when its visibility differs from the record.
    if (console->getWindowInstance()->isVisible() != before->consoleShown) {
        if (before->consoleShown) {
            console->showWindowBehindTheMainWindow();  // back as it was, without taking the focus
        } else {
            console->closeWindow();
        }
    }
}

qint64 PreferencesViewController::getKeySize(const QString& key) const
{
    // A key is either plain or "label:digits". Spaces are removed and the rest is counted in
    // graphemes: "x: AB CD" counts 4. "a:b:c" has three pieces, so it logs and returns -1, which
    // no accepted size matches.
    const QStringList pieces = key.split(QLatin1Char(':'));
    QString piece;
    if (pieces.size() == 1) {
        piece = pieces[0];
    } else if (pieces.size() == 2) {
        piece = pieces[1];
    } else {
        Message::debug(0, kClass, QStringLiteral("Invalid key split, has %1 components").arg(pieces.size()));
        return -1;
    }
    piece.remove(QLatin1Char(' '));
    return TextHelpers::graphemeCount(piece);
}

void PreferencesViewController::controlTextDidChange()
{
    const QString key = enterpriseServerKeyTxtField->text();
    const qint64 size = getKeySize(key);
    const bool sizeOk = acceptableKeySize(size);
    // A key of an accepted size that the lookup's check could never match (not hexadecimal, or
    // blanks and a size label without digits) would refuse every lookup once saved. Only the empty
    // field means no key.
    const bool usable = key.isEmpty() || BaseLookupManager::isUsablePublicKey(key);
    const bool ok = sizeOk && usable;
    // Only the dialog's Save is gated by the key; Save Key belongs to the stand-alone field and
    // has its own check.
    saveBtn->setEnabled(ok);
    // A wrong size shows first. Otherwise a size of 0 means no digits. Otherwise the key failed
    // isUsablePublicKey and counts as not hexadecimal.
    invalidKeySizeLabel->setText(!sizeOk ? kKeySizeInvalid : size == 0 ? kKeyWithoutDigits : kKeyNotHexadecimal);
    invalidKeySizeLabel->setVisible(!ok);
}

PreferencesWindowController* PreferencesWindowController::sharedPreferencesWindowController()
{
    if (!g_preferences) {
        g_preferences = new PreferencesWindowController;
    }
    return g_preferences;
}

void PreferencesWindowController::destroy()
{
    // Deleting null is allowed, so destroy may run even if the window was never created; the next
    // shared call builds a new one.
    delete g_preferences;
    g_preferences = nullptr;
}

// The dialog has no parent and belongs to this controller, which deletes it in its destructor. The
// view is the dialog's child and goes with it.
PreferencesWindowController::PreferencesWindowController() : m_window(new QDialog)
{
    m_window->setObjectName(QStringLiteral("PreferencesWindow"));
    m_window->setWindowTitle(QStringLiteral("Preferences"));
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new PreferencesViewController(m_window);
    layout->addWidget(m_view);
}

PreferencesWindowController::~PreferencesWindowController()
{
    delete m_window;
}

void PreferencesWindowController::showWindow()
{
    // Qt sends no show event to a window that is already visible, hence the explicit reload below.
    const bool wasVisible = m_window->isVisible();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (wasVisible) {
        m_view->loadDefaults();  // a new appearance reloads the controls (showing does it otherwise)
    }
}
