/*
 * Shows a sheet in which the presenter marks application windows to present, then starts an
 * application presentation with them. The windows come from the screen-sharing service into a
 * table model. Clicks, Space and the arrow keys toggle the current row in a working list of window
 * numbers, and the model reads that list to colour and mark rows. The confirmed selection lives in
 * the shared ApplicationSelection. Opening the sheet copies it into the working list, Continue
 * copies it back, records the first window's program and hands control to the display chooser's
 * start sequence. The sheet and its widgets are built on first use.
 */
#include "sharing/ui/SelectApplicationsViewController.h"

#include "logging/Message.h"
#include "platform/Fonts.h"
#include "platform/NamedImages.h"
#include "sharing/model/ApplicationSelection.h"
#include "sharing/model/ApplicationWindow.h"
#include "sharing/model/ScreenSharingService.h"
#include "sharing/ui/AttachedDisplaysViewController.h"
#include "ui/BackingScale.h"
#include "ui/Colors.h"
#include "ui/ImageTool.h"
#include "ui/Stylizer.h"
#include "ui/Sheets.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kClass = QStringLiteral("SelectApplicationsViewController");
const QString kBold = QStringLiteral("ZorvoClear-Bold");
const QString kRegular = QStringLiteral("ZorvoClear-Regular");
// Row height, also the basis of the fixed icon column (48) and check column (40) widths.
constexpr int kRowHeight = 40;
constexpr int kIconSide = 32;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Table

ApplicationSelectionTableView::ApplicationSelectionTableView(SelectApplicationsViewController* chooser, QWidget* parent)
    : QTableView(parent), m_chooser(chooser)
{
}

void ApplicationSelectionTableView::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    const bool hasRow = currentIndex().isValid();
    // Space acts on the current row only when there is one; otherwise the key goes to the default
    // handling.
    if (text.startsWith(QLatin1Char(' ')) && hasRow) {
        m_chooser->selectApplicationRowAction();
        return;
    }
    QTableView::keyPressEvent(event);
    // The default handling runs first, so the toggle acts on the row the arrow moved to.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && currentIndex().isValid()) {
        // Twice: the row keeps its mark and a marked window moves to the end of the selection.
        m_chooser->selectApplicationRowAction();
        // For example, with working list [5, 9] and row 5 current, the first call gives [9] and
        // the second gives [9, 5]. An unmarked row 4 becomes [5, 9, 4] and then [5, 9] again.
        m_chooser->selectApplicationRowAction();
    }
}

// The model is a child of the chooser and reads the chooser's working list and table on every data
// call.
ApplicationWindowTableModel::ApplicationWindowTableModel(SelectApplicationsViewController* chooser)
    : QAbstractTableModel(chooser), m_chooser(chooser)
{
}

QString ApplicationWindowTableModel::columnIdentifier(int column)
{
    // Column names served under ColumnIdentifierRole and as header text; an unknown column gives
    // an empty string.
    switch (column) {
    case AppIconColumn:
        return QStringLiteral("AppIconColumn");
    case AppNameColumn:
        return QStringLiteral("AppNameColumn");
    case AppCheckedColumn:
        return QStringLiteral("AppCheckedColumn");
    default:
        return {};
    }
}

QString ApplicationWindowTableModel::rowText(const ApplicationWindow& window)
{
    // For example, owner "Editor" with window "Notes" gives "Editor - Notes". An empty name, or
    // one equal to the owner, gives just "Editor".
    if (window.name.isEmpty() || window.name == window.ownerName) {
        return window.ownerName;
    }
    return window.ownerName + QStringLiteral(" - ") + window.name;
}

void ApplicationWindowTableModel::setWindows(QList<std::shared_ptr<ApplicationWindow>> windows)
{
    // A reset makes attached views drop every index they hold into the old list.
    beginResetModel();
    m_windows = std::move(windows);
    endResetModel();
}

void ApplicationWindowTableModel::restyleAll()
{
    if (!m_windows.isEmpty()) {
        // Every cell is refreshed because a mark changes a whole row's background and the current
        // row changes the name colour. An empty list emits nothing, since index(-1, …) would be
        // invalid.
        emit dataChanged(index(0, 0), index(int(m_windows.size()) - 1, ColumnCount - 1));
    }
}

int ApplicationWindowTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no item has children.
    return parent.isValid() ? 0 : int(m_windows.size());
}

int ApplicationWindowTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ApplicationWindowTableModel::data(const QModelIndex& index, int role) const
{
    // A row past the end of the list gives an empty value instead of reading out of range.
    if (!index.isValid() || index.row() >= m_windows.size()) {
        return {};
    }
    const ApplicationWindow& window = *m_windows.at(index.row());
    // Marks come from the working list of the open sheet, not from the confirmed selection.
    const bool marked = m_chooser->myWindowIDsSelectedTemp.contains(window.number);
    const auto* table = m_chooser->selectApplicationsSheetTableView.data();
    // Only the table's current row is drawn with the blue name.
    const bool current = table && table->currentIndex().isValid() && table->currentIndex().row() == index.row();
    switch (role) {
    case Qt::BackgroundRole:
        // The background is decided by the mark alone, for every column.
        return marked ? uiLightBlue() : uiLightGray();
    case NumberRole:
        return window.number;
    case ColumnIdentifierRole:
        return columnIdentifier(index.column());
    default:
        break;
    }
    switch (index.column()) {
    case AppIconColumn:
        if (role == Qt::DecorationRole) {
            if (window.icon.isNull()) {
                return {};
            }
            // At the screen's pixel density, so the icon stays sharp at every scale.
            const qreal ratio = BackingScale::maxBackingScaleFactor();
            // For example, a factor of 2 scales the icon to 64 by 64 pixels. With device ratio 2
            // it still lays out as 32 by 32.
            QImage icon = window.icon.scaled(QSize(kIconSide, kIconSide) * ratio, Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation);
            icon.setDevicePixelRatio(ratio);
            return icon;
        }
        if (role == Qt::AccessibleTextRole) {
            return tr("Icon of %1").arg(window.ownerName);
        }
        break;
    case AppNameColumn:
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            return rowText(window);
        case Qt::ForegroundRole:
            return current ? uiBlue() : QColor(0, 0, 0);
        case Qt::FontRole:
            return platform::Fonts::fontNamed(kBold, 14);
        case Qt::CheckStateRole:
            // A check state is reported for accessibility and tests; the delegate hides the check
            // box, so the picture comes from the check column.
            return marked ? Qt::Checked : Qt::Unchecked;
        default:
            break;
        }
        break;
    case AppCheckedColumn:
        if (role == CheckImageNameRole) {
            // Custom role naming the check image; an empty string means unmarked.
            return marked ? QStringLiteral("AppSelected") : QString();
        }
        if (role == Qt::DecorationRole && marked) {
            return platform::NamedImages::pixmap(QStringLiteral("AppSelected"), QSizeF(20, 20));
        }
        if (role == Qt::AccessibleTextRole) {
            return marked ? tr("Chosen") : tr("Not chosen");
        }
        break;
    default:
        break;
    }
    return {};
}

QVariant ApplicationWindowTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Headers give the column names even though the table hides both headers.
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == ColumnIdentifierRole)) {
        return columnIdentifier(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void ApplicationSelectionDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The ground and the name colour say everything: no highlight, no focus frame, no check box.
    option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
    // Icon and check image sit centred in their fixed-width cells.
    if (index.column() == ApplicationWindowTableModel::AppCheckedColumn ||
        index.column() == ApplicationWindowTableModel::AppIconColumn) {
        option->decorationAlignment = Qt::AlignCenter;
        option->displayAlignment = Qt::AlignCenter;
    }
}

// ---------------------------------------------------------------------------------------------
// Chooser

SelectApplicationsViewController::SelectApplicationsViewController(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("selectApplicationViewController"));
    // The model lives from the start, so that reloadData can run before the sheet is first shown.
    m_model = new ApplicationWindowTableModel(this);
}

SelectApplicationsViewController::~SelectApplicationsViewController()
{
    // The sheet belongs to the main window and may outlive the chooser.
    delete selectApplicationSheet.data();
}

