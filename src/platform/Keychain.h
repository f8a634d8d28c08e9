#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace platform {

// The user's password store (the desktop's Secret Service), keyed by a service name and an
// account. Every call is asynchronous and answers once, on the thread that asked (the main
// thread), through the callback; the callback is dropped when `context` is destroyed first.
//
// A locked keyring that the user does not unlock reads as NotFound: "not found" does not prove
// that nothing is stored.
class Keychain {
public:
    enum class Status {
        Found,        // the password is in the answer
        NotFound,     // no item for this service and account
        Unavailable,  // no password store answered (no Secret Service, D-Bus failure, access denied)
    };

    struct ReadResult {
        Status status = Status::Unavailable;
        QString password;  // a secret: never log it
        QString error;     // what the store said, for the log; empty when found or not found
    };

    struct WriteResult {
        bool ok = false;
        QString error;
    };

    using ReadCallback = std::function<void(const ReadResult&)>;
    using WriteCallback = std::function<void(const WriteResult&)>;

    static void readPassword(const QString& service, const QString& account, QObject* context, ReadCallback done);
    // Creates the item or replaces its password.
    static void writePassword(const QString& service, const QString& account, const QString& password, QObject* context,
                              WriteCallback done);
    // Removes the item; removing an item that does not exist counts as done.
    static void deletePassword(const QString& service, const QString& account, QObject* context, WriteCallback done);
};

}  // namespace platform
