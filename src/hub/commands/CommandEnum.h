#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

// The hub protocol's commands; the raw value is the command ID in the frame header.
// Declared in protocol order (not ID order: the reconnect pair and kQNC_MESSAGE stand last).
enum class CommandEnum : quint32 {
    kNOP = 0x00000000,
    kDISCONNECT = 0x00000001,
    kDEBUGMESSAGE = 0x00000002,
    kPROTOCOL_MESSAGE = 0x00000004,
    kQNC_LOCK = 0x00000005,
    kQNC_UNLOCK = 0x00000006,
    kQNC_LOCK_STATUS = 0x00000007,
    kQNC_RESET_HUB = 0x00000008,
    kTOLVEX_REGISTER_DUNMARIS = 0x01000000,
    kTOLVEX_FIND_DUNMARIS_BY_PIN = 0x01000001,
    kTOLVEX_FIND_DUNMARIS_BY_PIN_RESPONSE = 0x01000002,
    kTOLVEX_FIND_DUNMARIS_BY_MAC = 0x01000003,
    kTOLVEX_FIND_DUNMARIS_BY_MAC_RESPONSE = 0x01000004,
    kQNC_VIEWER_START = 0x02000001,
    kQNC_VIEWER_STOP = 0x02000002,
    kQNC_VIEWER_DATA = 0x02000003,
    kQNC_VIEWER_REQUEST_STOP = 0x02000006,
    kQNC_VIEWER_RESOLUTIONCHANGE = 0x02000007,
    kQNC_VIEWER_MOUSE_EVENT = 0x02000008,
    kQNC_VIEWER_KEYBOARD_EVENT = 0x02000009,
    kQNC_VIEWER_REQUEST_EXCLUSIVE = 0x0200000B,
    kQNC_VIEWER_DRAW_STROKE = 0x0200000C,
    kQNC_VIEWER_REQUEST_IMAGE = 0x0200000D,
    kQNC_VIEWER_REQUEST_IMAGE_RESPONSE = 0x0200000E,
    kQNC_VIEWER_SEND_CURSOR_POSITION = 0x0200000F,
    kQNC_ECHO_INDEX = 0x02000010,
    kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST = 0x03000000,
    kQNC_PROMOTE_ME_TO_MODERATOR_RESPONSE = 0x03000001,
    kQNC_PROMOTE_USER_TO_ROLE_REQUEST = 0x03000002,
    kQNC_PROMOTE_USER_TO_ROLE_RESPONSE = 0x03000003,
    kQNC_CONFIG_REQUEST = 0x04000000,
    kQNC_CONFIG_RESPONSE = 0x04000001,
    kQNC_AUTH_REQUEST = 0x04000002,
    kQNC_AUTH_RESPONSE = 0x04000003,
    kQNC_PLUGIN_UI_UPDATED = 0x08000001,
    kQNC_PLUGIN_UI_EVENT = 0x08000002,
    kQNC_CONNECTED_USERS = 0x20000001,
    kQNC_REQUEST_DROP_USER = 0x20000002,
    kQNC_USER_SET_ANNOTATION = 0x20000003,
    kQNC_DROP_MESSAGE = 0x20000004,
    kQNC_FILEIO_STARTFILE = 0x30000000,
    kQNC_FILEIO_FILEBLOCK = 0x30000001,
    kQNC_FILEIO_FILEREADY = 0x30000002,
    kQNC_FILEIO_REQUESTFILE = 0x30000003,
    kQNC_FILEIO_ABORT = 0x30000004,
    kQNC_REQUEST_DROP_MEETING = 0x40000000,
    kQNC_MESSAGE = 0x05000000,
    kQNC_RECONNECT_REQUEST = 0x04000004,
    kQNC_RECONNECT_RESPONSE = 0x04000005,
};

inline constexpr std::size_t kCommandCount = 49;

