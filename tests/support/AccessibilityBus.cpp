/*
 * Gives a test a screen reader's view of a Qt program. start() brings up a private session bus and
 * the AT-SPI bus launcher on it. The first lookup asks that launcher for the accessibility bus's
 * address and opens a named connection that later queries reuse. find() walks from the registry to
 * applications, top-level windows and then widgets depth first, with every step a blocking D-Bus
 * call capped at kLimitMs. text() and checked() use m_bus without connecting, so find() or press()
 * must have connected first. stop() tears down in reverse: the connection, the launcher, then the
 * session bus.
 */
#include "support/AccessibilityBus.h"

#include "support/TestEnvironment.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>

#include <atomic>
#include <chrono>

namespace testsupport {

namespace {

// Checked before anything starts, so a machine without the launcher fails start() with a readable
// reason rather than a process error.
const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
// For a loaded machine: generous, and a start or call that works ends as soon as it is done.
constexpr int kLimitMs = 60000;
// AT-SPI's "showing" state: the object is on the screen.
constexpr uint kStateShowing = 25;
// No widget tree of the client is deeper.
constexpr int kMaxDepth = 32;

// Reads a GetChildren reply, an array of (service, object path) structures, into objects. An error
// reply or one with no arguments gives an empty list, so callers' loops simply find nothing below
// that object.
QList<AccessibleObject> objectsOf(const QDBusMessage& reply)
{
    QList<AccessibleObject> objects;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return objects;
    }
    const auto array = reply.arguments().first().value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
        AccessibleObject object;
        array.beginStructure();
        array >> object.service >> object.path;
        array.endStructure();
        objects.append(object);
    }
    array.endArray();
    return objects;
}

}  // namespace

AccessibilityBus::AccessibilityBus()
{
    // The atomic counter gives every instance, even ones made on other threads, its own Qt
    // connection names ("test-accessibility-0", "-1", ...). Two buses sharing a name would share
    // one connection, and one stop() would disconnect the other.
    static std::atomic<int> counter{0};
    m_connectionName = QStringLiteral("test-accessibility-%1").arg(counter++);
}

AccessibilityBus::~AccessibilityBus()
{
    // Tears the daemons down even when the test does not call stop() itself.
    stop();
}

bool AccessibilityBus::start(const QProcessEnvironment& environment)
{
    if (!QFile::exists(kLauncher)) {
        m_error = QStringLiteral("the AT-SPI bus launcher is not installed (at-spi2-core)");
        return false;
    }
    if (!m_session.start()) {
        m_error = m_session.error();
        return false;
    }
    // A copy of the caller's environment whose DBUS_SESSION_BUS_ADDRESS points at the private bus,
    // so the launcher registers there and not on any bus the caller's environment names.
    QProcessEnvironment launcherEnvironment = environment;
    launcherEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_session.address());
    m_launcher.setProgram(kLauncher);
    m_launcher.setArguments({QStringLiteral("--launch-immediately")});
    m_launcher.setProcessEnvironment(launcherEnvironment);
    // The launcher's stderr reaches the test log; its stdout is dropped.
    m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_launcher.setStandardOutputFile(QProcess::nullDevice());
    endWithTestProcess(m_launcher);
    m_launcher.start();
    if (!m_launcher.waitForStarted(kLimitMs)) {
        m_error = QStringLiteral("could not start the AT-SPI bus launcher");
        return false;
    }
    // Once it owns its name a program asking for the accessibility bus finds this launcher, and
    // the bus does not start another one for it.
    QDBusConnection session = m_session.connect(m_connectionName + QStringLiteral("-session"));
    // Polls until org.a11y.Bus is registered or the launcher has exited, whichever comes first.
    // The trailing state check turns an exit into failure, so a launcher that dies at once does
    // not cost the full 60 s.
    const bool up = waitUntil([&] {
        return session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value() ||
               m_launcher.state() == QProcess::NotRunning;
    }, std::chrono::milliseconds(kLimitMs)) && m_launcher.state() == QProcess::Running;
    if (!up) {
        m_error = QStringLiteral("the AT-SPI bus launcher did not come up on the session bus");
        return false;
    }
    return true;
}

void AccessibilityBus::stop()
{
    // The accessibility connection goes first, both the pointer and Qt's entry under
    // m_connectionName, so a later connectToAccessibilityBus() can register the name again.
    m_bus.reset();
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_launcher.state() != QProcess::NotRunning) {
        // Gets 5 s to exit after SIGTERM, then SIGKILL and another 5 s; a launcher that has
        // already ended is left alone.
        m_launcher.terminate();  // SIGTERM to its PID
        if (!m_launcher.waitForFinished(5000)) {
            m_launcher.kill();
            m_launcher.waitForFinished(5000);
        }
    }
    m_session.stop();
}

