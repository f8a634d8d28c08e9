/*
 * Maps each command case to the function that creates its class, fixed at compile time. The
 * primary template creatorOf answers null for every case. Each ZP_COMMAND line declares the
 * class's creator, which ZP_DEFINE_COMMAND_CREATOR defines in the class's own file, and
 * specializes creatorOf for its case to return that creator. makeTable expands creatorOf over
 * kAllCommandEnums, so table entry i belongs to the command at position i of declaration order,
 * and commandCreatorFor reads the entry at commandIndex.
 */
#include "hub/commands/CommandRegistry.h"

#include <utility>

// The command table: one line per command class, in declaration order. A commented line is a
// class that is not written yet; the factory yields nothing for its ID. To add a class, define its
// creator in its own file (ZP_DEFINE_COMMAND_CREATOR) and remove the "// " of its line here.
// The blank lines between entries keep edits of neighbouring lines from colliding in merges.

namespace zp_command_table {
// The fallback for every case that has no ZP_COMMAND line; this null is what commandCreatorFor
// hands back for such a case.
template <CommandEnum C>
CommandCreator creatorOf()
{
    return nullptr;
}
}  // namespace zp_command_table

// The declaration lets the specialization take the creator's address; a class whose file lacks its
// ZP_DEFINE_COMMAND_CREATOR line fails at link time. Every ZP_COMMAND line must stand above
// makeTable, because an explicit specialization after creatorOf has already been instantiated for
// that case is ill-formed.
#define ZP_COMMAND(Case, Class)                                 \
    std::shared_ptr<Command> zpCreateCommand_##Class();         \
    namespace zp_command_table {                                \
    template <>                                                 \
    CommandCreator creatorOf<CommandEnum::Case>()               \
    {                                                           \
        return &zpCreateCommand_##Class;                        \
    }                                                           \
    }

// Each case may appear on one line only: a second ZP_COMMAND for the same case redefines its
// specialization and does not compile.
ZP_COMMAND(kNOP, kNOPCommand)

ZP_COMMAND(kDISCONNECT, DisconnectCommand)

ZP_COMMAND(kDEBUGMESSAGE, DebugMessageCommand)

ZP_COMMAND(kPROTOCOL_MESSAGE, ProtocolMessageCommand)

ZP_COMMAND(kQNC_LOCK, LockCommand)

ZP_COMMAND(kQNC_UNLOCK, UnlockCommand)

ZP_COMMAND(kQNC_LOCK_STATUS, LockStatusCommand)

ZP_COMMAND(kQNC_RESET_HUB, ResetHubCommand)

ZP_COMMAND(kTOLVEX_REGISTER_DUNMARIS, TolvexRegisterDunmarisCommand)

ZP_COMMAND(kTOLVEX_FIND_DUNMARIS_BY_PIN, TolvexFindDunmarisByPinCommand)

ZP_COMMAND(kTOLVEX_FIND_DUNMARIS_BY_PIN_RESPONSE, TolvexFindDunmarisByPinResponseCommand)

ZP_COMMAND(kTOLVEX_FIND_DUNMARIS_BY_MAC, TolvexFindDunmarisByMacCommand)

ZP_COMMAND(kTOLVEX_FIND_DUNMARIS_BY_MAC_RESPONSE, TolvexFindDunmarisByMacResponseCommand)

ZP_COMMAND(kQNC_VIEWER_START, ViewerStartCommand)

ZP_COMMAND(kQNC_VIEWER_STOP, ViewerStopCommand)

ZP_COMMAND(kQNC_VIEWER_DATA, ViewerDataCommand)

ZP_COMMAND(kQNC_VIEWER_REQUEST_STOP, ViewerRequestStopCommand)

ZP_COMMAND(kQNC_VIEWER_RESOLUTIONCHANGE, ViewerResolutionChangeCommand)

ZP_COMMAND(kQNC_VIEWER_MOUSE_EVENT, ViewerMouseEventCommand)

