#pragma once

#include <QString>

// Text helpers for everything the interface shows from the hub or the user.
namespace TextHelpers {

// User-perceived characters (grapheme clusters), e.g. "e\u0301" and an emoji flag count 1 each.
int graphemeCount(const QString& text);
// The first maxGraphemes user-perceived characters; never splits a character or a surrogate pair.
QString cutToGraphemes(const QString& text, int maxGraphemes);
// The longest start of at most maxLength UTF-16 units that ends where a user-perceived character
// ends. A first character longer than that (a letter with thousands of combining marks) is cut
// between code points. Never splits a surrogate pair.
QString cutToLength(const QString& text, qsizetype maxLength);
// A title for a button or menu item: "&" doubled so that it shows and makes no shortcut.
QString doubleAmpersands(const QString& text);
// A tool tip that shows the text as it is: Qt takes a tip that looks like markup for rich text.
QString plainToolTip(const QString& text);

}  // namespace TextHelpers
