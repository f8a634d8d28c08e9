#pragma once

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

#include <functional>

namespace platform::x11 {

// Takes the pointer over one of the application's windows without drawing anything: an
// input-only X window, which no window manager handles, laid over the window's rectangle. What
// lies beneath keeps showing as it changes. Where it stands among the other windows is the
// caller's to say (stackBelow).
//
// Its presses, moves, releases and crossings come from the application's own connection, in the
// order the server sent them among the events of the application's windows. Main thread only;
// without an X server nothing is shown and nothing reported.
class PointerCatcher : public QAbstractNativeEventFilter {
public:
    enum class Kind { Press, Release, Motion, Enter, Leave };
    struct Event {
        Kind kind = Kind::Motion;
        int button = 0;    // X button number of a press or release (1 left, 2 middle, 3 right)
        quint16 state = 0; // X key and button mask before the event
        QPoint position;   // relative to the area covered, in the server's pixels
    };

    // `handler` hears every event of the catcher.
    explicit PointerCatcher(std::function<void(const Event&)> handler);
    ~PointerCatcher() override;
    PointerCatcher(const PointerCatcher&) = delete;
    PointerCatcher& operator=(const PointerCatcher&) = delete;

    // Lays the catcher over `rootArea` (the server's pixels), or takes it away.
    void cover(const QRect& rootArea);
    void uncover();
    bool isCovering() const { return m_mapped; }
    // The catcher's own X window; 0 before the first cover.
    quint32 window() const { return m_window; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(const Event&)> m_handler;
    quint32 m_window = 0;
    bool m_mapped = false;
};

}  // namespace platform::x11
