/*
 * Runs the file-transfer sheet, a fixed 420 x 600 dialog with a drop target, one scrolling list
 * and the Close and Send buttons, which this widget fills as its content. Each rebuild goes
 * through updateFileTransferConfiguration: with files queued for sending it lists them and, unless
 * a send is under way, the participants to pick; otherwise it lists the files offered to this
 * participant. Rows live in one document widget; clearScrollView parks the rows kept in
 * m_sendRows, m_recipientRows and m_receivedRows so a rebuild moves them instead of making them
 * again, and a scope guard in each prepare method hides what was not placed. Recipient rows past
 * the first batch are made in timed batches on later event-loop turns, each tagged with
 * m_recipientBuild so batches of a superseded build do nothing. File service callbacks find rows
 * by file key, and the picker, disk, permission and opening calls go through the replaceable
 * seams().
 */
#include "files/ui/FileTransferViewController.h"

#include "files/File.h"
#include "files/FileService.h"
#include "files/ui/FileTransferButton.h"
#include "files/ui/FileTransferView.h"
#include "logging/Message.h"
#include "platform/DispatchQueue.h"
#include "session/ConnectedUser.h"
#include "session/UserManager.h"
#include "ui/Stylizer.h"
#include "ui/Sheets.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

namespace {

const QString kClass = QStringLiteral("FileTransferViewController");
constexpr int kSheetWidth = 420;
constexpr int kSheetHeight = 600;
constexpr int kButtonsTop = 550;
// The top offset while the drop target is hidden; layoutSheet adds 10, so the list then starts at
// y 18.
constexpr qreal kHiddenTopConstraint = 8;

QString localized(const char* text)
{
    return QCoreApplication::translate("FileTransfer", text);
}

void trace(const char* function)
{
    Message::stackTrace(kClass, QString::fromLatin1(function));
}

QColor blue()
{
    return QColor::fromRgbF(0.042f, 0.355f, 0.722f);
}

// A title row of the list: a plain view holding one text field.
class TitleRow : public QWidget {
public:
    // 24 points high; addTitleTag gives each a titleText property, which removeReceivers uses to
    // tell titles from other rows.
    TitleRow(const QString& text, int width, QWidget* parent) : QWidget(parent), label(new QLabel(this))
    {
        resize(width, 24);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setGeometry(0, 0, width, 24);
        Stylizer::sharedStylizer().stylizeTextField(label, QStringLiteral("ZorvoClear-Bold"), 14, Qt::black);
    }
    QLabel* label;
};

// Files that would run something when handed to the desktop's opener.
bool runsSomething(const QString& path)
{
    static const QStringList kTypes = {
        QStringLiteral("application/x-executable"),  QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-shellscript"), QStringLiteral("application/x-desktop"),
        QStringLiteral("application/vnd.appimage"),  QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),  QStringLiteral("application/x-java-archive"),
        QStringLiteral("text/x-python"),             QStringLiteral("application/x-perl"),
        QStringLiteral("application/x-ruby"),        QStringLiteral("application/x-csh"),
    };
    static const QStringList kSuffixes = {
        QStringLiteral("desktop"), QStringLiteral("appimage"), QStringLiteral("sh"),  QStringLiteral("run"),
        QStringLiteral("bin"),     QStringLiteral("exe"),      QStringLiteral("bat"), QStringLiteral("cmd"),
        QStringLiteral("com"),     QStringLiteral("jar"),      QStringLiteral("py"),  QStringLiteral("pl"),
        QStringLiteral("rb"),      QStringLiteral("msi"),      QStringLiteral("deb"), QStringLiteral("rpm"),
    };
    // A set executable bit or a listed suffix decides at once, case aside: "Setup.EXE" gives "exe"
    // and true with no MIME lookup. Otherwise the MIME type Qt finds for the file counts when it
    // is or inherits any listed type.
    const QFileInfo info(path);
    if (info.isExecutable() || kSuffixes.contains(info.suffix().toLower())) {
        return true;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    return std::any_of(kTypes.begin(), kTypes.end(), [&](const QString& name) { return type.inherits(name); });
}

std::optional<QStringList> defaultPicker(QWidget* parent, FileTransferViewController::PickKind kind)
{
    using PickKind = FileTransferViewController::PickKind;
    // Ask first offers both choices in a menu at the cursor; dismissing the menu returns no
    // choice.
    if (kind == PickKind::Ask) {
        // Qt's dialogs choose files or a folder, not both at once: the user says which.
        QMenu menu(parent);
        QAction* files = menu.addAction(FileTransferViewController::pickActionText(PickKind::Files));
        QAction* folder = menu.addAction(FileTransferViewController::pickActionText(PickKind::Folder));
        QAction* chosen = menu.exec(QCursor::pos());
        if (chosen == files) {
            kind = PickKind::Files;
        } else if (chosen == folder) {
            kind = PickKind::Folder;
        } else {
            return std::nullopt;
        }
    }
    // A cancelled dialog gives an empty result, turned into no choice; a folder comes back as a
    // one-path list.
    if (kind == PickKind::Files) {
        const QStringList paths = QFileDialog::getOpenFileNames(parent);
        return paths.isEmpty() ? std::nullopt : std::optional<QStringList>(paths);
    }
    const QString path = QFileDialog::getExistingDirectory(parent);
    return path.isEmpty() ? std::nullopt : std::optional<QStringList>(QStringList{path});
}

FileTransferViewController::Seams defaultSeams()
{
    FileTransferViewController::Seams seams;
    seams.pickFiles = defaultPicker;
    // An empty answer from freeSpace is treated by requestDownloadFile as no room.
    seams.freeSpace = [] { return freeDiskSpace(); };
    seams.downloadsWritable = [] {
        QFileInfo folder(FileService::downloadsFolder());
        // Walks up to the nearest folder that exists: with Downloads missing under a writable home
        // folder, home is checked and the answer is true. The walk stops at the root.
        while (!folder.exists() && folder.absoluteFilePath() != QStringLiteral("/")) {
            folder = QFileInfo(folder.absolutePath());
        }
        return folder.isDir() && folder.isWritable();
    };
    seams.readable = [](const QString& path) { return QFileInfo(path).isReadable(); };
    seams.open = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    return seams;
}

}  // namespace

