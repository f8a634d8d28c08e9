#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <memory>

class ApplicationWindow;
class QAbstractButton;
class QDialog;
class QLabel;
class QPushButton;
class SelectApplicationsViewController;

// The chooser's table: space marks or unmarks the current row; the up and down arrows move and
// restyle the row they land on, moving a marked window to the end of the pending selection.
class ApplicationSelectionTableView : public QTableView {
    Q_OBJECT
public:
    explicit ApplicationSelectionTableView(SelectApplicationsViewController* chooser, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    SelectApplicationsViewController* m_chooser;
};

// The rows of the chooser: the windows listed when the table was last reloaded, three columns
// ("AppIconColumn", "AppNameColumn", "AppCheckedColumn"). A marked row (its window number in the
// pending selection) is light blue with the check image and reports itself checked; the others are
// light grey; only the current row's name is blue.
class ApplicationWindowTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { AppIconColumn, AppNameColumn, AppCheckedColumn, ColumnCount };
    enum Role { NumberRole = Qt::UserRole + 1, ColumnIdentifierRole, CheckImageNameRole };

    explicit ApplicationWindowTableModel(SelectApplicationsViewController* chooser);

    static QString columnIdentifier(int column);
    // "Owner - Title", or the owner alone when the title is empty or the same.
    static QString rowText(const ApplicationWindow& window);

    void setWindows(QList<std::shared_ptr<ApplicationWindow>> windows);
    const QList<std::shared_ptr<ApplicationWindow>>& windows() const { return m_windows; }
    void restyleAll();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    SelectApplicationsViewController* m_chooser;
    QList<std::shared_ptr<ApplicationWindow>> m_windows;
};

// Paints each cell from the model's state: its ground, icon or check image and name; the table's
// own selection highlight and check boxes are not drawn.
class ApplicationSelectionDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The application chooser: the sheet listing the windows of other programs, in which the presenter
// marks the windows to present; Continue confirms them and starts presenting them, Cancel closes
// the sheet. The confirmed selection is ApplicationSelection's (the capture reads it every frame).
// Main thread only.
class SelectApplicationsViewController : public QObject {
    Q_OBJECT
public:
    explicit SelectApplicationsViewController(QObject* parent = nullptr);
    ~SelectApplicationsViewController() override;

    // The main window; the sheet belongs to it.
    QPointer<QWidget> windowController;

    QList<qint64> myWindowIDsSelected() const;
    void setMyWindowIDsSelected(QList<qint64> ids);
    QString firstAppSelected() const;
    void setFirstAppSelected(QString path);
    // The pending selection while the sheet is open.
    QList<qint64> myWindowIDsSelectedTemp;
    int myPreviouslySelectedRow = 0;

    QPointer<QDialog> selectApplicationSheet;
    QPointer<QLabel> selectApplicationsSheetTitle;
    QPointer<QLabel> selectApplicationsSheetSubtitle;
    QPointer<ApplicationSelectionTableView> selectApplicationsSheetTableView;
    QPointer<QPushButton> selectApplicationsSheetSheetCancelButton;
    QPointer<QPushButton> selectApplicationsSheetOKButton;
    ApplicationWindowTableModel* tableModel() const { return m_model; }

    // What the connected screen does for a Present Application control: the OK button takes its
    // hub display, the sheet is styled, the window list refreshed (at most every 5 s) and the
    // table reloaded; the sheet opens unless it is open.
    void updateAndShowSheet(QAbstractButton* sender);
    // Prepares the sheet each time it is shown: the pending selection starts as the confirmed one.
    void viewWillAppear();
    // Takes a new snapshot of the service's window list.
    void reloadData();
    // Marks or unmarks the current row.
    void selectApplicationRowAction();
    void selectApplicationsCancelButtonAction();
    void selectApplicationsContinueAction(QAbstractButton* sender);
    // Brings the first confirmed window that is still listed forward.
    void bringAppToFront();
    // Whether OK has its active style (enabled, "CloseButton") or the inactive one.
    void applyOKButtonStyle(bool active);

signals:
    void sheetEnded(int result);

private:
    void ensureSheet();
    void endSheet(int result);

    ApplicationWindowTableModel* m_model = nullptr;
    bool m_ending = false;
};
