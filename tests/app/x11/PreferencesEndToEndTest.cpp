// Preferences in the real client, found and pressed as a screen reader does: what a fresh
// installation shows and what its Save leaves stored.
#include "support/RunningClient.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const QString kPreferences = QStringLiteral("Preferences");
const QString kTrustedBox = QStringLiteral("Only trusted certificates");

QByteArray userDefaults(const RunningClient& client)
{
    QFile file(client.userDefaultsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// A fresh installation checks the lookup server's certificate chain: Preferences shows the box
// ticked, and a Save that changes nothing leaves the check on.
TEST(PreferencesEndToEnd, AFreshInstallShowsTheCertificateCheckOnAndSaveLeavesItOn)
{
    ZP_REQUIRE_NETWORK_NAMESPACES();
    RunningClient::Options options;
    options.program = QStringLiteral(ZP_CLIENT_EXECUTABLE);
    options.accessibility = true;
    RunningClient client(options);
    ASSERT_TRUE(client.start()) << client.error().toStdString();
    ASSERT_FALSE(userDefaults(client).contains("ClientOnlyAllowsTrustedCertificates"));
    AccessibilityBus& reader = client.accessibility();

    const auto openBox = [&] {
        AccessibleObject box;
        EXPECT_TRUE(client.key(QStringLiteral("ctrl+comma")));
        EXPECT_TRUE(waitUntil([&] {
            box = reader.find(AccessibleRole::Dialog, kPreferences, AccessibleRole::CheckBox, kTrustedBox);
            return !box.isNull();
        }, 30s)) << reader.error().toStdString() << client.diagnostics().toStdString();
        return box;
    };
    const AccessibleObject box = openBox();
    ASSERT_FALSE(box.isNull());
    EXPECT_TRUE(reader.checked(box));
    keepPicture(client.rootPicture(), QStringLiteral("preferences"));

    const AccessibleObject save = reader.find(AccessibleRole::Dialog, kPreferences, AccessibleRole::PushButton,
                                              QStringLiteral("Save"));
    ASSERT_FALSE(save.isNull());
    ASSERT_TRUE(reader.press(save)) << reader.error().toStdString();
    ASSERT_TRUE(client.waitForNoWindow(kPreferences, 30s));
    ASSERT_TRUE(waitUntil([&] { return userDefaults(client).contains("Lumora="); }, 30s)) << "Save wrote nothing";
    EXPECT_FALSE(userDefaults(client).contains("ClientOnlyAllowsTrustedCertificates=false"))
        << userDefaults(client).toStdString();

    // Opened again, the box is still ticked.
    const AccessibleObject again = openBox();
    ASSERT_FALSE(again.isNull());
    EXPECT_TRUE(reader.checked(again));
}
