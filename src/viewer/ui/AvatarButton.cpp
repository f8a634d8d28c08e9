/*
 * A flat toolbar push button that stores a presenter's UUID, avatar and the flags the window sets,
 * and shows a framed picture as its icon. The two static helpers frame an avatar and pick a name's
 * initial without touching any button.
 */
#include "viewer/ui/AvatarButton.h"

#include "ui/Colors.h"
#include "ui/ShellColors.h"
#include "ui/TextHelpers.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

AvatarButton::AvatarButton(QWidget* parent) : QPushButton(parent)
{
    // Flat, square and as large as its icon, so the picture fills the whole button.
    setFlat(true);
    setFixedSize(kSide, kSide);
    setIconSize(QSize(kSide, kSide));
}

AvatarButton::AvatarButton(const QString& uuid, const QImage& avatar, bool isSelected, bool isMe, bool found,
                           QWidget* parent)
    : AvatarButton(parent)
{
    m_uuid = uuid;
    m_avatar = avatar;
    m_isSelected = isSelected;
    m_isMe = isMe;
    m_found = found;
    // The delegated constructor has already fixed the size; this also places the button at its
    // parent's origin.
    setGeometry(0, 0, kSide, kSide);
}

void AvatarButton::setImage(const QImage& image)
{
    m_image = image;
    // A null image clears the icon instead of converting an empty pixmap.
    setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
}

QImage AvatarButton::drawAvatarBorder(const QImage& avatar, bool isDepressed)
{
    if (avatar.isNull()) {
        return QImage();
    }
    QImage framed(avatar.size(), QImage::Format_ARGB32_Premultiplied);
    framed.setDevicePixelRatio(avatar.devicePixelRatio());
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    // Source mode copies the avatar's pixels, alpha included, onto the transparent canvas; the
    // border is then blended over them in SourceOver.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), avatar);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPen pen(isDepressed ? uiBlue() : uiDarkBlueColor());
    pen.setWidthF(10.0);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The rectangle is in device-independent units, so a 128 x 128 avatar at ratio 2 gets a 64 x
    // 64 point frame; the pen, centred on the edge, is half clipped.
    painter.drawRect(QRectF(QPointF(0, 0), framed.deviceIndependentSize()));
    painter.end();
    return framed;
}

QString AvatarButton::initialOf(const QString& name)
{
    const QString shown = name.isEmpty() ? QStringLiteral("?") : name;
    // Cut, upper-case, then cut again: "ß" upper-cases to "SS", and the second cut keeps only "S".
    return TextHelpers::cutToGraphemes(TextHelpers::cutToGraphemes(shown, 1).toUpper(), 1);
}
