#pragma once

#include <QWidget>

// Base of the presenter's annotation windows (overlay, tool window, settings window): a frameless
// top-level window that stays above ordinary windows (_NET_WM_STATE_ABOVE) and off the taskbar
// and pager. It can let the mouse through to the windows below (an empty X input shape) without
// being re-created or hidden, and closing it always lets the mouse through first.
class FloatingAnnotationWindow : public QWidget {
    Q_OBJECT
public:
    // A translucent window is clear where nothing is painted (it needs a compositing manager).
    // `flags` are added to those of every such window.
    explicit FloatingAnnotationWindow(bool translucent = true, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Whether the window is clear where nothing is painted (made so when a compositing manager runs).
    bool isTranslucent() const { return testAttribute(Qt::WA_TranslucentBackground); }

    bool ignoresMouseEvents() const { return m_ignoresMouseEvents; }
    virtual void setIgnoresMouseEvents(bool ignore);

    // Shows the window, raises it and asks for the keyboard focus unless it takes none (nothing
    // relies on getting it).
    void makeKeyAndOrderFront();

protected:
    // Makes the native window let the mouse through or take it, as ignoresMouseEvents() says: an
    // empty input shape, or none (the whole window, whatever its size later).
    virtual void applyMouseEvents();
    // The title under which the window joins the application's Window menu when it becomes the
    // active window; empty: it stays out of the menu.
    virtual QString windowsMenuTitle() const { return QString(); }
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A dark panel, its corners rounded where the window is clear.
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_ignoresMouseEvents = false;
};
