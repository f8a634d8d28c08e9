#include "viewer/ui/AvatarButton.h"

#include <QIcon>
#include <QPixmap>

AvatarButton::AvatarButton(QWidget* parent) : QPushButton(parent)
{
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
    setGeometry(0, 0, kSide, kSide);
}

void AvatarButton::setImage(const QImage& image)
{
    m_image = image;
    setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
}