QString FileTransferViewController::pickActionText(PickKind kind)
{
    return kind == PickKind::Folder ? localized("Choose a Folder…") : localized("Choose Files…");
}

FileTransferViewController::Seams& FileTransferViewController::seams()
{
    // Made on first use and handed out by reference, so a member can be replaced in place;
    // resetSeams() puts the defaults back.
    static Seams seams = defaultSeams();
    return seams;
}

void FileTransferViewController::resetSeams()
{
    seams() = defaultSeams();
}

// The controller widget is the sheet's content: made without a parent, then reparented to the
// sheet once that exists and sized to fill it.
FileTransferViewController::FileTransferViewController(QWidget* window) : QWidget(nullptr)
{
    setObjectName(QStringLiteral("fileTransferViewController"));
    auto* sheet = new Sheets::Sheet(window, Qt::Dialog);
    // Cancelling the sheet takes the same path as the Close button.
    sheet->setCancelAction([this] { fileTransferCloseButtonAction(); });
    m_sheet = sheet;
    m_sheet->setObjectName(QStringLiteral("fileTransferSheet"));
    // What the window manager's title bar and window list name it by.
    m_sheet->setWindowTitle(localized("Share Files"));
    m_sheet->setFixedSize(kSheetWidth, kSheetHeight);
    setParent(m_sheet);
    setGeometry(0, 0, kSheetWidth, kSheetHeight);
    // The sheet's light grey ground, under every control.
    auto* ground = new FileTransferView(this);
    ground->setObjectName(QStringLiteral("fileTransferView"));
    ground->setGeometry(0, 0, kSheetWidth, kSheetHeight);

    m_dropButton = new FileTransferDropButton(this);
    m_dropButton->setObjectName(QStringLiteral("fileTransferDropButton"));
    m_dropButton->setGeometry(20, 10, kSheetWidth - 40, 121);
    m_dropButton->setViewController(this);
    // A click runs the picker path of fileDropButtonClickAction with its default kind.
    connect(m_dropButton, &QPushButton::clicked, this, [this] { fileDropButtonClickAction(); });

    m_scrollView = new QScrollArea(this);
    m_scrollView->setObjectName(QStringLiteral("fileTransferSheetScrollView"));
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setFrameShape(QFrame::NoFrame);

    m_closeButton = new QPushButton(localized("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    connect(m_closeButton, &QPushButton::clicked, this, [this] { fileTransferCloseButtonAction(); });
    m_sendButton = new QPushButton(localized("Send"), this);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    connect(m_sendButton, &QPushButton::clicked, this, [this] { sendFilesAction(); });
    // Send stays hidden and disabled until a send list is built.
    m_sendButton->hide();
    m_sendButton->setEnabled(false);
    layoutSheet();
    // A placeholder document so documentView() has a widget before the first build;
    // updateScrollViewDocumentView replaces it, since its object name is not documentView.
    m_scrollView->setWidget(new QWidget);
    applySendRight();
}

FileTransferViewController::~FileTransferViewController()
{
    // Parked send rows are children of this view and go with it.
    if (const auto current = FileService::currentInstance()) {
        current->unregisterConsumer(this);
    }
}

std::shared_ptr<FileService> FileTransferViewController::service() const
{
    // Fetched afresh on each call; nothing is cached here.
    return FileService::getInstance();
}

bool FileTransferViewController::supportsFileTransfer() const
{
    return service()->link()->supportsFileTransfer();
}

bool FileTransferViewController::isSheetVisible() const
{
    return m_sheet->isVisible();
}

QWidget* FileTransferViewController::documentView() const
{
    return m_scrollView->widget();
}

QList<FileTransferButton*> FileTransferViewController::receivers() const
{
    // Null entries, placeholders for recipient rows still to be made, are skipped, so the list
    // holds only boxes that exist.
    QList<FileTransferButton*> live;
    for (const auto& button : m_receivers) {
        if (button) {
            live.append(button);
        }
    }
    return live;
}

QList<QWidget*> FileTransferViewController::rows() const
{
    QList<QWidget*> found;
    for (QObject* child : documentView()->children()) {
        // Rows kept for a later build are not in the list.
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isHidden() && !m_parkedRows.contains(widget)) {
            found.append(widget);
        }
    }
    // Sorted top first by y; the sort is stable, so rows at the same height keep child order.
    // Title rows are included.
    std::stable_sort(found.begin(), found.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return found;
}

QWidget* FileTransferViewController::lastRow() const
{
    // Rows are stacked downwards: the last one added is the lowest.
    const QList<QWidget*> all = rows();
    return all.isEmpty() ? nullptr : all.last();
}

qreal FileTransferViewController::documentHeight() const
{
    return documentView()->height();
}

// ---------------------------------------------------------------------------------------------
// Opening, closing and the configuration

void FileTransferViewController::openModal()
{
    if (m_sheet->isVisible()) {
        return;
    }
    // Either right opens it: the side the role may not use is disabled inside.
    if (!maySendFiles() && !mayReceiveFiles()) {
        Message::debug(2, kClass, QStringLiteral("The role may neither send nor receive files; the sheet stays closed"));
        return;
    }
    Stylizer& stylizer = Stylizer::sharedStylizer();
    stylizer.stylizeButton(m_dropButton, QStringLiteral("ZorvoClear-Regular"), 14, blue());
    stylizer.stylizeButton(m_closeButton, QStringLiteral("ZorvoClear-Regular"), 14, Qt::white);
    stylizer.stylizeButton(m_sendButton, QStringLiteral("ZorvoClear-Regular"), 14, Qt::white);
    // The sheet's content is this view, whatever its owner did with it before.
    show();
    m_sheet->open();
    // The list is rebuilt after the sheet opens, from the service's current maps.
    updateFileTransferConfiguration(nullptr);
}

bool FileTransferViewController::maySendFiles() const
{
    return service()->link()->isGranted(SessionPermissions::CAN_SEND_FILES);
}

bool FileTransferViewController::mayReceiveFiles() const
{
    return service()->link()->isGranted(SessionPermissions::CAN_RECEIVE_FILES);
}

QString FileTransferViewController::mayNotReceiveText()
{
    return localized("Your role may not receive files");
}

void FileTransferViewController::applySendRight()
{
    // Without the right the drop target takes no drop and opens no picker, and says why.
    const bool may = maySendFiles();
    // Both prepare methods call this, so each rebuild reapplies the role's current right.
    m_dropButton->setEnabled(may);
    m_dropButton->setText(may ? localized("Drop files here or click to choose") : localized("Your role may not send files"));
}

void FileTransferViewController::fileTransferCloseButtonAction()
{
    // Rebuilt before hiding, which also refreshes the badge on the tile remembered from earlier.
    updateFileTransferConfiguration(nullptr);
    endSheet();
}

void FileTransferViewController::endSheet()
{
    m_sheet->hide();
}

// Order matters: Send is disabled and the receiver list forgotten first, an unsupported link hides
// the sheet with nothing rebuilt, and the mode follows the service: any queued outgoing file means
// the send list, otherwise the received list. A null tile keeps the one given before.
void FileTransferViewController::updateFileTransferConfiguration(QWidget* tile)
{
    trace("updateFileTransferConfiguration");
    m_sendButton->setEnabled(false);
    forgetReceivers();
    if (!supportsFileTransfer()) {
        endSheet();
        return;
    }
    clearScrollView();
    if (!service()->getOutgoingFilesMap().isEmpty()) {
        prepareForSendFiles();
    } else {
        prepareForReceiveFiles();
    }
    setReceivedFilesIcon(tile);
    emit listRebuilt();
}

void FileTransferViewController::setReceivedFilesIcon(QWidget* tile)
{
    if (tile) {
        m_tile = tile;
    }
    if (!supportsFileTransfer() || !m_tile) {
        return;
    }
    // The tile shows the count on its badge when it offers the slot for it.
    const int count = static_cast<int>(service()->getAvailableFilesMap().size());
    // invokeMethod by name: a tile without an invokable setIndicatorCount(int) just shows no
    // count, and the call returns false.
    QMetaObject::invokeMethod(m_tile, "setIndicatorCount", Qt::DirectConnection, Q_ARG(int, count));
}

void FileTransferViewController::layoutSheet()
{
    // Example: top constraint 8 gives a list from y 18, 522 high above the buttons at 550. With
    // Send shown, Close spans 44 to 200 and Send 208 to 376, 8 apart; alone, Close is 168 wide,
    // from 126.
    const int top = static_cast<int>(m_topConstraint) + 10;
    m_scrollView->setGeometry(10, top, kSheetWidth - 20, kButtonsTop - 10 - top);
    const bool sendShown = !m_sendButton->isHidden();
    constexpr int kMargin = 44;
    constexpr int kSendWidth = 168;
    constexpr int kGap = 8;  // between Close and Send, which otherwise read as one button
    const int left = sendShown ? kMargin : 126;
    const int right = sendShown ? kMargin + kSendWidth + kGap : 126;
    m_closeButton->setGeometry(left, kButtonsTop, kSheetWidth - left - right, 32);
    m_sendButton->setGeometry(kSheetWidth - kMargin - kSendWidth, kButtonsTop, kSendWidth, 32);
}

void FileTransferViewController::setTopConstraint(qreal value)
{
    m_topConstraint = value;
    layoutSheet();
}

void FileTransferViewController::showSendButton(bool shown)
{
    m_sendButton->setVisible(shown);
    layoutSheet();
}

// ---------------------------------------------------------------------------------------------
// The list

void FileTransferViewController::clearScrollView()
{
    // Rows still to be made belong to the build that ends here.
    m_pendingRecipients.clear();
    // Bumping the build number makes any batch queued by makePendingRecipientsLater stale.
    ++m_recipientBuild;
    // Send rows stay, hidden, for the next build; recipient and received-file rows stay where they
    // are until the build has placed them again (moving a thousand rows costs far less than hiding and showing
    // them), and those it does not place are hidden at its end. The rest go.
    const QList<QWidget*> all = rows();
    // Parked and hidden rows are left out of rows(), so a second call in the same build (the
    // prepare methods call this, then updateScrollViewDocumentView again) neither deletes nor
    // re-parks them.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        QWidget* row = *it;
        if (auto* recipientRow = qobject_cast<RecipientRow*>(row);
            recipientRow && m_recipientRows.value(*recipientRow->checkBox->userid) == recipientRow) {
            m_parkedRows.insert(row);
            continue;
        }
        if (auto* receivedRow = qobject_cast<ReceivedFileRow*>(row);
            receivedRow && m_receivedRows.value(*receivedRow->removeButton->fileid) == receivedRow) {
            m_parkedRows.insert(row);
            continue;
        }
        if (auto* sendRow = qobject_cast<FileToSendRow*>(row); sendRow && m_sendRows.contains(m_sendRows.key(sendRow))) {
            row->hide();
            continue;
        }
        delete row;
    }
}

void FileTransferViewController::hideParkedRows()
{
    // These are the kept rows the build did not place again; they stay children of the document.
    for (QWidget* row : std::as_const(m_parkedRows)) {
        row->hide();
    }
    m_parkedRows.clear();
}

void FileTransferViewController::updateScrollViewDocumentView(qsizetype entries)
{
    const qsizetype users = UserManager::getInstance()->connectedUsers().size();
    // Example: 5 participants and 3 entries give 40 x 5 + 40 x 3 + 100 = 420, raised to the list's
    // height if that is taller; kOriginalConstraintSize - 8 is added while the top constraint is
    // the hidden one.
    qreal height = 40.0 * users + 40.0 * entries + 100;
    height = std::max<qreal>(height, m_scrollView->height());
    if (m_topConstraint == kHiddenTopConstraint) {
        height += kOriginalConstraintSize - kHiddenTopConstraint;
    }
    clearScrollView();
    // One document for the sheet's life: kept rows stay in it, hidden until placed again.
    QWidget* document = documentView();
    if (!document || document->objectName() != QLatin1String("documentView")) {
        document = new QWidget;
        document->setObjectName(QStringLiteral("documentView"));
        m_scrollView->setWidget(document);
    }
    // The size is set before any row is placed, since rows are framed against the document's
    // height; parked rows keep their old frames until addRow places them again.
    document->resize(m_scrollView->width(), static_cast<int>(height));
    m_scrollView->verticalScrollBar()->setValue(0);
}

void FileTransferViewController::addRow(QWidget* row, qreal y)
{
    // Rows are made without a parent and get the document here; a kept row is only moved.
    if (row->parentWidget() != documentView()) {
        row->setParent(documentView());
    }
    // The frame is taken from the document's bottom-left; the row is inset 10 on each side.
    setFrameFromBottomLeft(row, {10, y, qreal(m_scrollView->width() - 20), qreal(row->height())}, documentHeight());
    row->show();
}

void FileTransferViewController::addTitleTag(const QString& text, bool first)
{
    QWidget* last = lastRow();
    // base is the last row's y, or the document's height when the list is empty.
    const qreal base = last ? frameFromBottomLeft(last, documentHeight()).y() : documentHeight();
    auto* title = new TitleRow(text, m_scrollView->width() - 20, documentView());
    title->setProperty("titleText", text);
    // Example: an empty 522-high document gets its first title at y 471, so its top is 27 below
    // the document's top; a later title sits 24 below the last row.
    setFrameFromBottomLeft(title, {0, base - 24 - (first ? 27 : 24), qreal(m_scrollView->width() - 20), 24},
                           documentHeight());
    title->show();
}

void FileTransferViewController::prepareForSendFiles()
{
    // The guard hides unplaced parked rows on every exit, including the one that closes the sheet.
    const auto hideUnplaced = qScopeGuard([this] { hideParkedRows(); });
    applySendRight();
    m_dropButton->hide();
    setTopConstraint(kHiddenTopConstraint);
    clearScrollView();
    const auto& outgoing = service()->getOutgoingFilesMap();
    updateScrollViewDocumentView(outgoing.size());
    addTitleTag(localized("Files to Share"), true);
    listFilesToSend();
    // Once Send has been pressed the list shows only the files being sent, with no recipients.
    if (!m_sendingFiles) {
        addTitleTag(localized("Select Recipients"), false);
        listReceivers();
    }
    if (!outgoing.isEmpty()) {
        showSendButton(true);
        updateSendEnabled();
        return;
    }
    // No files left: the drop target comes back and the sheet closes.
    showSendButton(false);
    setTopConstraint(kOriginalConstraintSize);
    m_dropButton->show();
    endSheet();
}

void FileTransferViewController::listFilesToSend()
{
    trace("listFilesToSend");
    const QRectF title = frameFromBottomLeft(lastRow(), documentHeight());
    // Example: with the first title at y 471, the first file row gets y 417 and the next 372, each
    // step the row height plus 5.
    qreal y = title.y() - title.height() - 30;
    for (const auto& file : service()->getOutgoingFilesList()) {
        FileToSendRow* row = addFileToSendView(file);
        addRow(row, y);
        y -= row->height() + 5;
    }
}

FileToSendRow* FileTransferViewController::addFileToSendView(const std::shared_ptr<File>& file)
{
    trace("addFileToSendView");
    const QString key = file->fileKey();
    // A file already listed keeps its row as it is; its warning is worked out only once.
    if (FileToSendRow* existing = m_sendRows.value(key)) {
        return existing;
    }
    // A symbolic link is sent as the file at the end of its chain.
    if (QFileInfo(file->path).isSymLink()) {
        // The File behind the pointer is rewritten with the target's path, size, name, permissions
        // and kind.
        if (const std::optional<QString> target = FileService::resolveFinderAlias(file->path)) {
            file->path = *target;
            file->length = File::getFileSize(*target);
            file->name = File::getFileName(*target);
            file->permissions = File::getPermissions(*target);
            file->dir = QFileInfo(*target).isDir();
            // The target's name is the one sent.
            file->extBlocked = file->extBlocked || service()->checkIfBlocked(file->name);
        }
    }
    QString warning;
    // Checks run in this order and the first failing one names the warning; the first three also
    // mark the file blocked, so checkIfAuthorizedFiles leaves it out.
    if (!service()->checkIfAllowedSize(*file)) {
        file->extBlocked = true;
        warning = localized("Maximum size exceeded");
    } else if (!seams().readable(file->path)) {
        file->extBlocked = true;
        warning = localized("You don't have permissions to view this file");
    } else if (!FileService::isSendableFile(file->path)) {
        file->extBlocked = true;
        warning = localized("Only files and folders can be sent");
    } else if (file->extBlocked) {
        warning = localized("Blocked file type");
    }
    auto* row = new FileToSendRow(*file, warning, m_scrollView->width() - 20);
    connect(row->removeButton, &QAbstractButton::clicked, this, [this, button = row->removeButton] {
        removeFileFromListToSend(button);
    });
    m_sendRows.insert(key, row);
    return row;
}

void FileTransferViewController::forgetReceivers()
{
    // The rows still to be made have their places in the list: they go with it.
    m_receivers.clear();
    m_pendingRecipients.clear();
}

void FileTransferViewController::listReceivers()
{
    forgetReceivers();
    const QRectF title = frameFromBottomLeft(lastRow(), documentHeight());
    // Rows start at the title's y less its height and 35, then step 53 per participant: 40 for the
    // row and 13 between.
    qreal y = title.y() - title.height() - 35;
    const QString own = service()->link()->ownUserId();
    // A participant keeps the row made for them, with its check box as the user left it. New rows
    // are made a batch per turn of the event loop, in their places, so a first list of a thousand
    // does not hold the window up.
    QMap<QString, QPointer<RecipientRow>> kept;
    QElapsedTimer making;
    making.start();
    int made = 0;
    for (const auto& user : UserManager::getInstance()->connectedUsers()) {
        // Null entries, this participant and a user already seen in this pass are skipped.
        if (!user || user->uniqueId() == own || kept.contains(user->uniqueId())) {
            continue;
        }
        RecipientRow* row = m_recipientRows.value(user->uniqueId());
        if (row) {
            row->present(*user);
        } else if (made < kRecipientRowsMadeAtOnce || making.elapsed() < kMakingRecipientRowsPerTurn.count()) {
            row = makeRecipientRow(*user);
            ++made;
        }
        kept.insert(user->uniqueId(), row);
        if (row) {
            m_receivers.append(row->checkBox);
            m_parkedRows.remove(row);
            addRow(row, y);
        } else {
            // The placeholder keeps the participant's index in m_receivers and its y, so the row
            // made later lands in its place and order.
            m_pendingRecipients.push_back(PendingRecipient{m_receivers.size(), user, y});
            m_receivers.append(nullptr);
        }
        y -= kFileRowHeight + 13;
    }
    // Rows of participants who left, or whose entry now holds another row, are deleted.
    for (auto it = m_recipientRows.cbegin(); it != m_recipientRows.cend(); ++it) {
        if (it.value() && kept.value(it.key()) != it.value()) {
            m_parkedRows.remove(it.value());
            delete it.value();
        }
    }
    m_recipientRows = std::move(kept);
    makePendingRecipientsLater();
}

void FileTransferViewController::makePendingRecipientsLater()
{
    if (m_pendingRecipients.empty()) {
        return;
    }
    // Each scheduling bumps the build number, so only the latest queued batch runs, and
    // clearScrollView cancels it too.
    QTimer::singleShot(0, this, [this, build = ++m_recipientBuild] {
        if (build == m_recipientBuild) {
            makePendingRecipients(kMakingRecipientRowsPerTurn);
        }
    });
}

RecipientRow* FileTransferViewController::makeRecipientRow(const ConnectedUser& user)
{
    auto* row = new RecipientRow(user, m_scrollView->width() - 20);
    // toggled also fires for changes made in code; the constructor's setChecked comes before this
    // connection, so it does not reach the handler.
    connect(row->checkBox, &QAbstractButton::toggled, this, [this, button = row->checkBox] { selectFileReceiver(button); });
    return row;
}

void FileTransferViewController::makePendingRecipients(std::chrono::milliseconds budget)
{
    QElapsedTimer making;
    making.start();
    std::size_t made = 0;
    // At least one row per turn, however slow the machine.
    while (made < m_pendingRecipients.size() && (made == 0 || making.elapsed() < budget.count())) {
        const PendingRecipient& pending = m_pendingRecipients[made++];
        RecipientRow* row = makeRecipientRow(*pending.user);
        m_recipientRows.insert(pending.user->uniqueId(), row);
        m_receivers[pending.index] = row->checkBox;
        addRow(row, pending.y);
    }
    // Made rows leave the queue; Send is re-evaluated because the new boxes count, and the rest go
    // to the next turn.
    m_pendingRecipients.erase(m_pendingRecipients.begin(), m_pendingRecipients.begin() + qsizetype(made));
    updateSendEnabled();
    makePendingRecipientsLater();
}

void FileTransferViewController::removeReceivers()
{
    // Walks the list bottom-up, deleting rows until it reaches the Select Recipients title, which
    // it deletes too: the recipient rows and their title go, the files above stay. The deleted
    // rows' QPointer entries in m_recipientRows turn null.
    const QList<QWidget*> all = rows();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        QWidget* row = *it;
        const QVariant title = row->property("titleText");
        if (!title.isValid()) {
            if (auto* sendRow = qobject_cast<FileToSendRow*>(row)) {
                m_sendRows.remove(m_sendRows.key(sendRow));
            }
            delete row;
            continue;
        }
        if (title.toString() == localized("Select Recipients")) {
            delete row;
            return;
        }
    }
}

