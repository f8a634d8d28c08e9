/*
 * Checks CommandFactory against a table of every command ID and the name of its class. Each known
 * ID must give one shared instance of that dynamic type, reached alike through the raw ID, the
 * CommandEnum and find(). Unknown IDs must give null, and eight threads racing on creation must
 * see one object per ID. Class names come from RTTI through the Itanium ABI demangler in cxxabi.h,
 * which GCC and Clang provide.
 */
#include "hub/connection/CommandFactory.h"

#include "hub/commands/LogOnlyCommands.h"
#include "hub/commands/ViewerCommands.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <iterator>

#include <set>
#include <thread>

namespace {

// The demangler returns a malloc'd buffer that must be freed. A nonzero status gives an empty name
// and a null buffer, and freeing null does nothing. Demangled names carry their namespace, so this
// comparison against bare names needs the command classes in the global namespace.
QString demangledClassName(const Command& command)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(command).name(), nullptr, nullptr, &status);
    const QString result = status == 0 ? QString::fromLatin1(name) : QString();
    std::free(name);
    return result;
}

// The hub protocol's command table: every ID and the class that reads and writes it.
struct TableEntry {
    qint64 id;
    const char* className;
};

// The order of the table does not matter, since each entry is looked up by its ID; the last three
// entries are out of numeric order.
constexpr TableEntry kCommandTable[] = {
    {0x00000000, "kNOPCommand"},
    {0x00000001, "DisconnectCommand"},
    {0x00000002, "DebugMessageCommand"},
    {0x00000004, "ProtocolMessageCommand"},
    {0x00000005, "LockCommand"},
    {0x00000006, "UnlockCommand"},
    {0x00000007, "LockStatusCommand"},
    {0x00000008, "ResetHubCommand"},
    {0x01000000, "TolvexRegisterDunmarisCommand"},
    {0x01000001, "TolvexFindDunmarisByPinCommand"},
    {0x01000002, "TolvexFindDunmarisByPinResponseCommand"},
    {0x01000003, "TolvexFindDunmarisByMacCommand"},
    {0x01000004, "TolvexFindDunmarisByMacResponseCommand"},
    {0x02000001, "ViewerStartCommand"},
    {0x02000002, "ViewerStopCommand"},
    {0x02000003, "ViewerDataCommand"},
    {0x02000006, "ViewerRequestStopCommand"},
    {0x02000007, "ViewerResolutionChangeCommand"},
    {0x02000008, "ViewerMouseEventCommand"},
    {0x02000009, "ViewerKeyboardEventCommand"},
    {0x0200000B, "ViewerRequestExclusiveCommand"},
    {0x0200000C, "ViewerDrawStrokeCommand"},
    {0x0200000D, "ViewerRequestImageCommand"},
    {0x0200000E, "ViewerRequestImageResponseCommand"},
    {0x0200000F, "ViewerSendCursorPositionCommand"},
    {0x02000010, "EchoIndexCommand"},
    {0x03000000, "PromoteMeToModeratorRequestCommand"},
    {0x03000001, "PromoteMeToModeratorResponseCommand"},
    {0x03000002, "PromoteUserToRoleRequestCommand"},
    {0x03000003, "PromoteUserToRoleResponseCommand"},
    {0x04000000, "ConfigRequestCommand"},
    {0x04000001, "ConfigResponseCommand"},
    {0x04000002, "AuthRequestCommand"},
    {0x04000003, "AuthResponseCommand"},
    {0x08000001, "PluginUIUpdatedCommand"},
    {0x08000002, "PluginUIEventCommand"},
    {0x20000001, "ConnectedUsersCommand"},
    {0x20000002, "RequestDropUserCommand"},
    {0x20000003, "UserSetAnnotationCommand"},
    {0x20000004, "DropMessageCommand"},
    {0x30000000, "FileIOStartFileCommand"},
    {0x30000001, "FileIOFileBlockCommand"},
    {0x30000002, "FileIOFileReadyCommand"},
    {0x30000003, "FileIORequestFileCommand"},
    {0x30000004, "FileIOAbortCommand"},
    {0x40000000, "RequestDropMeetingCommand"},
    {0x05000000, "MessageCommand"},
    {0x04000004, "ReconnectRequestCommand"},
    {0x04000005, "ReconnectResponseCommand"},
};

