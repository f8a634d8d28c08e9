#include "ui/AvatarMaker.h"

#include "platform/Fonts.h"
#include "ui/BackingScale.h"
#include "ui/Colors.h"
#include "ui/ShellColors.h"
#include "ui/TextHelpers.h"

#include <QFontMetricsF>
#include <QCache>
#include <QPainter>

#include <cmath>
#include <mutex>

QImage AvatarMaker::createAvatar(const QString& initial, qreal ratio)
{
    if (ratio <= 0) {
        ratio = BackingScale::maxBackingScaleFactor();
    }
    const QString text = TextHelpers::cutToGraphemes(initial, 1).toUpper();
    // A list of a thousand names has few distinct initials: each is drawn once.
    static std::mutex mutex;
    static QCache<QString, QImage> drawn(kCachedInitials);
    const QString key = text + QLatin1Char('@') + QString::number(ratio);
    {
        std::lock_guard lock(mutex);
        if (const QImage* hit = drawn.object(key)) {
            return *hit;
        }
    }
    const int side = static_cast<int>(std::lround(64 * ratio));

    // Drawn in device pixels, so the glyph is 48 x ratio pixels tall on a 64 x ratio canvas.
    QFont font = platform::Fonts::fontNamed(QStringLiteral("ZorvoClear-Bold"), 48);
    font.setPixelSize(static_cast<int>(std::lround(48 * ratio)));
    const QFontMetricsF metrics(font);
    const QSizeF textSize = metrics.size(Qt::TextSingleLine, text);

    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(uiDarkBlueColor());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(uiBlue());
    // The text box's bottom sits text height / 2.3 below the middle, which lifts the glyph a
    // little above the mathematical centre.
    const qreal x = side / 2.0 - textSize.width() / 2.0;
    const qreal top = side / 2.0 + textSize.height() / 2.3 - textSize.height();
    painter.drawText(QRectF(QPointF(x, top), textSize), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.end();
    image.setDevicePixelRatio(ratio);
    std::lock_guard lock(mutex);
    drawn.insert(key, new QImage(image));
    return image;
}
