#pragma once

// Pictures of the client's screens and the legibility check over them: every visible button,
// label and text field of a screen is found in the screen's rendered picture and must show its
// text at a readable contrast, unclipped; content widgets must not render as one flat colour.
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

class QWidget;

namespace gallery {

struct Problem {
    QString screen;
    QString objectName;
    QString what;  // "contrast 1.2 < 4.5", "clipped", "flat"
    QColor text;
    QColor ground;
    QString describe() const;
};

// The picture of a top-level window as the user sees it (its own pixels, at the device ratio).
QImage render(QWidget* window);
// The problems of one screen's picture.
QList<Problem> legibilityProblems(const QString& screen, QWidget* window, const QImage& picture);
// The dominant colour of an area of a picture, and the colour in it that differs most from that.
QColor dominantColor(const QImage& picture, const QRect& area);
QColor strongestColor(const QImage& picture, const QRect& area, const QColor& ground);

// Renders the screen, writes it to $ZP_GALLERY_DIR/<screen>@<scale>x.png when that is set, and
// returns its problems.
QList<Problem> shoot(const QString& screen, QWidget* window);
// Shoots the screen and reports each of its problems as a test failure.
void expectLegible(const QString& screen, QWidget* window);

// On X, waits until the window manager has carried out everything the application asked of it
// before (an activation, say), so that it moves the focus no more; true at once without X. The
// window manager handles its events in order and answers a title written anew by publishing the
// window's visible name, which this deletes first.
bool waitForWindowManager(QWidget* window);

// The window's outer frame as the X server has it (the window manager's frame window that holds
// it), in the application's coordinates; without X, the frame Qt knows.
QRect frameOnServer(QWidget* window);

}  // namespace gallery
