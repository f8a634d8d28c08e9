/*
 * Builds the list of other programs' windows that the chooser offers and captures the chosen one
 * each frame. The constructor reads the window list and displays from an ApplicationWindowSource.
 * refreshApplicationWindows filters that list, fills in icons and paths, picks the shared window
 * from the user's selection, then sorts and collapses the list. captureChangedTiles either turns
 * the source's damage rectangles for the shared window into tiles, or reads the list again when
 * needed and calls captureImage. captureImage reads the whole display of a full-screen program or
 * the window itself, and the picture goes to the base tiler. When none of the selected windows is
 * left while sharing runs, the presentation is stopped.
 */
#include "sharing/model/CaptureApplication.h"

#include "logging/Message.h"
#include "logging/PerfMon.h"
#include "platform/NamedImages.h"
#include "sharing/model/ApplicationSelection.h"
#include "sharing/model/ImageTile.h"
#include "sharing/model/ScreenSharingService.h"

#include <QCollator>
#include <QCoreApplication>

#include <algorithm>

namespace {

const QString kClass = QStringLiteral("CaptureApplication");
const QString kPerfKey = QStringLiteral("ApplicationCapture");
// The longest a window list is used without reading it again (2 s unless set).
std::atomic<std::chrono::milliseconds::rep> g_listLifetimeMs{2000};

// True when text equals any of the Latin-1 names; an empty name list gives false.
bool isOneOf(const QString& text, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return text == QLatin1String(n); });
}

// The fallback icon for windows the source gives no icon for, asked for at 64 by 64.
QImage genericApplicationIcon()
{
    return platform::NamedImages::image(QStringLiteral("GenericApplication"), QSizeF(64, 64));
}

}  // namespace

// A null source falls back to the X11 source; the blank shared window gives windowBeingShared a
// window to return before any list is read.
CaptureApplication::CaptureApplication(std::shared_ptr<ApplicationWindowSource> source)
    : m_source(source ? std::move(source) : std::make_shared<X11ApplicationWindowSource>()),
      m_windowBeingShared(ApplicationWindow::blank())
{
    // Fills the window list and the displays that refreshApplicationWindows and captureImage read.
    refreshWindowInfos();
    getAttachedDisplays();
}

CaptureApplication::~CaptureApplication() = default;

void CaptureApplication::setWindowListLifetime(std::chrono::milliseconds lifetime)
{
    // Kept as a count in a process-wide atomic, so it applies to every provider and the sharing
    // queue reads it without a lock.
    g_listLifetimeMs = lifetime.count();
}

std::shared_ptr<ApplicationWindow> CaptureApplication::windowBeingShared() const
{
    // The pointer is copied under the lock, so a caller on another thread keeps its window alive
    // even if it is replaced right after.
    std::lock_guard lock(m_sharedMutex);
    return m_windowBeingShared;
}

void CaptureApplication::setWindowBeingShared(std::shared_ptr<ApplicationWindow> window)
{
    std::lock_guard lock(m_sharedMutex);
    m_windowBeingShared = std::move(window);
}

void CaptureApplication::refreshWindowInfos()
{
    onScreenWindowInfosCache = m_source->windowList();
}

void CaptureApplication::getAttachedDisplays()
{
    // A source that supplies its own displays wins; an empty optional falls back to the base
    // class, which queries the X screen's monitors.
    if (auto displays = m_source->displays()) {
        attachedDisplays = *displays;
        return;
    }
    CaptureProvider::getAttachedDisplays();
}

QString CaptureApplication::bundlePath(const QString& executable)
{
    // Example: "/opt/Foo.app/bin/foo" finds ".app" at 8 and keeps 8 + 4 characters,
    // "/opt/Foo.app"; a path without ".app" comes back unchanged.
    const qsizetype at = executable.indexOf(QLatin1String(".app"));
    return at < 0 ? executable : executable.left(at + 4);
}

bool CaptureApplication::isActivelySharing() const
{
    // An installed hook replaces the service query; with no hook and no service, nothing counts as
    // sharing.
    if (m_hooks.isActivelySharing) {
        return m_hooks.isActivelySharing();
    }
    const auto service = ScreenSharingService::currentInstance();
    return service && service->isActivelySharing;
}

