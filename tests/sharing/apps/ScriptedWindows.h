/*
 * A scriptable ApplicationWindowSource for tests that serves a window list and a display list held
 * under one mutex. It answers icon and picture requests with solid-colour images, and it records
 * list reads, icon reads, picture requests and activations so a test can check what a capture
 * asked for. windowInfo and display build the records. editorWindow scripts one window whose
 * process is in front, and capturesOf returns a factory of CaptureApplications at scale 1 that all
 * share one source. setWindows swaps the list under the lock, so it may change between reads.
 */
#pragma once

// A window source the test scripts: a window list of records, displays, icons, processes, the
// active program and pictures, counting how often the list is read.
#include "sharing/model/ApplicationWindowSource.h"
#include "sharing/model/CaptureApplication.h"

#include <QColor>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace sharingtest {

inline platform::x11::WindowInfo windowInfo(qint64 number, const QString& owner, const QString& title,
                                            QRect bounds = QRect(10, 10, 300, 200), qint64 pid = 5000,
                                            bool onScreen = true)
{
    platform::x11::WindowInfo info;
    info.number = number;
    // A null title leaves info.name unset, which scripts a window without a name; an empty but
    // non-null title still sets it.
    if (!title.isNull()) {
        info.name = title;
    }
    info.ownerName = owner;
    info.ownerPID = pid;
    info.onScreen = onScreen;
    // Widened to the double-based bounds of the X11 list; the default rectangle gives x 10, y 10,
    // width 300, height 200.
    info.bounds = platform::x11::WindowBounds{double(bounds.x()), double(bounds.y()), double(bounds.width()),
                                              double(bounds.height())};
    return info;
}

inline AttachedDisplay display(quint32 id, QRect geometry)
{
    AttachedDisplay d(id, QStringLiteral("Display"), 0, 0, 0, QString());
    d.geometry = geometry;
    return d;
}

class ScriptedWindows : public ApplicationWindowSource {
public:
    WindowInfoList windowList() override
    {
        std::lock_guard lock(mutex);
        ++listReads;
        return windows;
    }
    std::optional<QList<AttachedDisplay>> displays() override
    {
        std::lock_guard lock(mutex);
        return screens;
    }
    QImage icon(qint64 window) override
    {
        std::lock_guard lock(mutex);
        ++iconReads;
        QImage image(8, 8, QImage::Format_ARGB32);
        // The window number fills the colour's low bits under full alpha, so icons differ by
        // window: window 2 fills with 0xff000002.
        image.fill(QColor::fromRgb(QRgb(0xff000000u | quint32(window))));
        return image;
    }
    QString executablePath(qint64 pid) override { return QStringLiteral("/usr/bin/program%1").arg(pid); }
    qint64 frontmostApplicationPID() override { return activePID; }
    QImage windowPicture(qint64 window, const QRect& area) override
    {
        std::lock_guard lock(mutex);
        windowPictures.append({window, area});
        // The picture takes the requested area's size, so both the record and the returned image
        // show which area was read.
        QImage image(area.size(), QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        return image;
    }
    QImage displayPicture(qint64 displayID) override
    {
        std::lock_guard lock(mutex);
        displayPictures.append(displayID);
        for (const AttachedDisplay& d : screens) {
            if (d.displayID == displayID) {
                QImage image(d.geometry.size(), QImage::Format_RGB32);
                image.fill(Qt::darkRed);
                return image;
            }
        }
        // An unknown display ID is still recorded, then yields a null image.
        return {};
    }
    bool activate(qint64 window) override
    {
        activated.append(window);
        return true;
    }

    void setWindows(WindowInfoList list)
    {
        std::lock_guard lock(mutex);
        windows = std::move(list);
    }

    std::mutex mutex;
    WindowInfoList windows;
    QList<AttachedDisplay> screens{display(1, QRect(0, 0, 1280, 800))};
    // Atomic so a test can set the front process or read the count without taking the mutex.
    std::atomic<qint64> activePID{0};
    std::atomic<int> listReads{0};
    int iconReads = 0;
    QList<QPair<qint64, QRect>> windowPictures;
    QList<qint64> displayPictures;
    QList<qint64> activated;
};

// A program with one window (number 2, "Editor", 400 x 240, its program in front), and the
// application captures of `windows` at ratio 1, as the service's factory makes them.
inline std::shared_ptr<ScriptedWindows> editorWindow()
{
    auto windows = std::make_shared<ScriptedWindows>();
    windows->setWindows({windowInfo(2, QStringLiteral("Editor"), QStringLiteral("doc"), QRect(10, 10, 400, 240))});
    windows->activePID = 5000;
    return windows;
}

inline std::function<std::shared_ptr<CaptureApplication>()> capturesOf(std::shared_ptr<ScriptedWindows> windows)
{
    // The lambda holds its own copy of the shared pointer, so each capture it makes shares the one
    // scripted source and its counters.
    return [windows = std::move(windows)] {
        auto capture = std::make_shared<CaptureApplication>(windows);
        capture->setBackingScaleFactor(1.0);
        return capture;
    };
}

}  // namespace sharingtest
