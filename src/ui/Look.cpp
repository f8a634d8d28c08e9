/*
 * Holds the application's colours, the WCAG relative-luminance and contrast-ratio arithmetic, and
 * per-kind button styling. groundsOf maps each ButtonKind to its colours, corner radius and
 * padding. buttonStyleSheet turns those into a style sheet, replacing any title that falls below
 * 4.5:1 against its ground. applyButtonKind applies that sheet plus a palette whose text colours
 * match it. applyApplicationLook sets application-wide disabled and placeholder colours and the
 * menu font.
 */
#include "ui/Look.h"

#include "platform/Fonts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPalette>
#include <QVariant>

#include <cmath>

namespace look {

QColor accent() { return QColor(0x0b, 0x5a, 0xb8); }
QColor accentHover() { return QColor(0x09, 0x4c, 0x9c); }
QColor accentPressed() { return QColor(0x04, 0x2c, 0x5e); }
QColor footer() { return QColor(0x04, 0x2c, 0x5e); }
QColor paper() { return QColor(0xff, 0xff, 0xff); }
QColor ink() { return QColor(0x1a, 0x1a, 0x1a); }
QColor secondaryInk() { return QColor(0x5c, 0x5c, 0x5c); }
QColor disabledGround() { return QColor(0xe3, 0xe6, 0xea); }
QColor disabledInk() { return QColor(0x5f, 0x63, 0x68); }
QColor destructive() { return QColor(0xb3, 0x26, 0x1e); }
QColor focusRing() { return QColor(0xf2, 0xa9, 0x00); }

double relativeLuminance(const QColor& color)
{
    // Each channel is linearised from sRGB, then weighted; white gives 1 and black 0.
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    double la = relativeLuminance(a);
    double lb = relativeLuminance(b);
    if (la < lb) {
        std::swap(la, lb);
    }
    // The order of a and b does not matter. The ratio runs from 1 for equal colours to 21 for
    // black on white: (1 + 0.05) / (0 + 0.05).
    return (la + 0.05) / (lb + 0.05);
}

QColor readableInk(const QColor& ground, const QColor& preferred)
{
    // An invalid or fully transparent ground gives nothing to measure against, so the preferred
    // colour stands.
    if (!ground.isValid() || ground.alpha() == 0 || contrastRatio(preferred, ground) >= 4.5) {
        return preferred;
    }
    const QColor white(Qt::white);
    // Otherwise it picks whichever of white and ink contrasts more, with white winning a tie.
    return contrastRatio(white, ground) >= contrastRatio(ink(), ground) ? white : ink();
}

namespace {

// An invalid QColor means none: Text has no grounds, and a missing border falls back to the normal
// ground.
struct Grounds {
    QColor normal, hover, pressed, title, border;
    int radius;
    QString padding;
};

Grounds groundsOf(ButtonKind kind)
{
    switch (kind) {
    case ButtonKind::Primary:
        return {accent(), accentHover(), accentPressed(), Qt::white, QColor(), 4, QStringLiteral("2px 12px")};
    case ButtonKind::Sheet:
        return {accent(), accentHover(), accentPressed(), Qt::white, QColor(), 4, QStringLiteral("4px 18px")};
    case ButtonKind::Keypad:
        return {accent(), accentHover(), accentPressed(), Qt::white, QColor(), 6, QStringLiteral("0px")};
    case ButtonKind::Destructive:
        return {destructive(), destructive().darker(115), destructive().darker(140), Qt::white, QColor(), 4,
                QStringLiteral("2px 12px")};
    case ButtonKind::Secondary:
        return {paper(), QColor(0xe8, 0xf0, 0xfa), QColor(0xd0, 0xe0, 0xf4), accent(), accent(), 4,
                QStringLiteral("2px 12px")};
    case ButtonKind::Text:
        return {QColor(), QColor(), QColor(), accent(), QColor(), 0, QStringLiteral("0px 2px")};
    }
    // A value outside the enum gives all-invalid colours, radius 0 and empty padding, styled like
    // a groundless kind.
    return {};
}

}  // namespace

QString buttonStyleSheet(ButtonKind kind, const QColor& title, const QColor& pressedTitle)
{
    const Grounds g = groundsOf(kind);
    QColor normalTitle = title.isValid() ? title : g.title;
    // The pressed title defaults to the normal title when none is given.
    QColor heldTitle = pressedTitle.isValid() ? pressedTitle : normalTitle;
    // Only kinds with a ground are checked, so a Text button keeps any title the caller gives.
    if (g.normal.isValid()) {
        // A title that would not read on the kind's ground takes the kind's own.
        if (contrastRatio(normalTitle, g.normal) < 4.5) {
            normalTitle = g.title;
        }
        // The held title is measured against the pressed ground, which is darker than the normal
        // one for the accent kinds.
        if (contrastRatio(heldTitle, g.pressed) < 4.5) {
            heldTitle = g.title;
        }
    }
    const auto name = [](const QColor& c) { return c.name(QColor::HexArgb); };
    const QString ground = [&](const QColor& c) {
        return c.isValid() ? QStringLiteral("background-color: %1;").arg(name(c))
                           : QStringLiteral("background: transparent;");
    }(g.normal);
    // Every kind keeps a 2px border so the focus ring does not move the title.
    const QColor edge = g.border.isValid() ? g.border : g.normal;
    const QString border = edge.isValid() ? QStringLiteral("border: 2px solid %1;").arg(name(edge))
                                          : QStringLiteral("border: 2px solid transparent;");
    // The first arg call fills %1 to %3 with strings. The radius and padding follow in separate
    // calls, each replacing the lowest marker left, so the call order must match the markers.
    QString sheet = QStringLiteral("QAbstractButton { color: %1; %2 %3 border-radius: %4px; padding: %5; }")
                        .arg(name(normalTitle), ground, border)
                        .arg(g.radius)
                        .arg(g.padding);
    // Grounded kinds change background on hover and keep a border outline in its colour; Text only
    // underlines.
    if (g.hover.isValid()) {
        sheet += QStringLiteral(" QAbstractButton:hover { background-color: %1; border-color: %2; }")
                     .arg(name(g.hover), name(g.border.isValid() ? g.border : g.hover));
    } else {
        sheet += QStringLiteral(" QAbstractButton:hover { text-decoration: underline; }");
    }
    // Pressed and checked share one rule. Without a pressed ground only the title colour changes.
    sheet += QStringLiteral(" QAbstractButton:pressed, QAbstractButton:checked { color: %1; %2 }")
                 .arg(name(heldTitle), g.pressed.isValid()
                                           ? QStringLiteral("background-color: %1; border-color: %2;")
                                                 .arg(name(g.pressed), name(g.border.isValid() ? g.border : g.pressed))
                                           : QString());
    // Focus recolours the existing 2px border instead of drawing an outline, so nothing shifts.
    sheet += QStringLiteral(" QAbstractButton:focus { outline: none; border-color: %1; }").arg(name(focusRing()));
    // Grounded kinds turn grey with a matching border when disabled; Text changes only its ink.
    sheet += g.normal.isValid()
                 ? QStringLiteral(" QAbstractButton:disabled { color: %1; background-color: %2; border-color: %2; }")
                       .arg(name(disabledInk()), name(disabledGround()))
                 : QStringLiteral(" QAbstractButton:disabled { color: %1; }").arg(name(disabledInk()));
    return sheet;
}

void applyApplicationLook()
{
    // Starting from the current palette means only the listed roles change.
    QPalette palette = QApplication::palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledInk());
    }
    // Hints in empty fields read too (Qt's default grey does not reach 4.5:1 on white).
    palette.setColor(QPalette::PlaceholderText, secondaryInk());
    QApplication::setPalette(palette);
    // Menus are windows of their own, so they take no font from the window they hang from.
    const QFont menuFont = platform::Fonts::fontNamed(QStringLiteral("ZorvoClear-Regular"), 14);
    QApplication::setFont(menuFont, "QMenuBar");
    QApplication::setFont(menuFont, "QMenu");
}

void applyButtonKind(QAbstractButton* button, ButtonKind kind, const QColor& title, const QColor& pressedTitle)
{
    if (!button) {
        return;
    }
    button->setStyleSheet(buttonStyleSheet(kind, title, pressedTitle));
    // The kind is stored as an int property.
    button->setProperty("lookKind", static_cast<int>(kind));
    const Grounds g = groundsOf(kind);
    // This repeats the sheet's choice of normal title, so palette-based painting shows the same
    // colour. The pressed title is not put in the palette.
    QColor shown = title.isValid() ? title : g.title;
    if (g.normal.isValid() && contrastRatio(shown, g.normal) < 4.5) {
        shown = g.title;
    }
    QPalette palette = button->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, shown);
        palette.setColor(QPalette::Inactive, role, shown);
        palette.setColor(QPalette::Disabled, role, disabledInk());
    }
    // The Button role is set only for kinds that have a ground.
    if (g.normal.isValid()) {
        palette.setColor(QPalette::Button, g.normal);
    }
    button->setPalette(palette);
}

}  // namespace look
