#pragma once

// Stand-alone broadcast discovery between two network namespaces of the test's own: the client's
// sockets in one (10.77.0.1), a hub with its own cryptography in the other (10.77.0.2), joined by
// a veth pair. Every log line is recorded; the hub answers with `hubDocument` unless told not to.
#include "LookupFixture.h"

#include "lookup/HUBConnectionData.h"
#include "lookup/StandAloneKey.h"
#include "lookup/StandAloneUDPSocket.h"
#include "support/LookupReplies.h"
#include "support/NetworkNamespace.h"
#include "support/StandAloneHub.h"

#include <memory>

namespace lookuptest {

inline const QString kSharedKey = QStringLiteral("correct horse battery");
inline const QString kPin = QStringLiteral("482913");

class StandAloneFixture : public LookupFixture {
protected:
    explicit StandAloneFixture(QByteArray document) : hubDocument(std::move(document)) {}

    void SetUp() override
    {
        ZP_REQUIRE_NETWORK_NAMESPACES();
        LookupFixture::SetUp();
        ASSERT_TRUE(clientNs.create("client")) << clientNs.error().toStdString();
        ASSERT_TRUE(hubNs.create("hub")) << hubNs.error().toStdString();
        ASSERT_TRUE(testsupport::NetworkNamespace::link(clientNs, "10.77.0.1/24", hubNs, "10.77.0.2/24"))
            << clientNs.error().toStdString();
        log = std::make_shared<testsupport::RecordingConsumer>();
        Message::setDebugSettings(true, -4, true, true, true);
        Message::registerConsumer(log);
        StandAloneKey::setCurrent(kSharedKey);
        HUBConnectionData::setSharedHUBConnectionData(nullptr);
        testsupport::StandAloneHub::Config config{standAloneUDPSocket::kDefaultMarker,
                                                  standAloneUDPSocket::kDefaultReplyPassString, kSharedKey, kPin, hubDocument};
        ASSERT_TRUE(hubNs.runInside([&] { ASSERT_TRUE(hub.listen(config)) << hub.error().toStdString(); }));
        socket = std::make_unique<standAloneUDPSocket>();
    }
    void TearDown() override
    {
        socket.reset();
        StandAloneKey::setCurrent(QString());
        HUBConnectionData::setSharedHUBConnectionData(nullptr);
        LookupFixture::TearDown();
    }

    // The client's sockets, set up inside the client's namespace.
    bool setUpClient()
    {
        bool ok = false;
        EXPECT_TRUE(clientNs.runInside([&] { ok = socket->setupUDP(); }));
        return ok;
    }

    QByteArray hubDocument;
    testsupport::NetworkNamespace clientNs;
    testsupport::NetworkNamespace hubNs;
    testsupport::StandAloneHub hub;
    std::unique_ptr<standAloneUDPSocket> socket;
    std::shared_ptr<testsupport::RecordingConsumer> log;
};

}  // namespace lookuptest
