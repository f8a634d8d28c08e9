#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// The four presenter avatars of a viewer window as plain state, and the rules that bring them in
// line with the user list. The window's avatar buttons show these avatars. Pure functions.
namespace AvatarSlots {

inline constexpr int kSlotCount = 4;

// One avatar place. Free: hidden, empty UUID and avatar, every flag false.
struct Slot {
    QString UUID;
    QImage avatar;    // the picture without its border
    QString toolTip;  // kept when the slot is freed (the hidden button keeps it)
    bool shown = false;
    bool isSelected = false;
    bool isMe = false;
    bool found = false;

    void free();
};
using Slots = std::array<Slot, kSlotCount>;

// A connected user, as the avatar rules see it.
struct User {
    QString uniqueId;
    QString username;
    QByteArray avatarData;
    bool presents = false;  // presents to the window's display
};

// Makes the avatar picture of a user that takes a free slot.
using AvatarFactory = std::function<QImage(const User&)>;

struct RunResult {
    qint64 sharerCount = 0;
    // Somebody's avatar left while nobody presents any more: the window empties its picture and
    // shows the no-one notice.
    bool enteredNobodyPresents = false;
    // Step 11 chose the selection: the UUID of the newly selected avatar.
    std::optional<QString> chosenUUID;
};

// Fills a free slot with a user: UUID, avatar, tool tip (the name as given), shown, flags false.
void fill(Slot& slot, const User& user, const QImage& avatar);

// One run over the avatars for the current users (list order). Users beyond four present get no
// avatar until a slot frees. A selected avatar whose user left passes the selection to its
// shown neighbour; when none is selected, the first shown avatar that is not the client's own
// (ownUserID) is chosen, or the second when the first is. Slots of the own user get isMe. User IDs
// compare without regard to case.
RunResult run(Slots& avatars, const QList<User>& users, const QString& ownUserID, const AvatarFactory& makeAvatar);

// Index of the first selected slot.
std::optional<int> selectedIndex(const Slots& avatars);

}  // namespace AvatarSlots
