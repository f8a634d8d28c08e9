/*
 * Tests AvatarSlots::run, which updates a fixed array of avatar slots from a list of users. Each
 * table case builds the slots from a short text with parse, runs the update with the own user's
 * ID, and renders the slots back to text with describe. It then checks that text, the flag for
 * entering the nobody-presents state, and the chosen ID. A second test checks that an avatar
 * moving to another slot carries its picture and tool tip. It also checks that a new sharer's
 * picture comes from the factory passed as the last argument.
 */
#include "support/QtPrinters.h"
#include "viewer/model/AvatarSlots.h"

#include <gtest/gtest.h>

namespace {

using AvatarSlots::Slots;

// Slots written as four words: "-" a free slot, else the user ID, "*" selected, "!" the own user.
Slots parse(const QString& text)
{
    // Only the first kSlotCount words are read, and slots with no word stay default-constructed.
    // For example, "A* B" fills slots 0 and 1 and leaves the rest unshown.
    Slots avatars;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int j = 0; j < AvatarSlots::kSlotCount && j < words.size(); ++j) {
        QString word = words[j];
        if (word == QLatin1String("-")) {
            continue;
        }
        AvatarSlots::Slot& slot = avatars[j];
        // The markers are found with contains, so their order in the word does not matter: "ME!*"
        // and "ME*!" both give an own, selected slot.
        slot.isSelected = word.contains(QLatin1Char('*'));
        slot.isMe = word.contains(QLatin1Char('!'));
        // The markers are removed only after the flags are read, so the stored ID is the bare one:
        // "ME!*" gives UUID "ME".
        word.remove(QLatin1Char('*')).remove(QLatin1Char('!'));
        slot.UUID = word;
        // The tool tip follows the same "name " + ID pattern that presenting() uses for the
        // username. This lets a test check that a moved avatar carried its tool tip.
        slot.toolTip = QStringLiteral("name ") + word;
        slot.shown = true;
    }
    return avatars;
}

QString describe(const Slots& avatars)
{
    QStringList words;
    for (const auto& slot : avatars) {
        // An unshown slot prints "-" whatever its other fields hold. A shown slot prints "!"
        // before "*", so the expected strings below write an own selected slot as "ME!*".
        words << (slot.shown ? slot.UUID + (slot.isMe ? QStringLiteral("!") : QString()) +
                                   (slot.isSelected ? QStringLiteral("*") : QString())
                             : QStringLiteral("-"));
    }
    return words.join(QLatin1Char(' '));
}

QList<AvatarSlots::User> presenting(const QStringList& ids)
{
    QList<AvatarSlots::User> users;
    for (const QString& id : ids) {
        // Every user built here presents, has the username "name " + ID and has empty bytes. Cases
        // that need a user who does not present clear the flag afterwards.
        users.append({id, QStringLiteral("name ") + id, QByteArray(), true});
    }
    return users;
}

TEST(AvatarSlotsTest, RunsOverTheUserList)
{
    struct Case {
        const char* name;
        QString before;
        QList<AvatarSlots::User> users;
        QString after;
        bool nobody;
        std::optional<QString> chosen;
    };
    // The same user A with presents cleared. It serves both the last presenter leaving and a user
    // who gets no avatar at all.
    QList<AvatarSlots::User> notHere = presenting({"A"});
    notHere[0].presents = false;
    const Case cases[] = {
        {"three present", "- - - -", presenting({"A", "B", "C"}), "A* B C -", false, "A"},
        {"five present: four avatars", "- - - -", presenting({"A", "B", "C", "D", "E"}), "A* B C D", false, "A"},
        {"one of four stops: the gap closes and the fifth moves in", "A* B C D", presenting({"A", "C", "D", "E"}),
         "A* C D E", false, std::nullopt},
        {"selected slot 2 stops", "A B C* D", presenting({"A", "B", "D"}), "A B* D -", false, std::nullopt},
        {"selected slot 0 stops", "A* B C -", presenting({"B", "C"}), "B* C - -", false, std::nullopt},
        {"the last presenter stops", "A* - - -", notHere, "- - - -", true, std::nullopt},
        {"only the client presents", "- - - -", presenting({"ME"}), "ME! - - -", false, std::nullopt},
        {"the client first, another second", "- - - -", presenting({"ME", "B"}), "ME! B* - -", false, "B"},
        {"the selected user stops, the client remains", "ME! B* - -", presenting({"ME"}), "ME!* - - -", false,
         std::nullopt},
        {"take-over: one leaves, another arrives", "A* - - -", presenting({"B"}), "B* - - -", false, "B"},
        {"two leave at the front: a shown avatar is chosen", "A B* C D", presenting({"C", "D"}), "- C* D -", false,
         "C"},
        {"IDs compare without case", "abc* - - -", presenting({"ABC"}), "abc* - - -", false, std::nullopt},
        {"a user of another display gets no avatar", "- - - -", notHere, "- - - -", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Slots avatars = parse(c.before);
        // The own ID is passed as "me" while the list holds "ME", yet the client case expects
        // "ME!". Together with the "abc"/"ABC" case, this shows that IDs match without regard to
        // case. The empty factory means no pictures are requested.
        const auto result = AvatarSlots::run(avatars, c.users, QStringLiteral("me"), {});
        EXPECT_EQ(describe(avatars), c.after);
        EXPECT_EQ(result.enteredNobodyPresents, c.nobody);
        // In "two leave at the front", the selected B leaves and C moves in as the chosen one. C
        // is reported as chosen although it was already shown, while slot 0 is left free.
        EXPECT_EQ(result.chosenUUID, c.chosen);
    }
}

TEST(AvatarSlotsTest, MovedAvatarsKeepTheirPictureAndToolTip)
{
    Slots avatars = parse("A* B C -");
    avatars[2].avatar = QImage(8, 8, QImage::Format_RGB32);
    avatars[2].avatar.fill(Qt::red);
    // A and C remain, so C moves from slot 2 to slot 1 and slot 2 is freed. The empty own ID means
    // no slot is marked as the client's.
    AvatarSlots::run(avatars, presenting({"A", "C"}), QString(), {});
    EXPECT_EQ(describe(avatars), QStringLiteral("A* C - -"));
    EXPECT_EQ(avatars[1].toolTip, QStringLiteral("name C"));
    // The red fill was set on slot 2 before the run, so red in slot 1 shows that the picture moved
    // with C.
    EXPECT_EQ(avatars[1].avatar.pixel(0, 0), QColor(Qt::red).rgb());
    // A freed slot keeps its tool tip but drops the rest.
    EXPECT_EQ(avatars[2].toolTip, QStringLiteral("name C"));
    EXPECT_TRUE(avatars[2].UUID.isEmpty());
    EXPECT_TRUE(avatars[2].avatar.isNull());

    // A new sharer is filled through the factory, with its name exactly as given.
    Slots fresh;
    QList<AvatarSlots::User> users = presenting({"N"});
    // The username is cleared so the check below shows that the tool tip is taken from the user as
    // given, not built from the ID.
    users[0].username = QString();
    QStringList asked;
    // The factory is called once for the single new user. The picture it returns is stored in the
    // slot.
    AvatarSlots::run(fresh, users, QString(), [&](const AvatarSlots::User& user) {
        asked << user.uniqueId;
        return QImage(4, 4, QImage::Format_RGB32);
    });
    EXPECT_EQ(asked, QStringList({"N"}));
    EXPECT_EQ(fresh[0].toolTip, QString());
    EXPECT_FALSE(fresh[0].avatar.isNull());
}

}  // namespace
