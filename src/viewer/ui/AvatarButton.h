#pragma once

#include <QImage>
#include <QPushButton>
#include <QString>

// One presenter avatar of the viewer's toolbar. It stands for one user presenting to the viewed
// display; its image is the avatar framed in the selected or the unselected colour. A free button
// (empty UUID and avatar, every flag false) is hidden.
class AvatarButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kSide = 64;

    // As the window builds its controls: free.
    explicit AvatarButton(QWidget* parent = nullptr);
    // A button of 64 x 64 at (0, 0) with the given values.
    AvatarButton(const QString& uuid, const QImage& avatar, bool isSelected, bool isMe, bool found,
                 QWidget* parent = nullptr);

    QString UUID() const { return m_uuid; }
    void setUUID(const QString& uuid) { m_uuid = uuid; }
    QImage avatar() const { return m_avatar; }
    void setAvatar(const QImage& avatar) { m_avatar = avatar; }
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected) { m_isSelected = selected; }
    bool isMe() const { return m_isMe; }
    void setIsMe(bool isMe) { m_isMe = isMe; }
    bool found() const { return m_found; }
    void setFound(bool found) { m_found = found; }

    // The initial of a name for its initials picture: its first user-perceived character
    // upper-cased (one character even where upper-casing makes two letters); "?" for no name.
    static QString initialOf(const QString& name);

    // The avatar with a 10-point border stroked on its edge (5 points of it inside): uiBlue when
    // depressed (selected), the dark blue otherwise; same size and pixel ratio as the avatar.
    static QImage drawAvatarBorder(const QImage& avatar, bool isDepressed);

    // The picture the button shows (the framed avatar).
    QImage image() const { return m_image; }
    void setImage(const QImage& image);

private:
    QString m_uuid;
    QImage m_avatar;
    QImage m_image;
    bool m_isSelected = false;
    bool m_isMe = false;
    bool m_found = false;
};
