/*
 * Builds the 40-point rows the file-transfer sheet lists, with helpers in the anonymous namespace
 * making their labels, icons, buttons and progress bars. Children are placed with
 * setFrameFromBottomLeft against the row height. A FileToSendRow or ReceivedFileRow changes what
 * it shows through setState, which swaps the name for a progress bar while a transfer runs and
 * adds a status line under the name when there is one. A RecipientRow remembers the name and
 * avatar bytes it last showed, so present() redraws only what changed, and its picture may arrive
 * later from ImageDecoder through callbacks.
 */
#include "files/ui/FileTransferRows.h"

#include "files/File.h"
#include "files/FileService.h"
#include "files/ui/FileTransferButton.h"
#include "session/ConnectedUser.h"
#include "ui/AvatarMaker.h"
#include "ui/BackingScale.h"
#include "ui/ImageDecoder.h"
#include "ui/Stylizer.h"
#include "ui/TextHelpers.h"
#include "ui/Look.h"

#include <QCoreApplication>

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("FileTransfer", text);
}

// Plain text format, so a name holding markup characters such as "<b>" shows exactly as written.
QLabel* textField(QWidget* parent, const QString& text, float size, const QColor& colour)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAutoFillBackground(false);
    Stylizer::sharedStylizer().stylizeTextField(label, QStringLiteral("ZorvoClear-Light"), size, colour);
    return label;
}

QLabel* iconView(QWidget* parent, const File& file)
{
    auto* view = new QLabel(parent);
    // The icon is drawn at 40 x 40 times the parent's device pixel ratio, so parent must not be
    // null.
    view->setPixmap(FileService::getFileIcon(file).pixmap(QSize(40, 40), parent->devicePixelRatioF()));
    view->setAccessibleName(localized("File Icon"));
    return view;
}

FileTransferButton* rowButton(QWidget* parent, const QString& image, const QString& alternate, const QString& text)
{
    auto* button = new FileTransferButton(parent);
    button->setImages(image, alternate, text);
    return button;
}

QProgressBar* progressBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->hide();
    return bar;
}

}  // namespace

FileToSendRow::FileToSendRow(const File& file, const QString& warning, int width, QWidget* parent) : QWidget(parent)
{
    resize(width, kFileRowHeight);
    const qreal h = kFileRowHeight;
    fileIcon = iconView(this, file);
    setFrameFromBottomLeft(fileIcon, {0, 0, 40, 40}, h);
    nameField = textField(this, FileService::shrinkLabelText(file.name, 35), 14, Qt::black);
    setFrameFromBottomLeft(nameField, {50, 5, 252, 28}, h);
    // A warning known when the row is made (size, permission, blocked type) shows at once; later
    // ones come through setState(Failed).
    if (!warning.isEmpty()) {
        showWarning(warning);
    }
    removeButton = rowButton(this, QStringLiteral("FileTransferDelete"), QStringLiteral("FileTransferDeletePressed"),
                             localized("Remove file from list"));
    removeButton->setFileID(file.fileKey());
    setFrameFromBottomLeft(removeButton, {qreal(width - 31), 10, 26, 26}, h);
    progressBar = ::progressBar(this);
    setFrameFromBottomLeft(progressBar, {50, 15, 245, 10}, h);
}

void FileToSendRow::showWarning(const QString& text)
{
    if (!warningField) {
        warningField = textField(this, QString(), 10, look::destructive());
        // Up to the remove button; the name moves up to leave the row's lower part to the line.
        setFrameFromBottomLeft(warningField, {50, 1, std::max(250.0, width() - 85.0), 15}, kFileRowHeight);
        setFrameFromBottomLeft(nameField, {50, 17, 252, 22}, kFileRowHeight);
    }
    warningField->setText(text);
}

