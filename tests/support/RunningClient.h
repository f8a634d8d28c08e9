#pragma once

#include "support/AccessibilityBus.h"
#include "support/LocalHttpServer.h"
#include "support/LookupReplies.h"
#include "support/NetworkNamespace.h"
#include "support/TestCertificate.h"
#include "support/TestHub.h"
#include "support/ViewerData.h"
#include "support/XDesktop.h"
#include "support/XServer.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QProcess>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QUdpSocket;

namespace testsupport {

// The real client program as a person runs it: on an X server of its own (Xvfb with a window
// manager, a compositing manager when asked, a desktop window of another program beneath), joined
// stand-alone to a TLS test hub. The hub and the hub's information server (port 80) listen on the
// loopback of a network namespace of the fixture's own, where the client runs too, so the
// stand-alone PIN "0100007F" (127.0.0.1) finds them (or, with Options::enterpriseProfile, an
// enterprise lookup server there finds the hub). Needs root for the namespace.
//
//     RunningClient::Options options;
//     options.program = ZP_CLIENT_EXECUTABLE;
//     options.compositor = Compositor::Picom;
//     RunningClient client(options);
//     ASSERT_TRUE(client.start()) << client.error().toStdString();
//     ASSERT_TRUE(client.join()) << client.error().toStdString();
//     const QImage before = client.rootPicture();
//     client.click(point);                      // xdotool, as a user would
//     client.hub().receivedFrames() ...         // what the client sent
//
// The hub answers the authentication (hub 3.1, the own user kOwnID), the configuration (one
// display, "Board Room", with a mouse port whose datagrams mouseFractions() reads) and lists the
// own user as a presenter who may annotate; it returns every frame-index echo, as a real hub
// does, and composes the presented picture (hubPicture()). A test may script further replies on
// hub(), send frames itself, or hear each frame through onFrame.
// Debugging is on (logText() reads the run's log file); the debug console is withdrawn, so that
// only the main window stands on the desktop, unless the test keeps it standing.
class RunningClient {
public:
    static const QByteArray kOwnID;

    struct Options {
        QString program;  // the client executable
        XServer::WindowManager windowManager = XServer::WindowManager::Openbox;
        QString screen = QStringLiteral("1600x1000x24");
        // Runs once the window manager is up, before anything else shows (e.g. `xrandr
        // --setmonitor` splitting the screen into monitors).
        std::function<bool(XServer&)> monitorHook;
        Compositor compositor = Compositor::None;
        // The screen's resolution as the desktop announces it (Xft.dpi); 0 leaves the default (96).
        int dpi = 0;
        // Lines added to the [General] section of the user defaults.
        QByteArray defaults;
        // The own user's entry of the hub's first users list (a ConnectedUser element's content).
        QByteArray ownUser = "<uniqueId>" + kOwnID + "</uniqueId><username>Ann</username><Role><Name>presenter</Name>"
                             "<Id>1</Id><Features>Present AnnotateLocally AnnotateRemotely</Features></Role>";
        // The other users of that list, after the own user (each a ConnectedUser element's content).
        QList<QByteArray> otherUsers;
        // Elements added to the hub's authentication reply ("<HubLockStatus>Locked</HubLockStatus>":
        // a locked room, whose reset sheet shows in place of the connected screen).
        QByteArray authExtra;
        // Elements added to the room's configuration ("<SupportsFileTransfer>true</SupportsFileTransfer>").
        QByteArray roomExtra;
        // Joins in enterprise mode instead: a TLS lookup server on port 443 of the namespace (its
        // key pinned) finds the hub for the PIN "123456" and answers the profile request with
        // these items and the hub's certificate hash. ("AudioVideoStreamingSupport", with a hub
        // whose authentication says <StreamSupported>2</StreamSupported>, lets a presented display
        // go as a media stream.)
        std::optional<KeyValues> enterpriseProfile;
        // The client's sound server (PULSE_SERVER); empty leaves the environment's.
        QString soundServer;
        // A link besides the loopback (a veth pair to a namespace of its own, the client's end
        // 10.77.0.1/24), as a machine on a network has: the media stream's ICE gathers its
        // candidates there, and offers the stream once it has.
        bool networkLink = false;
        // The debug console stays where the client opens it, beside the main window.
        bool debugConsoleStands = false;
        // A screen reader's way in: the client on a session bus with the AT-SPI bus
        // (accessibility()), its accessibility bridge on.
        bool accessibility = false;
        std::chrono::milliseconds limit = std::chrono::seconds(60);  // for each wait
    };

    explicit RunningClient(Options options);
    ~RunningClient();
    RunningClient(const RunningClient&) = delete;
    RunningClient& operator=(const RunningClient&) = delete;

    // The X server, the compositing manager, the desktop window, the namespace with the hub and
    // its information server, then the client up to its main window and its debug console (gone
    // again unless it stands). False with error().
    bool start();
    // Types the PIN (stand-alone, or the lookup server's in enterprise mode) into the main window;
    // true once the client's log says the connected screen appeared. The screen may not show it
    // yet: a test that looks waits for what it looks for.
    bool join();
    // A meeting link opened from the desktop: a second start of the program with the link, which
    // hands it to the running client and ends. False (with error()) when it does not end well.
    bool openLink(const QString& link);
    QString error() const { return m_error; }

