#include "gallery/Legibility.h"

#include "support/TestEnvironment.h"
#include "support/XServer.h"
#include "ui/Look.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace gallery {

QString Problem::describe() const
{
    if (!text.isValid()) {
        return QStringLiteral("%1: %2 %3").arg(screen, objectName.isEmpty() ? QStringLiteral("<unnamed>") : objectName, what);
    }
    return QStringLiteral("%1: %2 %3 (text %4 on %5)")
        .arg(screen, objectName.isEmpty() ? QStringLiteral("<unnamed>") : objectName, what,
             text.name(), ground.name());
}

namespace {

// The server's picture of a window shows what the window paints: the same size, and at most one
// in 200 of the pixels the window paints opaque off by more than a rounding step. Where a
// translucent window leaves the ground transparent, the server shows what lies beneath it (under
// a compositing manager): those pixels are not compared.
bool sameSight(const QImage& shown, const QImage& painted)
{
    if (shown.size() != painted.size()) {
        return false;
    }
    const QImage rgb = shown.convertToFormat(QImage::Format_RGB32);
    const QImage argb = painted.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    qsizetype off = 0;
    qsizetype compared = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (qAlpha(q[x]) < 255) {
                continue;
            }
            ++compared;
            if (qAbs(qRed(p[x]) - qRed(q[x])) + qAbs(qGreen(p[x]) - qGreen(q[x])) + qAbs(qBlue(p[x]) - qBlue(q[x])) > 24) {
                ++off;
            }
        }
    }
    return off * 200 <= compared;
}

}  // namespace

QColor dominantColor(const QImage& picture, const QRect& area)
{
    // Colours are counted in coarse bins, so a gradient ground outweighs the glyphs drawn on it;
    // the answer is the mean of the fullest bin.
    struct Bin {
        qint64 count = 0, red = 0, green = 0, blue = 0;
    };
    QHash<int, Bin> bins;
    // Inside the widget's edge, so a frame or focus ring does not count as the ground.
    const int inset = qMin(area.width(), area.height()) > 12 ? 3 : 0;
    const QRect r = area.adjusted(inset, inset, -inset, -inset).intersected(picture.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = line[x];
            Bin& bin = bins[(qRed(c) >> 5) << 6 | (qGreen(c) >> 5) << 3 | (qBlue(c) >> 5)];
            ++bin.count;
            bin.red += qRed(c);
            bin.green += qGreen(c);
            bin.blue += qBlue(c);
        }
    }
    Bin best;
    for (const Bin& bin : std::as_const(bins)) {
        if (bin.count > best.count) {
            best = bin;
        }
    }
    if (best.count == 0) {
        return QColor(Qt::white);
    }
    return QColor(int(best.red / best.count), int(best.green / best.count), int(best.blue / best.count));
}

QColor strongestColor(const QImage& picture, const QRect& area, const QColor& ground)
{
    const QRect r = area.intersected(picture.rect());
    QColor strongest = ground;
    double best = 1.0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = QColor::fromRgb(line[x]);
            const double contrast = look::contrastRatio(c, ground);
            if (contrast > best) {
                best = contrast;
                strongest = c;
            }
        }
    }
    return strongest;
}

namespace {

QString shownText(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        return b->text();
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        return l->pixmap().isNull() ? l->text() : QString();
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        return e->text().isEmpty() ? e->placeholderText() : e->text();
    }
    return {};
}

// True when the strongest ink in the picture is the colour, or a blend of it with the ground (the
// edge of an antialiased glyph too thin to reach its full colour).
bool drawnIn(const QColor& strongest, const QColor& ground, const QColor& color)
{
    const double d[3] = {double(color.red() - ground.red()), double(color.green() - ground.green()),
                         double(color.blue() - ground.blue())};
    const double m[3] = {double(strongest.red() - ground.red()), double(strongest.green() - ground.green()),
                         double(strongest.blue() - ground.blue())};
    const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (length < 1) {
        return false;
    }
    const double t = (m[0] * d[0] + m[1] * d[1] + m[2] * d[2]) / length;
    double residual = 0;
    for (int i = 0; i < 3; ++i) {
        residual += std::abs(m[i] - t * d[i]);
    }
    return t > 0.2 && t < 1.1 && residual <= 30;
}

bool isLargeText(const QFont& font)
{
    const QFontInfo info(font);
    const int px = info.pixelSize();
    return px >= 24 || (px >= 19 && info.bold());
}