QList<qint64> SelectApplicationsViewController::myWindowIDsSelected() const
{
    // These accessors forward to the shared ApplicationSelection; the chooser itself holds only
    // the working list.
    return ApplicationSelection::getInstance()->myWindowIDsSelected();
}

void SelectApplicationsViewController::setMyWindowIDsSelected(QList<qint64> ids)
{
    ApplicationSelection::getInstance()->setMyWindowIDsSelected(std::move(ids));
}

QString SelectApplicationsViewController::firstAppSelected() const
{
    return ApplicationSelection::getInstance()->firstAppSelected();
}

void SelectApplicationsViewController::setFirstAppSelected(QString path)
{
    ApplicationSelection::getInstance()->setFirstAppSelected(std::move(path));
}

void SelectApplicationsViewController::ensureSheet()
{
    if (selectApplicationSheet) {
        // An existing sheet follows a changed main window, keeping its dialog flags.
        if (windowController && selectApplicationSheet->parentWidget() != windowController) {
            selectApplicationSheet->setParent(windowController, selectApplicationSheet->windowFlags());
        }
        return;
    }
    // With no main window yet the sheet starts without a parent; the branch above adopts one
    // later.
    auto* sheet = new QDialog(windowController);
    selectApplicationSheet = sheet;
    sheet->setObjectName(QStringLiteral("selectApplicationSheet"));
    sheet->setWindowModality(Qt::WindowModal);
    Sheets::attach(sheet);
    sheet->setWindowTitle(tr("Present Application"));
    sheet->resize(520, 420);

    selectApplicationsSheetTitle = new QLabel(tr("Present Application"), sheet);
    selectApplicationsSheetTitle->setObjectName(QStringLiteral("selectApplicationsSheetTitle"));
    selectApplicationsSheetTitle->setTextFormat(Qt::PlainText);
    selectApplicationsSheetSubtitle =
        new QLabel(tr("Choose the windows to present. The window in front among them is shown."), sheet);
    selectApplicationsSheetSubtitle->setObjectName(QStringLiteral("selectApplicationsSheetSubtitle"));
    selectApplicationsSheetSubtitle->setTextFormat(Qt::PlainText);
    selectApplicationsSheetSubtitle->setWordWrap(true);

    auto* table = new ApplicationSelectionTableView(this, sheet);
    selectApplicationsSheetTableView = table;
    table->setObjectName(QStringLiteral("selectApplicationsSheetTableView"));
    table->setAccessibleName(tr("Application windows"));
    table->setModel(m_model);
    table->setItemDelegate(new ApplicationSelectionDelegate(table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The table selects one row at a time; the several marked windows live only in the working
    // list.
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->horizontalHeader()->setSectionResizeMode(ApplicationWindowTableModel::AppIconColumn, QHeaderView::Fixed);
    table->horizontalHeader()->setSectionResizeMode(ApplicationWindowTableModel::AppNameColumn, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(ApplicationWindowTableModel::AppCheckedColumn, QHeaderView::Fixed);
    table->setColumnWidth(ApplicationWindowTableModel::AppIconColumn, kRowHeight + 8);
    table->setColumnWidth(ApplicationWindowTableModel::AppCheckedColumn, kRowHeight);
    table->setTextElideMode(Qt::ElideRight);

    selectApplicationsSheetSheetCancelButton = new QPushButton(tr("Cancel"), sheet);
    selectApplicationsSheetSheetCancelButton->setObjectName(QStringLiteral("selectApplicationsSheetSheetCancelButton"));
    selectApplicationsSheetSheetCancelButton->setAccessibleName(tr("Cancel"));
    selectApplicationsSheetOKButton = new QPushButton(tr("OK"), sheet);
    selectApplicationsSheetOKButton->setObjectName(QStringLiteral("selectApplicationsSheetOKButton"));
    selectApplicationsSheetOKButton->setAccessibleName(tr("Present the chosen windows"));
    selectApplicationsSheetOKButton->setMinimumSize(96, 30);
    // With auto-default off, Return in the table does not press OK or Cancel.
    selectApplicationsSheetOKButton->setAutoDefault(false);
    selectApplicationsSheetSheetCancelButton->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(selectApplicationsSheetSheetCancelButton);
    buttons->addWidget(selectApplicationsSheetOKButton);
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(selectApplicationsSheetTitle);
    layout->addWidget(selectApplicationsSheetSubtitle);
    layout->addWidget(table, 1);
    layout->addLayout(buttons);

    // A click toggles the row it made current.
    connect(table, &QAbstractItemView::clicked, this, [this] { selectApplicationRowAction(); });
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) {
                    // The last current row is remembered. All rows are restyled so the old current
                    // row loses its blue name.
                    myPreviouslySelectedRow = current.row();
                }
                m_model->restyleAll();
            });
    connect(selectApplicationsSheetSheetCancelButton, &QPushButton::clicked, this,
            &SelectApplicationsViewController::selectApplicationsCancelButtonAction);
    connect(selectApplicationsSheetOKButton, &QPushButton::clicked, this,
            [this] { selectApplicationsContinueAction(selectApplicationsSheetOKButton); });
    connect(sheet, &QDialog::finished, this, &SelectApplicationsViewController::sheetEnded);
    // Escape is Cancel.
    connect(sheet, &QDialog::rejected, this, [this] {
        // m_ending is set while endSheet ends the sheet, so this runs only when the sheet is
        // rejected some other way, such as by Escape. That route then gets Cancel's clearing too.
        if (selectApplicationSheet && !m_ending) {
            selectApplicationsCancelButtonAction();
        }
    });
}

