/*
 * Drives the application's launch, its choice between stand-alone and enterprise mode, and the end
 * of the run. The constructor records the delegate as the shared one, connects the discovery's
 * completion to continueAppLaunch, and installs the link service's callbacks; the destructor
 * removes them. applicationWillFinishLaunching installs the crash handlers and the connection
 * bridge. applicationDidFinishLaunching then takes the session locks, settles first-launch
 * defaults, and sets up logging and the temporary folder. It may turn into an audio-installer run
 * that exits; otherwise it picks the mode and calls continueAppLaunch, which the discovery's
 * completion can call again. applicationWillTerminate marks the log, stops file workers and
 * removes the working folder.
 */
#include "app/AppDelegate.h"

#include "app/AboutWindowController.h"
#include "app/CrashHandlers.h"
#include "app/PreferencesWindowController.h"
#include "app/PrimaryViewController.h"
#include "app/PrimaryWindowController.h"
#include "audio/model/AudioManager.h"
#include "connected/ui/ButtonManager.h"
#include "files/FileService.h"
#include "files/ui/FileTransferViewController.h"
#include "hub/connection/ConnectionEventBridge.h"
#include "join/ui/MeetingLobbyViewController.h"
#include "join/ui/PinViewController.h"
#include "logging/DebugFileWriterService.h"
#include "logging/Message.h"
#include "logging/ui/DebugWindowController.h"
#include "logging/ui/OSXUIMessageHandler.h"
#include "lookup/EnterpriseServerDiscovery.h"
#include "lookup/UserAppSettings.h"
#include "platform/AccountInfo.h"
#include "platform/Fonts.h"
#include "platform/LogindLocks.h"
#include "platform/SettingsInForce.h"
#include "platform/SquareImage.h"
#include "platform/TraceOutput.h"
#include "platform/UserDefaults.h"
#include "platform/WorkingFolder.h"
#include "platform/audio/Ace.h"
#include "ui/BackingScale.h"
#include "ui/ConfirmationModal.h"
#include "ui/ShellColors.h"
#include "viewer/ui/ViewPresentationWindow.h"
#include "ui/Look.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrl>

#include <map>

namespace {

const QString kClass = QStringLiteral("AppDelegate");
// Set by each new delegate and cleared only by the one it points to, so destroying an older
// delegate leaves a newer registration in place.
AppDelegate* g_shared = nullptr;
// How long the exit waits for cancelled file-transfer workers.
constexpr std::chrono::milliseconds kWorkersAtExit{2000};

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

void print(const QString& line)
{
    platform::TraceOutput::print(line);
}

// The argument forms that ask for the audio components' installation. Only these exact words
// count: a meeting link that merely contains the word must not suppress every window.
bool isInstallAudioDriverArgument(const QString& argument)
{
    return argument == QLatin1String("installaudiodriver") || argument == QLatin1String("--installaudiodriver");
}

}  // namespace

AppDelegate::AppDelegate(LaunchEnvironment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment))
{
    g_shared = this;
    myURLEventTimer = new QTimer(this);
    myURLEventTimer->setSingleShot(true);
    m_discovery = new EnterpriseServerDiscovery(this);
    m_discovery->setContinueAppLaunch([this] {
        // The discovered server is copied first, so continueAppLaunch logs and stores that result.
        enterpriseServer = m_discovery->enterpriseServer();
        continueAppLaunch();
    });
    // The link handler holds its consumers weakly; this one lives as long as the delegate.
    m_asLinkConsumer = std::shared_ptr<URLConsumer>(static_cast<URLConsumer*>(this), [](URLConsumer*) {});
    auto links = URLService::getInstance();
    links->setRegisterDelegatesToCDS([this] {
        // windowController is a QPointer, so requests are forwarded only while the main window's
        // controller exists.
        if (windowController) {
            windowController->registerDelegatesToCDS();
        }
    });
    links->setConfirmation([this](const QString& question, std::function<void(bool)> answer) {
        // The question is parented to the main window when there is one and shown unparented
        // otherwise.
        QWidget* parent = windowController ? windowController->getWindowInstance() : nullptr;
        const int choice =
            ConfirmationModal().present(question, QString(), {tr("OK"), tr("Cancel")}, parent);
        // Only the first button, OK, counts as consent; any other result answers false.
        answer(choice == ConfirmationModal::kFirstButtonReturn);
    });
    buildMenuBar();
}