void CaptureApplication::stopSharingAll()
{
    // Set before the stop is posted: the frame under way must not send what it captured.
    m_endedPresentation = true;
    if (m_hooks.stopSharingAll) {
        m_hooks.stopSharingAll();
        return;
    }
    // From the sharing queue the service posts the whole stop to the main thread.
    if (const auto service = ScreenSharingService::currentInstance()) {
        service->stopSharing(0, true);
    }
}

void CaptureApplication::fillIconAndPath(ApplicationWindow& window, QHash<qint64, QString>& pathsOfProcesses)
{
    // The path stays empty for a window without a positive owner PID.
    QString path;
    if (window.ownerPID > 0) {
        // A program's windows share one process: its executable is looked up once per list.
        auto known = pathsOfProcesses.find(window.ownerPID);
        if (known == pathsOfProcesses.end()) {
            known = pathsOfProcesses.insert(window.ownerPID, bundlePath(m_source->executablePath(window.ownerPID)));
        }
        path = *known;
    }
    // Icons are keyed by owner name, so the first window seen for a name decides the icon of every
    // later window with that owner name; a missing icon is cached as the generic one, so the
    // source is not asked again.
    const auto cached = applicationIconCache.constFind(window.ownerName);
    if (cached != applicationIconCache.constEnd()) {
        window.icon = *cached;
    } else {
        QImage icon = m_source->icon(window.number);
        if (icon.isNull()) {
            icon = genericApplicationIcon();
        }
        window.icon = icon;
        applicationIconCache.insert(window.ownerName, icon);
    }
    window.ownerPath = path;
}

void CaptureApplication::refreshApplicationWindows()
{
    // Rebuilt from scratch on each call out of onScreenWindowInfosCache, which must already hold a
    // list.
    applicationWindows.clear();
    const qint64 ownPID = QCoreApplication::applicationPid();
    // Executable paths by PID for this pass only, shared by all the windows of one process.
    QHash<qint64, QString> pathsOfProcesses;
    for (const platform::x11::WindowInfo& info : onScreenWindowInfosCache) {
        if (info.layer < 0 || info.layer == 25) {
            continue;
        }
        auto window = ApplicationWindow::blank();
        window->populateValuesFromWindowDict(info);
        // Windows without a number, an owner name or a valid owner PID can be neither captured nor
        // shown.
        if (window->number == 0 || window->ownerName.isEmpty() || window->ownerPID < 1) {
            continue;
        }
        // This client's own windows and desktop furniture are not offered.
        if (window->ownerPID == ownPID || info.dock || info.skipTaskbar) {
            continue;
        }
        if (isOneOf(window->ownerName, {"Zorvo Plexa", "PIPAgent"}) || window->name == QLatin1String("MenuBar") ||
            isOneOf(window->ownerName, {"Window Server", "BezelUIServer", "Dock", "universalaccessd",
                                        "Notification Center", "Magic Window", "Alfred", "Alfred 2", "LiteSwitch X",
                                        "LaunchBar", "Spotlight"})) {
            continue;
        }
        // Icons and paths are filled before the remaining checks, so windows dropped below still
        // put their owner's icon into the cache.
        fillIconAndPath(*window, pathsOfProcesses);
        if (isOneOf(window->ownerName, {"Safari", "TextEdit", "Xcode"}) && window->name.isEmpty()) {
            continue;
        }
        // An off-screen window is still offered when it has a title.
        if (!window->onScreen && window->name.isEmpty()) {
            continue;
        }
        // Only windows small in both directions are dropped: 5 by 400 stays, 5 by 5 goes.
        if (window->width <= 5 && window->height <= 5) {
            continue;
        }
        applicationWindows.append(window);
    }

    // The choice runs before sorting, merging and collapsing, so a selected window that is merged
    // away later still counts as present.
    chooseWindowBeingShared();

    // Ordering by owner name ignores case; the stable sort keeps each program's windows in the
    // order of the server's list.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(applicationWindows.begin(), applicationWindows.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(a->ownerName, b->ownerName) < 0; });
    // Walking backwards keeps removeAt from shifting entries still to be checked. Only neighbours
    // with equal owner and title merge, so titles A, B, A of one program all stay.
    for (qsizetype i = applicationWindows.size() - 1; i >= 1; --i) {
        const auto& here = applicationWindows.at(i);
        const auto& before = applicationWindows.at(i - 1);
        if (here->ownerName == before->ownerName && here->name == before->name) {
            applicationWindows.removeAt(i);
        }
    }
    collapseFullscreenApplications();
}

