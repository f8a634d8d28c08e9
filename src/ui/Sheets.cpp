#include "ui/Sheets.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace Sheets {

namespace {

// The window manager's frame around a window as it is now (the widget's own record of it is
// brought up to date only when the window moves).
QMargins frameOf(const QWidget* window)
{
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle ? handle->frameMargins() : QMargins();
}

// Moves each sheet it watches, as it shows, to just below its window's title and menu bar,
// centred across the window, so the window's header stays in sight. Until the window manager
// has framed the sheet its frame is taken to be like its window's. (Placed once: a second move
// while the manager is still taking the sheet in can leave the sheet at its smallest size.)
class SheetPlacer : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* sheet = qobject_cast<QDialog*>(watched)) {
                place(sheet);
            }
        }
        return false;
    }
};

SheetPlacer& placer()
{
    static SheetPlacer instance;
    return instance;
}

}  // namespace

QPoint placement(const QDialog* sheet)
{
    QWidget* parent = sheet ? sheet->parentWidget() : nullptr;
    QWidget* window = parent ? parent->window() : nullptr;
    if (!window) {
        return sheet ? sheet->pos() : QPoint();
    }
    int top = 0;
    for (auto* bar : window->findChildren<QMenuBar*>(Qt::FindDirectChildrenOnly)) {
        if (bar->isVisible() && !bar->isNativeMenuBar()) {
            top = qMax(top, bar->geometry().bottom() + 1);
        }
    }
    const QPoint origin = window->mapToGlobal(QPoint(0, top));
    const QSize size = sheet->isVisible() ? sheet->size() : sheet->sizeHint();
    // With the window manager's frame around it: its own once the manager has made it, until then
    // one like its window's.
    QMargins frame = frameOf(sheet);
    if (frame.isNull()) {
        frame = frameOf(window);
    }
    const QSize framed = size.grownBy(frame);
    return keptOnScreen(QRect(QPoint(origin.x() + (window->width() - framed.width()) / 2, origin.y()), framed), window);
}

QPoint keptOnScreen(const QRect& frame, const QWidget* near)
{
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen && near) {
        screen = near->screen();
    }
    if (!screen) {
        return frame.topLeft();
    }
    const QRect room = screen->availableGeometry();
    return {std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() + 1 - frame.width())),
            std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() + 1 - frame.height()))};
}

void place(QDialog* sheet)
{
    QWidget* parent = sheet ? sheet->parentWidget() : nullptr;
    if (!parent) {
        return;
    }
    // The content's place, inside the frame (the frame the window manager adds around it, once
    // made, or one like its window's): placed by its content, the sheet lands where it belongs
    // whether or not the manager has framed it yet.
    QMargins frame = frameOf(sheet);
    if (frame.isNull()) {
        frame = frameOf(parent->window());
    }
    const QPoint content = placement(sheet) + QPoint(frame.left(), frame.top());
    if (sheet->geometry().topLeft() != content) {
        // A move, which keeps the sheet sizing itself to its content at each show (a new geometry
        // would fix its size); a move places the content the frame Qt last knew away from the
        // point given.
        sheet->move(content - (sheet->geometry().topLeft() - sheet->pos()));
    }
}

void attach(QDialog* sheet)
{
    if (sheet) {
        sheet->removeEventFilter(&placer());
        sheet->installEventFilter(&placer());
    }
}

Sheet::Sheet(QWidget* window, Qt::WindowFlags flags) : QDialog(window, flags)
{
    setWindowModality(Qt::WindowModal);
    attach(this);
}

void Sheet::reject()
{
    if (!m_cancelAction) {
        QDialog::reject();
        return;
    }
    // The action ends the sheet itself (endSheet, which does not come back here).
    if (m_cancelling) {
        return;
    }
    const QPointer<Sheet> self(this);
    m_cancelling = true;
    const std::function<void()> action = m_cancelAction;
    action();
    if (self) {
        m_cancelling = false;
    }
}

void setCancelAction(QDialog* sheet, std::function<void()> action)
{
    if (auto* own = qobject_cast<Sheet*>(sheet)) {
        own->setCancelAction(std::move(action));
    }
}

Sheet* makeSheet(QWidget* window, const QString& objectName)
{
    auto* sheet = new Sheet(window);
    sheet->setObjectName(objectName);
    return sheet;
}

void beginSheet(QDialog* sheet)
{
    if (sheet && !sheet->isVisible()) {
        attach(sheet);
        sheet->open();
    }
}

void endSheet(QDialog* sheet)
{
    if (sheet && sheet->isVisible()) {
        sheet->done(QDialog::Rejected);
    }
}

}  // namespace Sheets