bool FileTransferViewController::checkIfReceiversEnabled() const
{
    const QList<FileTransferButton*> boxes = receivers();
    // True when at least one made check box is checked; boxes still pending do not count.
    return std::any_of(boxes.begin(), boxes.end(), [](FileTransferButton* box) { return box->isChecked(); });
}

bool FileTransferViewController::checkIfAuthorizedFiles() const
{
    const auto files = service()->getOutgoingFilesList();
    return std::any_of(files.begin(), files.end(), [](const auto& file) { return !file->extBlocked; });
}

void FileTransferViewController::updateSendEnabled()
{
    // Send needs the right, a file not blocked, at least one made box, and one of them checked.
    m_sendButton->setEnabled(maySendFiles() && checkIfAuthorizedFiles() && !receivers().isEmpty() &&
                             checkIfReceiversEnabled());
}

void FileTransferViewController::prepareForReceiveFiles()
{
    const auto hideUnplaced = qScopeGuard([this] { hideParkedRows(); });
    applySendRight();
    // Receive mode ends any send under way, so the next send list shows recipients again.
    m_sendingFiles = false;
    clearScrollView();
    const auto& available = service()->getAvailableFilesMap();
    updateScrollViewDocumentView(available.size());
    showSendButton(false);
    setTopConstraint(kOriginalConstraintSize);
    m_dropButton->show();
    if (!available.isEmpty()) {
        addTitleTag(localized("Received Files"), false);
    }
    listFilesToReceive();
}

