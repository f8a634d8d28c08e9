#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>

class FileTransferViewController;

// The button of every control inside the file-transfer sheet's rows: it carries what its action
// needs (a participant's id on a recipient check box, a file key on a file row's buttons) and
// draws its named image, 20 x 20 points, centred; the alternate image while pressed.
class FileTransferButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FileTransferButton(QWidget* parent = nullptr);

    std::optional<QString> userid;
    std::optional<QString> fileid;
    std::optional<QString> filePath;
    void setUserID(const QString& value) { userid = value; }
    void setFileID(const QString& value) { fileid = value; }
    void setPath(const QString& value) { filePath = value; }

    // The named images and the text that names the control for assistive technology.
    void setImages(const QString& image, const QString& alternateImage, const QString& accessibleText);
    QString imageName() const { return m_image; }
    QString alternateImageName() const { return m_alternate; }
    QSize sizeHint() const override { return QSize(26, 26); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_image;
    QString m_alternate;
};

// A button with a dashed grey border that takes dragged files.
class DottedBorderButton : public QPushButton {
    Q_OBJECT
public:
    explicit DottedBorderButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The file-transfer sheet's drop target: local files dropped on it are queued for sending in one
// call; a click opens the file picker (the sheet connects it). Drags carrying no local file are
// refused. A screen reader finds the picker's two choices as actions of the button.
class FileTransferDropButton : public DottedBorderButton {
    Q_OBJECT
public:
    // The ground a drag over the button shows.
    static QColor dragColor() { return QColor::fromRgbF(209 / 255.0, 216 / 255.0, 224 / 255.0); }

    explicit FileTransferDropButton(QWidget* parent = nullptr);

    void setViewController(FileTransferViewController* controller);
    FileTransferViewController* viewController() const;
    // The ground shown now; none when the button draws none.
    std::optional<QColor> backgroundColor() const { return m_background; }
    std::optional<QColor> originalColor() const { return m_original; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Whether a drop would be taken: enabled, and the role may send files.
    bool takesFiles() const;

    QPointer<FileTransferViewController> m_viewController;
    std::optional<QColor> m_original;
    std::optional<QColor> m_background;
};