void SelectApplicationsViewController::applyOKButtonStyle(bool active)
{
    QPushButton* ok = selectApplicationsSheetOKButton;
    if (!ok) {
        return;
    }
    // Active: white text on the close-button images and enabled. Inactive: grey text, the grey
    // image, no pressed image and disabled.
    Stylizer::sharedStylizer().stylizeButton(ok, kRegular, 14, active ? uiWhite() : uiGray());
    const QString image = active ? QStringLiteral("CloseButton") : QStringLiteral("ModalGrayButton");
    ImageTool::setButtonImageNames(ok, image, active ? QStringLiteral("CloseButtonDepressed") : QString());
    ok->setEnabled(active);
}

void SelectApplicationsViewController::updateAndShowSheet(QAbstractButton* sender)
{
    ensureSheet();
    if (sender) {
        // The OK button takes over the opening control's tag; without a sender it keeps the tag it
        // had.
        selectApplicationsSheetOKButton->setProperty("tag", sender->property("tag"));
    }
    QPalette palette = selectApplicationSheet->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.936f, 0.946f, 0.956f));
    selectApplicationSheet->setPalette(palette);
    selectApplicationSheet->setAutoFillBackground(true);
    Stylizer& stylizer = Stylizer::sharedStylizer();
    stylizer.stylizeTextField(selectApplicationsSheetTitle, kBold, 14, QColor(0, 0, 0));
    stylizer.stylizeTextField(selectApplicationsSheetSubtitle, kRegular, 12, QColor::fromRgbF(0.109f, 0.109f, 0.109f),
                              Qt::AlignLeft, 8, 14);
    stylizer.stylizeButton(selectApplicationsSheetSheetCancelButton, kRegular, 14, QColor(0, 0, 0));
    // The window list is reloaded on every call, also while the sheet is open.
    reloadData();
    // When the sheet is already open, the working list and its marks stay as they are.
    if (selectApplicationSheet->isVisible()) {
        return;
    }
    // Before opening, the confirmed selection is copied into the working list, so earlier choices
    // show marked and the OK button starts active only when there are any.
    viewWillAppear();
    selectApplicationSheet->open();
}

void SelectApplicationsViewController::viewWillAppear()
{
    ensureSheet();
    selectApplicationsSheetOKButton->setText(tr("OK", "OK Button"));
    myWindowIDsSelectedTemp = myWindowIDsSelected();
    applyOKButtonStyle(!myWindowIDsSelectedTemp.isEmpty());
    m_model->restyleAll();
}

