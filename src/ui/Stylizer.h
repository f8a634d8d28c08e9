#pragma once

#include <QColor>
#include <QString>
#include <Qt>

class QAbstractButton;
class QWidget;

// Styling every screen goes through, so that fonts and colours are set in one way. Faces are the
// client's face names ("ZorvoClear-Light", "ZorvoClear-Regular", "ZorvoClear-Bold"); sizes are
// device-independent pixels (see platform::Fonts). Texts are never interpreted as markup.
//
// Buttons: the title colour, and an alternate colour shown while the button is pressed or checked.
// A light title without a ground of its own is drawn on a filled ground of the client's look
// (ui/Look.h): the kind recorded on the button, else a primary key.
// Text fields: a QLabel or QLineEdit (or any widget showing text through its palette).
// Main thread only.
class Stylizer {
public:
    static Stylizer& sharedStylizer();

    // Font and title colour; the pressed/checked title takes the same colour.
    void stylizeButton(QAbstractButton* button, const QString& fontName, float fontSize, const QColor& fontColor);
    // Font, title colour, and the pressed/checked title colour.
    void stylizeButton(QAbstractButton* button, const QString& fontName, float fontSize, const QColor& fontColor,
                       const QColor& altFontColor);
    // A text button with a ground colour: title colour, ground, and the pressed title colour.
    void stylizeTextButton(QAbstractButton* button, const QString& fontName, float fontSize, const QColor& fontColor,
                           const QColor& backgroundColor, const QColor& depressedFontColor);
    // The annotation tools' buttons: the title centred on one line in the face and colour.
    void stylizeAnnotationButton(QAbstractButton* button, const QString& fontName, float fontSize,
                                 const QColor& fontColor);
    // Font and text colour.
    void stylizeTextField(QWidget* field, const QString& fontName, float fontSize, const QColor& fontColor);
    void stylizeSearchField(QWidget* field, const QString& fontName, float fontSize, const QColor& fontColor);
    // Font, text colour and alignment; a QLabel shows plain text, word-wraps and is at least one
    // minimum line height tall. Lines keep the font's own spacing (Qt labels have no per-line
    // height range), so maxLineHeight is accepted and not applied.
    void stylizeTextField(QWidget* field, const QString& fontName, float fontSize, const QColor& fontColor,
                          Qt::Alignment alignment, double minLineHeight, double maxLineHeight);
};