void FileTransferViewController::listFilesToReceive()
{
    const auto files = service()->getAvailableFilesList();
    QWidget* title = lastRow();
    qreal y = title ? frameFromBottomLeft(title, documentHeight()).y() - title->height() - 30 : 0;
    const bool writable = seams().downloadsWritable();
    const bool mayReceive = mayReceiveFiles();
    // An offer keeps the row made for it (a burst of offers, or a users update, moves rows and
    // makes only the new ones); a row is made again for another offer under the same key, or when
    // write access to Downloads changed.
    QMap<QString, QPointer<ReceivedFileRow>> kept;
    for (const auto& file : files) {
        const QString key = file->fileKey();
        ReceivedFileRow* row = m_receivedRows.value(key);
        // A row is made again for a new key, for another offer under the same key, or when write
        // access changed (a row has a download button only if made writable).
        if (!row || !row->shows(*file) || (row->downloadButton != nullptr) != writable) {
            row = makeReceivedRow(*file, writable);
        }
        if (writable) {
            // The state a row made now would have.
            auto state = file->downloaded ? ReceivedFileRow::State::Saved : ReceivedFileRow::State::Offered;
            QString message;
            if (!file->downloaded) {
                if (file->downloading || service()->isSending(key)) {
                    state = ReceivedFileRow::State::Downloading;
                } else if (!mayReceive) {
                    state = ReceivedFileRow::State::Error;
                    message = mayNotReceiveText();
                } else if (const auto known = m_receiveStates.constFind(key); known != m_receiveStates.cend()) {
                    std::tie(state, message) = *known;
                }
            }
            // setState runs only on a change, so a rebuild leaves a running download's bar and an
            // unchanged row as they are.
            if (row->state() != state || (state == ReceivedFileRow::State::Error && row->message() != message)) {
                row->setState(state, message);
            }
        }
        kept.insert(key, row);
        m_parkedRows.remove(row);
        addRow(row, y);
        y -= row->height() + 5;
    }
    for (auto it = m_receivedRows.cbegin(); it != m_receivedRows.cend(); ++it) {
        if (it.value() && kept.value(it.key()) != it.value()) {
            m_parkedRows.remove(it.value());
            delete it.value();
        }
    }
    m_receivedRows = std::move(kept);
}

