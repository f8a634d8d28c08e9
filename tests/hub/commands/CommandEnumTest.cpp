/*
 * Checks the command enumeration against a hand-kept table of every command, in the same order.
 * For each command it checks its position, its raw wire value and the three name strings it maps
 * to. The first test walks the table and allCommandEnums() side by side, so a new command needs a
 * row at the same index. The second test feeds raw values that are absent from the table: gaps
 * inside a group, values next to a real one, negative values and values beyond 32 bits. It also
 * checks that the enumeration lists no command twice.
 */
#include "hub/commands/CommandEnum.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// One expected command. caseName is the enumerator's own spelling. logName is the text that log
// lines carry, which differs for some commands (kDISCONNECT logs as kQNC_DISCONNECT, and the
// config and auth commands drop the QNC_ prefix). className is the class name that log messages
// start with.
struct Row {
    CommandEnum command;
    // Held as qint64, the type commandEnumFromRaw takes, so one row feeds both the forward and the
    // reverse lookup.
    qint64 id;
    const char* caseName;
    const char* logName;
    const char* className;
};

// The whole protocol table in declaration order.
const std::vector<Row> kRows = {
    {CommandEnum::kNOP, 0x00000000, "kNOP", "kNOP", "kNOPCommand"},
    {CommandEnum::kDISCONNECT, 0x00000001, "kDISCONNECT", "kQNC_DISCONNECT", "DisconnectCommand"},
    {CommandEnum::kDEBUGMESSAGE, 0x00000002, "kDEBUGMESSAGE", "kQNC_DEBUG_MESSAGE", "DebugMessageCommand"},
    {CommandEnum::kPROTOCOL_MESSAGE, 0x00000004, "kPROTOCOL_MESSAGE", "kQNC_PROTOCOL_MESSAGE", "ProtocolMessageCommand"},
    {CommandEnum::kQNC_LOCK, 0x00000005, "kQNC_LOCK", "kQNC_LOCK", "LockCommand"},
    {CommandEnum::kQNC_UNLOCK, 0x00000006, "kQNC_UNLOCK", "kQNC_UNLOCK", "UnlockCommand"},
    {CommandEnum::kQNC_LOCK_STATUS, 0x00000007, "kQNC_LOCK_STATUS", "kQNC_LOCK_STATUS", "LockStatusCommand"},
    {CommandEnum::kQNC_RESET_HUB, 0x00000008, "kQNC_RESET_HUB", "kQNC_RESET_HUB", "ResetHubCommand"},
    {CommandEnum::kTOLVEX_REGISTER_DUNMARIS, 0x01000000, "kTOLVEX_REGISTER_DUNMARIS", "kTOLVEX_REGISTER_DUNMARIS",
     "TolvexRegisterDunmarisCommand"},
    {CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_PIN, 0x01000001, "kTOLVEX_FIND_DUNMARIS_BY_PIN",
     "kTOLVEX_FIND_DUNMARIS_BY_PIN", "TolvexFindDunmarisByPinCommand"},
    {CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_PIN_RESPONSE, 0x01000002, "kTOLVEX_FIND_DUNMARIS_BY_PIN_RESPONSE",
     "kTOLVEX_FIND_DUNMARIS_BY_PIN_RESPONSE", "TolvexFindDunmarisByPinResponseCommand"},
    {CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_MAC, 0x01000003, "kTOLVEX_FIND_DUNMARIS_BY_MAC",
     "kTOLVEX_FIND_DUNMARIS_BY_MAC", "TolvexFindDunmarisByMacCommand"},
    {CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_MAC_RESPONSE, 0x01000004, "kTOLVEX_FIND_DUNMARIS_BY_MAC_RESPONSE",
     "kTOLVEX_FIND_DUNMARIS_BY_MAC_RESPONSE", "TolvexFindDunmarisByMacResponseCommand"},
    {CommandEnum::kQNC_VIEWER_START, 0x02000001, "kQNC_VIEWER_START", "kQNC_VIEWER_START", "ViewerStartCommand"},
    {CommandEnum::kQNC_VIEWER_STOP, 0x02000002, "kQNC_VIEWER_STOP", "kQNC_VIEWER_STOP", "ViewerStopCommand"},
    {CommandEnum::kQNC_VIEWER_DATA, 0x02000003, "kQNC_VIEWER_DATA", "kQNC_VIEWER_DATA", "ViewerDataCommand"},
    {CommandEnum::kQNC_VIEWER_REQUEST_STOP, 0x02000006, "kQNC_VIEWER_REQUEST_STOP", "kQNC_VIEWER_REQUEST_STOP",
     "ViewerRequestStopCommand"},
    {CommandEnum::kQNC_VIEWER_RESOLUTIONCHANGE, 0x02000007, "kQNC_VIEWER_RESOLUTIONCHANGE",
     "kQNC_VIEWER_RESOLUTIONCHANGE", "ViewerResolutionChangeCommand"},
    {CommandEnum::kQNC_VIEWER_MOUSE_EVENT, 0x02000008, "kQNC_VIEWER_MOUSE_EVENT", "kQNC_VIEWER_MOUSE_EVENT",
     "ViewerMouseEventCommand"},
    {CommandEnum::kQNC_VIEWER_KEYBOARD_EVENT, 0x02000009, "kQNC_VIEWER_KEYBOARD_EVENT", "kQNC_VIEWER_KEYBOARD_EVENT",
     "ViewerKeyboardEventCommand"},
    {CommandEnum::kQNC_VIEWER_REQUEST_EXCLUSIVE, 0x0200000B, "kQNC_VIEWER_REQUEST_EXCLUSIVE",
     "kQNC_VIEWER_REQUEST_EXCLUSIVE", "ViewerRequestExclusiveCommand"},
    {CommandEnum::kQNC_VIEWER_DRAW_STROKE, 0x0200000C, "kQNC_VIEWER_DRAW_STROKE", "kQNC_VIEWER_DRAW_STROKE",
     "ViewerDrawStrokeCommand"},
    {CommandEnum::kQNC_VIEWER_REQUEST_IMAGE, 0x0200000D, "kQNC_VIEWER_REQUEST_IMAGE", "kQNC_VIEWER_REQUEST_IMAGE",
     "ViewerRequestImageCommand"},
    {CommandEnum::kQNC_VIEWER_REQUEST_IMAGE_RESPONSE, 0x0200000E, "kQNC_VIEWER_REQUEST_IMAGE_RESPONSE",
     "kQNC_VIEWER_REQUEST_IMAGE_RESPONSE", "ViewerRequestImageResponseCommand"},
    {CommandEnum::kQNC_VIEWER_SEND_CURSOR_POSITION, 0x0200000F, "kQNC_VIEWER_SEND_CURSOR_POSITION",
     "kQNC_VIEWER_SEND_CURSOR_POSITION", "ViewerSendCursorPositionCommand"},
    {CommandEnum::kQNC_ECHO_INDEX, 0x02000010, "kQNC_ECHO_INDEX", "kQNC_ECHO_INDEX", "EchoIndexCommand"},
    {CommandEnum::kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST, 0x03000000, "kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST",
     "kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST", "PromoteMeToModeratorRequestCommand"},
    {CommandEnum::kQNC_PROMOTE_ME_TO_MODERATOR_RESPONSE, 0x03000001, "kQNC_PROMOTE_ME_TO_MODERATOR_RESPONSE",
     "kQNC_PROMOTE_ME_TO_MODERATOR_RESPONSE", "PromoteMeToModeratorResponseCommand"},
    {CommandEnum::kQNC_PROMOTE_USER_TO_ROLE_REQUEST, 0x03000002, "kQNC_PROMOTE_USER_TO_ROLE_REQUEST",
     "kQNC_PROMOTE_USER_TO_ROLE_REQUEST", "PromoteUserToRoleRequestCommand"},
    {CommandEnum::kQNC_PROMOTE_USER_TO_ROLE_RESPONSE, 0x03000003, "kQNC_PROMOTE_USER_TO_ROLE_RESPONSE",
     "kQNC_PROMOTE_USER_TO_ROLE_RESPONSE", "PromoteUserToRoleResponseCommand"},
    {CommandEnum::kQNC_CONFIG_REQUEST, 0x04000000, "kQNC_CONFIG_REQUEST", "kCONFIG_REQUEST", "ConfigRequestCommand"},
    {CommandEnum::kQNC_CONFIG_RESPONSE, 0x04000001, "kQNC_CONFIG_RESPONSE", "kCONFIG_RESPONSE", "ConfigResponseCommand"},
    {CommandEnum::kQNC_AUTH_REQUEST, 0x04000002, "kQNC_AUTH_REQUEST", "kAUTH_REQUEST", "AuthRequestCommand"},
    {CommandEnum::kQNC_AUTH_RESPONSE, 0x04000003, "kQNC_AUTH_RESPONSE", "kAUTH_RESPONSE", "AuthResponseCommand"},
    {CommandEnum::kQNC_PLUGIN_UI_UPDATED, 0x08000001, "kQNC_PLUGIN_UI_UPDATED", "kQNC_PLUGIN_UI_UPDATED",
     "PluginUIUpdatedCommand"},
    {CommandEnum::kQNC_PLUGIN_UI_EVENT, 0x08000002, "kQNC_PLUGIN_UI_EVENT", "kQNC_PLUGIN_UI_EVENT",
     "PluginUIEventCommand"},
    {CommandEnum::kQNC_CONNECTED_USERS, 0x20000001, "kQNC_CONNECTED_USERS", "kQNC_CONNECTED_USERS",
     "ConnectedUsersCommand"},
    {CommandEnum::kQNC_REQUEST_DROP_USER, 0x20000002, "kQNC_REQUEST_DROP_USER", "kQNC_REQUEST_DROP_USER",
     "RequestDropUserCommand"},
    {CommandEnum::kQNC_USER_SET_ANNOTATION, 0x20000003, "kQNC_USER_SET_ANNOTATION", "kQNC_USER_SET_ANNOTATION",
     "UserSetAnnotationCommand"},
    {CommandEnum::kQNC_DROP_MESSAGE, 0x20000004, "kQNC_DROP_MESSAGE", "kQNC_DROP_MESSAGE", "DropMessageCommand"},
    {CommandEnum::kQNC_FILEIO_STARTFILE, 0x30000000, "kQNC_FILEIO_STARTFILE", "kQNC_FILEIO_STARTFILE",
     "FileIOStartFileCommand"},
    {CommandEnum::kQNC_FILEIO_FILEBLOCK, 0x30000001, "kQNC_FILEIO_FILEBLOCK", "kQNC_FILEIO_FILEBLOCK",
     "FileIOFileBlockCommand"},
    {CommandEnum::kQNC_FILEIO_FILEREADY, 0x30000002, "kQNC_FILEIO_FILEREADY", "kQNC_FILEIO_FILEREADY",
     "FileIOFileReadyCommand"},
    {CommandEnum::kQNC_FILEIO_REQUESTFILE, 0x30000003, "kQNC_FILEIO_REQUESTFILE", "kQNC_FILEIO_REQUESTFILE",
     "FileIORequestFileCommand"},
    {CommandEnum::kQNC_FILEIO_ABORT, 0x30000004, "kQNC_FILEIO_ABORT", "kQNC_FILEIO_ABORT", "FileIOAbortCommand"},
    {CommandEnum::kQNC_REQUEST_DROP_MEETING, 0x40000000, "kQNC_REQUEST_DROP_MEETING", "kQNC_REQUEST_DROP_MEETING",
     "RequestDropMeetingCommand"},
    {CommandEnum::kQNC_MESSAGE, 0x05000000, "kQNC_MESSAGE", "kQNC_MESSAGE", "MessageCommand"},
    {CommandEnum::kQNC_RECONNECT_REQUEST, 0x04000004, "kQNC_RECONNECT_REQUEST", "kQNC_RECONNECT_REQUEST",
     "ReconnectRequestCommand"},
    {CommandEnum::kQNC_RECONNECT_RESPONSE, 0x04000005, "kQNC_RECONNECT_RESPONSE", "kQNC_RECONNECT_RESPONSE",
     "ReconnectResponseCommand"},
};

