#pragma once

#include "annotation/ui/FloatingAnnotationWindow.h"
#include "platform/x11/PointerCatcher.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QRegion>

#include <memory>
#include <vector>

class AnnotationView;

namespace platform::x11 {
class MaskedPicture;
class StackingWatch;
}  // namespace platform::x11

// The presenter's overlay: a window over the presented display that carries the presenter's
// canvas, so that strokes drawn or received lie over whatever the display shows. The pen toggle
// switches it between drawing (it takes the mouse) and letting the mouse through; it is made
// letting the mouse through, and closing it leaves it so.
//
// The window shows only its strokes, so whatever the display shows beneath stays live, with or
// without a compositing manager (without one, where blending is impossible, the strokes are drawn
// opaque): its own X window shows nothing, and the canvas's picture shows through windows cut to
// the pixels the strokes cover (MaskedPicture). The window itself never takes the mouse:
// while the pen is off the mouse passes through to the windows beneath everywhere; while it is on,
// an input-only window laid over it (PointerCatcher) takes the pointer over the whole overlay and
// hands it to the canvas.
//
// No window manager handles the overlay (no frame, which some would draw or shadow over the whole
// screen, and no raising when pressed): it places itself, with the picture's windows and the
// catcher above it, right below the windows kept above it (Stop Presenting, the tool and settings
// windows), and again whenever the windows on the screen are restacked.
//
// The stop-presenting window controller makes one per presentation, registers it as the presenter
// overlay (where the tool and settings windows find it), places it with moveWindow and closes it
// when presenting stops.
class AnnotationWindow : public FloatingAnnotationWindow {
    Q_OBJECT
public:
    explicit AnnotationWindow(QWidget* parent = nullptr);
    ~AnnotationWindow() override;

    AnnotationView* annotationView() const { return m_annotationView; }

    // Covers the presented display's screen below its top panel strip.
    void moveWindow();
    // Where the room's picture lies in the canvas's coordinates: the presented window's captured
    // area, or else the whole presented screen (a top panel's strip lies above the canvas).
    QRectF pictureArea() const;

    void setIgnoresMouseEvents(bool ignore) override;
    // Shown translucent, the window first comes up a pixel short and grows at once (see the
    // definition).
    void setVisible(bool visible) override;

    // The input-only window that takes the pointer while the pen is on (its X window; 0 before the
    // pen first went on, or without X).
    quint32 pointerCatcherWindow() const;

    // Whether `window` stands above the overlay by the overlay's own doing: shown, the overlay
    // places itself right below the windows kept above it whenever the windows on the screen are
    // restacked, and `window` was one of them the last time.
    bool keepsBelow(const QWidget* window) const;

    // The overlay of the current presentation, or null.
    static AnnotationWindow* presenterOverlay();
    static void setPresenterOverlay(AnnotationWindow* overlay);

protected:
    void applyMouseEvents() override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The picture on the screen follows what the canvas redrew (canvas coordinates).
    void showRedrawn(const QRegion& area);
    // The picture covers the window, and shows whole.
    void placePicture();
    // The picture, the stacking and the pointer catcher follow a new place or size.
    void followGeometry();
    // The window's rectangle on the screen, in the X server's pixels.
    QRect nativeGeometry() const;
    // The pointer catcher lies over the window while the pen is on and the window shows.
    void followPen(bool shown);
    void deliverPointer(const platform::x11::PointerCatcher::Event& event);
    // Places the overlay and the catcher right below the windows kept above them.
    void restack();

    AnnotationView* m_annotationView;
    std::unique_ptr<platform::x11::MaskedPicture> m_picture;
    QRect m_screenArea;  // the presented screen, Qt's global coordinates, as last placed
    quint32 m_nativeWindow = 0;  // the window shown nothing, as made last
    std::vector<quint32> m_placedBelow;  // the windows the overlay last placed itself below
    std::unique_ptr<platform::x11::PointerCatcher> m_catcher;
    platform::x11::StackingWatch* m_stackingWatch;
};

// The windows kept above the overlay besides the stop-presenting window: the tool and settings
// windows register here when they are made (and drop out when deleted).
namespace AnnotationStacking {

void registerWindowAbove(QWidget* window);
QList<QWidget*> windowsAbove();

// Makes `window` transient for the overlay (null: for no window), written when the window is next
// shown. A window manager that raises the window pressed (openbox raises the overlay on each
// stroke) then raises the overlay's transients with it, so a click on a tool right after a stroke
// lands on the tool even before the client has put the tools back on top.
void keepAboveOverlay(QWidget* window, AnnotationWindow* overlay);

}  // namespace AnnotationStacking