ReceivedFileRow* FileTransferViewController::makeReceivedRow(const File& file, bool writable)
{
    auto* row = new ReceivedFileRow(file, writable, m_scrollView->width() - 20);
    // Each lambda carries its own button, so the handler finds the file key and the row.
    connect(row->removeButton, &QAbstractButton::clicked, this, [this, b = row->removeButton] { stopTransfer(b); });
    if (row->downloadButton) {
        connect(row->downloadButton, &QAbstractButton::clicked, this,
                [this, b = row->downloadButton] { requestDownloadFile(b); });
        connect(row->openButton, &QAbstractButton::clicked, this, [this, b = row->openButton] { openFile(b); });
    }
    return row;
}

// ---------------------------------------------------------------------------------------------
// Actions

void FileTransferViewController::fileDropButtonClickAction(PickKind kind)
{
    // The list is rebuilt first so the picker opens over the current state, and nothing is picked
    // without the right.
    updateFileTransferConfiguration(nullptr);
    if (!maySendFiles()) {
        return;
    }
    const std::optional<QStringList> chosen = seams().pickFiles(m_sheet, kind);
    if (!chosen) {
        return;
    }
    for (const QString& path : *chosen) {
        // Each picked path is queued in its own call, then the send list is built.
        service()->queueFilesByPaths({path});
    }
    prepareForSendFiles();
}