// The client's push buttons that paint their own grounds and centre their titles in the whole
// widget, whatever border or padding a style sheet gives them.
bool paintsOwnTitle(const QAbstractButton* b)
{
    for (const char* name : {"CellButton", "ConnectedUsersButton", "StopPresentingButtonCell"}) {
        if (b->inherits(name)) {
            return true;
        }
    }
    return !qobject_cast<const QPushButton*>(b) && !qobject_cast<const QCheckBox*>(b) &&
           !qobject_cast<const QRadioButton*>(b);
}

// Where the title of a button is laid out: the style's contents rectangle (its border and padding,
// a style sheet's included) less an icon and the gap beside it, or for a check box or radio button
// the part beside its indicator. Buttons that paint themselves lay their titles out over the whole
// widget.
QRect titleBox(QAbstractButton* b)
{
    if (paintsOwnTitle(b)) {
        return b->rect();
    }
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    option.icon = b->icon();
    option.iconSize = b->iconSize();
    QRect box = b->rect();
    if (auto* push = qobject_cast<QPushButton*>(b)) {
        if (push->isFlat()) {
            option.features |= QStyleOptionButton::Flat;
        }
        if (push->isDefault()) {
            option.features |= QStyleOptionButton::DefaultButton;
        }
        if (push->autoDefault()) {
            option.features |= QStyleOptionButton::AutoDefaultButton;
        }
        box = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
    } else if (qobject_cast<QCheckBox*>(b)) {
        box = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, b);
    } else if (qobject_cast<QRadioButton*>(b)) {
        box = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, b);
    }
    if (!b->icon().isNull() && !qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b)) {
        box.setLeft(box.left() + b->iconSize().width() + 4);
    }
    return box;
}

// True when a line of text set in the font with the given vertical alignment leaves the box: wider
// than it, or with ink above or below it.
bool lineLeaves(const QFontMetrics& metrics, const QString& line, const QRect& box, Qt::Alignment alignment)
{
    if (metrics.horizontalAdvance(line) > box.width()) {
        return true;
    }
    int top = box.top() + (box.height() - metrics.height()) / 2;
    if (alignment & Qt::AlignTop) {
        top = box.top();
    } else if (alignment & Qt::AlignBottom) {
        top = box.bottom() + 1 - metrics.height();
    }
    const QRect ink = metrics.tightBoundingRect(line).translated(0, top + metrics.ascent());
    return ink.top() < box.top() || ink.bottom() > box.bottom();
}

// True when the text does not fit the box the widget gives it, measured in the widget's own font.
bool clipped(QWidget* w, const QString& text)
{
    if (!w->toolTip().isEmpty() && w->toolTip() == text) {
        return false;  // elided, with the whole text in its tool tip
    }
    const QFontMetrics metrics(w->font());
    const QString plain = QString(text).remove(QLatin1Char('&'));
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const int m = label->margin();
        const QRect box = label->contentsRect().adjusted(m, m, -m, -m);
        if (label->wordWrap()) {
            const QRect needed = metrics.boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWordWrap, plain);
            return needed.height() > box.height();
        }
        return lineLeaves(metrics, plain, box, label->alignment());
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        return metrics.height() > edit->contentsRect().height();
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        const QRect box = titleBox(b);
        // A button that wraps its title between words (its "wordWrap" property) may take lines to
        // its height; the blanks and blank lines around the words only place them.
        if (b->property("wordWrap").toBool()) {
            const QRect needed =
                metrics.boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWordWrap, plain.simplified());
            return needed.width() > box.width() || needed.height() > box.height();
        }
        return lineLeaves(metrics, plain, box, Qt::AlignVCenter);
    }
    return false;
}

// A widget another one covers (a box over the keypad) is not on show; one whose point is taken by
// its own ancestor (a label the mouse passes through) is.
bool occluded(QWidget* window, QWidget* w)
{
    QWidget* top = window->childAt(w->mapTo(window, w->rect().center()));
    return top && top != w && !w->isAncestorOf(top) && !top->isAncestorOf(w);
}

// What a screen reader must be able to name: a control the user works (scroll bars are named by
// Qt itself).
bool isControl(QWidget* w)
{
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
           (qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w)) || qobject_cast<QComboBox*>(w);
}

// The name assistive technology reads for the widget (its own, its title, or its form label's).
QString accessibleName(QWidget* w)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    return face ? face->text(QAccessible::Name) : w->accessibleName();
}

bool showsContent(QWidget* w)
{
    if (w->objectName().startsWith(QLatin1String("row:"))) {
        return true;
    }
    auto* label = qobject_cast<QLabel*>(w);
    return label && !label->pixmap().isNull();
}

