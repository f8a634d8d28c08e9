// The real client as a person sees it and drives it: joined stand-alone to the test hub on a
// desktop of its own, its pictures taken from the X server's root window, its buttons found by
// their colours and pressed through xdotool, text typed into the real window. The participants'
// rows, the viewer's fit, typing right after an alert, where alerts, sheets and popovers stand,
// the Window menu and the menu bar. Every picture is kept beside the test's output.
#include "hub/connection/StreamHelperFunctions.h"
#include "plugins/ui/PluginTestHelpers.h"
#include "support/RunningClient.h"
#include "support/TestEnvironment.h"
#include "support/ViewerPictures.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <set>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

constexpr quint32 kLockStatus = 0x00000007;
constexpr quint32 kConfigRequest = 0x04000000;
constexpr quint32 kRequestImage = 0x0200000D;
constexpr quint32 kImageResponse = 0x0200000E;

// A user of the hub's first list besides the own one: a ConnectedUser element's content.
QByteArray listedUser(const QByteArray& id, const QByteArray& name, const QByteArray& role, int roleId,
                      const QByteArray& extra = QByteArray())
{
    return "<uniqueId>" + id + "</uniqueId><username>" + name + "</username>" + extra + "<Role><Name>" + role +
           "</Name><Id>" + QByteArray::number(roleId) + "</Id><Features>Present</Features></Role>";
}

class RunningClientTest : public ::testing::Test {
protected:
    void SetUp() override { ZP_REQUIRE_NETWORK_NAMESPACES(); }

    // The client started (and joined, unless told not to) with these options.
    bool start(RunningClient::Options options, bool join = true)
    {
        options.program = QStringLiteral(ZP_CLIENT_EXECUTABLE);
        client = std::make_unique<RunningClient>(options);
        if (!client->start() || (join && !client->join())) {
            ADD_FAILURE() << client->error().toStdString();
            return false;
        }
        return true;
    }

    // A window of the client other than the main window, by its title; 0 when there is none.
    qulonglong otherWindow(const QString& title) const
    {
        QString out;
        client->x().runTool(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QLatin1Char('^') + title + QLatin1Char('$')},
                            &out);
        for (const QString& id : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (id.toULongLong() != client->mainWindow()) {
                return id.toULongLong();
            }
        }
        return 0;
    }
    QRect frameOf(qulonglong window) const { return client->connection().windowGeometry(quint32(window), true); }
    // A window's frame once placed: mapped, it stops moving. An empty rectangle when it never
    // settles.
    QRect settledFrame(qulonglong window, bool framed = true) const
    {
        QRect box;
        const bool settled = waitUntil([&] {
            const QRect before = box;
            box = client->connection().windowGeometry(quint32(window), framed);
            return box == before && box.isValid();
        }, 30s);
        return settled ? box : QRect();
    }

    bool key(const QString& keys) const
    {
        return client->x().runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
    }

    std::unique_ptr<RunningClient> client;
};

// ---------------------------------------------------------------------------------------------
// The participants' rows

class ParticipantsOnTheDesktop : public RunningClientTest, public ::testing::WithParamInterface<Compositor> {};

TEST_P(ParticipantsOnTheDesktop, EveryRowOfTheFirstListIsDrawnWhenThePopoverFirstOpens)
{
    // The rows are built from the first users list, avatars and all, long before the popover is
    // first shown.
    RunningClient::Options options;
    options.compositor = GetParam();
    options.otherUsers << listedUser("A1C2D3E4-0000-0000-0000-00000000000A", "Alice Moderator", "moderator", 2,
                                     "<AvatarBytes>" + plugintests::pngBase64(Qt::red, 32) + "</AvatarBytes>")
                       << listedUser("B1C2D3E4-0000-0000-0000-00000000000B", "Bob Guest", "guest", 0,
                                     "<AvatarBytes>" + plugintests::pngBase64(Qt::green, 32) + "</AvatarBytes>");
    ASSERT_TRUE(start(options));
    // The participants button shows with the list, at the footer's right beside the settings.
    QPoint participants;
    ASSERT_TRUE(waitUntil([&] { return !(participants = client->participantsButton()).isNull(); }, 30s));
    ASSERT_TRUE(client->click(participants));

    // Each avatar where the screen shows it; the rows stand around them (avatar at 10, 10 of a
    // 332 x 60 row, rows 65 apart).
    const auto avatarOf = [&](const QColor& colour) { return client->pictureOfColour(colour, 30); };
    QRect alice;
    QRect bob;
    const bool shown = waitUntil([&] {
        alice = avatarOf(Qt::red);
        bob = avatarOf(Qt::green);
        return !alice.isEmpty() && !bob.isEmpty();
    }, 30s);
    const QImage screen = client->rootPicture();
    keepPicture(screen, QStringLiteral("popover"));
    ASSERT_TRUE(shown) << "the avatars of Alice and Bob do not show";
    const QRect aliceRow(alice.topLeft() - QPoint(10, 10), QSize(332, 60));
    const struct {
        const char* name;
        QRect row;
    } rows[] = {{"Ann (own)", aliceRow.translated(0, -65)}, {"Alice Moderator", aliceRow},
                {"Bob Guest", QRect(bob.topLeft() - QPoint(10, 10), QSize(332, 60))}};
    for (const auto& row : rows) {
        const QImage picture = screen.copy(row.row);
        std::set<QRgb> colours;
        int white = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                colours.insert(picture.pixel(x, y));
                white += picture.pixelColor(x, y) == QColor(Qt::white);
            }
        }
        // The name in black and the role word in grey to the avatar's right.
        const QImage name = picture.copy(60, 8, 262, 40);
        const QRect ink = boxOf(name, [](const QColor& c) { return std::max({c.red(), c.green(), c.blue()}) < 120; });
        EXPECT_GT(colours.size(), 10u) << row.name << ": drawn in " << colours.size() << " colours";
        EXPECT_GT(white, picture.width() * picture.height() / 2) << row.name << ": the row's white ground";
        EXPECT_GE(ink.height(), 20) << row.name << ": name and role";
    }
}