ZP_COMMAND(kQNC_VIEWER_KEYBOARD_EVENT, ViewerKeyboardEventCommand)

ZP_COMMAND(kQNC_VIEWER_REQUEST_EXCLUSIVE, ViewerRequestExclusiveCommand)

ZP_COMMAND(kQNC_VIEWER_DRAW_STROKE, ViewerDrawStrokeCommand)

ZP_COMMAND(kQNC_VIEWER_REQUEST_IMAGE, ViewerRequestImageCommand)

ZP_COMMAND(kQNC_VIEWER_REQUEST_IMAGE_RESPONSE, ViewerRequestImageResponseCommand)

ZP_COMMAND(kQNC_VIEWER_SEND_CURSOR_POSITION, ViewerSendCursorPositionCommand)

ZP_COMMAND(kQNC_ECHO_INDEX, EchoIndexCommand)

ZP_COMMAND(kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST, PromoteMeToModeratorRequestCommand)

ZP_COMMAND(kQNC_PROMOTE_ME_TO_MODERATOR_RESPONSE, PromoteMeToModeratorResponseCommand)

ZP_COMMAND(kQNC_PROMOTE_USER_TO_ROLE_REQUEST, PromoteUserToRoleRequestCommand)

ZP_COMMAND(kQNC_PROMOTE_USER_TO_ROLE_RESPONSE, PromoteUserToRoleResponseCommand)

ZP_COMMAND(kQNC_CONFIG_REQUEST, ConfigRequestCommand)

ZP_COMMAND(kQNC_CONFIG_RESPONSE, ConfigResponseCommand)

ZP_COMMAND(kQNC_AUTH_REQUEST, AuthRequestCommand)

ZP_COMMAND(kQNC_AUTH_RESPONSE, AuthResponseCommand)

ZP_COMMAND(kQNC_PLUGIN_UI_UPDATED, PluginUIUpdatedCommand)

ZP_COMMAND(kQNC_PLUGIN_UI_EVENT, PluginUIEventCommand)

ZP_COMMAND(kQNC_CONNECTED_USERS, ConnectedUsersCommand)

ZP_COMMAND(kQNC_REQUEST_DROP_USER, RequestDropUserCommand)

ZP_COMMAND(kQNC_USER_SET_ANNOTATION, UserSetAnnotationCommand)

ZP_COMMAND(kQNC_DROP_MESSAGE, DropMessageCommand)

ZP_COMMAND(kQNC_FILEIO_STARTFILE, FileIOStartFileCommand)

ZP_COMMAND(kQNC_FILEIO_FILEBLOCK, FileIOFileBlockCommand)

ZP_COMMAND(kQNC_FILEIO_FILEREADY, FileIOFileReadyCommand)

ZP_COMMAND(kQNC_FILEIO_REQUESTFILE, FileIORequestFileCommand)

ZP_COMMAND(kQNC_FILEIO_ABORT, FileIOAbortCommand)

ZP_COMMAND(kQNC_REQUEST_DROP_MEETING, RequestDropMeetingCommand)

ZP_COMMAND(kQNC_MESSAGE, MessageCommand)

ZP_COMMAND(kQNC_RECONNECT_REQUEST, ReconnectRequestCommand)

ZP_COMMAND(kQNC_RECONNECT_RESPONSE, ReconnectResponseCommand)

namespace {

template <std::size_t... I>
std::array<CommandCreator, kCommandCount> makeTable(std::index_sequence<I...>)
{
    return {zp_command_table::creatorOf<kAllCommandEnums[I]>()...};
}

}  // namespace

CommandCreator commandCreatorFor(CommandEnum command)
{
    // A function-local static is built once, on the first call, and C++ makes that initialization
    // thread-safe; later calls only read the array.
    static const std::array<CommandCreator, kCommandCount> table = makeTable(std::make_index_sequence<kCommandCount>());
    // The table follows declaration order, the same order commandIndex counts in, so finding a
    // creator takes one array read.
    return table[commandIndex(command)];
}
