#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace platform {

// The client's typeface, "ZorvoClear", is Lato from the system's fonts-lato package (SIL Open
// Font Licence). Its faces are named by PostScript-style names: "ZorvoClear-Light",
// "ZorvoClear-Regular" and "ZorvoClear-Bold" (Lato Light, Regular and Bold).
//
// Main thread (or before the interface exists); needs a QGuiApplication.
class Fonts {
public:
    // Registers the faces' files once per process. A file that is missing or refused logs
    // "Failed to load font: <reason>" through the logger's log handler; later calls do nothing.
    static void registerTypefaces();

    // The font of a face name at a size in device-independent pixels (the layouts' own unit, so a
    // box drawn for a text holds it at any screen dpi and scale factor; a fractional size is
    // rounded). An unknown face name, or a face whose file did not register, gives the
    // application's default font at that size.
    static QFont fontNamed(const QString& faceName, qreal pixelSize);

    // Where the face files are looked for (tests point this elsewhere before registering).
    static QString fontFolder();
    static void setFontFolder(const QString& folder);
    // The files of the three faces, in registration order.
    static QStringList faceFiles();
    // The licence notice shown in the About window.
    static QString licenceNotice();

    // Forgets the registration (tests).
    static void resetForTests();
};

}  // namespace platform