void FileToSendRow::setState(State state, const QString& message)
{
    m_state = state;
    if (state == State::Failed) {
        showWarning(message);
    }
    // Sending hides the name and any status line in favour of the bar; any other state shows them
    // again, so a failure message set earlier stays readable. The bar's value is left as it was.
    const bool sending = state == State::Sending;
    progressBar->setVisible(sending);
    nameField->setVisible(!sending);
    if (warningField) {
        warningField->setVisible(!sending);
    }
}

RecipientRow::RecipientRow(const ConnectedUser& user, int width, QWidget* parent) : QWidget(parent)
{
    resize(width, kFileRowHeight);
    const qreal h = kFileRowHeight;
    checkBox = rowButton(this, QStringLiteral("FileTransferChecked"), QStringLiteral("FileTransferCheckedPressed"),
                         localized("Checked"));
    checkBox->setCheckable(true);
    checkBox->setChecked(true);
    checkBox->setUserID(user.uniqueId());
    setFrameFromBottomLeft(checkBox, {7, 7, 26, 26}, h);

    avatarView = new QLabel(this);
    avatarView->setScaledContents(true);
    avatarView->setFrameShape(QFrame::Box);
    avatarView->setAccessibleName(localized("User Avatar"));
    setFrameFromBottomLeft(avatarView, {43, 0, 40, 40}, h);
    nameField = textField(this, QString(), 14, Qt::black);
    setFrameFromBottomLeft(nameField, {93, 6, 240, 28}, h);
    present(user);
}

void RecipientRow::present(const ConnectedUser& user)
{
    const QString name = user.username();
    const QByteArray data = user.avatarData();
    const bool first = !m_presented;
    // Nothing changed and no retry is owed, so the labels are left untouched: a users update
    // repeating the same name and avatar bytes returns here.
    if (!first && name == m_name && data == m_avatarData && !m_askAgain) {
        return;
    }
    // The picture is redone for new bytes or a dropped decode; a name change alone redoes it only
    // when the initial is showing and its first grapheme differs, e.g. "anna" to "Anna", but not
    // "Anna" to "Annie".
    const bool pictureChanged = first || data != m_avatarData || m_askAgain;
    const bool initialChanged =
        m_showsInitial && TextHelpers::cutToGraphemes(name, 1) != TextHelpers::cutToGraphemes(m_name, 1);
    m_presented = true;
    m_name = name;
    m_avatarData = data;
    nameField->setText(name);
    if (!pictureChanged && !initialChanged) {
        return;
    }
    if (data.isEmpty()) {
        m_askAgain = false;
        showAvatar(QImage());
        return;
    }
    // When the decoder cannot answer now, a null image makes the initial stand in until the
    // callback brings the picture.
    showAvatar(askForAvatar().value_or(QImage()));
}

std::optional<QImage> RecipientRow::askForAvatar()
{
    m_askAgain = false;
    const QByteArray data = m_avatarData;
    return ImageDecoder::avatarNowOrLater(
        data, 38, BackingScale::maxBackingScaleFactor(), this,
        [this, data](const QImage& picture) {
            // A result for bytes that are no longer the row's current ones, because the picture
            // changed meanwhile, is ignored.
            if (data == m_avatarData) {
                showAvatar(picture);
            }
        },
        [this, data] {
            // Dropped among too many waiting: asked again when the row is painted or presented.
            if (data == m_avatarData) {
                m_askAgain = true;
                update();
            }
        });
}

void RecipientRow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // A retry owed after a dropped decode is made here; a picture available at once is shown,
    // otherwise a callback shows it later.
    if (m_askAgain) {
        if (const std::optional<QImage> now = askForAvatar()) {
            showAvatar(*now);
        }
    }
}

void RecipientRow::showAvatar(const QImage& picture)
{
    QImage avatar = picture;
    m_showsInitial = avatar.isNull() || avatar.height() <= 0;
    if (m_showsInitial) {
        // The first user-perceived character, never half of one.
        avatar = AvatarMaker::createAvatar(m_name.isEmpty() ? QStringLiteral("N") : m_name);
    }
    // The label fits it to its 40-point box.
    avatarView->setPixmap(QPixmap::fromImage(avatar));
}