void SelectApplicationsViewController::reloadData()
{
    ensureSheet();
    m_model->setWindows(ScreenSharingService::getInstance()->getApplicationWindows());
}

void SelectApplicationsViewController::selectApplicationRowAction()
{
    const auto* table = selectApplicationsSheetTableView.data();
    // No table, an empty list or no current row leave everything unchanged.
    if (!table || m_model->rowCount() == 0 || !table->currentIndex().isValid()) {
        return;
    }
    const int row = table->currentIndex().row();
    const qint64 number = m_model->windows().at(row)->number;
    myPreviouslySelectedRow = row;
    // For example, [3, 7] toggling 7 gives [3], and toggling 4 gives [3, 4]. OK turns inactive
    // only when the list becomes empty.
    const qsizetype at = myWindowIDsSelectedTemp.lastIndexOf(number);
    if (at >= 0) {
        myWindowIDsSelectedTemp.removeAt(at);
        if (myWindowIDsSelectedTemp.isEmpty()) {
            applyOKButtonStyle(false);
        }
    } else {
        myWindowIDsSelectedTemp.append(number);
        applyOKButtonStyle(true);
    }
    m_model->restyleAll();
}

void SelectApplicationsViewController::endSheet(int result)
{
    // The sheet is ended only when it is visible and there is a main window. m_ending tells the
    // rejected handler this end is already handled.
    if (windowController && selectApplicationSheet && selectApplicationSheet->isVisible()) {
        m_ending = true;
        selectApplicationSheet->done(result);
        m_ending = false;
    }
}

void SelectApplicationsViewController::selectApplicationsCancelButtonAction()
{
    Message::stackTrace(kClass, QStringLiteral("selectApplicationsCancelButtonAction"));
    const auto service = ScreenSharingService::getInstance();
    // While nothing is presented, Cancel clears both the confirmed selection and the working list.
    // During a presentation its windows stay confirmed; the working list is refreshed on the next
    // opening.
    if (!service->isAppSharing && !service->isActivelySharing) {
        setMyWindowIDsSelected({});
        myWindowIDsSelectedTemp.clear();
        applyOKButtonStyle(false);
        m_model->restyleAll();
    }
    endSheet(QDialog::Rejected);
}

void SelectApplicationsViewController::selectApplicationsContinueAction(QAbstractButton* sender)
{
    Message::stackTrace(kClass, QStringLiteral("selectApplicationsContinueAction"));
    // The list is copied first because the working list is cleared right after.
    const QList<qint64> confirmed = myWindowIDsSelectedTemp;
    setMyWindowIDsSelected(confirmed);
    myWindowIDsSelectedTemp.clear();
    // The program to bring forward is the first confirmed window's, on every Continue.
    const auto service = ScreenSharingService::getInstance();
    bool found = false;
    // The first confirmed number still in the table gives the program path. Numbers no longer
    // listed are skipped; if none is listed, the earlier path stays.
    for (qint64 number : confirmed) {
        for (const auto& window : m_model->windows()) {
            if (window->number == number) {
                setFirstAppSelected(window->ownerPath);
                found = true;
                break;
            }
        }
        if (found) {
            break;
        }
    }
    // The flag is set before the sequence runs, so it takes the application branch and leaves the
    // display pick alone.
    service->isAppSharing = true;
    endSheet(QDialog::Accepted);
    AttachedDisplaysViewController* displays =
        windowController ? windowController->findChild<AttachedDisplaysViewController*>() : nullptr;
    if (displays) {
        displays->shareScreenAfterDisplaySelection(sender);
    }
}

void SelectApplicationsViewController::bringAppToFront()
{
    // Uses the service's own window list, not the table. Only the first confirmed window still
    // listed is brought forward, and the search stops there.
    const auto listed = ScreenSharingService::getInstance()->applicationWindows;
    for (qint64 number : myWindowIDsSelected()) {
        for (const auto& window : listed) {
            if (window->number == number) {
                ScreenSharingService::bringWindowToFront(number);
                return;
            }
        }
    }
}