// The table order is declaration order, not numeric order: kQNC_MESSAGE and the two reconnect
// commands come after 0x40000000. Sorting the rows by id would fail this test.
TEST(CommandEnumTest, TableInDeclarationOrder)
{
    // ASSERT rather than EXPECT: if the counts differed, all[i] below could index past the end.
    ASSERT_EQ(kRows.size(), kCommandCount);
    const auto& all = allCommandEnums();
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const Row& row = kRows[i];
        // Tags every failure inside this iteration with the row's case name.
        SCOPED_TRACE(row.caseName);
        EXPECT_EQ(all[i], row.command);
        // commandIndex must be the inverse of position in allCommandEnums().
        EXPECT_EQ(commandIndex(row.command), i);
        EXPECT_EQ(rawValue(row.command), row.id);
        // A round trip: the raw value read back from the wire must map to the same enumerator.
        EXPECT_EQ(commandEnumFromRaw(row.id), row.command);
        EXPECT_EQ(commandCaseName(row.command), row.caseName);
        // Checked separately from caseName because the two differ for several rows.
        EXPECT_EQ(commandLogName(row.command), row.logName);
        EXPECT_EQ(commandClassName(row.command), row.className);
    }
}

TEST(CommandEnumTest, ValuesOutsideTheTableAreNoCommand)
{
    // 3 and 9 fall in gaps of the first group. 0x02000000, 0x02000004, 0x02000005, 0x0200000A and
    // 0x02000011 fall in or just past the viewer group. 0x05000001 sits next to kQNC_MESSAGE. The
    // last three are the all-ones 32-bit value, a negative value and a value beyond 32 bits.
    for (const qint64 raw : {3LL, 9LL, 0x00FFFFFFLL, 0x02000000LL, 0x02000004LL, 0x02000005LL, 0x0200000ALL,
                             0x02000011LL, 0x05000001LL, 0xFFFFFFFFLL, -1LL, 0x100000000LL}) {
        // Streaming raw names the offending value, since the loop has no SCOPED_TRACE.
        EXPECT_FALSE(commandEnumFromRaw(raw).has_value()) << raw;
    }
    // The last declared command still resolves, although 0x40000000 is numerically larger.
    EXPECT_EQ(commandEnumFromRaw(0x04000005), CommandEnum::kQNC_RECONNECT_RESPONSE);
    // Confirms again that the enumeration ends with the reconnect pair and not with the largest
    // value.
    EXPECT_EQ(allCommandEnums().back(), CommandEnum::kQNC_RECONNECT_RESPONSE);
    // Spot checks that do not depend on the table, so an error copied into both the table and the
    // enumeration is still caught.
    EXPECT_EQ(rawValue(CommandEnum::kPROTOCOL_MESSAGE), 4);
    EXPECT_EQ(rawValue(CommandEnum::kQNC_MESSAGE), 0x05000000);
    // If an enumerator appeared twice, the set would come out smaller than kCommandCount.
    const std::set<CommandEnum> distinct(allCommandEnums().begin(), allCommandEnums().end());
    EXPECT_EQ(distinct.size(), kCommandCount);
}

}  // namespace
