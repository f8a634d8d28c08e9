#pragma once

#include "support/TestHub.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QRegularExpression>
#include <QtEndian>

namespace testsupport {

// One JPEG tile of a viewer-data payload: its place in the presented picture and its bytes.
struct SentTile {
    int x = 0;
    int y = 0;
    QByteArray jpeg;
    QImage decoded() const { return QImage::fromData(jpeg, "JPEG"); }
};

// The tiles of a viewer-data payload: each a 32-bit little-endian length, 16-bit x and y, the JPEG.
inline QList<SentTile> viewerDataTiles(const QByteArray& payload)
{
    QList<SentTile> tiles;
    qsizetype at = 0;
    while (at + 8 <= payload.size()) {
        const auto* bytes = reinterpret_cast<const uchar*>(payload.constData() + at);
        const quint32 length = qFromLittleEndian<quint32>(bytes);
        SentTile tile;
        tile.x = qFromLittleEndian<quint16>(bytes + 4);
        tile.y = qFromLittleEndian<quint16>(bytes + 6);
        tile.jpeg = payload.mid(at + 8, length);
        tiles.append(tile);
        at += 8 + length;
    }
    return tiles;
}

// The presented picture as a hub composes it from the frames it received: the size of the last
// viewer start, the tiles of each viewer-data frame laid on in order. Feed it every frame; it keeps
// what it has composed.
class HubPicture {
public:
    static constexpr quint32 kViewerStart = 0x02000001;
    static constexpr quint32 kViewerData = 0x02000003;

    void add(const HubFrame& frame)
    {
        if (frame.commandID == kViewerStart) {
            static const QRegularExpression width(QStringLiteral("<Width>(\\d+)</Width>"));
            static const QRegularExpression height(QStringLiteral("<Height>(\\d+)</Height>"));
            const QString text = QString::fromUtf8(frame.payload);
            const QSize size(width.match(text).captured(1).toInt(), height.match(text).captured(1).toInt());
            if (size != m_picture.size()) {
                m_picture = QImage(size, QImage::Format_RGB32);
                m_picture.fill(Qt::black);
            }
        } else if (frame.commandID == kViewerData && !m_picture.isNull()) {
            QPainter painter(&m_picture);
            for (const SentTile& tile : viewerDataTiles(frame.payload)) {
                painter.drawImage(QPoint(tile.x, tile.y), tile.decoded());
            }
            ++m_frames;
        }
    }
    const QImage& picture() const { return m_picture; }
    // Viewer-data frames composed so far.
    int frames() const { return m_frames; }

private:
    QImage m_picture;
    int m_frames = 0;
};

}  // namespace testsupport