void CaptureApplication::chooseWindowBeingShared()
{
    // Among the listed windows the user selected, only the frontmost becomes the shared window;
    // when selected windows are listed but none is in front, the shared window stays as it was.
    const qint64 frontmost = WindowQueries::getFrontmostWindowNumber(onScreenWindowInfosCache);
    const QList<qint64> chosen = ApplicationSelection::getInstance()->myWindowIDsSelected();
    bool chosenPresent = false;
    for (const auto& window : std::as_const(applicationWindows)) {
        for (qint64 number : chosen) {
            if (number == window->number) {
                chosenPresent = true;
                if (number == frontmost) {
                    setWindowBeingShared(window);
                    // This leaves only the inner loop; the scan goes on over the rest of the list.
                    break;
                }
            }
        }
    }
    if (chosenPresent) {
        return;
    }
    // No selected window is listed: the current shared window is marked off-screen, whether or not
    // sharing runs.
    windowBeingShared()->onScreen = false;
    // The chosen windows are gone: the presentation ends (once).
    if (isActivelySharing() && ID != -1) {
        setWindowBeingShared(ApplicationWindow::blank());
        ID = -1;
        Message::debug(1, kClass, QStringLiteral("The chosen windows are gone; presenting stops"));
        stopSharingAll();
    }
}

// A program whose first window matches a full-screen window by title, owner name and PID is
// reduced to one entry: the first window alone, or else its largest. Either way the first window
// is marked on-screen and likely full-screen.
void CaptureApplication::collapseFullscreenApplications()
{
    // Groups by process, in the order of each process's first window.
    QList<qint64> order;
    QHash<qint64, ApplicationWindowList> groups;
    for (const auto& window : std::as_const(applicationWindows)) {
        if (!groups.contains(window->ownerPID)) {
            order.append(window->ownerPID);
        }
        groups[window->ownerPID].append(window);
    }
    const ApplicationWindowList fullscreen =
        WindowQueries::getFullscreenWindows(onScreenWindowInfosCache, attachedDisplays);
    ApplicationWindowList collapsed;
    for (qint64 pid : order) {
        const ApplicationWindowList& group = groups[pid];
        // A group always holds at least one window, since each group was made by appending one.
        const auto& first = group.first();
        const bool isFullscreen = std::any_of(fullscreen.begin(), fullscreen.end(), [&](const auto& f) {
            return f->name == first->name && f->ownerName == first->ownerName && f->ownerPID == first->ownerPID;
        });
        if (!isFullscreen) {
            collapsed.append(group);
            continue;
        }
        first->onScreen = true;
        first->likelyFullScreen = true;
        if (group.size() == 1) {
            collapsed.append(first);
            continue;
        }
        std::shared_ptr<ApplicationWindow> largest;
        // The strict comparison keeps the earliest window on a tie; a group whose windows all have
        // zero area yields none, and the program leaves the list.
        qint64 largestArea = 0;
        for (const auto& window : group) {
            const qint64 area = window->width * window->height;
            if (area > largestArea) {
                largestArea = area;
                largest = window;
            }
        }
        if (largest) {
            collapsed.append(largest);
        }
    }
    applicationWindows = collapsed;
}

QImage CaptureApplication::captureImage()
{
    // Set here and cleared by scaleCapturedImage; while it is set, captureChangedTiles returns
    // nothing.
    m_isProcessingScreenshot = true;
    // Each capture rebuilds the list, which may change the shared window or stop the presentation
    // before anything is read.
    refreshApplicationWindows();
    // Cleared first, so a display read or a failed read turns off damage frames until a window
    // read succeeds.
    m_windowCaptured = 0;
    const auto shared = windowBeingShared();
    QImage picture;
    // Full-screen case: the display holding the window is read whole and its top-left becomes the
    // origin; -1 means no display matched, and the picture stays null.
    if (WindowQueries::isWindowFullscreen(*shared, onScreenWindowInfosCache, attachedDisplays)) {
        ZP_LOG(-1, kClass, QStringLiteral("capturing fullscreen app"));
        const qint64 display = WindowQueries::getDisplayForWindow(*shared, attachedDisplays);
        if (display != -1) {
            const WindowQueries::ScreenBounds bounds = WindowQueries::getScreenBounds(display, attachedDisplays);
            m_originX = bounds.left;
            m_originY = bounds.top;
            picture = m_source->displayPicture(display);
        }
    } else if (const qint64 front = m_source->frontmostApplicationPID(); front > 0 && front == shared->ownerPID) {
        ZP_LOG(-1, kClass, QStringLiteral("capturing windowed app"));
        m_originX = shared->xPos;
        m_originY = shared->yPos;
        const QRect area(int(shared->xPos), int(shared->yPos), int(shared->width), int(shared->height));
        picture = m_source->windowPicture(shared->number, area);
        // Only a successful read records the window and the root area that damagedTiles later
        // clips and reads against.
        if (!picture.isNull()) {
            m_windowArea = area;
            m_windowCaptured = shared->number;
        }
    } else {
        Message::debug(0, kClass, QStringLiteral("ERROR ERROR ERROR"));
    }
    // A null picture becomes the blank tile in scaleCapturedImage.
    return scaleCapturedImage(picture);
}