AppDelegate::~AppDelegate()
{
    // The poll is stopped and its consumer cleared before the delegate goes, so it cannot call
    // back into a destroyed object.
    myScheduledMeetingService->stopRequestforHUBData();
    myScheduledMeetingService->setConsumer(nullptr);
    auto links = URLService::getInstance();
    // Empty functions replace the callbacks that capture this delegate.
    links->setRegisterDelegatesToCDS({});
    links->setConfirmation({});
    if (g_shared == this) {
        g_shared = nullptr;
    }
    delete m_menuBar;
}

AppDelegate* AppDelegate::shared()
{
    return g_shared;
}

void AppDelegate::requestExit(int status)
{
    m_exitStatus = status;
    // The status is also kept because QCoreApplication::exit does nothing when no event loop is
    // running. The caller can still read it through exitStatus().
    QCoreApplication::exit(status);
}

// ---------------------------------------------------------------- launch

void AppDelegate::applicationWillFinishLaunching()
{
    Message::stackTrace(kClass, QStringLiteral("applicationWillFinishLaunching"));
    CrashHandlers::install();
    // The interface hears the hub connection through the bridge, made here on the main thread.
    ConnectionEventBridge::getInstance();
    // Meeting links arrive through the single-instance socket and the command line (main.cpp).
}