void FileTransferViewController::sendFilesAction()
{
    // The role may have lost the right since Send was enabled: the list stays as it is.
    if (!maySendFiles()) {
        updateSendEnabled();
        return;
    }
    // Every participant's check box counts, also those whose rows are still to be made.
    makePendingRecipients(std::chrono::milliseconds::max());
    QStringList ids;
    for (FileTransferButton* box : receivers()) {
        if (box->isChecked() && box->userid) {
            ids.append(*box->userid);
        }
    }
    // Nothing is sent with no recipient checked or no file queued.
    if (ids.isEmpty() || service()->getOutgoingFilesMap().isEmpty()) {
        return;
    }
    removeReceivers();
    if (!service()->sendFiles(ids)) {
        return;
    }
    // Marked before the rebuild, so it lists the files being sent without recipients.
    m_sendingFiles = true;
    m_sendButton->setEnabled(false);
    updateFileTransferConfiguration(nullptr);
}

void FileTransferViewController::removeFileFromListToSend(FileTransferButton* sender)
{
    if (!sender || !sender->fileid) {
        return;
    }
    const QString key = *sender->fileid;
    service()->removeOutgoingFileByKey(key);
    // Taken out of m_sendRows first so clearScrollView no longer keeps it. The row is deleted
    // later because this runs inside its own button's click, and unparented now so rows() stops
    // seeing it.
    if (FileToSendRow* row = m_sendRows.take(key)) {
        row->deleteLater();
        row->hide();
        row->setParent(nullptr);
    }
    // Remaining files keep the send list; removing the last one switches to the received list.
    if (!service()->getOutgoingFilesMap().isEmpty()) {
        prepareForSendFiles();
    } else {
        prepareForReceiveFiles();
    }
}