QList<std::shared_ptr<ImageTile>> CaptureApplication::captureChangedTiles()
{
    if (m_isProcessingScreenshot) {
        return {};
    }
    const auto perfMon = PerfMon::getInstance();
    perfMon->setStartTime(kPerfKey, perfMon->now());
    const qint64 window = windowBeingShared()->number;
    // The list is read again only when the server reported a change to it or to the shared
    // window (and at least every few seconds, for changes it does not report).
    const auto now = std::chrono::steady_clock::now();
    // Example with the 2000 ms default: a list read at t=0 is used again at t=1.5 s when the
    // source reports no change, and is read again at t=2 s regardless.
    const bool listChanged = m_source->windowsChanged(window) || now - m_listRead >= std::chrono::milliseconds(g_listLifetimeMs.load());
    // Taken before any reading, so that what is drawn from here on shows in the next report.
    const std::optional<std::vector<QRect>> drawn =
        m_usesDamage ? m_source->windowDamage(window) : std::optional<std::vector<QRect>>();
    QList<std::shared_ptr<ImageTile>> tiles;
    std::optional<QList<std::shared_ptr<ImageTile>>> damaged;
    // Damage tiles are used only when the list is unchanged, damage was reported, the last capture
    // read this same window and a kept frame exists; otherwise the whole window is captured.
    if (!listChanged && drawn && window == m_windowCaptured && hasPriorFrame()) {
        // Marks a capture under way while the damage reads run; cleared at the end.
        m_isProcessingScreenshot = true;
        damaged = damagedTiles(*drawn);
    }
    // An empty tile list here means nothing changed, which differs from no value, the signal to
    // capture whole.
    if (damaged) {
        tiles = std::move(*damaged);
    } else {
        if (listChanged) {
            // The read time moves only when the list is actually read.
            m_listRead = now;
            refreshWindowInfos();
            getAttachedDisplays();
        }
        const QImage picture = captureImage();
        perfMon->elapsedTimeSinceMarker(kPerfKey, QStringLiteral("Line 26"));
        // The base tiler compares the picture with the kept frame and returns the changed tiles,
        // or one tile of the whole picture.
        tiles = CaptureProvider::captureChangedTiles(picture);
    }
    perfMon->elapsedTimeSinceMarker(kPerfKey, QStringLiteral("Line 28"));
    perfMon->setStartTime(kPerfKey, 0);
    m_isProcessingScreenshot = false;
    return tiles;
}

std::optional<QList<std::shared_ptr<ImageTile>>> CaptureApplication::damagedTiles(const std::vector<QRect>& drawn)
{
    // Damage arrives in root coordinates; each rectangle is clipped to the window area and moved
    // so that area starts at 0,0. Example: area (100,50) sized 800x600 and damage (90,40,20,20)
    // clip to (100,50,10,10), which becomes (0,0,10,10).
    const QRect area = m_windowArea;
    std::vector<QRect> areas;
    for (const QRect& rect : drawn) {
        const QRect inside = rect.intersected(area);
        if (!inside.isEmpty()) {
            areas.push_back(inside.translated(-area.topLeft()));
        }
    }
    // Damage lying wholly outside the window yields no tiles at all, not a whole capture.
    if (areas.empty()) {
        return QList<std::shared_ptr<ImageTile>>();
    }
    const qint64 window = m_windowCaptured;
    // The reader gets parts relative to the window and shifts them back to root coordinates for
    // the source.
    return captureDamagedTiles(area.size(), areas, [&](const QRect& part) {
        return m_source->windowPicture(window, part.translated(area.topLeft()));
    });
}
