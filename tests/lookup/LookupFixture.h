#pragma once

#include "logging/Message.h"
#include "lookup/BaseLookupManager.h"
#include "support/LocalHttpServer.h"
#include "support/TestCertificate.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace lookuptest {

// Made once per test run: key generation is the slow part.
struct Certificates {
    testsupport::TestCertificate ca;
    testsupport::TestCertificate trustedLeaf;  // issued by ca, for 127.0.0.1
    testsupport::TestCertificate selfSigned;   // trusted by nobody
};

inline const Certificates& certificates()
{
    static const Certificates certs = [] {
        Certificates c;
        testsupport::TestCertificate::Options ca;
        ca.commonName = QStringLiteral("Lookup Test CA");
        ca.ipAddresses.clear();
        ca.certificateAuthority = true;
        c.ca = testsupport::TestCertificate::generate(ca);
        c.trustedLeaf = testsupport::TestCertificate::generateSignedBy(c.ca, {});
        c.selfSigned = testsupport::TestCertificate::generate();
        return c;
    }();
    return certs;
}

// Logger and user defaults reset, every print, system-log line and alert recorded, and the test
// CA trusted by the lookup requests.
class LookupFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        printed = std::make_shared<testsupport::RecordingHandler>();
        syslogged = std::make_shared<testsupport::RecordingHandler>();
        alerts = std::make_shared<testsupport::RecordingHandler>();
        Message::setPrintHandler(printed);
        Message::setLogHandler(syslogged);
        Message::setUiHandler(alerts);
        BaseLookupManager::setAdditionalCaCertificatesForTesting({certificates().ca.certificate()});
    }
    void TearDown() override
    {
        BaseLookupManager::setAdditionalCaCertificatesForTesting({});
        testsupport::resetLoggerAndDefaults();
    }

    int printedCount(const QString& line) const
    {
        int n = 0;
        for (const auto& e : printed->entries()) {
            n += e.message == line ? 1 : 0;
        }
        return n;
    }
    bool printedStartingWith(const QString& start) const
    {
        for (const auto& e : printed->entries()) {
            if (e.message.startsWith(start)) {
                return true;
            }
        }
        return false;
    }

    // Drops the test's reference and waits until the request has let go of the manager too,
    // which happens only after its last callback.
    template <typename T>
    static void releaseAndWait(std::shared_ptr<T>& manager)
    {
        std::weak_ptr<T> weak = manager;
        manager.reset();
        ASSERT_TRUE(testsupport::waitUntil([&] { return weak.expired(); }));
    }

    std::shared_ptr<testsupport::RecordingHandler> printed;
    std::shared_ptr<testsupport::RecordingHandler> syslogged;
    std::shared_ptr<testsupport::RecordingHandler> alerts;
};

}  // namespace lookuptest
