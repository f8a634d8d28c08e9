#pragma once

#include "annotation/ui/FloatingAnnotationWindow.h"

#include <QList>
#include <QPixmap>
#include <QPointer>

class AnnotationView;

// The presenter's overlay: a window over the presented display that carries the presenter's
// canvas, so that strokes drawn or received lie over whatever the display shows. The pen toggle
// switches it between drawing (it takes the mouse) and letting the mouse through; it is made
// letting the mouse through, and closing it leaves it so.
//
// While it lets the mouse through, its shape is cut to the strokes: the window manager's frame
// around it takes the clicks wherever the window's shape reaches. With a compositing manager the
// window is clear where no stroke is. Without one a clear window would show black, so its strokes
// are drawn opaque, and while it takes the mouse it shows a picture of the screen beneath, taken
// as the pen goes on, under the strokes.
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

    void setIgnoresMouseEvents(bool ignore) override;
    // Shown translucent, the window first comes up a pixel short and grows at once (see the
    // definition).
    void setVisible(bool visible) override;

    // The picture of the screen beneath shown while drawing without a compositing manager.
    const QPixmap& snapshot() const { return m_snapshot; }

    // The overlay of the current presentation, or null.
    static AnnotationWindow* presenterOverlay();
    static void setPresenterOverlay(AnnotationWindow* overlay);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateShape();
    void takeSnapshot();

    AnnotationView* m_annotationView;
    QPixmap m_snapshot;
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