bool AccessibilityBus::connectToAccessibilityBus()
{
    // Reuses an open connection, so the address lookup is paid once per connection.
    if (m_bus && m_bus->isConnected()) {
        return true;
    }
    // Looks up the connection that start() registered under the "-session" name; building a
    // QDBusConnection from a name does not open a new one.
    QDBusConnection session(m_connectionName + QStringLiteral("-session"));  // made by start()
    const QDBusReply<QString> address = session.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, kLimitMs);
    // An invalid reply, for example when the launcher owns no name, ends the attempt with its
    // D-Bus error text in error().
    if (!address.isValid()) {
        m_error = QStringLiteral("no accessibility bus: ") + address.error().message();
        return false;
    }
    m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address.value(), m_connectionName));
    if (!m_bus->isConnected()) {
        m_error = QStringLiteral("cannot connect to the accessibility bus at ") + address.value();
        m_bus.reset();
        // On failure both the pointer and the named registration go, so the next call tries from
        // scratch.
        QDBusConnection::disconnectFromBus(m_connectionName);
        return false;
    }
    return true;
}

// Every Accessible-interface method goes through here as a blocking call, and m_bus must already
// be connected.
QDBusMessage AccessibilityBus::call(const AccessibleObject& object, const QString& method)
{
    return m_bus->call(QDBusMessage::createMethodCall(object.service, object.path.path(), kAccessible, method),
                       QDBus::Block, kLimitMs);
}

