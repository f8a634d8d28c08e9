#pragma once

#include <QDialog>
#include <QPointer>

// The About window: the product, its version and the typeface's licence notice.
class AboutWindowController {
public:
    static AboutWindowController* sharedAboutWindowController();
    static void destroy();
    QDialog* getWindowInstance() const { return m_window; }
    // Brings the window to the front as the key window.
    void showWindow();

private:
    AboutWindowController();
    ~AboutWindowController();
    QPointer<QDialog> m_window;
};
