/*
 * Keeps one process-wide copy of the stand-alone key behind a mutex. It also moves the key to and
 * from the platform keychain, under a fixed service name and the login name. load and save are
 * asynchronous. The keychain answers through a callback tied to the given context, and only then
 * is the in-memory copy updated and the optional done callback called. current and setCurrent are
 * the only readers and writers of that copy.
 */
#include "lookup/StandAloneKey.h"

#include "logging/Message.h"
#include "platform/AccountInfo.h"

#include <mutex>

const QString StandAloneKey::kKeychainService = QStringLiteral("Zorvo Plexa Standalone Key");

namespace {
// Guards g_key, which current may read from other threads while the main thread sets it.
std::mutex g_mutex;
QString g_key;
const QString kClass = QStringLiteral("AppDelegate");
}  // namespace

QString StandAloneKey::current()
{
    std::lock_guard lock(g_mutex);
    return g_key;
}

void StandAloneKey::setCurrent(const QString& key)
{
    std::lock_guard lock(g_mutex);
    g_key = key;
}

void StandAloneKey::load(QObject* context, std::function<void(platform::Keychain::Status)> done)
{
    platform::Keychain::readPassword(kKeychainService, platform::AccountInfo::loginName(), context,
                                     [done = std::move(done)](const platform::Keychain::ReadResult& result) {
                                         // Any status other than Found, such as an absent entry,
                                         // clears the key, so a key removed from the keychain
                                         // stops being used.
                                         setCurrent(result.status == platform::Keychain::Status::Found ? result.password
                                                                                                       : QString());
                                         // Only an unavailable keychain is logged, and only its
                                         // error text, never the key.
                                         if (result.status == platform::Keychain::Status::Unavailable) {
                                             Message::debug(2, kClass, QStringLiteral("Standalone key not read: ") + result.error);
                                         }
                                         if (done) {
                                             done(result.status);
                                         }
                                     });
}

void StandAloneKey::save(const QString& key, QObject* context, platform::Keychain::WriteCallback done)
{
    platform::Keychain::writePassword(kKeychainService, platform::AccountInfo::loginName(), key, context,
                                      [key, done = std::move(done)](const platform::Keychain::WriteResult& result) {
                                          // The key becomes current only after the write
                                          // succeeded. On failure the key already in use stays.
                                          if (result.ok) {
                                              setCurrent(key);
                                          } else {
                                              Message::debug(2, kClass, QStringLiteral("Standalone key not stored: ") + result.error);
                                          }
                                          if (done) {
                                              done(result);
                                          }
                                      });
}
