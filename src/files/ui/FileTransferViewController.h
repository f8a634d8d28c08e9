#pragma once

#include "files/FileTransferConsumer.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

class PrimaryWindowController;

// The file-transfer sheet's controller, a consumer of the file service. This class holds what the
// shell uses; the sheet's rows and drop targets belong to the file transfer's code.
class FileTransferViewController : public QObject, public FileTransferConsumer {
    Q_OBJECT
public:
    explicit FileTransferViewController(QWidget* window, QObject* parent = nullptr);

    // Begins the file-transfer sheet on the main window unless it is shown.
    void openModal();

    QPointer<PrimaryWindowController> windowController;
    QPointer<QDialog> fileTransferSheet;
};
