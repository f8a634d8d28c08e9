#pragma once

#include <QPointer>
#include <QPushButton>

class ConnectedUsersTableView;

// A button inside a participant row: the role buttons, Disconnect, and the own row's "Become
// Moderator" and "Request Moderator Invite". It takes the focus from the keyboard only (a click
// leaves the focus on the table, so the row stays open under the pointer), tells the table which
// of the row's three slots it is, hands arrow keys to the table, and closes its row when the focus
// leaves it other than by an arrow key.
class ConnectedUsersButton : public QPushButton {
    Q_OBJECT
public:
    ConnectedUsersButton(const QString& title, const QRect& frame, ConnectedUsersTableView* table, QWidget* parent);

    // The participant the button acts on.
    QString identifier() const { return property("identifier").toString(); }
    void setIdentifier(const QString& id) { setProperty("identifier", id); }
    // The own row's promotion buttons.
    bool isPromotionButton() const { return m_promotion; }
    void setPromotionButton(bool promotion) { m_promotion = promotion; }
    bool isRequestInviteButton() const { return m_requestInvite; }
    void setRequestInviteButton(bool request) { m_requestInvite = request; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QPointer<ConnectedUsersTableView> m_table;
    bool m_promotion = false;
    bool m_requestInvite = false;
};
