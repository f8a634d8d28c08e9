#pragma once

#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>

class ViewPresentationWindowController;

// The window that shows another participant's display, as far as the shell's menu and teardown
// use it. Its image, zoom and annotation belong to the viewer's code.
class ViewPresentationWindow : public QWidget {
    Q_OBJECT
public:
    explicit ViewPresentationWindow(ViewPresentationWindowController* controller);
    // Removes its controller from the open viewers and closes the window.
    void closeWindow();
    QPushButton* swatch(const QString& name) const;

    QPointer<QPushButton> AnnotationONOFFButton;

private:
    ViewPresentationWindowController* m_controller;
};

class ViewPresentationWindowController {
public:
    ViewPresentationWindowController();
    ~ViewPresentationWindowController();

    // The open viewer windows' controllers, in the order they opened.
    static QList<std::shared_ptr<ViewPresentationWindowController>>& openViewerWindowControllers();

    ViewPresentationWindow* window() const { return m_window; }

private:
    QPointer<ViewPresentationWindow> m_window;
};
