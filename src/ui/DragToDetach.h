#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// Lets a popover be torn off: a drag that starts on the popover's own ground (a press no control
// of it takes, then a move of the platform's drag distance) asks for the popover's content to go
// to a window of its own. Main thread only.
class DragToDetach : public QObject {
    Q_OBJECT
public:
    // Watches the popover; owned by it.
    explicit DragToDetach(QWidget* popover);

signals:
    void detachRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPoint m_pressAt;
    bool m_pressed = false;
};
