/*
 * Checks the commands that only log. The stream-event commands log one [Stream Event] line for an
 * incoming payload and one for an outgoing build, which yields no frame. The lookup-server
 * commands log their case name on arrival and nothing when building, and the NOP command neither
 * logs nor builds. Each command comes from CommandFactory by its enum, except the NOP, which is
 * constructed directly; the fixture resets logging around every test and records each debug line
 * in log.
 */
#include "hub/commands/LogOnlyCommands.h"

#include "hub/connection/CommandFactory.h"
#include "logging/Message.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class LogOnlyCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, -4, true, true, true);
        // Printed output goes to a recording handler, and log collects every debug line the
        // commands write.
        Message::setPrintHandler(std::make_shared<testsupport::RecordingHandler>());
        Message::registerConsumer(log);
    }
    void TearDown() override { testsupport::resetLoggerAndDefaults(); }

    std::shared_ptr<testsupport::RecordingConsumer> log = std::make_shared<testsupport::RecordingConsumer>();
    // Arbitrary bytes, including a NUL and 0xFF; the explicit length keeps everything after the
    // embedded NUL.
    const QByteArray anyPayload = QByteArray("<QNCWhatever>\x00\xFF</QNCWhatever>", 30);
};

TEST_F(LogOnlyCommandsTest, StreamEventOnlyCommandsLogOneLineEachWay)
{
    // Each enum paired with the name that must follow the direction tag in its log lines.
    const std::vector<std::pair<CommandEnum, QString>> cases = {
        {CommandEnum::kDISCONNECT, "kQNC_DISCONNECT"},
        {CommandEnum::kDEBUGMESSAGE, "kQNC_DEBUG_MESSAGE"},
        {CommandEnum::kPROTOCOL_MESSAGE, "kQNC_PROTOCOL_MESSAGE"},
        {CommandEnum::kQNC_VIEWER_RESOLUTIONCHANGE, "kQNC_VIEWER_RESOLUTIONCHANGE"},
        {CommandEnum::kQNC_VIEWER_MOUSE_EVENT, "kQNC_VIEWER_MOUSE_EVENT"},
        {CommandEnum::kQNC_VIEWER_KEYBOARD_EVENT, "kQNC_VIEWER_KEYBOARD_EVENT"},
        {CommandEnum::kQNC_VIEWER_REQUEST_EXCLUSIVE, "kQNC_VIEWER_REQUEST_EXCLUSIVE"},
        {CommandEnum::kQNC_VIEWER_SEND_CURSOR_POSITION, "kQNC_VIEWER_SEND_CURSOR_POSITION"},
    };
    for (const auto& [id, name] : cases) {
        SCOPED_TRACE(name.toStdString());
        const auto command = CommandFactory::create(id);
        ASSERT_NE(command, nullptr);
        // log is cleared before each direction, so each direction expects exactly one line.
        log->clear();
        command->handleIncoming(anyPayload);
        EXPECT_EQ(log->lines(), QStringList{"[Stream Event]{Incoming} " + name});
        log->clear();
        EXPECT_FALSE(command->buildOutgoing(Parameters()).has_value());
        EXPECT_EQ(log->lines(), QStringList{"[Stream Event]{Outgoing} " + name});
    }
}

TEST_F(LogOnlyCommandsTest, LookupServerCommandsPrintTheirCaseName)
{
    for (const CommandEnum id : {CommandEnum::kTOLVEX_REGISTER_DUNMARIS, CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_PIN,
                                 CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_PIN_RESPONSE,
                                 CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_MAC,
                                 CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_MAC_RESPONSE}) {
        const auto command = CommandFactory::create(id);
        ASSERT_NE(command, nullptr);
        log->clear();
        command->handleIncoming(anyPayload);
        // Arrival logs only the enum's case name, without the stream-event prefix, and building
        // logs nothing at all.
        EXPECT_EQ(log->lines(), QStringList{commandCaseName(id)});
        log->clear();
        EXPECT_FALSE(command->buildOutgoing(Parameters()).has_value());
        EXPECT_TRUE(log->lines().isEmpty());
    }
}

TEST_F(LogOnlyCommandsTest, NopDoesNothing)
{
    // Constructed directly rather than through the factory; it must leave the log empty in both
    // directions.
    kNOPCommand nop;
    nop.handleIncoming(anyPayload);
    EXPECT_FALSE(nop.buildOutgoing(Parameters()).has_value());
    EXPECT_TRUE(log->lines().isEmpty());
}

}  // namespace