INSTANTIATE_TEST_SUITE_P(Compositors, ParticipantsOnTheDesktop, ::testing::Values(Compositor::None, Compositor::Xcompmgr),
                         [](const auto& info) { return compositorName(info.param).toStdString(); });

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// The viewer's picture

const QString kPresenter = QStringLiteral("7A6B5C4D-1111-2222-3333-444455556666");
const QColor kMagenta(200, 40, 160);

// The hub's answer to the viewer's picture request: the whole picture in one tile.
QByteArray imageResponse(const QImage& picture)
{
    QByteArray payload = StreamHelperFunctions::guidBytes(kPresenter) + QByteArray(1, char(0));
    char number[4];
    qToLittleEndian<quint32>(quint32(picture.width()), number);
    payload.append(number, 4);
    qToLittleEndian<quint32>(quint32(picture.height()), number);
    payload.append(number, 4);
    const QByteArray jpeg = jpegOf(picture);
    return payload + StreamHelperFunctions::tileHeader(jpeg.size(), 0, 0) + jpeg;
}

// Pat presents on the room's display, as the hub's first list has it (allowing annotations when
// told).
QByteArray presenterOnDisplay(bool allowsAnnotations = false)
{
    return "<uniqueId>" + kPresenter.toUtf8() + "</uniqueId><username>Pat</username><MonitorMask>1</MonitorMask>" +
           (allowsAnnotations ? QByteArray("<AllowAnnotations>true</AllowAnnotations>") : QByteArray()) +
           "<Role><Name>presenter</Name><Id>1</Id><Features>Present</Features></Role>";
}

// The visible viewer window of the room's display; 0 when none shows.
qulonglong viewerWindow(RunningClient& client)
{
    QString out;
    client.x().runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                   QStringLiteral("--name"), QStringLiteral("^Display 1")},
                       &out);
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0).toULongLong();
}

// Opens the viewer of the room's display as a person does, with the connected screen's "View",
// the hub answering every picture request with the picture. The viewer's window, 0 on a failure.
qulonglong openViewer(RunningClient& client, const QImage& picture)
{
    client.onFrame = [picture](TestHub& hub, const HubFrame& frame) {
        if (frame.commandID == kRequestImage) {
            hub.send(HubFrame{kImageResponse, imageResponse(picture)});
        }
    };
    // The connected screen's "View", on the white label under the presenter's screen, once the
    // banner over the screen has gone.
    if (!waitUntil([&] { return client.logText().contains(QStringLiteral("View presentation button count: 1")) &&
                                client.logText().contains(QStringLiteral("blurAnimationComplete()")); }, 30s)) {
        ADD_FAILURE() << "no View button\n" << client.diagnostics().toStdString();
        return 0;
    }
    // Straight above Present Display: the column down to the button's top edge (its blue, bridged
    // over its white title) ends in the label, the last white above the button, bridged over its
    // word where the column crosses it (the word stands elsewhere on the column at other
    // resolutions). Found alike on two looks, so not on a screen that is still changing.
    const auto viewLabel = [&]() -> QPoint {
        const QList<QPoint> buttons = client.presentButtons();
        if (buttons.isEmpty()) {
            return QPoint();
        }
        const QRect content = client.mainWindowContent();
        QImage column = client.rootPicture(QRect(buttons.first().x(), content.top(), 1, buttons.first().y() - content.top()));
        const QList<testsupport::Run> blue = rowStretches(column, &RunningClient::isButtonBlue, RunningClient::kButtonTitleGap);
        if (blue.isEmpty()) {
            return QPoint();
        }
        column = column.copy(0, 0, 1, blue.last().first);
        constexpr int kWord = 16;
        const QList<testsupport::Run> white =
            rowStretches(column, [](const QColor& c) { return c == QColor(Qt::white); }, kWord);
        return white.isEmpty() ? QPoint() : QPoint(buttons.first().x(), content.top() + white.last().middle());
    };
    QPoint label;
    if (!waitUntil([&] {
            const QPoint before = label;
            label = viewLabel();
            return !label.isNull() && label == before;
        }, 30s)) {
        ADD_FAILURE() << "no View label above Present Display";
        return 0;
    }
    keepPicture(client.rootPicture(), QStringLiteral("connected"));
    if (!client.click(label)) {
        ADD_FAILURE() << "xdotool failed";
        return 0;
    }
    qulonglong viewer = 0;
    if (!waitUntil([&] { return (viewer = viewerWindow(client)) != 0; }, 30s)) {
        ADD_FAILURE() << "no viewer; clicked at " << label.x() << "," << label.y() << "\n"
                      << client.diagnostics().toStdString();
    }
    return viewer;
}

struct FitCase {
    const char* name;
    int dpi;  // the desktop's resolution: 98 makes Qt's device pixel ratio 1.02
    QSize picture;
};

class ViewerOnTheDesktop : public RunningClientTest, public ::testing::WithParamInterface<FitCase> {};

// Another user presents a picture the size the viewer opens at one to one: the screen shows it
// whole, a picture pixel on a screen pixel, at any desktop resolution.
TEST_P(ViewerOnTheDesktop, APictureShownAtOneToOneFillsExactlyItsSizeOnTheScreen)
{
    RunningClient::Options options;
    options.dpi = GetParam().dpi;
    options.otherUsers << presenterOnDisplay();
    QImage picture(GetParam().picture, QImage::Format_RGB32);
    picture.fill(kMagenta);
    ASSERT_TRUE(start(options));
    const qulonglong viewer = openViewer(*client, picture);
    ASSERT_NE(viewer, 0u);

    // The picture as the screen shows it, once it stops changing.
    QRect drawn;
    const bool shown = waitUntil([&] {
        const QRect content = client->connection().windowGeometry(quint32(viewer));
        const QRect before = drawn;
        drawn = boxOf(client->rootPicture(content), [](const QColor& c) { return nearColour(c, kMagenta, 40); });
        return drawn.isValid() && drawn == before;
    }, 30s);
    keepPicture(client->rootPicture(), QStringLiteral("viewer"));
    ASSERT_TRUE(shown) << client->diagnostics().toStdString();
    EXPECT_LE(std::abs(drawn.width() - picture.width()), 1) << drawn.width() << "x" << drawn.height();
    EXPECT_LE(std::abs(drawn.height() - picture.height()), 1) << drawn.width() << "x" << drawn.height();
}

