#pragma once

#include "hub/commands/Command.h"
#include "hub/connection/CommandFactory.h"
#include "logging/Message.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

// Base fixture of the command tests: a fresh logger and user defaults with every debug line
// recorded in `log`, and the factory's command of an ID.
class LoggedCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetLoggerAndDefaults();
        Message::setDebugSettings(true, -4, false, true, true);
        Message::registerConsumer(log);
    }
    void TearDown() override { testsupport::resetLoggerAndDefaults(); }

    static std::shared_ptr<Command> command(CommandEnum id)
    {
        auto c = CommandFactory::create(id);
        EXPECT_NE(c, nullptr);
        return c;
    }

    std::shared_ptr<testsupport::RecordingConsumer> log = std::make_shared<testsupport::RecordingConsumer>();
};
