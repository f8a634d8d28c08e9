#pragma once

#include "sharing/model/ApplicationWindow.h"
#include "sharing/model/ApplicationWindowSource.h"
#include "sharing/model/CaptureProvider.h"

#include <QHash>

#include <chrono>

#include <functional>
#include <memory>
#include <mutex>

// The capture provider that presents the chosen windows of other programs: it keeps the list of
// windows the chooser offers, follows which chosen window is in front and captures it each
// frame (the whole display when its program is full-screen). When none of the chosen windows is
// left while a presentation runs, it ends the presentation.
//
// A provider is used by one thread at a time (the main thread for a list, the sharing queue for
// frames); windowBeingShared and captureOrigin may be read from any thread.
class CaptureApplication : public CaptureProvider {
public:
    // Whether a presentation runs, and the full stop; both default to the screen-sharing service.
    struct SharingHooks {
        std::function<bool()> isActivelySharing;
        std::function<void()> stopSharingAll;
    };

    // Reads the X server unless given another source. The window list is read at once.
    explicit CaptureApplication(std::shared_ptr<ApplicationWindowSource> source = nullptr);
    ~CaptureApplication() override;

    void setSharingHooks(SharingHooks hooks) { m_hooks = std::move(hooks); }
    // How long a frame may use the window list without reading it again when the source reports
    // no change (2 s unless set).
    static void setWindowListLifetime(std::chrono::milliseconds lifetime);
    ApplicationWindowSource& source() { return *m_source; }

    // The last list of all windows; read again for a frame when it may have changed.
    WindowInfoList onScreenWindowInfosCache;
    // Program icons by owner name; entries are added, never removed.
    QHash<QString, QImage> applicationIconCache;
    // The windows the user can choose from, as the last refresh left them.
    ApplicationWindowList applicationWindows;
    bool isAppSharingFullscreen = false;

    std::shared_ptr<ApplicationWindow> windowBeingShared() const;
    void setWindowBeingShared(std::shared_ptr<ApplicationWindow> window);

    // Replaces the window list with a fresh one from the source.
    void refreshWindowInfos();
    // The source's displays, or the X screen's monitors.
    void getAttachedDisplays() override;
    // Rebuilds applicationWindows from the cached list: filters, icons and paths, the choice of
    // the shared window, sorting, neighbours listed once, full-screen programs listed once.
    void refreshApplicationWindows();
    void collapseFullscreenApplications();

    QImage captureImage() override;
    // Empty while another capture of this provider is under way.
    QList<std::shared_ptr<ImageTile>> captureChangedTiles() override;
    CapturePoint captureOrigin() const override { return {m_originX.load(), m_originY.load()}; }
    // Whether frames follow the server's damage reports on the shared window (when it has
    // DAMAGE); on by default. Without them each frame reads and compares the whole picture.
    void setUsesDamage(bool uses) { m_usesDamage = uses; }
    bool endedPresentation() const override { return m_endedPresentation.load(); }

    // The program path the way a window's owner path is kept: cut right after the first ".app".
    static QString bundlePath(const QString& executable);

private:
    // The frame's tiles from the areas drawn on in the shared window since the previous frame;
    // nothing when the whole picture must be read.
    std::optional<QList<std::shared_ptr<ImageTile>>> damagedTiles(const std::vector<QRect>& drawn);
    // The window's icon and program path; paths already looked up in this list come from
    // pathsOfProcesses.
    void fillIconAndPath(ApplicationWindow& window, QHash<qint64, QString>& pathsOfProcesses);
    void chooseWindowBeingShared();
    bool isActivelySharing() const;
    void stopSharingAll();

    std::shared_ptr<ApplicationWindowSource> m_source;
    SharingHooks m_hooks;
    mutable std::mutex m_sharedMutex;
    std::shared_ptr<ApplicationWindow> m_windowBeingShared;
    std::atomic<qint64> m_originX{0};
    std::atomic<qint64> m_originY{0};
    std::atomic<bool> m_endedPresentation{false};
    std::atomic<bool> m_usesDamage{true};
    // The sharing queue's: when the window list was last read, and the window whose picture the
    // last capture read with its area (root coordinates); 0 when it read another picture.
    std::chrono::steady_clock::time_point m_listRead;
    qint64 m_windowCaptured = 0;
    QRect m_windowArea;
};
