#pragma once

#include "participants/model/ParticipantRowModel.h"
#include "participants/ui/PanelViews.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QPointer>

#include <array>

class ConnectedUsersButton;
class ConnectedUsersTableView;
class ConnectedUsersViewController;

// One participant's entry: background, avatar, name and role word, and the buttons its state
// calls for: the own row's promotion button, or the three (or, unmanaged, one) buttons of an open
// row at y 62, which only a 90-point entry shows. It reads as "name, role" to screen readers.
class PersonCellView : public FlippedPersonView {
    Q_OBJECT
public:
    PersonCellView(ConnectedUsersTableView* table, QWidget* parent);

    void bind(qsizetype row, const ParticipantRowModel::Row& data, const QPixmap& avatar);
    void setSelectedLook(bool selected);
    qsizetype row() const { return m_row; }
    const QString& userId() const { return m_userId; }
    void unbind() { m_row = -1; }

    QFrame* background = nullptr;
    QLabel* avatarView = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* roleLabel = nullptr;
    ConnectedUsersButton* promotionButton = nullptr;
    // Slots 0, 1, 2 at x 10, 117, 224; only the shown ones are in use.
    std::array<ConnectedUsersButton*, 3> actionButtons{};

    // The buttons the row shows, in slot order (the own row: its promotion button).
    QList<ConnectedUsersButton*> shownButtons() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void place(ConnectedUsersButton* button, const QString& title, int x, const char* action);

    ConnectedUsersTableView* m_table;
    qsizetype m_row = -1;
    QString m_userId;
};

// The participants table: the rows of a ParticipantRowModel, with entry widgets only for the rows
// in view (reused as the list scrolls or changes). Up and down move the selection between shown
// rows without wrapping; moving up onto row 0 closes the other open rows. Left and right move
// the focus over the selected row's buttons without wrapping. A click on a row selects it, and a
// click on the selected row opens or closes it.
class ConnectedUsersTableView : public QAbstractScrollArea {
    Q_OBJECT
public:
    ConnectedUsersTableView(ConnectedUsersViewController* controller, ParticipantRowModel* model,
                            QWidget* parent = nullptr);

    ConnectedUsersViewController* controller() const { return m_controller; }
    ParticipantRowModel* model() const { return m_model; }

    // The model changed: lay the rows out again and refill the entries in view.
    void reloadData();
    // The entry of a row when it is in view.
    PersonCellView* cellForRow(qsizetype row) const;
    QList<PersonCellView*> visibleCells() const;
    void selectRow(qsizetype row);
    qsizetype selectedRow() const { return m_model->selectedRow(); }
    void scrollToRow(qsizetype row);

    // The key handling, also for arrow keys pressed on a row's button.
    void handleKey(QKeyEvent* event);
    // A click on the table or Tab into it: open or close the selected row again.
    void adjustCellUI();
    // The focus left a row's button or the table.
    void focusLeft(ConnectedUsersButton* button, Qt::FocusReason reason);

    // The avatar of a participant, decoded once per user and picture. While workers decode a
    // picture the initial stands in; the entries in view get the picture when it comes. A request
    // the decoder dropped is made again once the row is in view.
    QPixmap avatarFor(const ConnectedUser& user);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void layoutCells();
    void moveFocusSideways(bool right);
    ConnectedUsersButton* focusedRowButton() const;

    QPointer<ConnectedUsersViewController> m_controller;
    ParticipantRowModel* m_model;
    QList<PersonCellView*> m_pool;
    // Everything a row's picture is drawn from: the picture data, and the initial and the pixel
    // ratio that draw the stand-in.
    struct AvatarSource {
        QByteArray data;
        QString initial;
        qreal ratio = 1;
        bool operator==(const AvatarSource&) const = default;
    };
    struct CachedAvatar {
        AvatarSource source;
        QPixmap pixmap;
        bool askAgain = false;  // the decoder dropped the request for the picture
    };
    QHash<QString, CachedAvatar> m_avatars;
};