QString AccessibilityBus::nameOf(const AccessibleObject& object)
{
    QDBusMessage get = QDBusMessage::createMethodCall(object.service, object.path.path(),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kAccessible << QStringLiteral("Name");
    // An error reply has no arguments, so value(0) is an invalid variant and the name comes out
    // empty: an unnamed object and an unreachable one look the same.
    return m_bus->call(get, QDBus::Block, kLimitMs).arguments().value(0).value<QDBusVariant>().variant().toString();
}

AccessibleRole AccessibilityBus::roleOf(const AccessibleObject& object)
{
    // On an error reply toUInt() of an invalid value gives 0, which is AccessibleRole::Any, so an
    // unreachable object never matches a concrete role.
    return AccessibleRole(call(object, QStringLiteral("GetRole")).arguments().value(0).toUInt());
}

QString AccessibilityBus::text(const AccessibleObject& object)
{
    QDBusMessage get = QDBusMessage::createMethodCall(object.service, object.path.path(),
                                                      QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"));
    // Start offset 0 and end offset -1 ask for the text from its start to its end.
    get << 0 << -1;
    return m_bus->call(get, QDBus::Block, kLimitMs).arguments().value(0).toString();
}

bool AccessibilityBus::checked(const AccessibleObject& object)
{
    // GetState gives the state set as bits in two 32-bit words; "checked" is bit 4 (ATSPI_STATE_CHECKED).
    const QDBusMessage reply = call(object, QStringLiteral("GetState"));
    const QDBusArgument words = reply.arguments().value(0).value<QDBusArgument>();
    QList<uint> states;
    words >> states;
    // Only the first word is read, which holds bits 0 to 31. An error reply leaves the list empty,
    // and the box counts as not ticked.
    return !states.isEmpty() && (states.first() & (1u << 4)) != 0;
}

QRect AccessibilityBus::extents(const AccessibleObject& object)
{
    if (!m_bus) {
        return {};
    }
    QDBusMessage get = QDBusMessage::createMethodCall(object.service, object.path.path(),
                                                      QStringLiteral("org.a11y.atspi.Component"),
                                                      QStringLiteral("GetExtents"));
    get << quint32(0);  // screen coordinates
    const QDBusMessage reply = m_bus->call(get, QDBus::Block, kLimitMs);
    // On failure the reason lands in error() and the rectangle is empty, just as for an object of
    // no size.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        m_error = QStringLiteral("no extents: ") + reply.errorMessage();
        return {};
    }
    const auto box = reply.arguments().first().value<QDBusArgument>();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    box.beginStructure();
    // The reply is one (iiii) structure: x, y, width, height.
    box >> x >> y >> width >> height;
    box.endStructure();
    return QRect(x, y, width, height);
}

AccessibleObject AccessibilityBus::find(AccessibleRole windowRole, const QString& windowName, AccessibleRole role,
                                        const QString& name)
{
    // Connecting here makes find() the usual first call after start(); on failure the reason is in
    // error() and the result is null.
    if (!connectToAccessibilityBus()) {
        return {};
    }
    // The registry lists the applications; each lists its top-level windows.
    const AccessibleObject desktop{QStringLiteral("org.a11y.atspi.Registry"),
                                   QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    // Applications and then their direct children decide which windows qualify. The deep search
    // runs only inside a qualifying window, and the first match in registry order wins.
    for (const AccessibleObject& application : objectsOf(call(desktop, QStringLiteral("GetChildren")))) {
        for (const AccessibleObject& window : objectsOf(call(application, QStringLiteral("GetChildren")))) {
            // With Any the window's role is not asked at all, and with an empty window name its
            // name is not asked, saving a round trip per window.
            if ((windowRole != AccessibleRole::Any && roleOf(window) != windowRole) ||
                (!windowName.isEmpty() && nameOf(window) != windowName)) {
                continue;
            }
            const AccessibleObject found = findIn(window, role, name, 0);
            if (!found.isNull()) {
                return found;
            }
        }
    }
    return {};
}

AccessibleObject AccessibilityBus::findIn(const AccessibleObject& parent, AccessibleRole role, const QString& name,
                                          int depth)
{
    // Depth 0 is the window's children, so the search looks at most 33 levels down, which also
    // ends any cycle in a misbehaving tree.
    if (depth > kMaxDepth) {
        return {};
    }
    for (const AccessibleObject& child : objectsOf(call(parent, QStringLiteral("GetChildren")))) {
        // The name is compared before the role, so most children cost one call instead of two;
        // only a child matching both is asked for its state.
        if (nameOf(child) == name && roleOf(child) == role) {
            const auto states = qdbus_cast<QList<uint>>(call(child, QStringLiteral("GetState")).arguments().value(0));
            // Bit 25 lies in the first 32-bit word. A match that is not showing yet is not
            // returned, but its children are still searched, and the caller can retry until it
            // shows.
            if (!states.isEmpty() && (states.first() & (1u << kStateShowing)) != 0) {
                return child;
            }
        }
        const AccessibleObject found = findIn(child, role, name, depth + 1);
        if (!found.isNull()) {
            return found;
        }
    }
    return {};
}

bool AccessibilityBus::press(const AccessibleObject& button)
{
    // A null object (empty service) and a failed connection both end here with the same message.
    if (button.isNull() || !connectToAccessibilityBus()) {
        m_error = QStringLiteral("no button to press");
        return false;
    }
    const QString action = QStringLiteral("org.a11y.atspi.Action");
    const QDBusMessage names = m_bus->call(
        QDBusMessage::createMethodCall(button.service, button.path.path(), action, QStringLiteral("GetActions")),
        QDBus::Block, kLimitMs);
    if (names.type() != QDBusMessage::ReplyMessage || names.arguments().isEmpty()) {
        m_error = QStringLiteral("the button lists no actions: ") + names.errorMessage();
        return false;
    }
    // Each action is (name, description, key binding).
    int index = -1;
    const auto list = names.arguments().first().value<QDBusArgument>();
    list.beginArray();
    // i counts every entry, even after a match, because the whole array must be read before
    // endArray(). index keeps the first "Press" in any letter case: actions ("SetFocus", "press")
    // give index 1.
    for (int i = 0; !list.atEnd(); ++i) {
        QString actionName;
        QString description;
        QString keyBinding;
        list.beginStructure();
        list >> actionName >> description >> keyBinding;
        list.endStructure();
        if (index < 0 && actionName.compare(QStringLiteral("Press"), Qt::CaseInsensitive) == 0) {
            index = i;
        }
    }
    list.endArray();
    if (index < 0) {
        m_error = QStringLiteral("the button has no press action");
        return false;
    }
    QDBusMessage doAction = QDBusMessage::createMethodCall(button.service, button.path.path(), action,
                                                           QStringLiteral("DoAction"));
    // DoAction takes the action's position in the GetActions list.
    doAction << index;
    const QDBusMessage done = m_bus->call(doAction, QDBus::Block, kLimitMs);
    // Being blocking, the call returns only with the application's reply; an error reply and a
    // reply of false both count as refused.
    if (done.type() != QDBusMessage::ReplyMessage || !done.arguments().value(0).toBool()) {
        m_error = QStringLiteral("the press was refused: ") + done.errorMessage();
        return false;
    }
    return true;
}

}  // namespace testsupport
