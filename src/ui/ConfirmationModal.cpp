/*
 * Shows a blocking critical message box, or hands the request to an installed responder; the
 * global responder sits behind a mutex so tests may swap it from any thread.
 */
#include "ui/ConfirmationModal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <mutex>

namespace {
std::mutex g_mutex;
ConfirmationModal::Responder g_responder;
}  // namespace

void ConfirmationModal::setResponder(Responder responder)
{
    std::lock_guard lock(g_mutex);
    g_responder = std::move(responder);
}

int ConfirmationModal::present(const QString& title, const QString& description, const QStringList& buttonStrings,
                               QWidget* parent) const
{
    const QStringList buttons = buttonStrings.isEmpty() ? QStringList{QStringLiteral("OK")} : buttonStrings;
    Responder responder;
    {
        std::lock_guard lock(g_mutex);
        // Copied under the lock and called outside it, so a responder may itself call setResponder
        // without deadlocking.
        responder = g_responder;
    }
    if (responder) {
        return responder(Request{title, description, buttons});
    }

    QMessageBox box(parent ? parent : QApplication::activeWindow());
    box.setIcon(QMessageBox::Critical);
    box.setTextFormat(Qt::PlainText);
    box.setText(title);
    box.setInformativeText(description);
    QList<QAbstractButton*> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        added.append(box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(added.first()));
    box.setEscapeButton(added.last());
    box.exec();
    const qsizetype index = added.indexOf(box.clickedButton());
    // A box closed without a recorded button answers as the last one: with three buttons that is
    // 1002, the same as Escape.
    return kFirstButtonReturn + static_cast<int>(index < 0 ? added.size() - 1 : index);
}