ReceivedFileRow::ReceivedFileRow(const File& file, bool writable, int width, QWidget* parent)
    : QWidget(parent), m_name(FileService::shrinkLabelText(file.name, 33)), m_fileName(file.name), m_length(file.length)
{
    resize(width, kFileRowHeight);
    const qreal h = kFileRowHeight;
    const qreal rx = width - 31;
    fileIcon = iconView(this, file);
    setFrameFromBottomLeft(fileIcon, {0, 0, 40, 40}, h);
    nameField = textField(this, m_name, 14, Qt::black);
    setFrameFromBottomLeft(nameField, {47, 8, 225, 26}, h);
    warningField = textField(this, QString(), 10, look::destructive());
    // Up to the remove button: a status row shows no other button.
    setFrameFromBottomLeft(warningField, {50, 1, std::max(250.0, rx - 54), 15}, h);
    warningField->hide();
    removeButton = rowButton(this, QStringLiteral("FileTransferDelete"), QStringLiteral("FileTransferDeletePressed"),
                             localized("Remove file from list"));
    removeButton->setFileID(file.fileKey());
    setFrameFromBottomLeft(removeButton, {rx, 7, 26, 26}, h);
    // Without write access construction stops here: the row keeps icon, name, status line and
    // remove button, and stays in NoWriteAccess.
    if (!writable) {
        setState(State::NoWriteAccess);
        return;
    }
    downloadButton = rowButton(this, QStringLiteral("FileTransferDownload"), QStringLiteral("FileTransferDownloadPressed"),
                               localized("Download"));
    downloadButton->setFileID(file.fileKey());
    // Download and open share one frame; setState shows the download button only when Offered and
    // the open button only when Saved.
    setFrameFromBottomLeft(downloadButton, {rx - 31, 7, 26, 26}, h);
    openButton = rowButton(this, QStringLiteral("FileOpen"), QStringLiteral("FileOpenPressed"), localized("Open File"));
    openButton->setFileID(file.fileKey());
    setFrameFromBottomLeft(openButton, {rx - 31, 7, 26, 26}, h);
    progressBar = ::progressBar(this);
    setFrameFromBottomLeft(progressBar, {47, 7, 251, 26}, h);
    setState(file.downloaded ? State::Saved : State::Offered);
}

bool ReceivedFileRow::shows(const File& file) const
{
    // Two offers under one key with the same name and length count as the same; a different name
    // or size means the row must be made again.
    return file.name == m_fileName && file.length == m_length;
}

void ReceivedFileRow::setState(State state, const QString& message)
{
    // Checked by the download button's absence, which only a row made without write access has.
    if (state != State::NoWriteAccess && !downloadButton) {
        return;  // a row without write access offers nothing else
    }
    m_state = state;
    m_message = message;
    QString warning;
    switch (state) {
    case State::NoRoom:
        warning = localized("Error: Insufficient storage available.");
        break;
    case State::Error:
        warning = message;
        break;
    case State::NoWriteAccess:
        warning = localized("You don't have write permissions in Downloads folder");
        break;
    default:
        break;
    }
    // message() ends up as the status text shown: the given message for Error, the fixed texts for
    // NoRoom and NoWriteAccess, and empty for the other states.
    m_message = warning;
    const bool downloading = state == State::Downloading;
    nameField->setVisible(!downloading);
    // With a status line below it, the name moves up to leave it the row's lower part.
    setFrameFromBottomLeft(nameField, warning.isEmpty() ? QRectF(47, 8, 225, 26) : QRectF(47, 17, 225, 22), kFileRowHeight);
    warningField->setText(warning);
    warningField->setVisible(!warning.isEmpty());
    fileIcon->show();
    removeButton->show();
    if (downloadButton) {
        downloadButton->setVisible(state == State::Offered);
        openButton->setVisible(state == State::Saved);
        progressBar->setVisible(downloading);
        // Leaving Downloading resets the bar to 0, so a later download starts from empty.
        if (!downloading) {
            progressBar->setValue(0);
        }
    }
}
