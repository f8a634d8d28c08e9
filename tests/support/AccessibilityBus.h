#pragma once

#include "support/PrivateBus.h"

#include <QDBusObjectPath>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>

#include <memory>

class QDBusConnection;
class QDBusMessage;

namespace testsupport {

// One object of an application's accessibility tree as AT-SPI names it: the application's name
// on the accessibility bus and the object's path there.
struct AccessibleObject {
    QString service;
    QDBusObjectPath path;
    bool isNull() const { return service.isEmpty(); }
};

// The AT-SPI roles the tests look for (AtspiRole of at-spi2-core).
// Any stands for every role where a window's role is asked for.
enum class AccessibleRole : uint {
    Any = 0,
    Alert = 2,
    CheckBox = 7,
    Dialog = 16,
    Frame = 23,
    MenuItem = 35,
    PushButton = 43,
    Text = 61
};

// What a screen reader has: a session bus of the test's own with the AT-SPI bus launcher of
// at-spi2-core on it. A Qt program started on that session bus with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 shows its widgets on the accessibility bus, where the test
// finds them by role and name and carries out their actions, as Orca does.
//
//     AccessibilityBus bus;
//     if (!bus.start(environment)) ... bus.error()
//     environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.sessionAddress());  // for the program
//     const AccessibleObject ok = bus.find(AccessibleRole::Alert, QString(), AccessibleRole::PushButton, "OK");
//     bus.press(ok);
//
// The daemons are children of the test, stopped by their PIDs.
class AccessibilityBus {
public:
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // The session bus, then the launcher, which the test waits for on the bus. `environment` is
    // the launcher's (the X display and the runtime folder, where the accessibility bus's socket
    // goes, among it). False with error().
    bool start(const QProcessEnvironment& environment);
    void stop();
    QString sessionAddress() const { return m_session.address(); }
    QString error() const { return m_error; }

    // The object of `role` named `name` that shows inside a top-level window of the role
    // `windowRole` and, unless empty, of the name `windowName`; a null object when none shows yet.
    AccessibleObject find(AccessibleRole windowRole, const QString& windowName, AccessibleRole role, const QString& name);
    // The whole text of a text object (a field's content).
    QString text(const AccessibleObject& object);
    // Whether a check box is ticked, as its state set tells a screen reader.
    bool checked(const AccessibleObject& object);
    // Carries out the button's "Press" action and returns once the application has answered.
    // False (with error()) when the application refuses it or does not answer.
    bool press(const AccessibleObject& button);
    // Where the application says the object shows on the screen (root coordinates, by the
    // application's own idea of where its window stands); an empty rectangle when it does not say.
    QRect extents(const AccessibleObject& object);

private:
    bool connectToAccessibilityBus();
    QDBusMessage call(const AccessibleObject& object, const QString& method);
    QString nameOf(const AccessibleObject& object);
    AccessibleRole roleOf(const AccessibleObject& object);
    AccessibleObject findIn(const AccessibleObject& parent, AccessibleRole role, const QString& name, int depth);

    PrivateBus m_session;
    QProcess m_launcher;
    QString m_connectionName;
    std::unique_ptr<QDBusConnection> m_bus;
    QString m_error;
};

}  // namespace testsupport