void AppDelegate::applicationDidFinishLaunching()
{
    Message::stackTrace(kClass, QStringLiteral("applicationDidFinishLaunching"));
    // Kept for the whole run: the session does not idle away under a meeting.
    myActivity = new platform::LogindLocks(
        m_environment.loginBus ? m_environment.loginBus() : QDBusConnection::systemBus(), this);
    // Started at launch and released in applicationWillTerminate.
    myActivity->start();
    platform::UserDefaults& store = defaults();

    // Preferences of an older installation are migrated once; this platform never had one.
    if (!store.boolForKey(QStringLiteral("SandboxPreferencesMigratedOnce"))) {
        const QString older = QStringLiteral("/Users/") + platform::AccountInfo::loginName() +
                              QStringLiteral("/Library/Containers/com.zorvo.plexa/Data/Library/Preferences/"
                                             "com.zorvo.plexa.plist");
        // The flag is written only when the older file exists; otherwise the check repeats on each
        // launch.
        if (QFileInfo::exists(older)) {
            store.setValue(QStringLiteral("SandboxPreferencesMigratedOnce"), true);
        }
    }

    // Read before the first-launch writes below can change "AVMode".
    AudioManager::setLaunchValues(platform::settingsInForce::avMode(), store.boolForKey(QStringLiteral("ess")));

    // The key list as one text, taken once: a key whose name contains another's counts as it.
    const QString keyText = store.allKeys().join(QLatin1Char(','));
    const auto keyTextHas = [&keyText](const char* key) { return keyText.contains(QLatin1String(key)); };

    // First launch means the flag is absent or false. Only then is stand-alone mode inferred from
    // the executable's path.
    if (!(keyTextHas("PriorLaunchDetected") && store.boolForKey(QStringLiteral("PriorLaunchDetected")))) {
        store.setValue(QStringLiteral("PriorLaunchDetected"), true);
        if (m_environment.executablePath.contains(QLatin1String("Plexa Lumora"))) {
            store.setValue(QStringLiteral("Lumora"), true);
            isStandAloneMode = true;
        }
    }
    // The first-launch default is written only when no key's name contains this text.
    if (!keyTextHas("AVMode")) {
        store.setValue(QStringLiteral("AVMode"), platform::settingsInForce::kAVModeAtFirstLaunch);
    }

    Message::setUiHandler(std::make_shared<OSXUIMessageHandler>());
    getMainDisplayBackingRatio();
    Message::configureFromUserDefaults();
    // createTempFolder generates randPinPath, which the default log path below includes, so it
    // must run first.
    createTempFolder();

    const QString location = store.stringForKey(QStringLiteral("DebugFileLocation"));
    // With no stored location the log goes under Documents. For example, randPinPath 048213957601
    // gives .../plexa/logs/logfile048213957601.txt.
    DebugFileWriterService::setLogFilePath(location.isEmpty() ? DebugFileWriterService::documentsFolder() +
                                                                    QStringLiteral("/plexa/logs/logfile") +
                                                                    randPinPath + QStringLiteral(".txt")
                                                              : location);

    // The program name comes first, so only runs with at least one further argument are scanned;
    // the loop still tests the program name too.
    if (m_environment.arguments.size() >= 2) {
        for (const QString& argument : m_environment.arguments) {
            if (!isInstallAudioDriverArgument(argument)) {
                continue;
            }
            // doNotLoadUI is set before either branch, so later readers of the flag keep every
            // window hidden.
            doNotLoadUI = true;
            if (platform::audio::ACEGetInstallableVersion()) {
                runInstallAndQuit();
            } else {
                // Nothing to install here: such a run has nothing else to do.
                requestExit(0);
            }
            // Returning skips the mode choice, continueAppLaunch and the main window controller:
            // an installer run never builds the main interface.
            return;
        }
    }

    if (platform::settingsInForce::debuggingEnabled() && !doNotLoadUI) {
        DebugWindowController::getInstance()->showWindowBehindTheMainWindow();
        if (!DebugFileWriterService::existingInstance()) {
            DebugFileWriterService::getInstance();
        }
    }

    // The mode as the key list stood before the first-launch writes above.
    if (keyTextHas("Standalone") && store.boolForKey(QStringLiteral("Standalone"))) {
        isStandAloneMode = true;
    } else if (keyTextHas("Lumora") && store.boolForKey(QStringLiteral("Lumora"))) {
        isStandAloneMode = true;
    } else {
        findEnterpriseServer();
    }
    continueAppLaunch();
    // Meeting links reach handleURLEvent (main.cpp), which gives them to the link handler.
    URLService::getInstance()->registerConsumer(m_asLinkConsumer);
    loadStandAloneKey();
    // Assigned only after continueAppLaunch; until then the callbacks above see a null controller
    // and do nothing.
    windowController = PrimaryWindowController::sharedPrimaryWindowController();
}

void AppDelegate::runInstallAndQuit()
{
    using namespace platform::audio;
    if (const auto installed = ACEGetInstalledVersion()) {
        // The installed version is only logged; it does not affect the decision below.
        print(QStringLiteral("AudioManager :: ACE Installed version:") + *installed);
    }
    const auto installable = ACEGetInstallableVersion();
    if (!installable) {
        // With nothing installable, AVMode is stored as true and the run ends.
        defaults().setValue(QStringLiteral("AVMode"), true);
        requestExit(0);
        return;
    }
    print(QStringLiteral("AudioManager :: ACE Installable version: ") + *installable);
    std::optional<QString> error;
    const bool result = ACEInstall(error);
    const QString resultText = result ? QStringLiteral("true") : QStringLiteral("false");
    // The error output decides which AVMode is stored; the boolean result is only logged. For
    // example, a true result with an error set still stores false.
    if (error) {
        print(QStringLiteral("AudioManager :: ACE Failed to install  ") + resultText + QStringLiteral(" - ") + *error);
        defaults().setValue(QStringLiteral("AVMode"), false);
    } else {
        print(QStringLiteral("AudioManager :: ACE Installed ") + resultText);
        defaults().setValue(QStringLiteral("AVMode"), true);
    }
    // Every path through the installer ends the run with status 0.
    requestExit(0);
}

