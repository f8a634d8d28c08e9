#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform::x11 {

class Connection;

// Hears every change of the windows on the screen that can change which window stands above
// which (moves, restacks, maps, unmaps, reparenting) through a connection of its own, and tells
// its owner once per turn of the event loop. Main thread only; without an X server it never
// tells.
class StackingWatch : public QObject {
public:
    explicit StackingWatch(std::function<void()> changed, QObject* parent = nullptr);
    ~StackingWatch() override;

private:
    void readEvents();

    std::function<void()> m_changed;
    std::unique_ptr<Connection> m_connection;
    QSocketNotifier* m_notifier = nullptr;
    bool m_posted = false;
};

}  // namespace platform::x11
