#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class AnnotationView;

// The stop-presenting window shown while the user presents, with the annotation canvas over the
// presented display. This class holds what the shell uses; the window belongs to the presenting
// code.
class StopPresentingWindowController {
public:
    StopPresentingWindowController();
    ~StopPresentingWindowController();

    // The current controller (replaced each time presenting starts), and the list holding it.
    static std::shared_ptr<StopPresentingWindowController> sharedStopPresentingWindowController();
    static void setSharedStopPresentingWindowController(const std::shared_ptr<StopPresentingWindowController>& c);
    static QList<std::shared_ptr<StopPresentingWindowController>>& stopPresentingWindowControllers();

    QWidget* window() const { return m_window; }
    // Makes the annotation overlay ignore the mouse and closes it, then closes the window.
    void close();

    QPointer<AnnotationView> annotationView;

private:
    QPointer<QWidget> m_window;
};
