// The PIN screen's keypad, its two forms and the keyboard (offscreen).
#include "JoinFixture.h"

#include "join/HexStringToIP.h"
#include "ui/BottomLeftFrames.h"

#include <QAccessible>
#include <QTest>
#include <QTranslator>

using jointest::JoinTest;
using jointest::RecordingPin;

namespace {

TEST(HexStringToIP, ReadsFourPairsFromTheEnd)
{
    // Eight hex digits are read as four bytes, the last pair first and in either case: "0A01A8C0"
    // gives C0, A8, 01, 0A, that is 192.168.1.10. A wrong length, a non-hex character, an empty
    // string or a sign give no address.
    const std::pair<QString, std::optional<QString>> rows[] = {
        {"c0a80101", "1.1.168.192"},     {"C0A80101", "1.1.168.192"}, {"0A01A8C0", "192.168.1.10"},
        {"FFFFFFFF", "255.255.255.255"}, {"00000000", "0.0.0.0"},     {"0100007F", "127.0.0.1"},
        {"0100007", std::nullopt},       {"0G00007F", std::nullopt},  {"0100007F0", std::nullopt},
        {"", std::nullopt},              {"+100007F", std::nullopt},
    };
    for (const auto& [pin, address] : rows) {
        EXPECT_EQ(hexStringToIP(pin), address) << pin.toStdString();
    }
}

class PinScreen : public JoinTest {};

TEST_F(PinScreen, KeypadFillsFromTheLeftAndSubmitsOnceWhenComplete)
{
    // With the real connection off, each submission shows up in pin->calls as "connect".
    pin->realConnect = false;
    struct Row {
        bool standAlone;
        QString keys;
        QString cells;
        int connects;
    };
    // Rows depend on setStandAlone emptying the cells. The enterprise form submits at six cells
    // and the stand-alone form at eight: "123456<7" submits, frees the sixth cell and submits
    // again, for two connects, while a stand-alone "123456" submits nothing.
    const Row rows[] = {
        {false, "12345", "12345___", 0},
        {false, "123456", "123456__", 1},
        {false, "1234567", "123456__", 1},   // a further key is ignored
        {false, "123456<7", "123457__", 2},  // a freed cell submits again
        {false, "123<", "12______", 0},
        {false, "<", "________", 0},
        {true, "123456", "123456__", 0},
        {true, "0100007F", "0100007F", 1},
        {true, "0100007F9", "0100007F", 1},
        {true, "abcDEF12", "ABCDEF12", 1},  // hot keys write the upper-case character
        {true, "123<", "12______", 0},
        {true, "1234567<", "123456__", 0},
    };
    for (const Row& row : rows) {
        setStandAlone(row.standAlone);
        pin->calls.clear();
        type(row.keys);
        EXPECT_EQ(cells(), row.cells) << row.keys.toStdString();
        EXPECT_EQ(pin->calls.count("connect"), row.connects) << row.keys.toStdString();
    }

    // Enterprise Back never looks at the stand-alone cells; Clear empties all eight.
    setStandAlone(false);
    type("123");
    // The stand-alone cells are filled by hand, so Back can be seen to stop at the third
    // enterprise cell, giving "12____XY".
    pin->lcd7->setText("X");
    pin->lcd8->setText("Y");
    type("<");
    EXPECT_EQ(cells(), "12____XY");
    type("#");
    EXPECT_EQ(cells(), "________");
}

// Clear is recognised by the translated title it carries.
class FrenchClear : public QTranslator {
public:
    // Reporting non-empty makes Qt consult this translator; it translates only Clear, and an empty
    // result leaves other texts untranslated.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (QByteArray(context) == "PinViewController" && QByteArray(sourceText) == "Clear") {
            return QStringLiteral("Effacer");
        }
        return QString();
    }
};

TEST_F(PinScreen, ClearWorksUnderATranslation)
{
    FrenchClear french;
    // The translator is installed before the screen is built, so Clear gets its French title.
    QCoreApplication::installTranslator(&french);
    RecordingPin translated;
    translated.realConnect = false;
    EXPECT_EQ(translated.buttonClear->text(), "Effacer");
    translated.button1->click();
    translated.button2->click();
    translated.buttonClear->click();
    QCoreApplication::removeTranslator(&french);
    // The cells are checked after removal, but they were emptied by the click made under the
    // translation.
    EXPECT_TRUE(translated.lcd1->text().isEmpty());
    EXPECT_TRUE(translated.lcd2->text().isEmpty());
}