void FileTransferViewController::selectFileReceiver(FileTransferButton* sender)
{
    if (!sender) {
        return;
    }
    const bool on = sender->isChecked();
    // The alternate image is kept; the main image and the accessible text follow the new state.
    sender->setImages(on ? QStringLiteral("FileTransferChecked") : QStringLiteral("FileTransferCheckedOff"),
                      sender->alternateImageName(), on ? localized("Checked") : localized("Unchecked"));
    // Disabled first, then enabled again only if the conditions of updateSendEnabled hold.
    m_sendButton->setEnabled(false);
    updateSendEnabled();
}

void FileTransferViewController::stopTransfer(FileTransferButton* sender)
{
    if (!sender || !sender->fileid) {
        return;
    }
    const QString key = *sender->fileid;
    service()->stopTransfer(key);
    // Forgetting the key drops any remembered state, so a new offer under it starts fresh.
    m_receiveStates.remove(key);
    m_receivedRows.remove(key);
    if (QWidget* row = sender->parentWidget()) {
        // Hidden now, so the rebuild's rows() skips it while its deletion waits for the click
        // handler to return.
        row->hide();
        row->deleteLater();
    }
    updateFileTransferConfiguration(nullptr);
}

void FileTransferViewController::requestDownloadFile(FileTransferButton* sender)
{
    if (!sender || !sender->fileid) {
        return;
    }
    const QString key = *sender->fileid;
    const std::shared_ptr<File> file = service()->getAvailableFilesMap().value(key);
    auto* row = qobject_cast<ReceivedFileRow*>(sender->parentWidget());
    if (!file || !row) {
        return;
    }
    if (!mayReceiveFiles()) {
        // The hub would not deliver it: the row says why instead of doing nothing.
        row->setState(ReceivedFileRow::State::Error, mayNotReceiveText());
        return;
    }
    const std::optional<qint64> free = seams().freeSpace();
    // No answer, a negative one or less room than the file means NoRoom: 500 MB free for a 1 GB
    // file gives NoRoom, which is remembered for rebuilds.
    if (!free || *free < 0 || static_cast<quint64>(*free) < file->length) {
        m_receiveStates[key] = {ReceivedFileRow::State::NoRoom, QString()};
        row->setState(ReceivedFileRow::State::NoRoom);
        return;
    }
    // If the service refuses, the row stays as it is.
    if (!service()->downloadFile(key)) {
        return;
    }
    // Remembered so a rebuild before the first progress keeps the row in Downloading.
    m_receiveStates[key] = {ReceivedFileRow::State::Downloading, QString()};
    row->setState(ReceivedFileRow::State::Downloading);
}