// Every ID of the table gives its own class, made once: the same instance ever after, through
// the ID, the case and the frame reader's lookup alike.
TEST(CommandFactoryTest, EveryIDOfTheTableIsItsClassMadeOnce)
{
    // Matching kCommandCount makes sure that no command the factory knows is missing from the
    // table.
    ASSERT_EQ(std::size(kCommandTable), kCommandCount);
    std::set<Command*> distinct;
    for (const TableEntry& entry : kCommandTable) {
        SCOPED_TRACE(entry.className);
        const auto instance = CommandFactory::create(entry.id);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(demangledClassName(*instance), QString::fromLatin1(entry.className));
        EXPECT_EQ(instance->commandID(), entry.id);
        EXPECT_EQ(rawValue(instance->command()), entry.id);
        EXPECT_EQ(instance->className(), QString::fromLatin1(entry.className));
        // Asking again returns the same pointer, so instances are cached and never rebuilt.
        EXPECT_EQ(CommandFactory::create(entry.id), instance);
        EXPECT_EQ(CommandFactory::create(instance->command()), instance);
        EXPECT_EQ(CommandFactory::find(entry.id), instance.get());
        distinct.insert(instance.get());
    }
    EXPECT_EQ(distinct.size(), kCommandCount);
    // A new instance's own starting values.
    const auto data = CommandFactory::createAs<ViewerDataCommand>(CommandEnum::kQNC_VIEWER_DATA);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->screenCaptureCompressionFactor, 80);
}

TEST(CommandFactoryTest, OneSharedInstancePerClass)
{
    EXPECT_NE(CommandFactory::createAs<kNOPCommand>(CommandEnum::kNOP), nullptr);
    EXPECT_NE(CommandFactory::createAs<DisconnectCommand>(CommandEnum::kDISCONNECT), nullptr);
    // Asking for the wrong class gives null rather than a wrongly typed pointer.
    EXPECT_EQ(CommandFactory::createAs<DisconnectCommand>(CommandEnum::kNOP), nullptr);
    EXPECT_EQ(CommandFactory::create(2), CommandFactory::create(2));
    EXPECT_NE(CommandFactory::create(2), CommandFactory::create(4));
}

TEST(CommandFactoryTest, IDsThatAreNoCommandGiveNothing)
{
    // These include gaps inside ranges (3, 9, 0x02000004) and values outside 32 bits. 0x100000000
    // truncated to 32 bits would be 0, the kNOP ID, so the factory must reject it rather than
    // truncate it.
    for (const qint64 id : {3LL, 9LL, 0x00FFFFFFLL, 0x02000004LL, 0x02000005LL, 0x0200000ALL, 0x7FFFFFFFLL,
                            0xFFFFFFFFLL, -1LL, 0x100000000LL}) {
        EXPECT_EQ(CommandFactory::create(id), nullptr) << id;
    }
}

// Each thread asks for every command 20 times, and every thread's sequence of pointers must equal
// thread 0's, so racing first calls still build a single instance per ID.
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
    // The first kCommandCount pointers are one full round. With nulls removed, the number of
    // distinct pointers must equal the number of non-null ones.
    std::set<Command*> distinct(seen[0].begin(), seen[0].begin() + kCommandCount);
    distinct.erase(nullptr);
    std::size_t built = 0;
    for (Command* c : std::vector<Command*>(seen[0].begin(), seen[0].begin() + kCommandCount)) {
        built += c ? 1 : 0;
    }
    EXPECT_EQ(distinct.size(), built);  // no two IDs share an object
}

}  // namespace
