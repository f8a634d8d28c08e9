/*
 * Applies fonts and text colours to buttons and text widgets through one shared instance. Buttons
 * go through setButtonColors. That function either hands the button to look::applyButtonKind, when
 * a kind is recorded on it or a light title would have no ground, or else builds a per-state style
 * sheet itself. Text fields get the font, plus a palette whose three text roles carry the colour.
 * The alignment overload adds label or line-edit settings on top.
 */
#include "ui/Stylizer.h"

#include "platform/Fonts.h"
#include "ui/Look.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QVariant>

namespace {

// All three roles are set because widgets draw with different ones: labels use WindowText, line
// edits Text and buttons ButtonText.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// Button title colours by state. Style sheets are the one way Qt styles a pressed title.
// A light title never goes on Qt's light default button: without a ground of its own it gets the
// filled look (the button's recorded kind, or a primary key).
void setButtonColors(QAbstractButton* button, const QColor& color, const QColor& alt, const QColor& ground)
{
    // A fully transparent ground counts as none, like the invalid colour that stylizeButton always
    // passes.
    const bool noGround = !ground.isValid() || ground.alpha() == 0;
    const QVariant recorded = button->property("lookKind");
    // A recorded kind always wins. Otherwise the filled look is used only when there is no ground
    // and the title contrasts below 3:1 with paper().
    if (recorded.isValid() || (noGround && look::contrastRatio(color, look::paper()) < 3.0)) {
        const auto kind = recorded.isValid() ? static_cast<look::ButtonKind>(recorded.toInt()) : look::ButtonKind::Primary;
        look::applyButtonKind(button, kind, color, alt);
        return;
    }
    // Disabled titles always use disabledInk, whatever title colour was asked for.
    const QString disabled = QStringLiteral(" QAbstractButton:disabled { color: %1; }")
                                 .arg(look::disabledInk().name(QColor::HexArgb));
    // Only a given ground adds a background, removes the border and pads 4 px on each side.
    QString sheet = QStringLiteral("QAbstractButton { color: %1; %2 } "
                                   "QAbstractButton:pressed, QAbstractButton:checked { color: %3; }")
                        .arg(color.name(QColor::HexArgb),
                             ground.isValid() ? QStringLiteral("background-color: %1; border: none; padding: 0px 4px;")
                                                    .arg(ground.name(QColor::HexArgb))
                                              : QString(),
                             alt.name(QColor::HexArgb));
    button->setStyleSheet(sheet + disabled);
    // The palette carries the same title colour as the sheet.
    setTextColor(button, color);
}

}  // namespace

Stylizer& Stylizer::sharedStylizer()
{
    static Stylizer instance;
    return instance;
}

void Stylizer::stylizeButton(QAbstractButton* button, const QString& fontName, float fontSize,
                             const QColor& fontColor)
{
    // Passing the title colour again as the alternate keeps pressed and checked titles unchanged.
    stylizeButton(button, fontName, fontSize, fontColor, fontColor);
}

void Stylizer::stylizeButton(QAbstractButton* button, const QString& fontName, float fontSize,
                             const QColor& fontColor, const QColor& altFontColor)
{
    if (!button) {
        return;
    }
    button->setFont(platform::Fonts::fontNamed(fontName, fontSize));
    setButtonColors(button, fontColor, altFontColor, QColor());
}

void Stylizer::stylizeTextButton(QAbstractButton* button, const QString& fontName, float fontSize,
                                 const QColor& fontColor, const QColor& backgroundColor,
                                 const QColor& depressedFontColor)
{
    if (!button) {
        return;
    }
    button->setFont(platform::Fonts::fontNamed(fontName, fontSize));
    setButtonColors(button, fontColor, depressedFontColor, backgroundColor);
}

void Stylizer::stylizeAnnotationButton(QAbstractButton* button, const QString& fontName, float fontSize,
                                       const QColor& fontColor)
{
    if (!button) {
        return;
    }
    // The button's own font stays; the title is drawn in the face through the style sheet.
    const QFont face = platform::Fonts::fontNamed(fontName, fontSize);
    // Only the style sheet is set here. The face's family and weight are copied into it, and
    // fontSize is given as pixels.
    button->setStyleSheet(QStringLiteral("QAbstractButton { color: %1; font-family: \"%2\"; font-size: %3px; "
                                         "font-weight: %4; text-align: center; }")
                              .arg(fontColor.name(QColor::HexArgb), face.family())
                              .arg(static_cast<double>(fontSize))
                              .arg(face.weight()));
}

void Stylizer::stylizeTextField(QWidget* field, const QString& fontName, float fontSize, const QColor& fontColor)
{
    if (!field) {
        return;
    }
    field->setFont(platform::Fonts::fontNamed(fontName, fontSize));
    setTextColor(field, fontColor);
}

void Stylizer::stylizeSearchField(QWidget* field, const QString& fontName, float fontSize, const QColor& fontColor)
{
    stylizeTextField(field, fontName, fontSize, fontColor);
}

void Stylizer::stylizeTextField(QWidget* field, const QString& fontName, float fontSize, const QColor& fontColor,
                                Qt::Alignment alignment, double minLineHeight, double /*maxLineHeight*/)
{
    if (!field) {
        return;
    }
    stylizeTextField(field, fontName, fontSize, fontColor);
    if (auto* label = qobject_cast<QLabel*>(field)) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(alignment);
        label->setWordWrap(true);
        // The minimum height is truncated to whole pixels, so 17.9 gives 17.
        label->setMinimumHeight(static_cast<int>(minLineHeight));
    } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        // Line edits take only the alignment; any other widget keeps just its font and colour.
        edit->setAlignment(alignment);
    }
}