    XServer& x() { return *m_x; }
    // The test's own connection to the X server, which hears every activation request from the
    // start on.
    const XConnection& connection() const { return *m_connection; }
    TestHub& hub() { return m_hub; }
    DesktopWindow& desktop() { return *m_desktop; }
    QProcess& process() { return m_client; }
    // The client's home folder (its Downloads folder among it).
    QString home() const { return m_home; }
    // With Options::accessibility: the client's widgets as a screen reader finds and presses them.
    AccessibilityBus& accessibility() { return m_accessibility; }

    // The client's main window ("Zorvo Plexa"), its frame on the screen and what the frame holds.
    qulonglong mainWindow() const { return m_mainWindow; }
    QRect mainWindowFrame() const;
    QRect mainWindowContent() const;
    // Where the screen shows the main window's parts, found by their colours as a person finds
    // them by eye. The middles of the blue buttons down the window's middle, top to bottom (the
    // connected screen's Present Display and Present Application, the keypad's middle column):
    QList<QPoint> blueButtonsDownTheMiddle() const;
    // The connected screen's Present Display and Present Application, top to bottom, when the
    // screen shows both in blue (enabled): exactly two blue buttons down the middle. Empty
    // otherwise, as while the main window, not yet repainted after the join, still shows the
    // keypad (more blue buttons down its middle).
    QList<QPoint> presentButtons() const;
    // The primary buttons' blue, and the widest gap their white titles leave in it along a line.
    static bool isButtonBlue(const QColor& colour);
    static constexpr int kButtonTitleGap = 6;
    // The middle of a picture button of the footer, counted from the right (0: settings, 1:
    // participants).
    QPoint footerButton(int fromRight) const;
    // The participants button once the connected screen shows it (right of the footer's middle);
    // a null point before.
    QPoint participantsButton() const;
    // Where the screen shows a picture of one colour (an avatar) at least `side` pixels square: the
    // box of the points near that colour; an empty rectangle when they make no such box.
    QRect pictureOfColour(const QColor& colour, int side) const;
    // The middle of the connected screen's Disconnect button, found by its title (the lowest text
    // in the primary blue above the footer); a null point when none shows.
    QPoint disconnectButton() const;
    // The menu bar's titles, left to right: the main window's, or those of another window of the
    // client with a bar of its own (a viewer).
    QList<QRect> menuTitles(qulonglong window = 0) const;
    // The Stop Presenting button while presenting: the box of its blue outside the main window
    // (whose own buttons share it).
    QRect stopPresentingButton() const;
    // A visible top-level window of the client by its exact title, waited for until `timeout` (0:
    // one look); 0 when none showed.
    qulonglong findWindow(const QString& title, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Waits until no visible top-level window has this exact title; false when one still shows.
    bool waitForNoWindow(const QString& title, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // The top-level window the X server has at a root point (the pointer moved there); 0 when
    // xdotool fails.
    qulonglong windowAt(QPoint at) const;

    QImage rootPicture(const QRect& area = QRect()) const { return m_connection->rootPicture(area); }
    // The colour the screen shows at a root point.
    QColor colourAt(QPoint at) const { return rootPicture(QRect(at, QSize(1, 1))).pixelColor(0, 0); }
    // Button 1 at a root point; a press, moves in steps and a release. False when xdotool fails.
    bool click(QPoint at) const;
    bool drag(QPoint from, QPoint to) const;
    // Keys to the main window (xdotool key names), or text typed into it a key at a time.
    bool key(const QString& keys) const;
    bool type(const QString& text, std::chrono::milliseconds perKey = std::chrono::milliseconds(80)) const;

    // The presented picture as the hub has it so far.
    const HubPicture& hubPicture() const { return m_hubPicture; }
    // Called for every frame the hub receives, after the fixture's own handling.
    TestHub::FrameHandler onFrame;

    // The frames of one command the hub received, in order.
    QList<HubFrame> framesOf(quint32 commandID) const;
    // The pointer fractions (x, y) of the mouse datagrams the hub's mouse port received, oldest
    // first.
    QList<QPointF> mouseFractions();
    QString logText() const;
    // The client's user defaults file.
    QString userDefaultsFile() const;
    // How many times the log says the connected screen appeared (once per join).
    int joins() const;
    // The client's output and the end of its log, for a failure message.
    QString diagnostics();

private:
    bool fail(const QString& why);
    bool startServers();
    bool startClient();
    void startProgram(QProcess& process, const QStringList& arguments);

    Options m_options;
    QImage mainWindowBand(int top, int height) const;

    std::unique_ptr<XServer> m_x;
    std::unique_ptr<XConnection> m_connection;
    CompositingManager m_compositor;
    std::unique_ptr<DesktopWindow> m_desktop;
    NetworkNamespace m_namespace;
    NetworkNamespace m_network;  // the other end of Options::networkLink
    TestHub m_hub;
    LocalHttpServer m_hubInfo;
    LocalHttpServer m_lookupServer;
    TestCertificate m_lookupCertificate;
    std::unique_ptr<QUdpSocket> m_mousePort;
    QList<QPointF> m_mouseFractions;
    HubPicture m_hubPicture;
    QProcess m_client;
    AccessibilityBus m_accessibility;
    QString m_home;
    qulonglong m_mainWindow = 0;
    QByteArray m_output;
    QString m_error;
};

// Keeps a picture beside the test's output under the running test's name and the stage, and
// names it in the test's record.
void keepPicture(const QImage& picture, const QString& stage);

}  // namespace testsupport
