/*
 * Gives each command case its case name, log name and class name, and turns a raw command ID read
 * from a frame header back into its case. A constexpr table holds one row per case, in the order
 * of kAllCommandEnums, which a static_assert checks at compile time. From that table a second
 * constexpr table is built, also at compile time, so that an ID's top byte picks a dense group and
 * its low byte picks the row. A lookup then takes two array steps and no search. The name
 * functions all reach their row through commandIndex.
 */
#include "hub/commands/CommandEnum.h"

#include <limits>

namespace {

// One row per command case; its position in kTable is the case's position among the declared
// cases.
struct CommandInfo {
    CommandEnum command;
    const char* caseName;
    const char* logName;  // null: the case name
    const char* className;
};

// Adding a case means adding its row at the same place as its declaration, or the static_assert
// below stops the build. A non-null log name replaces the case name in stream-event lines, for
// example kQNC_CONFIG_REQUEST logs as kCONFIG_REQUEST.
constexpr std::array<CommandInfo, kCommandCount> kTable = {{
    {CommandEnum::kNOP, "kNOP", nullptr, "kNOPCommand"},
    {CommandEnum::kDISCONNECT, "kDISCONNECT", "kQNC_DISCONNECT", "DisconnectCommand"},
    {CommandEnum::kDEBUGMESSAGE, "kDEBUGMESSAGE", "kQNC_DEBUG_MESSAGE", "DebugMessageCommand"},
    {CommandEnum::kPROTOCOL_MESSAGE, "kPROTOCOL_MESSAGE", "kQNC_PROTOCOL_MESSAGE", "ProtocolMessageCommand"},
    {CommandEnum::kQNC_LOCK, "kQNC_LOCK", nullptr, "LockCommand"},
    {CommandEnum::kQNC_UNLOCK, "kQNC_UNLOCK", nullptr, "UnlockCommand"},
    {CommandEnum::kQNC_LOCK_STATUS, "kQNC_LOCK_STATUS", nullptr, "LockStatusCommand"},
    {CommandEnum::kQNC_RESET_HUB, "kQNC_RESET_HUB", nullptr, "ResetHubCommand"},
    {CommandEnum::kTOLVEX_REGISTER_DUNMARIS, "kTOLVEX_REGISTER_DUNMARIS", nullptr, "TolvexRegisterDunmarisCommand"},
    {CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_PIN, "kTOLVEX_FIND_DUNMARIS_BY_PIN", nullptr,
     "TolvexFindDunmarisByPinCommand"},
    {CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_PIN_RESPONSE, "kTOLVEX_FIND_DUNMARIS_BY_PIN_RESPONSE", nullptr,
     "TolvexFindDunmarisByPinResponseCommand"},
    {CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_MAC, "kTOLVEX_FIND_DUNMARIS_BY_MAC", nullptr,
     "TolvexFindDunmarisByMacCommand"},
    {CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_MAC_RESPONSE, "kTOLVEX_FIND_DUNMARIS_BY_MAC_RESPONSE", nullptr,
     "TolvexFindDunmarisByMacResponseCommand"},
    {CommandEnum::kQNC_VIEWER_START, "kQNC_VIEWER_START", nullptr, "ViewerStartCommand"},
    {CommandEnum::kQNC_VIEWER_STOP, "kQNC_VIEWER_STOP", nullptr, "ViewerStopCommand"},
    {CommandEnum::kQNC_VIEWER_DATA, "kQNC_VIEWER_DATA", nullptr, "ViewerDataCommand"},
    {CommandEnum::kQNC_VIEWER_REQUEST_STOP, "kQNC_VIEWER_REQUEST_STOP", nullptr, "ViewerRequestStopCommand"},
    {CommandEnum::kQNC_VIEWER_RESOLUTIONCHANGE, "kQNC_VIEWER_RESOLUTIONCHANGE", nullptr,
     "ViewerResolutionChangeCommand"},
    {CommandEnum::kQNC_VIEWER_MOUSE_EVENT, "kQNC_VIEWER_MOUSE_EVENT", nullptr, "ViewerMouseEventCommand"},
    {CommandEnum::kQNC_VIEWER_KEYBOARD_EVENT, "kQNC_VIEWER_KEYBOARD_EVENT", nullptr, "ViewerKeyboardEventCommand"},
    {CommandEnum::kQNC_VIEWER_REQUEST_EXCLUSIVE, "kQNC_VIEWER_REQUEST_EXCLUSIVE", nullptr,
     "ViewerRequestExclusiveCommand"},
    {CommandEnum::kQNC_VIEWER_DRAW_STROKE, "kQNC_VIEWER_DRAW_STROKE", nullptr, "ViewerDrawStrokeCommand"},
    {CommandEnum::kQNC_VIEWER_REQUEST_IMAGE, "kQNC_VIEWER_REQUEST_IMAGE", nullptr, "ViewerRequestImageCommand"},
    {CommandEnum::kQNC_VIEWER_REQUEST_IMAGE_RESPONSE, "kQNC_VIEWER_REQUEST_IMAGE_RESPONSE", nullptr,
     "ViewerRequestImageResponseCommand"},
    {CommandEnum::kQNC_VIEWER_SEND_CURSOR_POSITION, "kQNC_VIEWER_SEND_CURSOR_POSITION", nullptr,
     "ViewerSendCursorPositionCommand"},
    {CommandEnum::kQNC_ECHO_INDEX, "kQNC_ECHO_INDEX", nullptr, "EchoIndexCommand"},
    {CommandEnum::kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST, "kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST", nullptr,
     "PromoteMeToModeratorRequestCommand"},
    {CommandEnum::kQNC_PROMOTE_ME_TO_MODERATOR_RESPONSE, "kQNC_PROMOTE_ME_TO_MODERATOR_RESPONSE", nullptr,
     "PromoteMeToModeratorResponseCommand"},
    {CommandEnum::kQNC_PROMOTE_USER_TO_ROLE_REQUEST, "kQNC_PROMOTE_USER_TO_ROLE_REQUEST", nullptr,
     "PromoteUserToRoleRequestCommand"},
    {CommandEnum::kQNC_PROMOTE_USER_TO_ROLE_RESPONSE, "kQNC_PROMOTE_USER_TO_ROLE_RESPONSE", nullptr,
     "PromoteUserToRoleResponseCommand"},
    {CommandEnum::kQNC_CONFIG_REQUEST, "kQNC_CONFIG_REQUEST", "kCONFIG_REQUEST", "ConfigRequestCommand"},
    {CommandEnum::kQNC_CONFIG_RESPONSE, "kQNC_CONFIG_RESPONSE", "kCONFIG_RESPONSE", "ConfigResponseCommand"},
    {CommandEnum::kQNC_AUTH_REQUEST, "kQNC_AUTH_REQUEST", "kAUTH_REQUEST", "AuthRequestCommand"},
    {CommandEnum::kQNC_AUTH_RESPONSE, "kQNC_AUTH_RESPONSE", "kAUTH_RESPONSE", "AuthResponseCommand"},
    {CommandEnum::kQNC_PLUGIN_UI_UPDATED, "kQNC_PLUGIN_UI_UPDATED", nullptr, "PluginUIUpdatedCommand"},
    {CommandEnum::kQNC_PLUGIN_UI_EVENT, "kQNC_PLUGIN_UI_EVENT", nullptr, "PluginUIEventCommand"},
    {CommandEnum::kQNC_CONNECTED_USERS, "kQNC_CONNECTED_USERS", nullptr, "ConnectedUsersCommand"},
    {CommandEnum::kQNC_REQUEST_DROP_USER, "kQNC_REQUEST_DROP_USER", nullptr, "RequestDropUserCommand"},
    {CommandEnum::kQNC_USER_SET_ANNOTATION, "kQNC_USER_SET_ANNOTATION", nullptr, "UserSetAnnotationCommand"},
    {CommandEnum::kQNC_DROP_MESSAGE, "kQNC_DROP_MESSAGE", nullptr, "DropMessageCommand"},
    {CommandEnum::kQNC_FILEIO_STARTFILE, "kQNC_FILEIO_STARTFILE", nullptr, "FileIOStartFileCommand"},
    {CommandEnum::kQNC_FILEIO_FILEBLOCK, "kQNC_FILEIO_FILEBLOCK", nullptr, "FileIOFileBlockCommand"},
    {CommandEnum::kQNC_FILEIO_FILEREADY, "kQNC_FILEIO_FILEREADY", nullptr, "FileIOFileReadyCommand"},
    {CommandEnum::kQNC_FILEIO_REQUESTFILE, "kQNC_FILEIO_REQUESTFILE", nullptr, "FileIORequestFileCommand"},
    {CommandEnum::kQNC_FILEIO_ABORT, "kQNC_FILEIO_ABORT", nullptr, "FileIOAbortCommand"},
    {CommandEnum::kQNC_REQUEST_DROP_MEETING, "kQNC_REQUEST_DROP_MEETING", nullptr, "RequestDropMeetingCommand"},
    {CommandEnum::kQNC_MESSAGE, "kQNC_MESSAGE", nullptr, "MessageCommand"},
    {CommandEnum::kQNC_RECONNECT_REQUEST, "kQNC_RECONNECT_REQUEST", nullptr, "ReconnectRequestCommand"},
    {CommandEnum::kQNC_RECONNECT_RESPONSE, "kQNC_RECONNECT_RESPONSE", nullptr, "ReconnectResponseCommand"},
}};

// Evaluated at compile time and false at the first row whose command differs from the declared
// case at that position.
constexpr bool tableMatchesDeclarationOrder()
{
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        if (kTable[i].command != kAllCommandEnums[i]) {
            return false;
        }
    }
    return true;
}
static_assert(tableMatchesDeclarationOrder());

