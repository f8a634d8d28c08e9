#pragma once

#include <QWidget>

// A plain view painted in the interface's light grey: the ground of the file-transfer sheet.
// Main thread only.
class FileTransferView : public QWidget {
    Q_OBJECT
public:
    explicit FileTransferView(QWidget* parent = nullptr);

    static QColor lightGray() { return QColor::fromRgbF(0.936f, 0.946f, 0.956f, 1.0f); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