// How long the server is given to show what a window paints: long enough for a loaded machine
// with a compositing manager; $ZP_GALLERY_SETTLE_MS sets another limit.
int settleLimitMs()
{
    bool set = false;
    const int limit = qEnvironmentVariableIntValue("ZP_GALLERY_SETTLE_MS", &set);
    return set && limit > 0 ? limit : 20000;
}

// The widgets of the window a person can see whole: widgets too small to see (a screen reader's
// live region) are not judged by sight, and widgets scrolled out of their view, or partly so, are
// judged when they come into it.
QList<QWidget*> widgetsOnShow(QWidget* window)
{
    QList<QWidget*> shown;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isVisibleTo(window) && w->width() >= 4 && w->height() >= 4 && !occluded(window, w) &&
            w->visibleRegion().boundingRect() == w->rect()) {
            shown.append(w);
        }
    }
    return shown;
}

// The widget's area in a picture of the window at this device pixel ratio.
QRect areaIn(QWidget* window, QWidget* w, qreal ratio)
{
    const QPoint origin = w->mapTo(window, QPoint(0, 0));
    return QRect(QPointF(origin * ratio).toPoint(), QSizeF(w->size() * ratio).toSize());
}

// The window's area of the root window as the X server shows it, read at the window's place in
// device pixels: its geometry in device-independent pixels can be a device pixel off at scale 2.
QImage fromRootWindow(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) {
        return {};
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr), &std::free);
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> size(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr), &std::free);
    if (!origin || !size) {
        return {};
    }
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, origin->dst_x, origin->dst_y,
                                             size->width, size->height, ~0u),
                            nullptr),
        &std::free);
    const qsizetype stride = qsizetype(size->width) * 4;
    if (!image || image->depth != 24 || xcb_get_image_data_length(image.get()) < stride * size->height) {
        return {};
    }
    return QImage(xcb_get_image_data(image.get()), size->width, size->height, stride, QImage::Format_RGB32).copy();
}

// What the window paints, transparent where it lets the screen beneath show: outside the mask
// of a shaped window (a translucent window without a compositing manager) as much as where it
// paints nothing.
QImage paintingOf(QWidget* window)
{
    QImage painted = window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (const QRegion mask = window->mask(); !mask.isEmpty()) {
        QPainter painter(&painted);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setClipRegion(QRegion(window->rect()).subtracted(mask));
        painter.fillRect(window->rect(), Qt::transparent);
    }
    return painted;
}

}  // namespace

QImage render(QWidget* window)
{
    window->ensurePolished();
    QImage painted = paintingOf(window);
    // On a real X server the picture is what the server shows (window manager and compositor
    // included), so a widget that paints well but reaches the screen black is caught. The server
    // is given until its picture matches the window's own painting, as a whole and in the area of
    // each widget the check reads (where a few glyphs still missing are a large part), so that a
    // change just made, such as a digit typed, is pictured. A picture that never matches is the
    // one that is judged.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window->isWindow() || !window->isVisible()) {
        return painted.convertToFormat(QImage::Format_RGB32);
    }
    if (!QTest::qWaitForWindowExposed(window, settleLimitMs())) {
        qInfo("%s: the window was not exposed", qPrintable(window->objectName()));
    }
    const qreal ratio = window->devicePixelRatioF();
    QList<QRect> read;
    for (QWidget* w : widgetsOnShow(window)) {
        if (showsContent(w) || !shownText(w).trimmed().isEmpty()) {
            read.append(areaIn(window, w, ratio));
        }
    }
    QImage shown;
    const auto fromScreen = [&] {
        // The window's painting too may still change (it takes the focus, say): compared anew.
        painted = paintingOf(window);
        shown = fromRootWindow(window);
        shown.setDevicePixelRatio(ratio);
        return sameSight(shown, painted) && std::all_of(read.begin(), read.end(), [&](const QRect& r) {
                   return sameSight(shown.copy(r), painted.copy(r));
               });
    };
    if (!QTest::qWaitFor(fromScreen, settleLimitMs())) {
        qInfo("%s: the server shows other pixels than the window paints (%dx%d shown, %dx%d painted)",
              qPrintable(window->objectName()), shown.width(), shown.height(), painted.width(), painted.height());
    }
    return shown;
}