// Command IDs are a group in the top byte and a number below 32 in the low byte, so an ID read
// from a frame header finds its declaration position in two table steps.
constexpr std::size_t kGroupCount = 16;
// Low-byte numbers run from 0 to 31, so each group row has 32 slots; kNone marks a slot or top
// byte with no command.
constexpr quint32 kNumbersPerGroup = 32;
constexpr qint8 kNone = -1;

// groupOfTopByte maps an ID's top byte to a group index, or kNone; position[group][low byte] holds
// the row in kTable. Positions are stored as qint8, so they fit only while there are at most 127
// commands.
struct IdTable {
    std::array<qint8, 256> groupOfTopByte{};
    std::array<std::array<qint8, kNumbersPerGroup>, kGroupCount> position{};
};

constexpr IdTable makeIdTable()
{
    IdTable table;
    // Every slot starts as kNone, so an ID that no row declares finds nothing.
    for (auto& group : table.groupOfTopByte) {
        group = kNone;
    }
    for (auto& group : table.position) {
        for (auto& position : group) {
            position = kNone;
        }
    }
    std::size_t groups = 0;
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        const auto id = static_cast<quint32>(kTable[i].command);
        const quint32 top = id >> 24;
        // The lower 24 bits must be below 32, which means the two middle bytes are zero. For
        // example, 0x01000005 passes with top byte 1 and number 5, while 0x01000105 is refused.
        if ((id & 0x00FFFFFFu) >= kNumbersPerGroup) {
            // A throw reached during constant evaluation makes kIdTable's initialization
            // ill-formed, so a table of the wrong shape fails the build instead of the run.
            throw "a command ID outside the table's shape";  // stops the compile
        }
        // Groups are numbered in the order their top byte first appears in kTable, up to
        // kGroupCount.
        if (table.groupOfTopByte[top] == kNone) {
            if (groups == kGroupCount) {
                throw "too many command groups";  // stops the compile
            }
            table.groupOfTopByte[top] = static_cast<qint8>(groups++);
        }
        // After the check above, id & 0xFF equals the whole lower 24 bits, so it indexes one of
        // the 32 slots.
        table.position[static_cast<std::size_t>(table.groupOfTopByte[top])][id & 0xFFu] = static_cast<qint8>(i);
    }
    return table;
}

