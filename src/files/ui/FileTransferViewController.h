#pragma once

#include "files/FileTransferConsumer.h"
#include "files/ui/FileTransferRows.h"

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ConnectedUser;
class File;
class FileService;
class FileTransferButton;
class FileTransferDropButton;
class QDialog;
class QPushButton;
class QScrollArea;

// The file-transfer sheet: a drop target on top, the list (files to share and their recipients,
// or the files offered to this participant), Close and Send. One controller for the whole run; it
// is the file service's consumer, so it follows offers and transfers with the sheet closed too.
// The list is rebuilt from the file service's lists on every change; the rows of files to send,
// of recipients and of offered files are kept and placed again, so a users update of a thousand
// participants, or a burst of offers, costs no new rows for what was listed before and no
// picture decoded again.
//
// Layout follows rules written from the list's lower left corner (y up); every child is placed
// through setFrameFromBottomLeft. Main thread only.
class FileTransferViewController : public QWidget, public FileTransferConsumer {
    Q_OBJECT
public:
    // What the picker chooses: files, a folder, or either after asking the user which.
    enum class PickKind { Ask, Files, Folder };
    // The name the user sees for picking files or a folder (in the menu and as a screen reader's action).
    static QString pickActionText(PickKind kind);

    // The outside world the sheet asks; tests answer in advance.
    struct Seams {
        // The picker: chosen paths, or nothing when cancelled.
        std::function<std::optional<QStringList>(QWidget* parent, PickKind kind)> pickFiles;
        // Free bytes where downloads go.
        std::function<std::optional<qint64>()> freeSpace;
        // Whether downloads can be written.
        std::function<bool()> downloadsWritable;
        // Whether the user may read a file to send.
        std::function<bool(const QString& path)> readable;
        // Opens a saved file (or a folder) with the desktop's default application.
        std::function<void(const QString& path)> open;
    };
    static Seams& seams();
    static void resetSeams();

    static constexpr qreal kOriginalConstraintSize = 141.0;
    // New recipient rows: a build makes this many at once, then goes on while the time per turn of
    // the event loop lasts, and leaves the rest to the next turns.
    static constexpr int kRecipientRowsMadeAtOnce = 32;
    static constexpr std::chrono::milliseconds kMakingRecipientRowsPerTurn{10};

    // The sheet is a window-modal dialog over `window`.
    explicit FileTransferViewController(QWidget* window = nullptr);
    ~FileTransferViewController() override;

    // Opening and closing.
    void openModal();
    void fileTransferCloseButtonAction();
    bool isSheetVisible() const;

    // Rebuilds the list for the room's configuration; a tile, when given, is kept for its badge.
    void updateFileTransferConfiguration(QWidget* tile);
    void prepareForSendFiles();
    void prepareForReceiveFiles();
    void removeReceivers();
    bool checkIfReceiversEnabled() const;
    bool checkIfSelectedReceiver() const { return checkIfReceiversEnabled(); }
    bool checkIfAuthorizedFiles() const;
    // The own role's file rights (every right on hubs that send none).
    bool maySendFiles() const;
    bool mayReceiveFiles() const;
    // What an offered file's row says while the role may not receive files.
    static QString mayNotReceiveText();

    // Actions. A click on the drop area asks; a screen reader names the kind.
    void fileDropButtonClickAction(PickKind kind = PickKind::Ask);
    void sendFilesAction();
    void removeFileFromListToSend(FileTransferButton* sender);
    void selectFileReceiver(FileTransferButton* sender);
    void stopTransfer(FileTransferButton* sender);
    void requestDownloadFile(FileTransferButton* sender);
    void openFile(FileTransferButton* sender);

    // File service callbacks.
    void newFilesAvailableToDownload(const QList<std::shared_ptr<File>>& files) override;
    void fileUpdateProgressBar(bool sending, const QString& fileKey, double progress, bool eof) override;
    void fileDownloaded(const QString& fileKey) override;
    void fileUnhideProgressBar(const QString& fileKey) override;
    void fileTransferFailed(bool sending, const QString& fileKey, const QString& message) override;

