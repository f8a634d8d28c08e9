#pragma once

#include "platform/Keychain.h"

#include <QObject>
#include <QString>

#include <functional>

// The stand-alone shared key (the application's myStandAloneKey): stored in the keychain under
// service "Zorvo Plexa Standalone Key" and the login name, held in memory for the run. Read at
// launch and after the preferences save it. Never logged. Main thread for load and save; current()
// from any thread.
class StandAloneKey {
public:
    static const QString kKeychainService;
    // The preferences accept a key from this many characters.
    static constexpr int kMinimumLength = 8;

    // The key in use; empty when none is stored.
    static QString current();
    static void setCurrent(const QString& key);

    // Reads the stored key into current(); `done` (optional) hears the store's answer.
    static void load(QObject* context, std::function<void(platform::Keychain::Status)> done = {});
    // Stores the key and, once stored, makes it current.
    static void save(const QString& key, QObject* context, platform::Keychain::WriteCallback done = {});
};
