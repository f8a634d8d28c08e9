#include "hub/connection/CommandFactory.h"

#include "hub/commands/LogOnlyCommands.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <set>
#include <thread>

namespace {

QString demangledClassName(const Command& command)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(command).name(), nullptr, nullptr, &status);
    const QString result = status == 0 ? QString::fromLatin1(name) : QString();
    std::free(name);
    return result;
}

TEST(CommandFactoryTest, EveryBuiltCommandIsItsTableClassWithItsID)
{
    std::size_t built = 0;
    for (const CommandEnum command : allCommandEnums()) {
        const auto instance = CommandFactory::create(rawValue(command));
        if (!instance) {
            continue;  // class not part of the build
        }
        ++built;
        EXPECT_EQ(demangledClassName(*instance), commandClassName(command)) << commandCaseName(command).toStdString();
        EXPECT_EQ(instance->command(), command);
        EXPECT_EQ(instance->commandID(), rawValue(command));
        EXPECT_EQ(instance->className(), commandClassName(command));
        EXPECT_EQ(CommandFactory::create(command), instance);
    }
    EXPECT_GE(built, 14u);  // at least the commands that only log
}

TEST(CommandFactoryTest, OneSharedInstancePerClass)
{
    EXPECT_NE(CommandFactory::createAs<kNOPCommand>(CommandEnum::kNOP), nullptr);
    EXPECT_NE(CommandFactory::createAs<DisconnectCommand>(CommandEnum::kDISCONNECT), nullptr);
    EXPECT_EQ(CommandFactory::createAs<DisconnectCommand>(CommandEnum::kNOP), nullptr);
    EXPECT_EQ(CommandFactory::create(2), CommandFactory::create(2));
    EXPECT_NE(CommandFactory::create(2), CommandFactory::create(4));
}

TEST(CommandFactoryTest, IDsThatAreNoCommandGiveNothing)
{
    for (const qint64 id : {3LL, 9LL, 0x00FFFFFFLL, 0x02000004LL, 0x02000005LL, 0x0200000ALL, 0x7FFFFFFFLL,
                            0xFFFFFFFFLL, -1LL, 0x100000000LL}) {
        EXPECT_EQ(CommandFactory::create(id), nullptr) << id;
    }
}

TEST(CommandFactoryTest, ThreadsAskingAtOnceShareOneInstance)
{
    constexpr int kThreads = 8;
    std::vector<std::vector<Command*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (const CommandEnum command : allCommandEnums()) {
                    seen[t].push_back(CommandFactory::create(rawValue(command)).get());
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], seen[0]);
    }
    std::set<Command*> distinct(seen[0].begin(), seen[0].begin() + kCommandCount);
    distinct.erase(nullptr);
    std::size_t built = 0;
    for (Command* c : std::vector<Command*>(seen[0].begin(), seen[0].begin() + kCommandCount)) {
        built += c ? 1 : 0;
    }
    EXPECT_EQ(distinct.size(), built);  // no two IDs share an object
}

}  // namespace
