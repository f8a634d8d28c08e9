/*
 * Registers the three faces' font files from a settable folder with QFontDatabase and maps each
 * face name to the family Qt reports for it. All of this state sits in one mutex-guarded State.
 * fontNamed starts from the application font at the requested size and swaps in the mapped family
 * and weight. Registration happens once, until resetForTests clears the flag and the mapping. A
 * folder set later affects only a later registration and faceFiles.
 */
#include "platform/Fonts.h"

#include "logging/Message.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>

#include <mutex>

namespace platform {

namespace {

struct Face {
    const char* name;  // the client's face name
    const char* file;  // the Lato file that provides it
    QFont::Weight weight;
};

constexpr Face kFaces[] = {
    {"ZorvoClear-Light", "Lato-Light.ttf", QFont::Light},
    {"ZorvoClear-Regular", "Lato-Regular.ttf", QFont::Normal},
    {"ZorvoClear-Bold", "Lato-Bold.ttf", QFont::Bold},
};

struct State {
    std::mutex mutex;
    QString folder = QStringLiteral("/usr/share/fonts/truetype/lato");
    bool registered = false;
    QHash<QString, QString> familyOfFace;  // face name -> registered family
};

State& state()
{
    static State s;
    return s;
}

void logFailure(const QString& reason)
{
    Message::log(QStringLiteral("Failed to load font: %1").arg(reason));
}

}  // namespace

void Fonts::registerTypefaces()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.registered) {
        return;
    }
    // The flag is set before the loop, so a file that failed is not retried by later calls.
    s.registered = true;
    for (const Face& face : kFaces) {
        const QString path = s.folder + QLatin1Char('/') + QLatin1String(face.file);
        if (!QFile::exists(path)) {
            logFailure(path + QStringLiteral(" does not exist"));
            continue;
        }
        const int id = QFontDatabase::addApplicationFont(path);
        // addApplicationFont returns -1 on refusal; an accepted file that reports no family is
        // treated as unusable too.
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            logFailure(path + QStringLiteral(" is not a usable font file"));
            continue;
        }
        // Only the first family a file reports is kept.
        s.familyOfFace.insert(QLatin1String(face.name), families.first());
    }
}

QFont Fonts::fontNamed(const QString& faceName, qreal pixelSize)
{
    QFont font = QGuiApplication::font();
    if (pixelSize > 0) {
        // A size of 12.6 gives 13 pixels, and 0.3 would round to 0, so it is raised to 1. A size
        // of 0 or below keeps the application font's own size.
        font.setPixelSize(qMax(1, qRound(pixelSize)));
    }
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (const Face& face : kFaces) {
        if (faceName == QLatin1String(face.name)) {
            const auto family = s.familyOfFace.constFind(faceName);
            if (family != s.familyOfFace.constEnd()) {
                font.setFamily(*family);
                font.setWeight(face.weight);
                // A non-empty style name makes Qt match on it instead of on the weight, so it is
                // cleared.
                font.setStyleName(QString());
            }
            break;
        }
    }
    return font;
}

QString Fonts::fontFolder()
{
    std::lock_guard lock(state().mutex);
    return state().folder;
}

void Fonts::setFontFolder(const QString& folder)
{
    std::lock_guard lock(state().mutex);
    state().folder = folder;
}

QStringList Fonts::faceFiles()
{
    QStringList files;
    const QString folder = fontFolder();
    for (const Face& face : kFaces) {
        files.append(folder + QLatin1Char('/') + QLatin1String(face.file));
    }
    return files;
}

QString Fonts::licenceNotice()
{
    return QStringLiteral(
        "The ZorvoClear typeface is Lato by Łukasz Dziedzic, Copyright (c) 2010-2014 by tyPoland "
        "Lukasz Dziedzic with Reserved Font Name \"Lato\". Licensed under the SIL Open Font License, "
        "Version 1.1 (https://openfontlicense.org).");
}

void Fonts::resetForTests()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Fonts already added to QFontDatabase stay there, so a later registration adds them again.
    s.registered = false;
    s.familyOfFace.clear();
}

}  // namespace platform
