#include "files/ui/FileTransferButton.h"

#include "files/FileService.h"
#include "files/ui/FileTransferViewController.h"
#include "platform/NamedImages.h"
#include "ui/Stylizer.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace {

// Local file paths of a drag, in its order.
QStringList localPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            paths.append(url.toLocalFile());
        }
    }
    return paths;
}

}  // namespace

FileTransferButton::FileTransferButton(QWidget* parent) : QAbstractButton(parent)
{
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
    const QString& name = (isDown() && !m_alternate.isEmpty()) ? m_alternate : m_image;
    if (name.isEmpty()) {
        return;
    }
    const QSizeF size(20, 20);
    const QPixmap pixmap = platform::NamedImages::pixmap(name, size, devicePixelRatioF());
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    if (hasFocus()) {
        painter.setPen(QPen(palette().highlight(), 1));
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
    pen.setDashPattern({15.0 / 8, 15.0 / 8});
    painter.setPen(pen);
    painter.drawRect(rect());
}

FileTransferDropButton::FileTransferDropButton(QWidget* parent) : DottedBorderButton(parent)
{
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

void FileTransferDropButton::dragEnterEvent(QDragEnterEvent* event)
{
    if (localPaths(event->mimeData()).isEmpty()) {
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
    m_background = m_original;
    update();
    event->accept();
}

void FileTransferDropButton::dropEvent(QDropEvent* event)
{
    if (m_viewController) {
        m_viewController->updateFileTransferConfiguration(nullptr);
    }
    m_background = m_original;
    update();
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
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
