#pragma once

#include <QColor>
#include <QString>

class QAbstractButton;

// The client's one look: the named colours every screen draws with and the kinds of button it
// shows, each with its normal, hover, pressed, disabled and focus states. Every light title sits on
// a ground dark enough to read (contrast of at least 4.5:1), and disabled titles stay readable.
namespace look {

// Grounds and inks.
QColor accent();         // the blue of filled keys and links
QColor accentHover();    // a filled key under the pointer
QColor accentPressed();  // a filled key held down, or checked
QColor footer();         // the dark-blue footer and avatar ground
QColor paper();          // window and sheet grounds
QColor ink();            // body text on paper
QColor secondaryInk();   // role words, hints and captions on paper
QColor disabledGround();
QColor disabledInk();    // readable on both paper and disabledGround()
QColor destructive();    // the red of actions that end or remove something
QColor focusRing();

enum class ButtonKind {
    Primary,      // filled accent ground, white title
    Secondary,    // outlined, accent title on paper
    Text,         // no ground, a link-like title
    Destructive,  // filled red ground, white title
    Keypad,       // a key of the PIN and lobby keypads: white title on a filled rounded ground
    Sheet,        // the buttons at the foot of a sheet: a Primary key of the sheet's height
};

// The style sheet of a kind. The title colour may be given (an invalid colour keeps the kind's
// own); on filled kinds a title that would not read on the ground is replaced by white.
QString buttonStyleSheet(ButtonKind kind, const QColor& title = QColor(), const QColor& pressedTitle = QColor());
// Gives the button the kind's style sheet and matching palette, and records the kind in the
// button's "lookKind" property.
void applyButtonKind(QAbstractButton* button, ButtonKind kind, const QColor& title = QColor(),
                     const QColor& pressedTitle = QColor());

// Sets the application palette's disabled inks to disabledInk() and its placeholder ink to
// secondaryInk(), so disabled controls and hints of any screen stay readable, and gives the menu
// bar and every menu the client's typeface; call once after the QApplication exists and its
// typefaces are registered.
void applyApplicationLook();

// The preferred ink when it reads on the ground (4.5:1), else white or ink(), whichever reads better.
QColor readableInk(const QColor& ground, const QColor& preferred);

// WCAG 2.1 relative luminance and contrast ratio (1 to 21) of two opaque colours.
double relativeLuminance(const QColor& color);
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace look
