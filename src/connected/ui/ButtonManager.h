#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QList>
#include <QPointer>

#include <memory>

// The connected screen's buttons per hub display (index 0 for display 1) and the menu items that
// mirror them. This class holds what the shell's menu presses; the titles and enabling rules
// belong to the connected screen's own code.
class ButtonManager {
public:
    static std::shared_ptr<ButtonManager> getInstance();
    static void destroy();

    ButtonManager();

    QList<QPointer<QAbstractButton>> shareButtons;
    QList<QPointer<QAbstractButton>> presentAppButtons;
    QList<QPointer<QAbstractButton>> presentAppMoreButtons;
    QList<QPointer<QAbstractButton>> takeOverButtons;
    QList<QPointer<QAbstractButton>> viewPresentationButtons;
    int originalDisplayNum = 0;

    // The per-display menu items, taken from the application delegate at creation.
    QList<QPointer<QAction>> viewMenuItems;
    QList<QPointer<QAction>> presentDisplayMenuItems;
    QList<QPointer<QAction>> presentAppMenuItems;
    QList<QPointer<QAction>> selectAppMenuItems;
    QList<QPointer<QAction>> takeOverMenuItems;

    // Presses the button at the index of the list; nothing when the index is not in the list.
    static void press(const QList<QPointer<QAbstractButton>>& buttons, qsizetype index);
};
