#pragma once

// Shared by the viewer benchmarks: the frame of TileFrame.h and its tiles as the hub sends them,
// JPEG at quality 80.
#include "TileFrame.h"

#include <turbojpeg.h>

#include <QByteArray>

namespace viewertiles {

inline QByteArray encode(const QImage& image)
{
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, image.constBits(), image.width(), static_cast<int>(image.bytesPerLine()), image.height(),
                TJPF_BGRX, &buffer, &size, TJSAMP_420, tileframe::kQuality, 0);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    tjFree(buffer);
    tjDestroy(handle);
    return bytes;
}

struct EncodedTile {
    QByteArray jpeg;
    QPoint position;
};

// The frame's 135 tiles, encoded once.
inline const std::vector<EncodedTile>& encodedTiles()
{
    static const std::vector<EncodedTile> all = [] {
        std::vector<EncodedTile> made;
        for (const tileframe::Tile& tile : tileframe::tiles()) {
            made.push_back({encode(tile.image), tile.position});
        }
        return made;
    }();
    return all;
}

}  // namespace viewertiles
