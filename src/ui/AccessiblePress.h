#pragma once

class QPushButton;

// A screen reader's press of a button takes effect before the reader's call returns, as a click
// does before the next input event. Qt's own press action only starts an animated click that
// lands a tenth of a second later; whatever the user does next in that time (a key typed right
// after closing an alert or clearing the keypad) meets the alert still open and modal, or the
// cells not yet cleared, and is lost.
//
// For buttons whose action opens no nested event loop (an alert's buttons, keypad keys): the
// reader hears back once the action has ended. Call before the button is first shown; a checkable
// button or one with a menu keeps Qt's behaviour.
namespace AccessiblePress {
void pressAtOnce(QPushButton* button);
}