constexpr IdTable kIdTable = makeIdTable();

std::optional<std::size_t> indexOfRawId(qint64 raw)
{
    // Values outside the quint32 range are refused before the cast, so a negative or oversized
    // value cannot wrap onto a declared ID.
    if (raw < 0 || raw > static_cast<qint64>(std::numeric_limits<quint32>::max())) {
        return std::nullopt;
    }
    const auto id = static_cast<quint32>(raw);
    const qint8 group = kIdTable.groupOfTopByte[id >> 24];
    // A raw ID from a frame is not bound by the compile-time check. This test keeps the low byte
    // inside the 32 slots and refuses nonzero middle bytes. For example, 0x0100FF05 would
    // otherwise read the slot of 0x01000005.
    if (group == kNone || (id & 0x00FFFFFFu) >= kNumbersPerGroup) {
        return std::nullopt;
    }
    const qint8 position = kIdTable.position[static_cast<std::size_t>(group)][id & 0xFFu];
    if (position == kNone) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(position);
}

// Depends on commandIndex, so it finds the right row only for a declared case.
const CommandInfo& infoFor(CommandEnum command)
{
    return kTable[commandIndex(command)];
}

}  // namespace

const std::array<CommandEnum, kCommandCount>& allCommandEnums()
{
    return kAllCommandEnums;
}

std::optional<CommandEnum> commandEnumFromRaw(qint64 raw)
{
    const std::optional<std::size_t> index = indexOfRawId(raw);
    if (!index) {
        return std::nullopt;
    }
    return kTable[*index].command;
}

std::optional<std::size_t> commandIndexOfRaw(qint64 raw)
{
    return indexOfRawId(raw);
}

std::size_t commandIndex(CommandEnum command)
{
    // Every declared case was entered into kIdTable, so the lookup succeeds; the fallback 0 would
    // give the first row.
    return indexOfRawId(rawValue(command)).value_or(0);  // 0 is unreachable for a declared case
}

QString commandCaseName(CommandEnum command)
{
    // The names are ASCII literals, so reading them as Latin-1 gives the same text.
    return QString::fromLatin1(infoFor(command).caseName);
}

QString commandLogName(CommandEnum command)
{
    const CommandInfo& info = infoFor(command);
    // A null log name falls back to the case name: kQNC_LOCK logs as "kQNC_LOCK" and kDISCONNECT
    // as "kQNC_DISCONNECT".
    return QString::fromLatin1(info.logName ? info.logName : info.caseName);
}

QString commandClassName(CommandEnum command)
{
    return QString::fromLatin1(infoFor(command).className);
}
