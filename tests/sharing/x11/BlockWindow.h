#pragma once

#include "support/TestEnvironment.h"

#include <QPainter>
#include <QWidget>

#include <functional>

namespace sharingtest {

// A frameless window that paints flat coloured blocks (a grid of 4 x 4 over its area), so that a
// captured or transmitted picture of it can be checked block by block.
class BlockWindow : public QWidget {
public:
    using Palette = std::function<QColor(int column, int row)>;

    BlockWindow(const QRect& area, Palette palette)
        : QWidget(nullptr, Qt::FramelessWindowHint), m_palette(std::move(palette))
    {
        setGeometry(area);
    }

    void setPalette(Palette palette)
    {
        m_palette = std::move(palette);
        update();
    }

    // The block's area inside the window.
    QRect block(int column, int row) const
    {
        const int w = width() / 4;
        const int h = height() / 4;
        return QRect(column * w, row * h, w, h);
    }
    QColor colour(int column, int row) const { return m_palette(column, row); }

    // The picture the window should show.
    QImage expected() const
    {
        QImage image(size(), QImage::Format_RGB32);
        QPainter painter(&image);
        paintBlocks(painter);
        return image;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintBlocks(painter);
    }

private:
    void paintBlocks(QPainter& painter) const
    {
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                painter.fillRect(block(column, row), m_palette(column, row));
            }
        }
    }

    Palette m_palette;
};

inline QColor blockColour(int column, int row, int shift = 0)
{
    return QColor::fromHsv((column * 4 + row) * 22 % 360, 200, 120 + ((row + shift) % 4) * 40);
}

}  // namespace sharingtest
