#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// The confirmation alert: a critical alert with a title, a description and buttons. The answer is
// 1000 for the first button, 1001 for the second, and so on (NSAlertFirstButtonReturn onwards).
//
// present() blocks in the alert's own event loop: call it from a user action, never from a hub
// event handler. Tests install a responder that answers without showing anything.
class ConfirmationModal {
public:
    static constexpr int kFirstButtonReturn = 1000;

    struct Request {
        QString title;
        QString description;
        QStringList buttons;
    };
    // Returns the answer (1000 + button index) for a request.
    using Responder = std::function<int(const Request&)>;

    // Buttons in order; none gives a single "OK". Escape answers the last button.
    int present(const QString& title, const QString& description, const QStringList& buttonStrings = {},
                QWidget* parent = nullptr) const;

    // Test seam: every present() goes to the responder instead of a window; empty restores alerts.
    static void setResponder(Responder responder);
};
