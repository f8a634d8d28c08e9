/*
 * Feeds one fuzz input to a lookup manager as the lookup server's finished reply and checks that
 * its consumer hears exactly one outcome. The first byte picks one of four managers. Finisher
 * subclasses each manager to reach its reply buffer and its finish step. finishWith pairs a fresh
 * manager with a matching outcome counter, finishes it and drains the main queue before counting.
 */
#include "harnesses/Harnesses.h"

#include "lookup/GetProfile.h"
#include "lookup/MeetingIDLookupManager.h"
#include "lookup/PinLookupManager.h"
#include "lookup/RequestModeratorToken.h"

#include <QByteArray>

#include <memory>

namespace zpfuzz {

namespace {

// Each reader as the application runs it: the manager's reply buffer holds what the lookup server
// sent (as the network layer fills it: at most kMaxReplyBytes), then the request finishes. Every
// reply ends in exactly one outcome for the manager's consumer.

template <typename Manager>
class Finisher : public Manager {
public:
    void finish(const QByteArray& reply)
    {
        // Anything past kMaxReplyBytes is cut off before the manager sees it; shorter replies pass
        // whole.
        this->setSoapResponseData(reply.left(BaseLookupManager::kMaxReplyBytes));
        // Called only after the buffer is set, as the network layer would, so the reply is in
        // place when the manager reacts.
        this->connectionDidFinishLoading();
    }
};

class PinOutcomes : public PinLookupConsumer {
public:
    void receivedHUBDataFromPinLookup(std::shared_ptr<HUBConnectionData> hubData) override
    {
        // Success must carry hub data with no connection problem recorded; any other shape fails
        // the check.
        ZPFUZZ_CHECK(hubData && hubData->connectionProblem().isEmpty());
        ++outcomes;
    }
    void invalidPINEntered() override { ++outcomes; }
    void pinLookupFailed(const QString& message, const QString&) override
    {
        ZPFUZZ_CHECK(!message.isEmpty());
        ++outcomes;
    }
    // A count rather than a flag, so a reply reported twice shows as 2 and fails the check in
    // finishWith.
    int outcomes = 0;
};

class MeetingOutcomes : public MeetingIDLookupConsumer {
public:
    void receivedHUBDataFromURLLookup(std::shared_ptr<HUBConnectionData> hubData) override
    {
        ZPFUZZ_CHECK(hubData && hubData->connectionProblem().isEmpty());
        ++outcomes;
    }
    void scheduledMeetingLookupFailed(const QString& message, const QString&) override
    {
        ZPFUZZ_CHECK(!message.isEmpty());
        ++outcomes;
    }
    void scheduledMeetingNotFound() override { ++outcomes; }
    int outcomes = 0;
};

class ProfileOutcomes : public GetProfileDelegate {
public:
    void profileConfigReceived(std::shared_ptr<ServerConfiguration> configuration) override
    {
        ZPFUZZ_CHECK(configuration != nullptr);
        ++outcomes;
    }
    void getProfileFailed(const QString&, const QString&) override { ++outcomes; }
    int outcomes = 0;
};

class TokenOutcomes : public RequestModeratorTokenConsumer {
public:
    void tokenRequestSuccessful() override { ++outcomes; }
    void tokenRequestServerRejected(const QString&) override { ++outcomes; }
    void tokenRequestFailedConnection(const QString& text) override
    {
        // Only a connection failure must come with text; the other rejections may carry empty
        // text.
        ZPFUZZ_CHECK(!text.isEmpty());
        ++outcomes;
    }
    void tokenRequestFailedAuthentation(const QString&) override { ++outcomes; }
    int outcomes = 0;
};

template <typename Manager, typename Outcomes>
void finishWith(const QByteArray& reply)
{
    // A new manager and counter for each reply, so no outcome carries over between inputs.
    auto manager = std::make_shared<Finisher<Manager>>();
    auto outcomes = std::make_shared<Outcomes>();
    manager->setConsumer(outcomes);
    manager->finish(reply);
    drainMainQueue();  // outcomes reported on the next turn of the loop arrive too
    ZPFUZZ_CHECK(outcomes->outcomes == 1);
}

}  // namespace

void lookupReply(LookupReader reader, const QByteArray& reply)
{
    // Each of the four enumerators has a case; a value outside them does nothing.
    switch (reader) {
    case LookupReader::Pin:
        finishWith<PinLookupManager, PinOutcomes>(reply);
        break;
    case LookupReader::MeetingID:
        finishWith<MeetingIDLookupManager, MeetingOutcomes>(reply);
        break;
    case LookupReader::Profile:
        finishWith<getProfile, ProfileOutcomes>(reply);
        break;
    case LookupReader::ModeratorToken:
        finishWith<RequestModeratorToken, TokenOutcomes>(reply);
        break;
    }
}

void lookupReplies(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return;
    }
    // Skips the selector byte; a one-byte input gives an empty reply, which must still end in one
    // outcome.
    const QByteArray reply(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    // The selector is reduced modulo 4, so byte 6 gives reader value 2.
    lookupReply(static_cast<LookupReader>(data[0] % 4), reply);
}

}  // namespace zpfuzz
