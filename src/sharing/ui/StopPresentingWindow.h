#pragma once

#include "annotation/ui/AnnotationView.h"
#include "annotation/ui/AnnotationWindow.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class StrokeModel;

// The Stop Presenting button. Its cell always fills the control: whatever bounds it is asked
// about, its size is the button's own. Pressed and moved past the drag distance it drags its
// window instead of clicking.
class StopPresentingButtonCell : public QPushButton {
    Q_OBJECT
public:
    explicit StopPresentingButtonCell(QWidget* parent = nullptr);
    QSize cellSizeForBounds(const QRect& bounds) const;

signals:
    // The pointer has moved this far (global pixels) since the press that started a drag.
    void dragged(const QPoint& offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPoint> m_pressedAt;  // global, while the left button is down
    bool m_dragging = false;
};

// The content of the stop-presenting window: the button, and the presenter's annotation overlay,
// which it prepares for drawing each time the window is shown.
class StopPresentingViewController : public QWidget {
    Q_OBJECT
public:
    explicit StopPresentingViewController(QWidget* parent = nullptr);

    QPointer<StopPresentingButtonCell> stopPresentingButton;
    QPointer<AnnotationWindow> annotationWindow;
    QPointer<AnnotationView> annotationView;

    // Shows the overlay and lets it draw strokes for the own user over the whole display.
    void viewWillAppear();

protected:
    void showEvent(QShowEvent* event) override;
};

// The window of the Stop Presenting button: frameless, above the others, as large as its button and
// placed at the top centre of the available area of the screen holding the main window. Only the
// button is drawn and takes the mouse; the desktop around it stays untouched and usable, with or
// without a compositing manager (which shades and dims a window that covers the screen, and a
// translucent one takes the clicks of what it covers all the same). Clear around the button's
// rounded corners with a compositing manager; without one its shape is cut to the button.
class StopPresentingWindow : public QWidget {
    Q_OBJECT
public:
    StopPresentingWindow();

    QPointer<AnnotationWindow> annotationWindow;
    QPointer<AnnotationView> annotationView;

    StopPresentingViewController* contentViewController() const { return m_content; }
    // The screen area the window is placed in and kept inside when dragged.
    QRect area() const { return m_area; }
    // Whether the window is cut to its button (no compositing manager).
    bool isMaskedToButton() const { return m_masked; }
    // The button's action: the overlay drops its strokes and stops fading, the window closes and
    // the presentation stops.
    void stopPresentingAction();

protected:
    // Closing closes the overlay first.
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButton();
    // Follows a drag of the button, inside the area.
    void dragBy(const QPoint& offset);

    StopPresentingViewController* m_content;
    QRect m_area;
    QPoint m_dragFrom;  // the window's place when the drag began
    bool m_masked = false;
};

// Holds the stop-presenting window and the presenter's overlay of one presentation, and draws on
// the overlay the strokes that arrive from the hub while it is registered. Main thread only.
class StopPresentingWindowController : public QObject,
                                       public std::enable_shared_from_this<StopPresentingWindowController> {
    Q_OBJECT
public:
    // A new controller with its window and overlay (the window is loaded: windowDidLoad has run).
    static std::shared_ptr<StopPresentingWindowController> create();
    // The controller in use, created on first use; the list whose first element is the one in use.
    static std::shared_ptr<StopPresentingWindowController> current();
    // The controller in use when there is one; never creates one.
    static std::shared_ptr<StopPresentingWindowController> existing();
    static void setCurrent(std::shared_ptr<StopPresentingWindowController> controller);
    static std::vector<std::shared_ptr<StopPresentingWindowController>>& controllers();

    StopPresentingWindowController();
    ~StopPresentingWindowController() override;
    StopPresentingWindowController(const StopPresentingWindowController&) = delete;
    StopPresentingWindowController& operator=(const StopPresentingWindowController&) = delete;

    // Kept alive as long as the controller.
    std::unique_ptr<AnnotationWindow> annotationWindow;
    QPointer<AnnotationView> annotationView;

    StopPresentingWindow* getWindowInstance() const { return m_window.get(); }
    // Joins the list when it is empty (the first controller made).
    void windowDidLoad();
    // Closes the window (and with it the overlay); the controller stays registered.
    void closeWindow();
    // Closes the window and stops hearing strokes.
    void close();
    // Hears the hub's strokes from now on.
    void registerDelegate();
    void unregisterDelegate();
    bool isRegistered() const { return static_cast<bool>(m_strokes); }

    void streamDrawStrokeEvent(const std::shared_ptr<const StrokeModel>& stroke);

private:
    std::unique_ptr<StopPresentingWindow> m_window;
    QMetaObject::Connection m_strokes;
};