QList<Problem> legibilityProblems(const QString& screen, QWidget* window, const QImage& picture)
{
    QList<Problem> problems;
    const qreal ratio = picture.devicePixelRatio() > 0 ? picture.devicePixelRatio() : 1.0;
    for (QWidget* w : widgetsOnShow(window)) {
        const QRect area = areaIn(window, w, ratio);
        if (showsContent(w)) {
            const QColor ground = dominantColor(picture, area);
            const QColor strongest = strongestColor(picture, area, ground);
            if (look::contrastRatio(ground, strongest) < 1.5) {
                problems << Problem{screen, w->objectName(), QStringLiteral("renders as one flat colour"), strongest,
                                    ground};
            }
        }
        if (isControl(w) && accessibleName(w).trimmed().isEmpty()) {
            problems << Problem{screen, w->objectName(), QStringLiteral("has no accessible name"), QColor(), QColor()};
        }
        const QString text = shownText(w);
        if (text.trimmed().isEmpty()) {
            continue;
        }
        const QPalette::ColorGroup group = w->isEnabled() ? QPalette::Active : QPalette::Disabled;
        const QColor ground = dominantColor(picture, area);
        // The palette's ink when the picture shows it; a widget that paints its title in another
        // colour (a style sheet, its own painting) is judged by the ink it drew.
        QColor ink = w->palette().color(group, w->foregroundRole());
        if (const QColor strongest = strongestColor(picture, area, ground); !drawnIn(strongest, ground, ink)) {
            ink = strongest;
        }
        const double need = isLargeText(w->font()) ? 3.0 : 4.5;
        const double contrast = look::contrastRatio(ink, ground);
        if (contrast < need) {
            problems << Problem{screen, w->objectName(),
                                QStringLiteral("has contrast %1 < %2").arg(contrast, 0, 'f', 2).arg(need), ink,
                                ground};
        } else if (look::contrastRatio(strongestColor(picture, area, ground), ground) < 1.5) {
            problems << Problem{screen, w->objectName(), QStringLiteral("draws no visible text"), ink, ground};
        }
        if (clipped(w, text)) {
            problems << Problem{screen, w->objectName(), QStringLiteral("clips \"%1\"").arg(text), ink, ground};
        }
    }
    return problems;
}

QList<Problem> shoot(const QString& screen, QWidget* window)
{
    QApplication::processEvents();
    const QImage picture = render(window);
    const QString folder = qEnvironmentVariable("ZP_GALLERY_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        const QString scale = QString::number(window->devicePixelRatioF());
        picture.save(QStringLiteral("%1/%2@%3x.png").arg(folder, screen, scale));
    }
    // A window that closed meanwhile (a popover that another window's activation closed, say),
    // or that the X server never showed, has no widget on show to judge: its picture proves
    // nothing.
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    if (window->isWindow() && (!window->isVisible() || (onX && !window->windowHandle()->isExposed()))) {
        return {Problem{screen, window->objectName(), QStringLiteral("is not on the screen when pictured"), QColor(),
                        QColor()}};
    }
    return legibilityProblems(screen, window, picture);
}

bool waitForWindowManager(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !window->isWindow()) {
        return true;
    }
    using Reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;
    const auto atom = [c](const char* name) {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    const xcb_atom_t title = atom("_NET_WM_NAME");
    const xcb_atom_t visibleName = atom("_NET_WM_VISIBLE_NAME");
    const auto id = static_cast<xcb_window_t>(window->winId());
    const auto property = [&](xcb_atom_t name) {
        return Reply(xcb_get_property_reply(c, xcb_get_property(c, 0, id, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                            nullptr),
                     &std::free);
    };
    const Reply current = property(title);
    if (!current || current->type == XCB_ATOM_NONE || current->format != 8) {
        ADD_FAILURE() << qPrintable(window->objectName()) << " has no title for the window manager to answer";
        return false;
    }
    xcb_delete_property(c, id, visibleName);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, title, current->type, 8,
                        std::uint32_t(xcb_get_property_value_length(current.get())),
                        xcb_get_property_value(current.get()));
    xcb_flush(c);
    return testsupport::waitUntil([&] {
        const Reply shown = property(visibleName);
        return shown && shown->type != XCB_ATOM_NONE;
    });
}

QRect frameOnServer(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !window->isWindow() || !window->windowHandle()) {
        return window->frameGeometry();
    }
    // The child of the root that holds it: the frame, or the window itself when nothing frames it.
    const xcb_window_t frame = testsupport::topLevelWindowOf(window);
    if (frame == XCB_WINDOW_NONE) {
        return QRect();
    }
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr), &std::free);
    if (!geometry) {
        return QRect();
    }
    const qreal ratio = window->windowHandle()->devicePixelRatio();
    return QRectF(geometry->x / ratio, geometry->y / ratio, (geometry->width + 2 * geometry->border_width) / ratio,
                  (geometry->height + 2 * geometry->border_width) / ratio)
        .toRect();
}

void expectLegible(const QString& screen, QWidget* window)
{
    for (const Problem& problem : shoot(screen, window)) {
        ADD_FAILURE() << problem.describe().toStdString();
    }
}

}  // namespace gallery
