#pragma once

#include <QString>

#include <memory>

class QWidget;
class DebugViewController;

// The one debug console window of the process, holding a DebugViewController.
// Main thread only. The window lives until destroy() or the end of the application's event loop.
class DebugWindowController {
public:
    static inline const QString kWindowTitle = QStringLiteral("Debug Console");

    // The controller, with its window created on first use.
    static DebugWindowController* getInstance();
    static void destroy();

    QWidget* getWindowInstance() const;
    DebugViewController* viewController() const { return m_view; }

    // Shows the window in front and gives it the focus.
    void showWindow();
    // Shows the window in front without asking for the focus: at launch, where the main window
    // shown right after takes it. (A request for both reaches the window system in turn, and the
    // console's, answered late on a busy machine, would take the first keys typed into the main
    // window.)
    void showWindowBehindTheMainWindow();
    // Hides the window; its console unregisters and empties.
    void closeWindow();

    ~DebugWindowController();
    DebugWindowController(const DebugWindowController&) = delete;
    DebugWindowController& operator=(const DebugWindowController&) = delete;

private:
    DebugWindowController();

    std::unique_ptr<QWidget> m_window;
    DebugViewController* m_view = nullptr;  // owned by m_window
};
