#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <functional>
#include <optional>

class QObject;

// The one way plug-in pictures are drawn, for the bar's tiles and the sheet's cells: a square of
// side points at the backing scale, filled with ground, with the plug-in's picture (Base64 text as
// received) fitted on the dark-blue ground over the whole square. Decoding goes through the
// shell's bounded, cached decoder, so a refresh with unchanged pictures decodes nothing. Without
// data, or with data that makes no acceptable picture, the plain square; *decoded tells which.
QImage pluginSquareImage(const QByteArray& base64, qreal side, const QColor& ground, bool* decoded = nullptr);

// The same square without holding the main thread for a large picture: now when the picture is at
// hand (drawn before, cached by the decoder, or small enough for this turn's share of decoding on
// the main thread); otherwise nothing now, and `ready` gets the square later on `context`'s thread
// (not when `context` has gone). When the decoder drops the request under a pile of others,
// `dropped` runs instead, likewise: the caller asks again when it needs the picture. `decoded`
// (now) and ready's second argument (later) tell whether the square holds the picture.
std::optional<QImage> pluginSquareImageNowOrLater(const QByteArray& base64, qreal side, const QColor& ground,
                                                  QObject* context,
                                                  std::function<void(const QImage& square, bool decoded)> ready,
                                                  std::function<void()> dropped = {}, bool* decoded = nullptr);