// Every case in declaration order.
inline constexpr std::array<CommandEnum, kCommandCount> kAllCommandEnums = {
    CommandEnum::kNOP,
    CommandEnum::kDISCONNECT,
    CommandEnum::kDEBUGMESSAGE,
    CommandEnum::kPROTOCOL_MESSAGE,
    CommandEnum::kQNC_LOCK,
    CommandEnum::kQNC_UNLOCK,
    CommandEnum::kQNC_LOCK_STATUS,
    CommandEnum::kQNC_RESET_HUB,
    CommandEnum::kTOLVEX_REGISTER_DUNMARIS,
    CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_PIN,
    CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_PIN_RESPONSE,
    CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_MAC,
    CommandEnum::kTOLVEX_FIND_DUNMARIS_BY_MAC_RESPONSE,
    CommandEnum::kQNC_VIEWER_START,
    CommandEnum::kQNC_VIEWER_STOP,
    CommandEnum::kQNC_VIEWER_DATA,
    CommandEnum::kQNC_VIEWER_REQUEST_STOP,
    CommandEnum::kQNC_VIEWER_RESOLUTIONCHANGE,
    CommandEnum::kQNC_VIEWER_MOUSE_EVENT,
    CommandEnum::kQNC_VIEWER_KEYBOARD_EVENT,
    CommandEnum::kQNC_VIEWER_REQUEST_EXCLUSIVE,
    CommandEnum::kQNC_VIEWER_DRAW_STROKE,
    CommandEnum::kQNC_VIEWER_REQUEST_IMAGE,
    CommandEnum::kQNC_VIEWER_REQUEST_IMAGE_RESPONSE,
    CommandEnum::kQNC_VIEWER_SEND_CURSOR_POSITION,
    CommandEnum::kQNC_ECHO_INDEX,
    CommandEnum::kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST,
    CommandEnum::kQNC_PROMOTE_ME_TO_MODERATOR_RESPONSE,
    CommandEnum::kQNC_PROMOTE_USER_TO_ROLE_REQUEST,
    CommandEnum::kQNC_PROMOTE_USER_TO_ROLE_RESPONSE,
    CommandEnum::kQNC_CONFIG_REQUEST,
    CommandEnum::kQNC_CONFIG_RESPONSE,
    CommandEnum::kQNC_AUTH_REQUEST,
    CommandEnum::kQNC_AUTH_RESPONSE,
    CommandEnum::kQNC_PLUGIN_UI_UPDATED,
    CommandEnum::kQNC_PLUGIN_UI_EVENT,
    CommandEnum::kQNC_CONNECTED_USERS,
    CommandEnum::kQNC_REQUEST_DROP_USER,
    CommandEnum::kQNC_USER_SET_ANNOTATION,
    CommandEnum::kQNC_DROP_MESSAGE,
    CommandEnum::kQNC_FILEIO_STARTFILE,
    CommandEnum::kQNC_FILEIO_FILEBLOCK,
    CommandEnum::kQNC_FILEIO_FILEREADY,
    CommandEnum::kQNC_FILEIO_REQUESTFILE,
    CommandEnum::kQNC_FILEIO_ABORT,
    CommandEnum::kQNC_REQUEST_DROP_MEETING,
    CommandEnum::kQNC_MESSAGE,
    CommandEnum::kQNC_RECONNECT_REQUEST,
    CommandEnum::kQNC_RECONNECT_RESPONSE,
};

const std::array<CommandEnum, kCommandCount>& allCommandEnums();

// The case of a command ID; none for any value that is not a command (3, 0x02000004, negatives ...).
std::optional<CommandEnum> commandEnumFromRaw(qint64 raw);

inline qint64 rawValue(CommandEnum command) { return static_cast<qint64>(command); }

// Position in declaration order (0 for kNOP, 48 for kQNC_RECONNECT_RESPONSE).
std::size_t commandIndex(CommandEnum command);
// The position of a command ID read from a frame; none for a value that is not a command.
std::optional<std::size_t> commandIndexOfRaw(qint64 raw);

// "kQNC_AUTH_REQUEST" ...
QString commandCaseName(CommandEnum command);
// The name of the command's stream-event lines: the case name, except kDISCONNECT ->
// "kQNC_DISCONNECT", kDEBUGMESSAGE -> "kQNC_DEBUG_MESSAGE", kPROTOCOL_MESSAGE ->
// "kQNC_PROTOCOL_MESSAGE", kQNC_AUTH_REQUEST/RESPONSE -> "kAUTH_REQUEST"/"kAUTH_RESPONSE",
// kQNC_CONFIG_REQUEST/RESPONSE -> "kCONFIG_REQUEST"/"kCONFIG_RESPONSE".
QString commandLogName(CommandEnum command);
// The class that implements the command ("AuthResponseCommand" ...), also its log class name.
QString commandClassName(CommandEnum command);
