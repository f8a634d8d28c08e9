/*
 * Holds one process-wide current controller, made on first request unless one was set, and a
 * separate static list returned by reference; each controller owns a parentless tool window and
 * annotation view, which close() shuts.
 */
#include "sharing/ui/StopPresentingWindowController.h"

#include "annotation/ui/AnnotationView.h"
#include "annotation/ui/AnnotationWindow.h"

namespace {
std::shared_ptr<StopPresentingWindowController> g_shared;
}

StopPresentingWindowController::StopPresentingWindowController()
{
    m_window = new QWidget(nullptr, Qt::Tool);
    m_window->setObjectName(QStringLiteral("StopPresentingWindow"));
    m_window->setWindowTitle(QStringLiteral("Stop Presenting"));
    annotationView = new AnnotationView(nullptr);
    annotationView->setObjectName(QStringLiteral("annotationView"));
}

StopPresentingWindowController::~StopPresentingWindowController()
{
    // Both pointers are QPointer, so a widget already destroyed elsewhere reads as null here and
    // the delete does nothing.
    delete m_window;
    delete annotationView;
}

std::shared_ptr<StopPresentingWindowController> StopPresentingWindowController::sharedStopPresentingWindowController()
{
    // Made lazily; a controller installed with setSharedStopPresentingWindowController is returned
    // instead.
    if (!g_shared) {
        g_shared = std::make_shared<StopPresentingWindowController>();
    }
    return g_shared;
}

void StopPresentingWindowController::setSharedStopPresentingWindowController(
    const std::shared_ptr<StopPresentingWindowController>& c)
{
    g_shared = c;
}

QList<std::shared_ptr<StopPresentingWindowController>>& StopPresentingWindowController::stopPresentingWindowControllers()
{
    static QList<std::shared_ptr<StopPresentingWindowController>> list;
    return list;
}

void StopPresentingWindowController::close()
{
    if (annotationView) {
        annotationView->setAttribute(Qt::WA_TransparentForMouseEvents);
        annotationView->close();
    }
    if (m_window) {
        m_window->close();
    }
}
