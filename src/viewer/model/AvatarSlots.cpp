/*
 * Brings the four avatar slots in line with the user list in one call to run. It marks the slots
 * whose user still presents, frees the rest, shifts shown slots left over gaps, gives free slots
 * to new presenters, picks a selection when none is left and flags the client's own slot. User IDs
 * match through AnnotationRules::sameUserID. fill and Slot::free reset a slot's flags.
 */
#include "viewer/model/AvatarSlots.h"

#include "annotation/model/AnnotationRules.h"


namespace AvatarSlots {

namespace {

bool anySlotHolds(const Slots& avatars, const QString& uniqueId)
{
    for (const Slot& slot : avatars) {
        if (AnnotationRules::sameUserID(slot.UUID, uniqueId)) {
            return true;
        }
    }
    return false;
}

void select(Slot& slot)
{
    slot.isSelected = true;
}

}  // namespace

// The tool tip is left as it is.
void Slot::free()
{
    UUID.clear();
    avatar = QImage();
    shown = false;
    isSelected = false;
    isMe = false;
    found = false;
}


void fill(Slot& slot, const User& user, const QImage& avatar)
{
    // Callers pass a slot that is not shown; whatever it held is overwritten.
    slot.UUID = user.uniqueId;
    slot.avatar = avatar;
    slot.isSelected = false;
    slot.isMe = false;
    slot.found = false;
    slot.shown = true;
    slot.toolTip = user.username;
}

std::optional<int> selectedIndex(const Slots& avatars)
{
    for (int j = 0; j < kSlotCount; ++j) {
        if (avatars[j].isSelected) {
            return j;
        }
    }
    return std::nullopt;
}

RunResult run(Slots& avatars, const QList<User>& users, const QString& ownUserID, const AvatarFactory& makeAvatar)
{
    RunResult result;
    // Found flags from an earlier run are cleared, so only this run's users mark slots.
    for (Slot& slot : avatars) {
        slot.found = false;
    }
    // Mark the avatars whose users still present, and count the sharers.
    for (const User& user : users) {
        if (!user.presents) {
            continue;
        }
        // sharerCount counts every presenting user, including those who get no slot because all
        // four are taken.
        ++result.sharerCount;
        for (Slot& slot : avatars) {
            if (slot.shown && AnnotationRules::sameUserID(slot.UUID, user.uniqueId)) {
                slot.found = true;
            }
        }
    }

    // Free the avatars whose users stopped; a selection passes to a shown neighbour.
    for (int j = 0; j < kSlotCount; ++j) {
        Slot& slot = avatars[j];
        if (!slot.shown || slot.found) {
            continue;
        }
        // When nobody presents any more, the selection is dropped instead of passed on. The result
        // then tells the window to empty its picture.
        if (result.sharerCount == 0) {
            result.enteredNobodyPresents = true;
        } else if (slot.isSelected) {
            // The neighbour is the slot before, or slot 1 for slot 0. A neighbour that is itself
            // freed later in this loop loses the selection again, and the choice step below picks
            // anew.
            Slot& neighbour = avatars[j == 0 ? 1 : j - 1];
            if (neighbour.shown) {
                select(neighbour);
            }
        }
        slot.free();
    }

    // Close gaps, one pass: a hidden slot takes the shown slot after it.
    for (int j = 0; j + 1 < kSlotCount; ++j) {
        Slot& slot = avatars[j];
        Slot& next = avatars[j + 1];
        // A single pass does not close every gap. For example, [hidden, hidden, A, B] becomes
        // [hidden, A, B, hidden].
        if (!slot.shown && next.shown) {
            slot.UUID = next.UUID;
            slot.avatar = next.avatar;
            slot.isSelected = next.isSelected;
            slot.isMe = next.isMe;
            slot.found = next.found;
            slot.toolTip = next.toolTip;
            slot.shown = true;
            next.free();
        }
    }

    // New sharers take the first hidden avatars.
    for (const User& user : users) {
        // Users that already hold a slot are skipped. Presenters found when no slot is hidden wait
        // for a later run.
        if (!user.presents || anySlotHolds(avatars, user.uniqueId)) {
            continue;
        }
        for (Slot& slot : avatars) {
            if (!slot.shown) {
                // Without a factory, the avatar is a null image.
                fill(slot, user, makeAvatar ? makeAvatar(user) : QImage());
                break;
            }
        }
    }

    // Choose a selection when none is left: the first shown avatar, unless it is the client's own.
    if (!selectedIndex(avatars) && result.sharerCount > 0) {
        QList<int> shown;
        for (int j = 0; j < kSlotCount; ++j) {
            if (avatars[j].shown) {
                shown.append(j);
            }
        }
        std::optional<int> chosen;
        if (!shown.isEmpty() && !AnnotationRules::sameUserID(avatars[shown[0]].UUID, ownUserID)) {
            chosen = shown[0];
        } else if (shown.size() >= 2 && result.sharerCount >= 2) {
            chosen = shown[1];
        }
        if (chosen) {
            select(avatars[*chosen]);
            result.chosenUUID = avatars[*chosen].UUID;
        }
    }

    if (result.sharerCount > 0) {
        for (Slot& slot : avatars) {
            // An empty own ID marks no slot. Slots copied while gaps were closed keep the isMe
            // flag they carried.
            if (slot.shown && !ownUserID.isEmpty() && AnnotationRules::sameUserID(slot.UUID, ownUserID)) {
                slot.isMe = true;
            }
        }
    }
    return result;
}

}  // namespace AvatarSlots
