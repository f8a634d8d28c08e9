/*
 * Checks the settings record's defaults, its conversion to a string-keyed map and back, the choice
 * between the typed and the discovered server address, and that the shared accessor hands out one
 * object. Records are filled with setters, turned into a map with convertToDictionary, rebuilt
 * with makeUserAppSettingsFromDictionary and compared with ==.
 */
#include "lookup/UserAppSettings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

TEST(UserAppSettings, FreshRecordDictionary)
{
    const UserAppSettings settings;
    // The map must hold exactly these six text values, because EXPECT_EQ compares whole maps: any
    // new key must be added here too.
    const QVariantMap expected = {
        {"AppVersion", "1.0"},
        {"FirstRun", "yes"},
        {"ScreenName", "Anonymous"},
        {"UseAutoDiscovery", "yes"},
        {"UserSuppliedEnterpriseServerAddress", ""},
        {"LastDetectedAutoDiscoveryEnterpriseServerAddress", ""},
    };
    EXPECT_EQ(settings.convertToDictionary(), expected);
}

TEST(UserAppSettings, DictionaryRoundTripAndMissingKeys)
{
    UserAppSettings settings;
    settings.setAppVersion("2.5");
    settings.setFirstRun("no");
    settings.setScreenName("Ann");
    settings.setUseAutoDiscovery("no");
    settings.setUserSuppliedEnterpriseServeAddress("lookup.example.test:8443");
    settings.setLastDetectedAutoDiscoveryEnterpriseServerAddress("found.example.test");
    // Every field gets a non-default value first, so the equality shows that each one survives the
    // trip through the map.
    const auto copy = UserAppSettings::makeUserAppSettingsFromDictionary(settings.convertToDictionary());
    EXPECT_TRUE(*copy == settings);
    EXPECT_EQ(copy->userSuppliedEnterpriseServeAddress(), "lookup.example.test:8443");

    // A missing key or a value that is not text keeps the default.
    const auto partial = UserAppSettings::makeUserAppSettingsFromDictionary(
        {{"ScreenName", "Bob"}, {"UseAutoDiscovery", QVariant(5)}});
    EXPECT_EQ(partial->screenName(), "Bob");
    EXPECT_EQ(partial->useAutoDiscovery(), "yes");
    EXPECT_EQ(partial->appVersion(), "1.0");
}

TEST(UserAppSettings, ServerChoiceNeedsExactlyLowerCaseYes)
{
    // Each pair is a discovery choice and the address it should yield. Only the exact text "yes"
    // picks the discovered address; other capitalisations, empty text and a trailing space all
    // fall back to the typed one.
    const std::vector<std::pair<QString, QString>> cases = {
        {"yes", "found.example.test"}, {"Yes", "typed.example.test"}, {"YES", "typed.example.test"},
        {"no", "typed.example.test"},  {"", "typed.example.test"},    {"yes ", "typed.example.test"},
    };
    for (const auto& [choice, expected] : cases) {
        // A fresh record for each case, so no earlier choice carries over.
        UserAppSettings settings;
        settings.setUserSuppliedEnterpriseServeAddress("typed.example.test");
        settings.setLastDetectedAutoDiscoveryEnterpriseServerAddress("found.example.test");
        settings.setUseAutoDiscovery(choice);
        EXPECT_EQ(settings.enterpriseServerAddress(), expected) << choice.toStdString();
    }
}

TEST(UserAppSettings, SharedInstanceIsOneObject)
{
    const auto first = UserAppSettings::sharedUserAppSettings();
    const auto second = UserAppSettings::sharedUserAppSettings();
    // Both handles point at the same object, so a change through one is seen through the other.
    EXPECT_EQ(first.get(), second.get());
    const QString before = first->screenName();
    first->setScreenName("Shared");
    EXPECT_EQ(second->screenName(), "Shared");
    // The shared record outlives this test, so the old name is put back for later tests in the
    // same process.
    first->setScreenName(before);
}

}  // namespace