TEST_F(PinScreen, GuestAccessHandsTheTypedPinOverWithoutALookup)
{
    // The shared record supplies the address and port that the guest join must carry into the
    // opened record.
    auto record = std::make_shared<HUBConnectionData>();
    record->setServerIPAddresses({"127.0.0.1"});
    record->setServerServicePort(4443);
    HUBConnectionData::setSharedHUBConnectionData(record);
    app->isGuestAccessMode = true;
    setStandAlone(false);
    type("654321");
    // A guest PIN goes straight to proceedToConnection, with no "connect" call and so no lookup.
    EXPECT_EQ(pin->calls, QStringList{"proceedToConnection"});
    EXPECT_TRUE(pin->correctPINBox->isVisible());
    EXPECT_FALSE(pin->correctPINCheckmarkImage->isVisible());
    EXPECT_EQ(HUBConnectionData::sharedHUBConnectionData()->pin(), "654321");
    ASSERT_EQ(pin->opened.size(), 1);
    EXPECT_EQ(pin->opened[0]->pin(), "654321");
    EXPECT_EQ(pin->opened[0]->serverServicePort(), 4443);

    // The keypad rests while the join runs: the keyboard cannot complete the PIN a second time.
    EXPECT_FALSE(keypadEnabled());
    // Neither the keyboard's Backspace nor the digit changes the cells while the keypad is
    // disabled.
    QTest::keyClick(pin.data(), Qt::Key_Backspace);
    QTest::keyClick(pin.data(), '1');
    EXPECT_EQ(cells(), "654321__");
    EXPECT_EQ(pin->calls, QStringList{"proceedToConnection"});
    EXPECT_EQ(pin->opened.size(), 1);
    // Returning to PIN entry re-enables the keypad.
    pin->returnToEnterPIN();
    EXPECT_TRUE(keypadEnabled());

    // Both modes on: the eighth key of a stand-alone PIN submits as usual.
    pin->realConnect = false;
    pin->calls.clear();
    // Guest mode stays on, yet an eight-digit stand-alone PIN still submits through connect.
    setStandAlone(true);
    type("0100007F");
    EXPECT_EQ(pin->calls, QStringList{"connect"});
}

TEST_F(PinScreen, LayoutOfBothFormsShiftsTheKeypadOnce)
{
    // Frames are measured from the bottom left, against the screen's content height.
    const int height = PinViewController::kContentSize.height();
    auto originY = [&](QWidget* w) { return frameFromBottomLeft(w, height).y(); };
    auto constants = [&] {
        QList<int> c;
        for (const auto& k : pin->constraints) {
            c << k.constant;
        }
        return c;
    };
    setStandAlone(false);
    ASSERT_EQ(pin->constraints.size(), 12);
    const QList<int> start = constants();
    EXPECT_EQ(originY(pin->button0), 168);
    EXPECT_EQ(frameFromBottomLeft(pin->lcdBox, height), QRectF(70, 405, 260, 62));
    EXPECT_EQ(pin->lcd4->x(), 142);
    EXPECT_EQ(pin->lcdBox->dashX(), 122);
    EXPECT_FALSE(pin->lcd7->isVisibleTo(pin));
    EXPECT_FALSE(pin->buttonA->isVisibleTo(pin));
    EXPECT_FALSE(pin->buttonA->isEnabled());

    type("12");
    setStandAlone(true);
    EXPECT_EQ(cells(), "________");  // any layout call empties a partly typed PIN
    setStandAlone(true);
    QList<int> shifted;
    for (int c : start) {
        // The stand-alone layout adds 114 to each of the twelve constraint constants.
        shifted << c + 114;
    }
    // Calling setStandAlone(true) twice shifts the constraints only once, which buttonsMoved
    // records.
    EXPECT_EQ(constants(), shifted);  // twice, shifted once
    EXPECT_TRUE(pin->buttonsMoved);
    for (QWidget* bottom : {static_cast<QWidget*>(pin->buttonBack), static_cast<QWidget*>(pin->button0),
                            static_cast<QWidget*>(pin->buttonClear)}) {
        EXPECT_EQ(originY(bottom), 54);
    }
    // Button 1 sits three rows of 57 above the bottom row at 54, at 225.
    EXPECT_EQ(originY(pin->button1), 54 + 3 * 57);
    EXPECT_EQ(frameFromBottomLeft(pin->lcdBox, height), QRectF(30, 405, 340, 62));
    EXPECT_EQ(pin->lcd4->x(), 122);
    EXPECT_EQ(pin->lcdBox->dashX(), 162);
    EXPECT_TRUE(pin->lcd8->isVisibleTo(pin));
    for (int h = 0; h < 12; ++h) {
        QPushButton* key = pin->hexKeys()[std::size_t(h)];
        EXPECT_TRUE(key->isEnabled());
        // The lower-case hot keys are for the keyboard only: never on screen.
        EXPECT_EQ(pin->isAncestorOf(key), h < 6);
        EXPECT_EQ(key->isVisible(), h < 6);
    }
    // No hexadecimal key covers a digit key.
    for (int h = 0; h < 6; ++h) {
        for (QPushButton* digit : pin->keypadKeys()) {
            EXPECT_FALSE(pin->hexKeys()[std::size_t(h)]->geometry().intersects(digit->geometry()));
        }
    }
    // Going back to enterprise restores the starting constants, and stand-alone shifts them again
    // by the same amount.
    setStandAlone(false);
    EXPECT_EQ(constants(), start);
    setStandAlone(true);
    EXPECT_EQ(constants(), shifted);
}