void FileTransferViewController::openFile(FileTransferButton* sender)
{
    if (!sender || !sender->fileid) {
        return;
    }
    const std::shared_ptr<File> file = service()->getAvailableFilesMap().value(*sender->fileid);
    if (!file || !file->downloaded) {
        return;
    }
    // Only the saved file is opened; anything that would run opens its folder instead.
    if (runsSomething(file->path)) {
        // A file that would run opens its folder instead: ~/Downloads/tool.sh opens ~/Downloads.
        seams().open(QFileInfo(file->path).absolutePath());
        return;
    }
    seams().open(file->path);
}

// ---------------------------------------------------------------------------------------------
// File service callbacks

void FileTransferViewController::newFilesAvailableToDownload(const QList<std::shared_ptr<File>>&)
{
    trace("newFilesAvailableToDownload");
    // Offers come in bursts (a colleague shares a folder's worth of files, each its own offer):
    // the list is laid out once for all that arrived, at the next turn of the event loop.
    if (m_offersPending) {
        return;
    }
    // The flag is cleared before the rebuild, so offers arriving after it schedule another one.
    m_offersPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_offersPending = false;
            updateFileTransferConfiguration(nullptr);
        },
        Qt::QueuedConnection);
}

void FileTransferViewController::fileUnhideProgressBar(const QString& fileKey)
{
    trace("fileUnhideProgressBar");
    // Posted to the main queue; the QPointer drops the work when the controller is gone.
    platform::MainQueue::async([self = QPointer(this), fileKey] {
        if (!self) {
            return;
        }
        // Only a waiting row starts showing its bar; a failed one keeps its message.
        if (FileToSendRow* row = self->m_sendRows.value(fileKey); row && row->state() == FileToSendRow::State::Waiting) {
            row->setState(FileToSendRow::State::Sending);
        }
    });
}

void FileTransferViewController::fileUpdateProgressBar(bool sending, const QString& fileKey, double progress, bool eof)
{
    Message::stackTraceExtraDetail(kClass, QStringLiteral("fileUpdateProgressBar"));
    if (!sending) {
        // Receiving progress is applied on the main queue to the row for the key, if there is one.
        platform::MainQueue::async([self = QPointer(this), fileKey, progress] {
            if (!self) {
                return;
            }
            if (ReceivedFileRow* row = self->m_receivedRows.value(fileKey)) {
                // Progress on a row still Offered switches it to Downloading first.
                if (row->state() == ReceivedFileRow::State::Offered) {
                    row->setState(ReceivedFileRow::State::Downloading);
                }
                if (row->progressBar) {
                    // The percentage is truncated: 42.7 shows as 42.
                    row->progressBar->setValue(static_cast<int>(progress));
                }
            }
        });
        return;
    }
    // Sending progress before end of file goes straight to the send row's bar, with no hop to the
    // main queue.
    if (!eof) {
        Message::debug(-2, kClass, QStringLiteral("Progress for %1 is %2").arg(fileKey).arg(progress));
        if (FileToSendRow* row = m_sendRows.value(fileKey)) {
            if (row->progressBar->isHidden()) {
                Message::debug(-2, kClass, QStringLiteral("Oddly, our progress bar was hidden for uuid: ") + fileKey);
            }
            row->progressBar->setValue(static_cast<int>(progress));
        }
        return;
    }
    // At end of file the file leaves the service's outgoing list and its row is hidden, unparented
    // and deleted later; the list is then rebuilt in whichever mode remains.
    if (service()->getOutgoingFilesMap().contains(fileKey)) {
        Message::debug(-2, kClass, QStringLiteral("EOF and outGoingFilesMap != nil  UUID: ") + fileKey);
        service()->removeOutgoingFileByKey(fileKey);
    }
    if (FileToSendRow* row = m_sendRows.take(fileKey)) {
        Message::debug(-2, kClass, QStringLiteral("EOF and sendProgressBars != nil  UUID: ") + fileKey + QStringLiteral(" "));
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    if (!service()->getOutgoingFilesMap().isEmpty()) {
        prepareForSendFiles();
    } else {
        Message::debug(-2, kClass, QStringLiteral("EOF and getOutgoingFilesList <= 0"));
        prepareForReceiveFiles();
    }
}

void FileTransferViewController::fileDownloaded(const QString& fileKey)
{
    // The remembered state goes; Saved follows from the file's downloaded flag in later rebuilds.
    m_receiveStates.remove(fileKey);
    if (ReceivedFileRow* row = m_receivedRows.value(fileKey)) {
        row->setState(ReceivedFileRow::State::Saved);
    }
}

void FileTransferViewController::fileTransferFailed(bool sending, const QString& fileKey, const QString& message)
{
    // A send failure shows on the row and re-checks Send; a receive failure is also remembered, so
    // rebuilds keep the Error and its message.
    if (sending) {
        if (FileToSendRow* row = m_sendRows.value(fileKey)) {
            row->setState(FileToSendRow::State::Failed, message);
        }
        updateSendEnabled();
        return;
    }
    m_receiveStates[fileKey] = {ReceivedFileRow::State::Error, message};
    if (ReceivedFileRow* row = m_receivedRows.value(fileKey)) {
        row->setState(ReceivedFileRow::State::Error, message);
    }
}
