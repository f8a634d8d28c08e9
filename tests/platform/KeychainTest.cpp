// The password store against a real Secret Service (gnome-keyring on a private session bus), and
// against none at all.
#include "platform/Keychain.h"
#include "support/SecretService.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QObject>

#include <cstdlib>
#include <memory>
#include <optional>

using platform::Keychain;

namespace {

// Turns the callback-based read into a blocking one. The callback fills result while
// testsupport::waitUntil waits, and nullopt means no answer came before waitUntil gave up. Callers
// check this with ASSERT_TRUE before using the result.
std::optional<Keychain::ReadResult> readNow(const QString& service, const QString& account)
{
    std::optional<Keychain::ReadResult> result;
    Keychain::readPassword(service, account, nullptr, [&](const Keychain::ReadResult& r) { result = r; });
    if (!testsupport::waitUntil([&] { return result.has_value(); })) {
        return std::nullopt;
    }
    return result;
}

// The same wait-for-the-callback pattern as readNow, for writes.
std::optional<Keychain::WriteResult> writeNow(const QString& service, const QString& account, const QString& password)
{
    std::optional<Keychain::WriteResult> result;
    Keychain::writePassword(service, account, password, nullptr, [&](const Keychain::WriteResult& r) { result = r; });
    if (!testsupport::waitUntil([&] { return result.has_value(); })) {
        return std::nullopt;
    }
    return result;
}

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ensureStarted returns an empty string when a Secret Service is running, and otherwise
        // the reason, which ZP_SKIP_OR_FAIL reports.
        const QString missing = testsupport::SecretService::ensureStarted();
        if (!missing.isEmpty()) {
            ZP_SKIP_OR_FAIL("no Secret Service for the keychain tests: " + missing);
        }
    }
};

TEST_F(KeychainTest, WriteReadReplaceAndDelete)
{
    const QString service = QStringLiteral("Zorvo Plexa Keychain Test");
    // This expects NotFound, so it holds only if no alice item is left under this service in the
    // store.
    auto missing = readNow(service, QStringLiteral("alice"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, Keychain::Status::NotFound);

    // The non-ASCII character checks that text survives the trip through the store unchanged.
    auto written = writeNow(service, QStringLiteral("alice"), QStringLiteral("first s3cret ü"));
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->ok) << written->error.toStdString();
    ASSERT_TRUE(writeNow(service, QStringLiteral("bob"), QStringLiteral("bob's")));
    ASSERT_TRUE(writeNow(service, QStringLiteral("alice"), QStringLiteral("second")));

    // Items are told apart by service and account; a write replaces the item's password.
    auto alice = readNow(service, QStringLiteral("alice"));
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->status, Keychain::Status::Found);
    EXPECT_EQ(alice->password, QStringLiteral("second"));
    EXPECT_EQ(readNow(service, QStringLiteral("bob"))->password, QStringLiteral("bob's"));
    // The same account under a different service is a separate item.
    EXPECT_EQ(readNow(QStringLiteral("Another Service"), QStringLiteral("alice"))->status, Keychain::Status::NotFound);

    std::optional<Keychain::WriteResult> removed;
    // Deleting reports through a WriteResult, with the same ok and error fields as a write.
    Keychain::deletePassword(service, QStringLiteral("alice"), nullptr, [&](const Keychain::WriteResult& r) { removed = r; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return removed.has_value(); }));
    EXPECT_TRUE(removed->ok);
    EXPECT_EQ(readNow(service, QStringLiteral("alice"))->status, Keychain::Status::NotFound);
}

TEST_F(KeychainTest, AnswerIsDroppedWhenTheAskerHasGone)
{
    // ASSERT_TRUE here checks only that an answer arrived, not that the write succeeded.
    ASSERT_TRUE(writeNow(QStringLiteral("Zorvo Plexa Keychain Test"), QStringLiteral("carol"), QStringLiteral("x")));
    bool called = false;
    // The context given to readPassword; destroying it before the answer arrives must stop the
    // callback from running.
    auto context = std::make_unique<QObject>();
    Keychain::readPassword(QStringLiteral("Zorvo Plexa Keychain Test"), QStringLiteral("carol"), context.get(),
                           [&](const Keychain::ReadResult&) { called = true; });
    // Destroyed at once, while the read is still pending.
    context.reset();
    // A later job runs behind the first one; once it has answered, the first has too.
    ASSERT_TRUE(readNow(QStringLiteral("Zorvo Plexa Keychain Test"), QStringLiteral("carol")));
    EXPECT_FALSE(called);
}

// Without any password store every call answers "unavailable" with the store's reason. Run in a
// child process, whose session bus is a socket that does not exist.
TEST(KeychainUnavailableTest, NoSecretServiceMeansUnavailable)
{
    // The "threadsafe" style re-runs the test binary for the child, so the child starts with no
    // state left from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits 0 only when both calls answer with an error text. A missing answer or any
    // success exits 1, and the empty pattern ignores stderr.
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zp-no-bus");
            auto read = readNow(QStringLiteral("Zorvo Plexa Keychain Test"), QStringLiteral("dave"));
            auto written = writeNow(QStringLiteral("Zorvo Plexa Keychain Test"), QStringLiteral("dave"), QStringLiteral("x"));
            const bool ok = read && read->status == Keychain::Status::Unavailable && !read->error.isEmpty() && written
                && !written->ok && !written->error.isEmpty();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