INSTANTIATE_TEST_SUITE_P(Resolutions, ViewerOnTheDesktop,
                         ::testing::Values(FitCase{"dpi96_640x360", 96, {640, 360}}, FitCase{"dpi98_640x360", 98, {640, 360}},
                                           FitCase{"dpi98_800x450", 98, {800, 450}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Typing right after an alert

// How the alert's OK and the keypad's Clear are pressed.
enum class Press {
    Mouse,           // both clicked
    ReturnAndMouse,  // the alert closed by Return, Clear clicked
    // Both through their accessibility actions, one straight after the other, as a screen reader
    // presses them; the main window is then given the focus.
    Accessibility,
};

struct TypingCase {
    const char* name;
    int perKey;  // milliseconds between keys
    Press press;
    bool hubResets;  // the hub resets the connection, else closes it
    Compositor compositor;
    XServer::WindowManager windowManager = XServer::WindowManager::Openbox;
    // The room is locked as the PIN finds it: its reset sheet shows instead of the connected
    // screen. The next PIN names another room.
    bool lockedRoom = false;
    bool debugConsoleStands = false;
};

class TypingAfterAnAlert : public RunningClientTest, public ::testing::WithParamInterface<TypingCase> {};

// A locked room ends with "Connection Ended." (the hub closing or resetting the connection); its
// alert closed, Clear pressed and the next PIN typed as a person types it into the window that has
// the focus, one straight after the other: the whole PIN arrives, and the client joins again or
// asks the other room for its hub's information.
TEST_P(TypingAfterAnAlert, ThePinTypedRightAfterTheAlertArrivesWhole)
{
    const TypingCase& c = GetParam();
    RunningClient::Options options;
    options.compositor = c.compositor;
    options.windowManager = c.windowManager;
    options.debugConsoleStands = c.debugConsoleStands;
    // The locked room's sheet is found as a screen reader finds it.
    options.accessibility = c.press == Press::Accessibility || c.lockedRoom;
    if (c.lockedRoom) {
        options.authExtra = "<HubLockStatus>Locked</HubLockStatus>";
        ASSERT_TRUE(start(options, false));
        ASSERT_TRUE(client->type(QStringLiteral("0100007F")));
        ASSERT_TRUE(waitUntil([&] {
            return !client->accessibility()
                        .find(AccessibleRole::Dialog, QString(), AccessibleRole::PushButton, QStringLiteral("Reset"))
                        .isNull();
        }, 30s)) << "no reset sheet\n" << client->diagnostics().toStdString();
    } else {
        ASSERT_TRUE(start(options));
        client->hub().send(HubFrame{kLockStatus, "<?xml version=\"1.0\"?><QNCLockStatusChange><LockStatus>Locked"
                                                 "</LockStatus></QNCLockStatusChange>"});
        ASSERT_TRUE(waitUntil([&] { return client->logText().contains(QStringLiteral("{Incoming} kQNC_LOCK_STATUS")); }, 30s));
    }
    if (c.hubResets) {
        client->hub().abortClient();
    } else {
        client->hub().closeClient();
    }
    qulonglong alert = 0;
    ASSERT_TRUE(waitUntil([&] { return (alert = otherWindow(QStringLiteral("Zorvo Plexa"))) != 0; }, 30s))
        << client->diagnostics().toStdString();
    const QRect box = settledFrame(alert, false);
    ASSERT_TRUE(box.isValid());
    keepPicture(client->rootPicture(), QStringLiteral("alert"));

    // The same room again, or the other room, 127.0.0.3.
    const QString pin = c.lockedRoom ? QStringLiteral("0300007F") : QStringLiteral("0100007F");
    QString presses;  // where the presses went, for a failure
    if (c.press == Press::Accessibility) {
        AccessibilityBus& reader = client->accessibility();
        AccessibleObject ok;
        AccessibleObject clear;
        ASSERT_TRUE(waitUntil([&] {
            ok = reader.find(AccessibleRole::Alert, QString(), AccessibleRole::PushButton, QStringLiteral("OK"));
            // The keypad's, not the debug console's.
            clear = reader.find(AccessibleRole::Frame, QStringLiteral("Zorvo Plexa"), AccessibleRole::PushButton,
                                QStringLiteral("Clear"));
            return !ok.isNull() && !clear.isNull();
        }, 30s)) << reader.error().toStdString();
        ASSERT_TRUE(reader.press(ok)) << reader.error().toStdString();
        ASSERT_TRUE(reader.press(clear)) << reader.error().toStdString();
        ASSERT_EQ(client->x().runTool(QStringLiteral("xdotool"),
                                      {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                       QString::number(client->mainWindow()), QStringLiteral("type"),
                                       QStringLiteral("--delay"), QString::number(c.perKey), pin}),
                  0);
    } else {
        // Clear, the keypad's last row on the right, shows below the alert; OK is the alert's only
        // button, at its lower right.
        QList<QPoint> keypad;
        ASSERT_TRUE(waitUntil([&] { return (keypad = client->blueButtonsDownTheMiddle()).size() >= 3; }, 30s));
        const QRect content = client->mainWindowContent();
        const QImage row = client->rootPicture(QRect(content.left(), keypad.last().y(), content.width(), 1));
        const QList<testsupport::Run> keys = columnStretches(row, &RunningClient::isButtonBlue, RunningClient::kButtonTitleGap);
        ASSERT_GE(keys.size(), 3);
        const QPoint ok = box.bottomRight() - QPoint(50, 24);
        const QPoint clear(content.left() + keys.last().middle(), keypad.last().y());
        presses = QStringLiteral("OK at %1,%2, Clear at %3,%4").arg(ok.x()).arg(ok.y()).arg(clear.x()).arg(clear.y());
        QStringList steps = c.press == Press::Mouse ? QStringList{QStringLiteral("mousemove"), QString::number(ok.x()),
                                                                  QString::number(ok.y()), QStringLiteral("click"), QStringLiteral("1")}
                                                    : QStringList{QStringLiteral("key"), QStringLiteral("Return")};
        steps << QStringLiteral("mousemove") << QString::number(clear.x()) << QString::number(clear.y()) << QStringLiteral("click")
              << QStringLiteral("1") << QStringLiteral("type") << QStringLiteral("--delay") << QString::number(c.perKey) << pin;
        ASSERT_EQ(client->x().runTool(QStringLiteral("xdotool"), steps), 0);
    }
    const bool arrived = waitUntil([&] {
        return c.lockedRoom ? client->logText().contains(QStringLiteral("Requesting standalone data from 127.0.0.3"))
                            : client->joins() == 2;
    }, 60s);
    keepPicture(client->rootPicture(), QStringLiteral("typed"));
    if (!arrived && options.accessibility) {
        // What the PIN's cells hold, as a screen reader reads them.
        presses += QStringLiteral("cells ");
        for (int i = 1; i <= 8; ++i) {
            AccessibilityBus& reader = client->accessibility();
            presses += reader.text(reader.find(AccessibleRole::Frame, QStringLiteral("Zorvo Plexa"), AccessibleRole::Text,
                                               QStringLiteral("PIN character %1").arg(i)));
        }
    }
    // Whether the alert is still open, and which windows stand, tell a lost click from lost keys.
    EXPECT_TRUE(arrived) << "alert " << alert << ", open now: " << otherWindow(QStringLiteral("Zorvo Plexa")) << "; "
                         << presses.toStdString() << "\n"
                         << client->diagnostics().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TypingAfterAnAlert,
    ::testing::Values(TypingCase{"okClicked_400ms", 400, Press::Mouse, false, Compositor::None},
                      TypingCase{"okClicked_150ms", 150, Press::Mouse, false, Compositor::None},
                      TypingCase{"returnPressed_400ms", 400, Press::ReturnAndMouse, false, Compositor::None},
                      TypingCase{"okClicked_hubResets_150ms_xcompmgr", 150, Press::Mouse, true, Compositor::Xcompmgr},
                      // A window manager whose focus follows the pointer.
                      TypingCase{"okClicked_150ms_evilwm", 150, Press::Mouse, false, Compositor::None, XServer::WindowManager::Evilwm},
                      // A screen reader's presses with the debug console beside the main window.
                      TypingCase{"accessibilityActions_lockedRoom_150ms_evilwm_console", 150, Press::Accessibility, false,
                                 Compositor::None, XServer::WindowManager::Evilwm, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The debug console at launch

// With debugging on, the console comes up beside the main window without asking for the focus;
// the main window asks for it. (Each request for a window's activation comes back to the client
// as well, which takes it for the focus arriving: the console's, read after the main window had
// the focus, as on a busy machine, gave the console the first keys typed into the main window.)
TEST_F(RunningClientTest, AtLaunchOnlyTheMainWindowAsksForTheFocus)
{
    RunningClient::Options options;
    options.debugConsoleStands = true;
    ASSERT_TRUE(start(options, false));
    const qulonglong console = client->findWindow(QStringLiteral("Debug Console"), 30s);
    ASSERT_NE(console, 0u);
    // Had the console asked, its request would have come first: its window maps first.
    QList<quint32> asked;
    ASSERT_TRUE(waitUntil([&] {
        asked = client->connection().applicationActivationRequests();
        return asked.contains(quint32(client->mainWindow()));
    }, 30s)) << asked.size() << " requests\n" << client->diagnostics().toStdString();
    EXPECT_FALSE(asked.contains(quint32(console))) << "the debug console asked for the focus";
}

// ---------------------------------------------------------------------------------------------
// Alerts, sheets and popovers

// A meeting link whose lookup fails (no lookup server is known): its alert opens centred over the
// main window, which shows the PIN screen behind it.
TEST_F(RunningClientTest, AFailedLookupsAlertStandsOverTheMainWindowShowingThePinScreen)
{
    ASSERT_TRUE(start(RunningClient::Options{}, false));
    ASSERT_TRUE(client->openLink(
        QStringLiteral("zorvoplexa://localhost/plexa/connect?meetingId=3F2504E0-4f89-11d3-9a0c-0305e82c33a1")))
        << client->error().toStdString();
    qulonglong alert = 0;
    ASSERT_TRUE(waitUntil([&] { return (alert = otherWindow(QStringLiteral("Zorvo Plexa"))) != 0; }, 30s))
        << client->diagnostics().toStdString();
    const QRect main = client->mainWindowFrame();
    const QRect box = settledFrame(alert);
    ASSERT_TRUE(box.isValid());
    keepPicture(client->rootPicture(), QStringLiteral("alert"));
    EXPECT_LE(std::abs(box.center().x() - main.center().x()), 2) << "alert " << box.x() << "," << box.y() << " "
                                                                    << box.width() << "x" << box.height();
    EXPECT_TRUE(QRect(0, 0, 1600, 1000).contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    EXPECT_GT(box.top(), main.top());
    // The keypad's blue buttons show beside and below the alert.
    EXPECT_TRUE(waitUntil([&] { return !client->blueButtonsDownTheMiddle().isEmpty(); }, 30s));
}

// The application chooser is wider than the main window, which stands at the screen's left edge:
// the sheet stays on the screen, whether or not the window manager would move it there itself.
class SheetsOnTheDesktop : public RunningClientTest, public ::testing::WithParamInterface<XServer::WindowManager> {};

TEST_P(SheetsOnTheDesktop, ASheetWiderThanTheWindowStaysOnTheScreen)
{
    RunningClient::Options options;
    options.windowManager = GetParam();
    ASSERT_TRUE(start(options));
    // The main window at the screen's left edge.
    const QRect main = client->mainWindowFrame();
    ASSERT_EQ(client->x().runTool(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(client->mainWindow()),
                                                              QStringLiteral("0"), QString::number(main.top())}),
              0);
    ASSERT_TRUE(waitUntil([&] { return client->mainWindowFrame().left() < 8; }, 30s)) << client->mainWindowFrame().left();
    QList<QPoint> buttons;
    ASSERT_TRUE(waitUntil([&] { return !(buttons = client->presentButtons()).isEmpty(); }, 30s));
    ASSERT_TRUE(client->click(buttons[1]));  // Present Application
    qulonglong sheet = 0;
    ASSERT_TRUE(waitUntil([&] { return (sheet = otherWindow(QStringLiteral("Present Application"))) != 0; }, 30s));
    const QRect box = settledFrame(sheet);
    ASSERT_TRUE(box.isValid());
    keepPicture(client->rootPicture(), QStringLiteral("chooser"));
    EXPECT_GT(box.width(), client->mainWindowFrame().width());
    EXPECT_TRUE(QRect(0, 0, 1600, 1000).contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x"
                                                       << box.height();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, SheetsOnTheDesktop,
                         ::testing::Values(XServer::WindowManager::Openbox, XServer::WindowManager::Evilwm),
                         [](const auto& info) {
                             return info.param == XServer::WindowManager::Openbox ? "openbox" : "evilwm";
                         });

// A room that waits for a reset, or that a scheduled meeting holds, shows its sheet over the PIN
// screen; Escape and the window manager's close are its Cancel: within 5 s the hub connection is
// closed and the keypad takes the next PIN, which joins (and shows the sheet) again.
struct SheetExitCase {
    const char* name;
    QByteArray authExtra;
    QString title;  // the sheet window's
};

class SheetExits : public RunningClientTest, public ::testing::WithParamInterface<SheetExitCase> {};

TEST_P(SheetExits, EscapeAndTheWindowManagersCloseReturnToTheKeypadAndCloseTheHubConnection)
{
    const QString kSheetTitle = GetParam().title;
    RunningClient::Options options;
    options.authExtra = GetParam().authExtra;
    ASSERT_TRUE(start(options, false));
    TestHub& hub = client->hub();
    // A hub that holds the room for a reset configures nobody: the sheet stands over the PIN screen.
    hub.replyTo(kConfigRequest, {});
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "the window manager's close");
        const int joined = hub.clientsConnected();
        const int ended = hub.clientsDisconnected();
        // The keypad takes the PIN (the first time, and again after the way out before).
        ASSERT_TRUE(client->type(QStringLiteral("0100007F")));
        ASSERT_TRUE(waitUntil([&] { return hub.clientsConnected() > joined; }, 30s)) << client->diagnostics().toStdString();
        qulonglong sheet = 0;
        ASSERT_TRUE(waitUntil([&] { return (sheet = otherWindow(kSheetTitle)) != 0; }, 30s))
            << "no sheet\n" << client->diagnostics().toStdString();
        ASSERT_TRUE(settledFrame(sheet).isValid());
        keepPicture(client->rootPicture(), escape ? QStringLiteral("sheet-before-escape") : QStringLiteral("sheet-before-close"));
        if (escape) {
            ASSERT_EQ(client->x().runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                                      QString::number(sheet), QStringLiteral("key"),
                                                                      QStringLiteral("Escape")}),
                      0);
        } else {
            ASSERT_TRUE(client->connection().askWindowManagerToClose(quint32(sheet)));
        }
        EXPECT_TRUE(waitUntil([&] { return hub.clientsDisconnected() > ended; }, 5s))
            << "the hub connection stays open\n" << client->diagnostics().toStdString();
        EXPECT_TRUE(waitUntil([&] { return otherWindow(kSheetTitle) == 0; }, 5s)) << "the sheet stays";
        // The keypad shows again where the sheet stood.
        EXPECT_TRUE(waitUntil([&] { return client->blueButtonsDownTheMiddle().size() >= 3; }, 5s));
        keepPicture(client->rootPicture(), escape ? QStringLiteral("keypad-after-escape") : QStringLiteral("keypad-after-close"));
    }
    // After the second way out the keypad takes a PIN as well.
    const int joined = hub.clientsConnected();
    ASSERT_TRUE(client->type(QStringLiteral("0100007F")));
    EXPECT_TRUE(waitUntil([&] { return hub.clientsConnected() > joined; }, 30s)) << client->diagnostics().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, SheetExits,
    ::testing::Values(SheetExitCase{"resetSession", "<HubLockStatus>Locked</HubLockStatus>", QStringLiteral("Reset Session")},
                      SheetExitCase{"roomInUse", "<AuthState>AuthenticatedAndWaitingForResetHub</AuthState>",
                                    QStringLiteral("Room in Use")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The menu bar and the Window menu

class MenusOnTheDesktop : public RunningClientTest, public ::testing::WithParamInterface<Compositor> {};

// Every title of the menu bar stays visible as menus come with the meeting, and the Window menu's
// "Annotation Tools" leaves with the presentation while the main window's "Zorvo Plexa" stays.
TEST_P(MenusOnTheDesktop, EveryTitleShowsAndTheWindowMenuFollowsThePresentation)
{
    RunningClient::Options options;
    options.compositor = GetParam();
    ASSERT_TRUE(start(options));
    // Zorvo Plexa, File, Edit, View, Displays, Window.
    EXPECT_TRUE(waitUntil([&] { return client->menuTitles().size() == 6; }, 30s)) << client->menuTitles().size();

    QList<QPoint> buttons;
    ASSERT_TRUE(waitUntil([&] { return !(buttons = client->presentButtons()).isEmpty(); }, 30s));
    ASSERT_TRUE(client->click(buttons.first()));  // Present Display
    ASSERT_NE(client->findWindow(QStringLiteral("Stop Presenting"), 60s), 0u) << client->diagnostics().toStdString();
    // The annotation menus join the bar, "Window" last and whole (once the window has grown to the
    // wider bar: on a busy machine the window manager's resize comes a while after the menus).
    QList<QRect> titles;
    const auto lastTitleWhole = [&] {
        titles = client->menuTitles();
        return titles.size() > 6 && titles.last().width() >= 30 &&
               titles.last().right() <= client->mainWindowContent().right();
    };
    EXPECT_TRUE(waitUntil(lastTitleWhole, 30s))
        << titles.size() << " titles, the last " << (titles.isEmpty() ? 0 : titles.last().width()) << " px wide";
    keepPicture(client->rootPicture(), QStringLiteral("presenting"));
    ASSERT_FALSE(titles.isEmpty());

    // The Window menu lists the tools while they show, after the main window (its first entry,
    // below the title)...
    const QRect window = titles.last();
    const QPoint entry = window.bottomLeft() + QPoint(20, 12);
    const qulonglong beneath = client->windowAt(entry);
    ASSERT_TRUE(client->click(window.center()));
    qulonglong menu = 0;
    EXPECT_TRUE(waitUntil([&] { return (menu = client->windowAt(entry)) != beneath; }, 30s));
    keepPicture(client->rootPicture(), QStringLiteral("window-menu-presenting"));
    const int threeEntries = client->connection().windowGeometry(quint32(menu)).height();
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return client->windowAt(entry) == beneath; }, 30s));

    // ...and only the main window once the presentation stops.
    QRect stop;
    ASSERT_TRUE(waitUntil([&] { return (stop = client->stopPresentingButton()).width() >= 40; }, 30s));
    ASSERT_TRUE(client->click(stop.center()));
    ASSERT_TRUE(client->waitForNoWindow(QStringLiteral("Stop Presenting"), 30s));
    ASSERT_TRUE(waitUntil([&] { return client->menuTitles().size() == 6; }, 30s));
    const QRect stopped = client->menuTitles().last();
    const QPoint stoppedEntry = stopped.bottomLeft() + QPoint(20, 12);
    const qulonglong stoppedBeneath = client->windowAt(stoppedEntry);
    ASSERT_TRUE(client->click(stopped.center()));
    EXPECT_TRUE(waitUntil([&] { return (menu = client->windowAt(stoppedEntry)) != stoppedBeneath; }, 30s))
        << "no menu opens below \"Window\"";
    keepPicture(client->rootPicture(), QStringLiteral("window-menu-stopped"));
    const int oneEntry = client->connection().windowGeometry(quint32(menu)).height();
    EXPECT_LT(oneEntry, threeEntries * 2 / 3) << oneEntry << " against " << threeEntries << " pixels high";
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return client->windowAt(stoppedEntry) == stoppedBeneath; }, 30s));
}

