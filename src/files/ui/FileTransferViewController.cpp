#include "files/ui/FileTransferViewController.h"

#include "ui/Sheets.h"

FileTransferViewController::FileTransferViewController(QWidget* window, QObject* parent) : QObject(parent)
{
    fileTransferSheet = Sheets::makeSheet(window, QStringLiteral("fileTransferSheet"));
}

void FileTransferViewController::openModal()
{
    Sheets::beginSheet(fileTransferSheet);
}
