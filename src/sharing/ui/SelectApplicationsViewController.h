#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// The application chooser sheet. This class holds what the shell sets; the chooser belongs to
// the presenting code.
class SelectApplicationsViewController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The main window; the sheet belongs to it.
    QPointer<QWidget> windowController;
};
