/*
 * Checks that AudioManager's static delegate list keeps each object once, in the order it was
 * first registered. A named registration logs a Debug line and a repeat logs a Warn line. Checking
 * and unregistering match by object identity, and unregistering an object that is not in the list
 * changes nothing. The list and the logger are cleared before and after, so this global state does
 * not reach other tests.
 */
#include "audio/model/AudioManager.h"
#include "logging/Message.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class Listener : public AudioManagerDelegate {};

TEST(AudioManagerDelegates, RegistrationKeepsOneEntryPerObjectInOrder)
{
    testsupport::resetLoggerAndDefaults();
    auto consumer = std::make_shared<testsupport::RecordingConsumer>();
    Message::setDebugSettings(true, 0, false, false, false);
    Message::registerConsumer(consumer);
    AudioManager::setDelegates({});

    auto first = std::make_shared<Listener>();
    auto second = std::make_shared<Listener>();
    AudioManager::registerDelegate(first, QStringLiteral("ScreenSharingService"));
    AudioManager::registerDelegate(second);
    // Registering first again leaves the list at {first, second} and only logs the warning checked
    // below.
    AudioManager::registerDelegate(first);

    EXPECT_EQ(AudioManager::delegates(), (AudioManager::DelegateList{first, second}));
    EXPECT_TRUE(consumer->contains(QStringLiteral("[Debug] AudioManager: RegisterDelegate(): Registering ScreenSharingService")));
    EXPECT_TRUE(consumer->contains(
        QStringLiteral("[Warn] AudioManager: Attempting to add a second instance of the same delegate")));

    // Identity, not equality: a different object of the same kind is not registered.
    Listener other;
    EXPECT_FALSE(AudioManager::checkForDelegate(&other));
    AudioManager::unregisterDelegate(&other);
    AudioManager::unregisterDelegate(first.get());
    EXPECT_EQ(AudioManager::delegates(), AudioManager::DelegateList{second});

    AudioManager::setDelegates({});
    testsupport::resetLoggerAndDefaults();
}

}  // namespace