void AppDelegate::continueAppLaunch()
{
    // The faces are there before any screen styles its texts.
    platform::Fonts::registerTypefaces();
    look::applyApplicationLook();
    PrimaryWindowController* controller = PrimaryWindowController::sharedPrimaryWindowController();
    // The main window is shown only on a run that is not an installer run and while hasLaunched is
    // false.
    if (!hasLaunched && !doNotLoadUI) {
        if (QWidget* window = controller->getWindowInstance()) {
            window->show();
            window->raise();
            window->activateWindow();
        }
    }
    if (!isStandAloneMode) {
        Message::debug(1, kClass,
                       QStringLiteral("Server is ") + (enterpriseServer ? *enterpriseServer : QStringLiteral("nil")));
        if (enterpriseServer) {
            auto settings = UserAppSettings::sharedUserAppSettings();
            // Auto-discovery set to "yes" stores the server as the last detected address; any
            // other value stores it as the user-supplied one.
            if (settings->useAutoDiscovery() == QLatin1String("yes")) {
                settings->setLastDetectedAutoDiscoveryEnterpriseServerAddress(*enterpriseServer);
            } else {
                settings->setUserSuppliedEnterpriseServeAddress(*enterpriseServer);
            }
        }
    } else {
        Message::debug(1, kClass, QStringLiteral("Server is Standalone"));
        // In stand-alone mode the PIN screen switches to its stand-alone layout when the interface
        // is loaded.
        if (!doNotLoadUI && controller->pinViewController) {
            controller->pinViewController->updatePINLayout(true);
        }
    }
}

void AppDelegate::setEnterpriseMode()
{
    // Stand-alone mode is left only when the settings in force report it, and the PIN layout then
    // switches back.
    if (platform::settingsInForce::standAloneMode()) {
        isStandAloneMode = false;
        if (windowController && windowController->pinViewController) {
            windowController->pinViewController->updatePINLayout(false);
        }
    }
    auto settings = UserAppSettings::sharedUserAppSettings();
    // A typed server turns auto-discovery off and is stored as given; without one, auto-discovery
    // is turned on and a discovery run starts.
    if (const auto typed = platform::settingsInForce::enterpriseServer()) {
        settings->setUseAutoDiscovery(QStringLiteral("no"));
        settings->setUserSuppliedEnterpriseServeAddress(*typed);
    } else {
        settings->setUseAutoDiscovery(QStringLiteral("yes"));
        findEnterpriseServer();
    }
}

void AppDelegate::profileDataReceived()
{
    Message::debug(0, kClass,
                   isStandAloneMode ? QStringLiteral("STANDALONE SERVER CONFIGURATION RECEIVED")
                                    : QStringLiteral("ENTERPRISE SERVER CONFIGURATION RECEIVED"));
    // Without the main window controller or either of its two sub-controllers, only the log line
    // is written.
    if (!windowController || !windowController->pinViewController || !windowController->primaryViewController) {
        return;
    }
    // The correct PIN box is shown before the connection proceeds.
    windowController->primaryViewController->showCorrectPINBox(windowController->pinViewController->correctPINBox);
    windowController->pinViewController->proceedToConnection();
}

void AppDelegate::disconnectAndCloseWindows()
{
    Message::stackTrace(kClass, QStringLiteral("disconnectAndCloseWindows"));
    if (!windowController) {
        return;
    }
    if (windowController->meetingLobbyViewController) {
        // The lobby is hidden before the main window controller tears down its own windows.
        windowController->meetingLobbyViewController->hide();
    }
    windowController->disconnectAndCloseWindows();
}

void AppDelegate::installAudioDriver()
{
    // Nothing installable means nothing happens. Otherwise the install runs asynchronously, its
    // success is stored as AVMode, and the run ends with status 0 whatever the outcome.
    if (!platform::audio::ACEGetInstallableVersion()) {
        return;
    }
    AudioManager::installAce([this](bool success) {
        defaults().setValue(QStringLiteral("AVMode"), success);
        requestExit(0);
    });
}

