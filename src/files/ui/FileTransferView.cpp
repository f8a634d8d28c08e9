/*
 * Fills whatever area needs repainting with lightGray(); the widget holds no state.
 */
#include "files/ui/FileTransferView.h"

#include <QPaintEvent>
#include <QPainter>

FileTransferView::FileTransferView(QWidget* parent) : QWidget(parent) {}

void FileTransferView::paintEvent(QPaintEvent* event)
{
    QPainter(this).fillRect(event->rect(), lightGray());
}
