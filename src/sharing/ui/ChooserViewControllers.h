#pragma once

#include <QObject>
#include <QPointer>

class PrimaryWindowController;

// The display chooser and the application chooser sheets. These classes hold what the shell
// sets; the choosers belong to the presenting code.
class AttachedDisplaysViewController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QPointer<PrimaryWindowController> windowController;
};

class SelectApplicationsViewController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QPointer<PrimaryWindowController> windowController;
};