INSTANTIATE_TEST_SUITE_P(Compositors, MenusOnTheDesktop, ::testing::Values(Compositor::None, Compositor::Xcompmgr),
                         [](const auto& info) { return compositorName(info.param).toStdString(); });

// A room that a scheduled meeting holds, but that is not locked, sends its configuration as well:
// the connected screen and its menus come up under the room-in-use sheet. Every way out of the
// sheet (Cancel, Escape, the window manager's close) ends that meeting as Disconnect does: the
// hub connection closes, the Displays menu goes and the File menu holds Close Window alone again.
TEST_F(RunningClientTest, EveryWayOutOfTheRoomInUseSheetEndsTheMeetingUnderIt)
{
    const QString kSheetTitle = QStringLiteral("Room in Use");
    RunningClient::Options options;
    options.authExtra = "<AuthState>AuthenticatedAndWaitingForResetHub</AuthState>";
    options.accessibility = true;  // to find the sheet's Cancel where the screen shows it
    ASSERT_TRUE(start(options, false));
    TestHub& hub = client->hub();

    // The height of the File menu as it opens below its title; 0 when it does not open.
    const auto fileMenuHeight = [&] {
        const QRect file = client->menuTitles().value(1);
        const QPoint below = file.bottomLeft() + QPoint(20, 12);
        const qulonglong beneath = client->windowAt(below);
        qulonglong menu = 0;
        if (file.isEmpty() || !client->click(file.center()) ||
            !waitUntil([&] { return (menu = client->windowAt(below)) != beneath && menu != 0; }, 30s)) {
            return 0;
        }
        const int height = client->connection().windowGeometry(quint32(menu)).height();
        keepPicture(client->rootPicture(), QStringLiteral("file-menu"));
        // Closed with the mouse as it was opened: Escape would leave the bar holding the keys.
        EXPECT_TRUE(client->click(file.center()));
        EXPECT_TRUE(waitUntil([&] { return client->windowAt(below) == beneath; }, 30s));
        return height;
    };
    // On the PIN screen: Zorvo Plexa, File, Edit, View, Window, and Close Window alone under File.
    ASSERT_TRUE(waitUntil([&] { return client->menuTitles().size() == 5; }, 30s)) << client->menuTitles().size();
    const int closeWindowAlone = fileMenuHeight();
    ASSERT_GT(closeWindowAlone, 0);

    enum class Way { Cancel, Escape, WindowManagersClose };
    for (const Way way : {Way::Cancel, Way::Escape, Way::WindowManagersClose}) {
        const QString name = way == Way::Cancel   ? QStringLiteral("cancel")
                             : way == Way::Escape ? QStringLiteral("escape")
                                                  : QStringLiteral("close");
        SCOPED_TRACE(name.toStdString());
        const int joined = client->joins();
        const int ended = hub.clientsDisconnected();
        ASSERT_TRUE(client->type(QStringLiteral("0100007F")));
        qulonglong sheet = 0;
        ASSERT_TRUE(waitUntil([&] { return (sheet = otherWindow(kSheetTitle)) != 0; }, 30s))
            << "no sheet\n" << client->diagnostics().toStdString();
        // The configuration came: the connected screen, with its menus, under the sheet (which
        // stands over the menu bar).
        ASSERT_TRUE(waitUntil([&] { return client->joins() > joined; }, 30s)) << client->diagnostics().toStdString();
        const QRect placed = settledFrame(sheet);
        ASSERT_TRUE(placed.isValid());
        keepPicture(client->rootPicture(), QStringLiteral("sheet-over-the-meeting-") + name);
        switch (way) {
        case Way::Cancel: {
            // Where the client says it is, inside the sheet where the X server has it.
            AccessibilityBus& reader = client->accessibility();
            QRect cancel;
            ASSERT_TRUE(waitUntil([&] {
                cancel = reader.extents(
                    reader.find(AccessibleRole::Dialog, QString(), AccessibleRole::PushButton, QStringLiteral("Cancel")));
                return cancel.isValid() && placed.contains(cancel);
            }, 30s)) << reader.error().toStdString() << " Cancel at " << cancel.x() << "," << cancel.y();
            ASSERT_TRUE(client->click(cancel.center()));
            break;
        }
        case Way::Escape:
            ASSERT_EQ(client->x().runTool(QStringLiteral("xdotool"),
                                          {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(sheet),
                                           QStringLiteral("key"), QStringLiteral("Escape")}),
                      0);
            break;
        case Way::WindowManagersClose:
            ASSERT_TRUE(client->connection().askWindowManagerToClose(quint32(sheet)));
            break;
        }
        EXPECT_TRUE(waitUntil([&] { return hub.clientsDisconnected() > ended; }, 30s))
            << "the hub connection stays open\n" << client->diagnostics().toStdString();
        EXPECT_TRUE(waitUntil([&] { return otherWindow(kSheetTitle) == 0; }, 30s)) << "the sheet stays";
        EXPECT_TRUE(waitUntil([&] { return client->menuTitles().size() == 5; }, 30s))
            << "the Displays menu stays: " << client->menuTitles().size() << " menu titles";
        EXPECT_EQ(fileMenuHeight(), closeWindowAlone) << "Disconnect and Share Files stay in the File menu";
        keepPicture(client->rootPicture(), QStringLiteral("after-") + name);
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// The viewer's keys and menus

// The box of the magenta square the screen shows inside the window's content, once it stands
// still (the same on two readings); an empty box when it does not.
QRect squareOf(RunningClient& client, qulonglong window)
{
    QRect box;
    QRect before;
    const bool still = waitUntil([&] {
        before = box;
        const QRect content = client.connection().windowGeometry(quint32(window));
        box = boxOf(client.rootPicture(content), [](const QColor& c) { return nearColour(c, kMagenta, 40); });
        return box.isValid() && box == before;
    }, 30s);
    return still ? box : QRect();
}

// The presented picture: a grey ground with a magenta square in its middle.
QImage squarePicture()
{
    QImage picture = solidPicture(640, 360, QColor(128, 128, 128));
    QPainter(&picture).fillRect(QRect(288, 144, 64, 64), kMagenta);
    return picture;
}

class ViewerKeysAndMenus : public RunningClientTest, public ::testing::WithParamInterface<Compositor> {};

// Zoom In clicked (so that the button has the focus), then each arrow moves the visible part of
// the picture 25 of its points: 31.25 screen pixels at 1.25.
TEST_P(ViewerKeysAndMenus, ArrowsPanThePictureWhileAToolbarButtonHasTheFocus)
{
    RunningClient::Options options;
    options.compositor = GetParam();
    options.accessibility = true;  // to find Zoom In where the screen shows it
    options.otherUsers << presenterOnDisplay();
    ASSERT_TRUE(start(options));
    const qulonglong viewer = openViewer(*client, squarePicture());
    ASSERT_NE(viewer, 0u);
    const QRect atOne = squareOf(*client, viewer);
    ASSERT_EQ(atOne.size(), QSize(64, 64)) << client->diagnostics().toStdString();

    AccessibilityBus& reader = client->accessibility();
    QRect zoomIn;
    AccessibleObject button;
    // Where the client says it is, inside the viewer where the X server has it.
    ASSERT_TRUE(waitUntil([&] {
        button = reader.find(AccessibleRole::Any, QString(), AccessibleRole::PushButton, QStringLiteral("Zoom In"));
        zoomIn = button.isNull() ? QRect() : reader.extents(button);
        return zoomIn.isValid() && client->connection().windowGeometry(quint32(viewer)).contains(zoomIn);
    }, 30s)) << (button.isNull() ? "no Zoom In button" : "no extents inside the viewer") << " "
             << reader.error().toStdString();
    ASSERT_TRUE(client->click(zoomIn.center()));
    QRect square;
    ASSERT_TRUE(waitUntil([&] { return std::abs((square = squareOf(*client, viewer)).width() - 80) <= 2; }, 30s))
        << square.width();
    keepPicture(client->rootPicture(), QStringLiteral("zoomed"));

    // Zoom In keeps the picture's lower left corner in place: right and up have room first.
    const struct {
        const char* key;
        QPointF moved;  // of the square on the screen
    } arrows[] = {{"Right", {-31.25, 0}}, {"Up", {0, 31.25}}, {"Left", {31.25, 0}}, {"Down", {0, -31.25}}};
    for (const auto& arrow : arrows) {
        const QRect before = square;
        ASSERT_TRUE(key(QLatin1String(arrow.key)));
        const bool moved = waitUntil([&] { return (square = squareOf(*client, viewer)).isValid() && square != before; }, 10s);
        keepPicture(client->rootPicture(), QStringLiteral("after-") + QLatin1String(arrow.key));
        ASSERT_TRUE(moved) << arrow.key << ": the picture did not move";
        const QPointF step = QPointF(square.topLeft() - before.topLeft());
        EXPECT_LE(std::abs(step.x() - arrow.moved.x()), 1.5) << arrow.key << " " << step.x() << "," << step.y();
        EXPECT_LE(std::abs(step.y() - arrow.moved.y()), 1.5) << arrow.key << " " << step.x() << "," << step.y();
        EXPECT_EQ(square.size(), before.size()) << arrow.key;
    }
}

// The annotate cell of the viewer's toolbar (the right 80 pixels of its content) shows the
// colour: the pen is on in that colour.
bool penShows(RunningClient& client, qulonglong viewer, const QColor& colour)
{
    return waitUntil([&] {
        const QRect content = client.connection().windowGeometry(quint32(viewer));
        const QImage toolbar = client.rootPicture(QRect(content.right() - 79, content.top(), 80, content.height()));
        const QRect box = boxOf(toolbar, [&](const QColor& c) { return nearColour(c, colour, 12); });
        return box.width() >= 10 && box.height() >= 10;
    }, 10s);
}

// Opens the menu under the title with a click and clicks its item at `index` of `count` items of
// one height (Remote Annotation's 22: Annotate and the 21 colours). False when no menu opens.
bool chooseWithTheMouse(RunningClient& client, const QRect& title, int index, int count = 22)
{
    const QPoint below = title.bottomLeft() + QPoint(20, 12);
    const qulonglong beneath = client.windowAt(below);
    qulonglong menu = 0;
    if (!client.click(title.center()) ||
        !waitUntil([&] { return (menu = client.windowAt(below)) != beneath && menu != 0; }, 10s)) {
        return false;
    }
    QRect box;
    if (!waitUntil([&] { return (box = client.connection().windowGeometry(quint32(menu))).height() > count * 10; }, 10s)) {
        return false;
    }
    keepPicture(client.rootPicture(), QStringLiteral("menu-open"));
    const double row = box.height() / double(count);
    return client.click(QPoint(box.left() + 40, box.top() + int(row * (index + 0.5))));
}

// Remote Annotation, in the viewer's own menu bar, is opened with the mouse and with the keyboard
// and acts on the viewer; in the main window's bar it acts on the viewer the person was in.
// Ctrl+W closes the viewer it is pressed in, and in the main window the main window.
TEST_P(ViewerKeysAndMenus, RemoteAnnotationActsOnTheViewerAndCtrlWClosesTheWindowItIsPressedIn)
{
    RunningClient::Options options;
    options.compositor = GetParam();
    options.otherUsers << presenterOnDisplay(true);
    ASSERT_TRUE(start(options));
    const qulonglong viewer = openViewer(*client, squarePicture());
    ASSERT_NE(viewer, 0u);
    ASSERT_TRUE(squareOf(*client, viewer).isValid()) << client->diagnostics().toStdString();

    // Zorvo Plexa, File, Edit, View, Displays, Remote Annotation, Window.
    QList<QRect> titles;
    ASSERT_TRUE(waitUntil([&] { return (titles = client->menuTitles(viewer)).size() == 7; }, 30s))
        << titles.size() << " titles in the viewer's bar";
    keepPicture(client->rootPicture(), QStringLiteral("viewer-bar"));
    const QRect remote = titles.at(5);

    // The mouse: Annotate turns the pen on in its first colour.
    ASSERT_TRUE(chooseWithTheMouse(*client, remote, 0)) << "Remote Annotation does not open";
    EXPECT_TRUE(penShows(*client, viewer, QColor(255, 220, 64)));
    keepPicture(client->rootPicture(), QStringLiteral("annotate-chosen"));

    // The keyboard: Alt+R opens the menu on its first item; eight down is Red.
    ASSERT_TRUE(key(QStringLiteral("alt+r")));
    ASSERT_TRUE(waitUntil([&] { return client->windowAt(remote.bottomLeft() + QPoint(20, 12)) != viewer; }, 10s));
    keepPicture(client->rootPicture(), QStringLiteral("menu-by-keyboard"));
    const QStringList eightDown(8, QStringLiteral("Down"));
    ASSERT_EQ(client->x().runTool(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + eightDown +
                                                                 QStringList{QStringLiteral("Return")}),
              0);
    EXPECT_TRUE(penShows(*client, viewer, QColor(207, 43, 25)));

    // The Window menu's first entry brings the main window to the front.
    const auto activeWindow = [&] {
        QString out;
        client->x().runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}, &out);
        return out.trimmed().toULongLong();
    };
    ASSERT_TRUE(chooseWithTheMouse(*client, titles.at(6), 0, 1)) << "the Window menu does not open";
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == client->mainWindow(); }, 30s)) << activeWindow();

    // The main window's bar holds the same menu; the viewer the person was in stays its target.
    QList<QRect> mainTitles;
    ASSERT_TRUE(waitUntil([&] { return (mainTitles = client->menuTitles()).size() == 7; }, 30s)) << mainTitles.size();
    ASSERT_TRUE(chooseWithTheMouse(*client, mainTitles.at(5), 17));  // Green
    EXPECT_TRUE(penShows(*client, viewer, QColor(18, 148, 55)));
    keepPicture(client->rootPicture(), QStringLiteral("green-from-the-main-window"));

    // Ctrl+W in the viewer closes it; the main window stays.
    ASSERT_EQ(client->x().runTool(QStringLiteral("xdotool"),
                                  {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(viewer)}),
              0);
    ASSERT_TRUE(key(QStringLiteral("ctrl+w")));
    EXPECT_TRUE(waitUntil([&] { return viewerWindow(*client) == 0; }, 30s)) << "the viewer stays open";
    EXPECT_TRUE(client->logText().contains(QStringLiteral("windowWillClose: Display 1")));
    EXPECT_EQ(client->process().state(), QProcess::Running);
    EXPECT_NE(client->findWindow(QStringLiteral("Zorvo Plexa"), 0s), 0u);

    // In the main window it closes the main window, which ends the run.
    ASSERT_EQ(client->x().runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                              QString::number(client->mainWindow())}),
              0);
    ASSERT_TRUE(key(QStringLiteral("ctrl+w")));
    EXPECT_TRUE(waitUntil([&] { return client->process().state() == QProcess::NotRunning; }, 30s));
}

INSTANTIATE_TEST_SUITE_P(Compositors, ViewerKeysAndMenus, ::testing::Values(Compositor::None, Compositor::Xcompmgr),
                         [](const auto& info) { return compositorName(info.param).toStdString(); });

}  // namespace
