#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

// The one way plug-in pictures are drawn, for the bar's tiles and the sheet's cells: a square of
// side points at the backing scale, filled with ground, with the plug-in's picture (Base64 text as
// received) fitted on the dark-blue ground over the whole square. Decoding goes through the
// shell's bounded, cached decoder, so a refresh with unchanged pictures decodes nothing. Without
// data, or with data that makes no acceptable picture, the plain square; *decoded tells which.
QImage pluginSquareImage(const QByteArray& base64, qreal side, const QColor& ground, bool* decoded = nullptr);
