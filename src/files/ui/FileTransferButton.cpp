/*
 * Provides three button widgets for file transfer. FileTransferButton paints a named 20×20 image
 * centred, using the alternate image while it is pressed, plus a focus frame. DottedBorderButton
 * draws a flat button with a dashed grey edge and accepts drops. FileTransferDropButton fills its
 * background while a drag of local files hovers over it and hands dropped paths to FileService and
 * its view controller. It also installs an accessibility factory, so screen readers get the
 * choose-files and choose-folder actions of the popup menu on the area itself.
 */
#include "files/ui/FileTransferButton.h"

#include "files/FileService.h"
#include "files/ui/FileTransferViewController.h"
#include "platform/NamedImages.h"
#include "ui/Stylizer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace {

// Action names given to screen readers; their shown text comes from pickActionText.
const QString kChooseFilesAction = QStringLiteral("chooseFiles");
const QString kChooseFolderAction = QStringLiteral("chooseFolder");

// The drop area as a screen reader sees it. A click opens a popup menu, and Qt leaves popups out
// of the accessibility tree, so the menu's two choices are also actions of the area itself. The
// choices are queued: the picker runs a dialog, and the reader's call must return first.
class DropButtonAccessible : public QAccessibleWidget {
public:
    explicit DropButtonAccessible(FileTransferDropButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        // Without an accessible name set, the button's visible text serves as its name.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return button()->text();
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled area offers only the base class's actions, and the two pick actions appear
        // only when a view controller is set.
        if (widget()->isEnabled()) {
            names << pressAction();
            if (button()->viewController()) {
                names << kChooseFilesAction << kChooseFolderAction;
            }
        }
        return names << QAccessibleWidget::actionNames();
    }

    QString localizedActionName(const QString& name) const override
    {
        if (const auto kind = pickKind(name)) {
            return FileTransferViewController::pickActionText(*kind);
        }
        return QAccessibleWidget::localizedActionName(name);
    }

    QString localizedActionDescription(const QString& name) const override
    {
        if (pickKind(name)) {
            return localizedActionName(name);
        }
        return QAccessibleWidget::localizedActionDescription(name);
    }

    void doAction(const QString& name) override
    {
        if (!widget()->isEnabled()) {
            return;
        }
        if (name == pressAction()) {
            // animateClick goes through the normal click path, so the popup menu opens as if
            // clicked.
            button()->animateClick();
            return;
        }
        FileTransferViewController* controller = button()->viewController();
        if (const auto kind = pickKind(name); kind && controller) {
            // The call is queued with the controller as its context, so it runs only after
            // doAction has returned.
            QMetaObject::invokeMethod(
                controller, [controller, kind] { controller->fileDropButtonClickAction(*kind); }, Qt::QueuedConnection);
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    FileTransferDropButton* button() const { return static_cast<FileTransferDropButton*>(widget()); }

    static std::optional<FileTransferViewController::PickKind> pickKind(const QString& name)
    {
        if (name == kChooseFilesAction) {
            return FileTransferViewController::PickKind::Files;
        }
        if (name == kChooseFolderAction) {
            return FileTransferViewController::PickKind::Folder;
        }
        return std::nullopt;
    }
};

// Qt asks every installed factory for each accessible object; returning null for other classes
// leaves them to the default interfaces.
QAccessibleInterface* dropButtonAccessible(const QString& className, QObject* object)
{
    if (className != QLatin1String("FileTransferDropButton")) {
        return nullptr;
    }
    auto* button = qobject_cast<FileTransferDropButton*>(object);
    return button ? new DropButtonAccessible(button) : nullptr;
}

// Local file paths of a drag, in its order.
QStringList localPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        // URLs that are not local files are skipped, so a drag carrying only such URLs is refused
        // at drag enter.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            paths.append(url.toLocalFile());
        }
    }
    return paths;
}

}  // namespace

FileTransferButton::FileTransferButton(QWidget* parent) : QAbstractButton(parent)
{
    // StrongFocus lets both Tab and clicks give focus, and paintEvent then draws the highlight
    // frame.
    setFocusPolicy(Qt::StrongFocus);
}

void FileTransferButton::setImages(const QString& image, const QString& alternateImage, const QString& accessibleText)
{
    m_image = image;
    m_alternate = alternateImage;
    setAccessibleName(accessibleText);
    update();
}

void FileTransferButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The alternate image is used only while the button is down and an alternate is set.
    const QString& name = (isDown() && !m_alternate.isEmpty()) ? m_alternate : m_image;
    if (name.isEmpty()) {
        return;
    }
    const QSizeF size(20, 20);
    const QPixmap pixmap = platform::NamedImages::pixmap(name, size, devicePixelRatioF());
    // Centres the image; e.g. a 32×28 button puts its top-left corner at (6, 4).
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    if (hasFocus()) {
        painter.setPen(QPen(palette().highlight(), 1));
        // Shrinking by one pixel keeps the right and bottom lines inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

DottedBorderButton::DottedBorderButton(QWidget* parent) : QPushButton(parent)
{
    setAcceptDrops(true);
    setFlat(true);
}

void DottedBorderButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    // An 8-wide dashed line on the edge: half of it falls outside, so 4 show.
    QPen pen(QColor(Qt::gray), 8);
    // Dash lengths are in pen widths: 15/8 × 8 gives 15-pixel dashes with 15-pixel gaps.
    pen.setDashPattern({15.0 / 8, 15.0 / 8});
    painter.setPen(pen);
    painter.drawRect(rect());
}

FileTransferDropButton::FileTransferDropButton(QWidget* parent) : DottedBorderButton(parent)
{
    // The static local installs the factory only once, at the first construction.
    static const bool accessible = (QAccessible::installFactory(dropButtonAccessible), true);
    Q_UNUSED(accessible);
    Stylizer::sharedStylizer().stylizeButton(this, QStringLiteral("ZorvoClear-Light"), 18, QColor(Qt::black));
    m_background = m_original;
}

void FileTransferDropButton::setViewController(FileTransferViewController* controller)
{
    m_viewController = controller;
}

FileTransferViewController* FileTransferDropButton::viewController() const
{
    return m_viewController;
}

void FileTransferDropButton::paintEvent(QPaintEvent* event)
{
    if (m_background) {
        QPainter painter(this);
        painter.fillRect(rect(), *m_background);
    }
    DottedBorderButton::paintEvent(event);
}

bool FileTransferDropButton::takesFiles() const
{
    // Without a controller, any enabled area takes files; with one, maySendFiles decides.
    return isEnabled() && (!m_viewController || m_viewController->maySendFiles());
}

void FileTransferDropButton::dragEnterEvent(QDragEnterEvent* event)
{
    // A refused drag leaves the background as it was.
    if (!takesFiles() || localPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    m_background = dragColor();
    update();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void FileTransferDropButton::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Restores the resting background once the drag leaves without a drop.
    m_background = m_original;
    update();
    event->accept();
}

void FileTransferDropButton::dropEvent(QDropEvent* event)
{
    if (!takesFiles()) {
        // The role may not send files (the right may have gone during the drag).
        m_background = m_original;
        update();
        event->ignore();
        return;
    }
    if (m_viewController) {
        m_viewController->updateFileTransferConfiguration(nullptr);
    }
    // The highlight is cleared before the paths are read, so it goes away whether or not the drop
    // is taken.
    m_background = m_original;
    update();
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // The drop is accepted only if FileService queued the paths, but prepareForSendFiles runs
    // either way.
    const bool queued = FileService::getInstance()->queueFilesByPaths(paths);
    if (m_viewController) {
        m_viewController->prepareForSendFiles();
    }
    if (queued) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
