#pragma once

#include "ui/BottomLeftFrames.h"

#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class ConnectedUser;
class File;
class FileTransferButton;

// Height of every content row.
inline constexpr int kFileRowHeight = 40;

// The row of a file queued for sending: icon, name (or its failure), remove button, and the
// progress bar shown in the name's place while the file is sent.
class FileToSendRow : public QWidget {
    Q_OBJECT
public:
    enum class State { Waiting, Sending, Failed };

    FileToSendRow(const File& file, const QString& warning, int width, QWidget* parent = nullptr);

    State state() const { return m_state; }
    void setState(State state, const QString& message = QString());

    QLabel* fileIcon;
    QLabel* nameField;
    QLabel* warningField = nullptr;  // present when the file is marked or has failed
    FileTransferButton* removeButton;
    QProgressBar* progressBar;

private:
    void showWarning(const QString& text);

    State m_state = State::Waiting;
};

// The row of a participant who may receive the files: a check box (on when made), the avatar and
// the whole name. A row is kept for its participant across users updates: present() shows what
// changed and keeps the check box as the user left it.
class RecipientRow : public QWidget {
    Q_OBJECT
public:
    RecipientRow(const ConnectedUser& user, int width, QWidget* parent = nullptr);

    // Shows the participant's current name and picture (a picture decoded by a worker comes
    // later; the initial stands in meanwhile).
    void present(const ConnectedUser& user);

    FileTransferButton* checkBox;
    QLabel* avatarView;
    QLabel* nameField;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The picture now, or later from a worker.
    std::optional<QImage> askForAvatar();
    void showAvatar(const QImage& picture);

    QString m_name;
    QByteArray m_avatarData;
    bool m_presented = false;
    bool m_showsInitial = false;  // no picture (yet): the name's initial stands in
    bool m_askAgain = false;      // the decoder dropped the request for the picture
};

// The row of a file offered to this participant, in one explicit state.
class ReceivedFileRow : public QWidget {
    Q_OBJECT
public:
    enum class State { Offered, Downloading, NoRoom, Saved, Error, NoWriteAccess };

    // Without write access the row has no download or open button and no progress bar.
    ReceivedFileRow(const File& file, bool writable, int width, QWidget* parent = nullptr);

    State state() const { return m_state; }
    QString message() const { return m_message; }
    void setState(State state, const QString& message = QString());
    // Whether the row was made for this offer (an offer made again under its key may differ).
    bool shows(const File& file) const;

    QLabel* fileIcon;
    QLabel* nameField;
    QLabel* warningField;
    FileTransferButton* removeButton;
    FileTransferButton* downloadButton = nullptr;
    FileTransferButton* openButton = nullptr;
    QProgressBar* progressBar = nullptr;

private:
    QString m_name;
    QString m_fileName;
    quint64 m_length = 0;
    State m_state = State::Offered;
    QString m_message;
};