    // Outlets and state.
    QDialog* fileTransferSheet() const { return m_sheet; }
    FileTransferDropButton* fileTransferDropButton() const { return m_dropButton; }
    QScrollArea* fileTransferSheetScrollView() const { return m_scrollView; }
    QWidget* documentView() const;
    QPushButton* sendButton() const { return m_sendButton; }
    QPushButton* closeButton() const { return m_closeButton; }
    qreal pluginScrollViewTopConstraint() const { return m_topConstraint; }
    bool sendingFiles() const { return m_sendingFiles; }
    QList<FileTransferButton*> receivers() const;
    QWidget* fileSharingGroupView() const { return m_tile; }
    FileToSendRow* sendRow(const QString& fileKey) const { return m_sendRows.value(fileKey); }
    // The row of an offer that can be downloaded.
    ReceivedFileRow* receivedRow(const QString& fileKey) const
    {
        ReceivedFileRow* row = m_receivedRows.value(fileKey);
        return row && row->downloadButton ? row : nullptr;
    }
    // The list's rows and titles, top to bottom.
    QList<QWidget*> rows() const;

signals:
    // A configuration update ran (tests follow rebuilds through it).
    void listRebuilt();

private:
    std::shared_ptr<FileService> service() const;
    bool supportsFileTransfer() const;
    void clearScrollView();
    void hideParkedRows();
    RecipientRow* makeRecipientRow(const ConnectedUser& user);
    // Makes recipient rows still to be made, in their places, for about `budget` (one at least),
    // and leaves the rest to the next turn of the event loop.
    void makePendingRecipients(std::chrono::milliseconds budget);
    void makePendingRecipientsLater();
    void updateScrollViewDocumentView(qsizetype entries);
    void addTitleTag(const QString& text, bool first);
    void addRow(QWidget* row, qreal y);
    void listFilesToSend();
    void listReceivers();
    void forgetReceivers();
    void listFilesToReceive();
    ReceivedFileRow* makeReceivedRow(const File& file, bool writable);
    FileToSendRow* addFileToSendView(const std::shared_ptr<File>& file);
    void setReceivedFilesIcon(QWidget* tile);
    // The drop target follows the right to send.
    void applySendRight();
    void showSendButton(bool shown);
    void setTopConstraint(qreal value);
    void layoutSheet();
    void endSheet();
    void updateSendEnabled();
    QWidget* lastRow() const;
    qreal documentHeight() const;

    QDialog* m_sheet = nullptr;
    FileTransferDropButton* m_dropButton = nullptr;
    QScrollArea* m_scrollView = nullptr;
    QPushButton* m_sendButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    qreal m_topConstraint = kOriginalConstraintSize;
    bool m_sendingFiles = false;
    QList<QPointer<FileTransferButton>> m_receivers;
    QPointer<QWidget> m_tile;
    QMap<QString, QPointer<FileToSendRow>> m_sendRows;
    // The recipient row of each participant, kept across users updates.
    QMap<QString, QPointer<RecipientRow>> m_recipientRows;
    // Recipient rows a build has not placed (yet); hidden when it ends.
    QSet<QWidget*> m_parkedRows;
    // Recipient rows still to be made (their place in receivers and in the list), and the build
    // they belong to.
    struct PendingRecipient {
        qsizetype index;
        std::shared_ptr<const ConnectedUser> user;
        qreal y;
    };
    std::vector<PendingRecipient> m_pendingRecipients;
    quint64 m_recipientBuild = 0;
    // The row of each offered file, kept across rebuilds.
    QMap<QString, QPointer<ReceivedFileRow>> m_receivedRows;
    // Offers arrived whose list is still to be laid out (at the next turn of the event loop).
    bool m_offersPending = false;
    // The state of each offered file's row across rebuilds (downloading, no room, error).
    QMap<QString, std::pair<ReceivedFileRow::State, QString>> m_receiveStates;
};
