#include "logging/ui/DebugWindowController.h"

#include "logging/ui/DebugViewController.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

namespace {
// Deliberately not a static object with a destructor: widgets must go before the application,
// so the window is deleted by destroy() or when the event loop ends.
DebugWindowController* g_instance = nullptr;
}  // namespace

DebugWindowController::DebugWindowController() : m_window(std::make_unique<QWidget>())
{
    m_window->setObjectName(QStringLiteral("DebugWindow"));
    m_window->setWindowTitle(kWindowTitle);
    m_window->resize(800, 500);
    m_view = new DebugViewController(m_window.get());
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

DebugWindowController::~DebugWindowController() = default;

DebugWindowController* DebugWindowController::getInstance()
{
    if (!g_instance) {
        g_instance = new DebugWindowController;
        static bool cleanupConnected = false;
        if (auto* app = QCoreApplication::instance(); app && !cleanupConnected) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { destroy(); });
            cleanupConnected = true;
        }
    }
    return g_instance;
}

void DebugWindowController::destroy()
{
    delete std::exchange(g_instance, nullptr);
}

QWidget* DebugWindowController::getWindowInstance() const
{
    return m_window.get();
}

void DebugWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void DebugWindowController::showWindowBehindTheMainWindow()
{
    // Nor does the window manager give it the focus as it maps it.
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->show();
    m_window->raise();
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void DebugWindowController::closeWindow()
{
    m_window->hide();
}