void AppDelegate::applicationWillTerminate()
{
    // Only a log file this run opened and still holds is marked; the exit never creates one.
    if (const auto writer = DebugFileWriterService::existingInstance()) {
        if (writer->hasFileHandle()) {
            writer->writeCleanExitMarker();
        }
    }
    // Zips under way stop at their next entry or chunk and remove their files; the folder goes
    // after them (a worker still stuck past the limit finds its folder gone, and a next start
    // removes whatever it could leave).
    FileService::destroy();
    // FileService is destroyed first so the workers are already cancelled during the wait, which
    // is bounded by kWorkersAtExit, two seconds.
    FileService::waitForWorkers(kWorkersAtExit);
    removeTempFolder();
    // myActivity is null when the launch never got that far.
    if (myActivity) {
        myActivity->releaseAll();
    }
}

// ---------------------------------------------------------------- start-up utilities

void AppDelegate::createTempFolder()
{
    // The twelve digits are drawn once per delegate; later calls reuse them, so the log name and
    // the folder share one value. The working folder is created on every call.
    if (randPinPath.isEmpty()) {
        for (int i = 0; i < 12; ++i) {
            // bounded(10) returns 0 to 9, and adding that to '0' gives the characters '0' to '9'.
            randPinPath.append(QChar(QLatin1Char(static_cast<char>('0' + QRandomGenerator::global()->bounded(10)))));
        }
    }
    platform::WorkingFolder::create();
}

void AppDelegate::removeTempFolder()
{
    platform::WorkingFolder::remove();
}

void AppDelegate::clearOldTempFolders()
{
    const QString documents = DebugFileWriterService::documentsFolder();
    QDir dir(documents + QStringLiteral("/plexa"));
    // Without a documents folder or its plexa folder, only a log line is written.
    if (documents.isEmpty() || !dir.exists()) {
        Message::debug(1, kClass, QStringLiteral("Failed to clear old temp folders!"));
        return;
    }
    // Newest first; entries with the same modification time count once (the later one listed).
    std::map<QDateTime, QFileInfo, std::greater<>> byDate;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        byDate[entry.lastModified()] = entry;
    }
    Message::debug(0, kClass, QStringLiteral("Old Temp Folder count: %1").arg(byDate.size()));
    int index = 0;
    // For example, with eight distinct dates, indices 0 to 4, the five newest, are kept and 5 to 7
    // are removed.
    for (const auto& [date, entry] : byDate) {
        if (index++ < 5) {
            continue;
        }
        // A symbolic link to a directory is removed as a file, so its target's contents are not
        // deleted recursively.
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.filePath()).removeRecursively();
        } else {
            QFile::remove(entry.filePath());
        }
    }
}

void AppDelegate::getMainDisplayBackingRatio()
{
    BackingScale::getMainDisplayBackingRatio();
}

QImage AppDelegate::resizeImageFromData(const QByteArray& data, bool base64Encoding, double squareLength,
                                        bool isMyAvatar)
{
    // The maximum backing scale of the screens is passed along, so the avatar is sharp on the
    // densest display.
    return platform::resizeImageFromData(data, base64Encoding, squareLength, isMyAvatar,
                                         BackingScale::maxBackingScaleFactor());
}

QImage AppDelegate::resizeImage(const QImage& image, bool, double squareLength, bool)
{
    // A null input gives a null image.
    if (image.isNull()) {
        return QImage();
    }
    const qreal ratio = BackingScale::maxBackingScaleFactor();
    // For example, 40 logical pixels at ratio 2 gives an 80 pixel side. Sides of zero or less, or
    // over 4096, return a null image.
    const int side = qRound(squareLength * ratio);
    if (side <= 0 || side > 4096) {
        return QImage();
    }
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    // The fill colour shows through any transparent parts of the drawn image.
    square.fill(uiDarkBlueColor());
    QPainter painter(&square);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source is scaled to fill the whole square, so a non-square image is stretched.
    painter.drawImage(QRect(0, 0, side, side), image);
    painter.end();
    // The pixel ratio makes the 80 pixel image lay out as 40 logical pixels.
    square.setDevicePixelRatio(ratio);
    return square;
}