TEST_F(PinScreen, BusyDisablesTheKeysOfTheFormAndTheSideButtons)
{
    for (bool standAlone : {false, true}) {
        setStandAlone(standAlone);
        // Busy must disable the digit and Back keys, the side buttons and both the upper-case and
        // lower-case letter keys in either form.
        pin->updateInterface(true);
        EXPECT_FALSE(pin->button5->isEnabled());
        EXPECT_FALSE(pin->buttonBack->isEnabled());
        EXPECT_FALSE(pin->preferencesButton->isEnabled());
        EXPECT_FALSE(pin->zorvoPrivacyButton->isEnabled());
        EXPECT_FALSE(pin->buttonC->isEnabled());
        EXPECT_FALSE(pin->button_c->isEnabled());
        pin->updateInterface(false);
        EXPECT_TRUE(keypadEnabled());
        // Enterprise leaves the letter keys as the layout set them: hidden and disabled.
        EXPECT_EQ(pin->buttonC->isEnabled(), standAlone);
        EXPECT_EQ(pin->button_c->isEnabled(), standAlone);
    }
}

TEST_F(PinScreen, ScreenReaderListsOnlyKeysThatShow)
{
    setStandAlone(true);
    window().getWindowInstance()->show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return pin->isVisible(); }));
    QStringList shownButtons;
    // The walk is a std::function so the lambda can call itself for each child.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; node && i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child) {
                continue;
            }
            // Every button a screen reader is told is showing must have a non-empty rectangle on
            // screen.
            if (child->role() == QAccessible::Button && !child->state().invisible) {
                EXPECT_FALSE(child->rect().isEmpty()) << child->text(QAccessible::Name).toStdString();
                shownButtons << child->text(QAccessible::Name);
            }
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(pin));
    for (const char* letter : {"a", "b", "c", "d", "e", "f"}) {
        EXPECT_FALSE(shownButtons.contains(QLatin1String(letter))) << letter;
    }
    // The upper-case C key is listed, while no lower-case letter key is.
    EXPECT_TRUE(shownButtons.contains(QStringLiteral("C")));
}

TEST_F(PinScreen, KeyboardClicksTheMatchingKeys)
{
    pin->realConnect = false;
    struct Row {
        bool standAlone;
        QString typed;
        QString cells;
    };
    // An enterprise 'a' and a stand-alone 'g' are skipped; stand-alone letters fill cells in upper
    // case.
    const Row rows[] = {
        {false, "12a4", "124_____"},     // letters are no enterprise keys
        {true, "12a4F", "12A4F___"},
        {true, "0g", "0_______"},
    };
    for (const Row& row : rows) {
        setStandAlone(row.standAlone);
        QTest::keyClicks(pin, row.typed);
        EXPECT_EQ(cells(), row.cells) << row.typed.toStdString();
    }
    setStandAlone(false);
    QTest::keyClicks(pin, "123");
    QTest::keyClick(pin, Qt::Key_Backspace);
    EXPECT_EQ(cells(), "12______");
    QTest::keyClick(pin, Qt::Key_Delete);
    EXPECT_EQ(cells(), "________");
    // A busy keypad ignores the keyboard as it ignores the mouse.
    pin->updateInterface(true);
    QTest::keyClicks(pin, "12");
    QTest::keyClick(pin, Qt::Key_Backspace);
    EXPECT_EQ(cells(), "________");
    pin->updateInterface(false);
    // Keys take focus from the keyboard, cells never.
    for (QPushButton* key : pin->keypadKeys()) {
        EXPECT_EQ(key->focusPolicy(), Qt::TabFocus);
        // Every key has an accessible name or visible text, so a screen reader can name it.
        EXPECT_FALSE(key->accessibleName().isEmpty() && key->text().isEmpty());
    }
    for (QLineEdit* cell : pin->lcds()) {
        EXPECT_EQ(cell->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(cell->isReadOnly());
    }
    EXPECT_EQ(pin->buttonBack->accessibleName(), "Back");
}

}  // namespace
