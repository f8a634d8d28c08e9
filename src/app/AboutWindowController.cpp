/*
 * Builds the About dialog once, on first request, and keeps it as a process-wide instance in a
 * file-local pointer. sharedAboutWindowController creates the instance when the pointer is null,
 * and destroy deletes it and resets the pointer, so a later request builds a fresh dialog. The
 * constructor stacks the icon, name, version and licence labels vertically in a fixed order, and
 * showWindow brings the finished dialog forward.
 */
#include "app/AboutWindowController.h"

#include "platform/Fonts.h"
#include "platform/NamedImages.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// The one instance: null before the first request and again after destroy.
AboutWindowController* g_about = nullptr;
}

AboutWindowController* AboutWindowController::sharedAboutWindowController()
{
    if (!g_about) {
        g_about = new AboutWindowController;
    }
    return g_about;
}

void AboutWindowController::destroy()
{
    // Deleting a null pointer does nothing, so calling destroy before any request, or twice in a
    // row, has no effect.
    delete g_about;
    g_about = nullptr;
}

// The dialog is created without a parent, so the destructor deletes it explicitly.
AboutWindowController::AboutWindowController() : m_window(new QDialog)
{
    m_window->setObjectName(QStringLiteral("AboutWindow"));
    m_window->setWindowTitle(QStringLiteral("About Zorvo Plexa"));
    auto* layout = new QVBoxLayout(m_window);
    auto* icon = new QLabel(m_window);
    // The dialog's device pixel ratio is passed with the 96 by 96 logical size, so the icon is
    // drawn at screen density.
    icon->setPixmap(platform::NamedImages::pixmap(QStringLiteral("AppIcon"), QSizeF(96, 96), m_window->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(QStringLiteral("Zorvo Plexa"));
    auto* name = new QLabel(QStringLiteral("Zorvo Plexa"), m_window);
    name->setFont(platform::Fonts::fontNamed(QStringLiteral("ZorvoClear-Bold"), 18));
    name->setAlignment(Qt::AlignCenter);
    auto* version = new QLabel(QStringLiteral("Version %1").arg(QCoreApplication::applicationVersion()), m_window);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setAlignment(Qt::AlignCenter);
    auto* licence = new QLabel(platform::Fonts::licenceNotice(), m_window);
    licence->setObjectName(QStringLiteral("fontLicenceNotice"));
    licence->setTextFormat(Qt::PlainText);
    licence->setWordWrap(true);
    licence->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Plain text format means label text is never interpreted as rich text.
    for (QLabel* label : {name, version, licence}) {
        label->setTextFormat(Qt::PlainText);
    }
    layout->addWidget(icon);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(licence);
    m_window->resize(380, 300);
}

AboutWindowController::~AboutWindowController()
{
    delete m_window;
}

void AboutWindowController::showWindow()
{
    // Showing alone can leave an already open dialog behind other windows, so it is also raised
    // and activated.
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
