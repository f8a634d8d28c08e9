/*
 * Builds and sends the client's commands for file transfer, plug-in buttons, hub locking and
 * reset, annotation permission, and dropping a user or the meeting. Each sender logs its name,
 * fills the parameter record for its command and hands it to sendCommand with a send path. Most
 * use the Queued path. File blocks and file-transfer echoes use Bulk, and the drop-meeting request
 * uses Direct. sendDropMeetingRequest and sendFileBlock pass a FrameWritten callback through to
 * sendCommand, and sendFileBlock returns sendCommand's result to its caller.
 */
#include "hub/connection/ClientDataStream.h"

#include "hub/commands/Parameters.h"
#include "logging/Message.h"
#include "platform/DispatchQueue.h"

namespace {

void trace(const char* function)
{
    Message::stackTrace(QStringLiteral("ClientDataStream"), QString::fromLatin1(function));
}

}  // namespace

void ClientDataStream::sendStartFile(const std::shared_ptr<File>& file, const QStringList& receivers)
{
    trace("sendStartFile");
    FileStartParameters parameters;
    parameters.file = file;
    parameters.receivers = receivers;
    sendCommand(CommandEnum::kQNC_FILEIO_STARTFILE, parameters, SendPath::Queued);
}

void ClientDataStream::sendRequestFile(const QString& fileID)
{
    trace("sendRequestFile");
    RequestFileParameters parameters;
    parameters.fileID = fileID;
    sendCommand(CommandEnum::kQNC_FILEIO_REQUESTFILE, parameters, SendPath::Queued);
}

void ClientDataStream::sendAbortFile(const QString& fileID)
{
    trace("sendAbortFile");
    FileAbortParameters parameters;
    parameters.fileID = fileID;
    sendCommand(CommandEnum::kQNC_FILEIO_ABORT, parameters, SendPath::Queued);
}

void ClientDataStream::sendFileTransferEcho(const QByteArray& echoId, const QByteArray& data)
{
    trace("sendFileTransferEcho");
    EchoParameters parameters;
    // The echo is sent as a request, not as a response.
    parameters.response = false;
    parameters.GUID = echoId;
    if (!parameters.GUID.isEmpty()) {
        // Only the copy's first byte is overwritten: writing through a non-const QByteArray
        // detaches it, so the caller's echoId is unchanged. An empty ID is sent empty.
        parameters.GUID[0] = char(0xFF);
    }
    parameters.bytes = data;
    // Echo payloads share the Bulk path with file blocks.
    sendCommand(CommandEnum::kQNC_ECHO_INDEX, parameters, SendPath::Bulk);
}

void ClientDataStream::sendPluginButtonPress(const QString& pluginId, const QString& elementId)
{
    trace("sendPluginButtonPress");
    PluginButtonPressParameters parameters;
    parameters.pluginID = pluginId;
    parameters.pluginElementID = elementId;
    sendCommand(CommandEnum::kQNC_PLUGIN_UI_EVENT, parameters, SendPath::Queued);
}

void ClientDataStream::sendLockRequest()
{
    trace("sendLockRequest");
    sendCommand(CommandEnum::kQNC_LOCK, Parameters(), SendPath::Queued);
}

void ClientDataStream::sendUnlockRequest()
{
    trace("sendUnlockRequest");
    sendCommand(CommandEnum::kQNC_UNLOCK, Parameters(), SendPath::Queued);
}

void ClientDataStream::sendResetHub()
{
    trace("sendResetHub");
    sendCommand(CommandEnum::kQNC_RESET_HUB, Parameters(), SendPath::Queued);
}

void ClientDataStream::sendAllowAnnotation(bool enabled)
{
    trace("sendAllowAnnotation");
    UserSetAnnotationParameters parameters;
    parameters.enabled = enabled;
    sendCommand(CommandEnum::kQNC_USER_SET_ANNOTATION, parameters, SendPath::Queued);
}

void ClientDataStream::sendDisconnectUser(const QString& userID)
{
    trace("sendDisconnectUser");
    RequestDropUserParameters parameters;
    parameters.uuid = userID;
    sendCommand(CommandEnum::kQNC_REQUEST_DROP_USER, parameters, SendPath::Queued);
}

void ClientDataStream::sendDropMeetingRequest(FrameWritten written)
{
    trace("sendDropMeetingRequest");
    // The writer reads the authentication reply, which the reply readers publish on the main
    // thread: from any other thread the request is built there, in order with those replies.
    if (!platform::MainQueue::isCurrent()) {
        // shared_from_this keeps the stream alive until the main queue runs the call. The callback
        // is moved into the lambda, so it is handed to sendCommand only once.
        platform::MainQueue::async([self = shared_from_this(), written = std::move(written)]() mutable {
            self->sendCommand(CommandEnum::kQNC_REQUEST_DROP_MEETING, Parameters(), SendPath::Direct, std::move(written));
        });
        // Returning here keeps the request from also being sent on the calling thread.
        return;
    }
    sendCommand(CommandEnum::kQNC_REQUEST_DROP_MEETING, Parameters(), SendPath::Direct, std::move(written));
}

bool ClientDataStream::sendFileBlock(const QString& fileID, const QByteArray& bytes, bool isEOF, FrameWritten written)
{
    // Blocks are logged at the extra-detail level rather than through trace.
    Message::stackTraceExtraDetail(QStringLiteral("ClientDataStream"), QStringLiteral("sendFileBlock"));
    FileSendBlocksParameters parameters;
    parameters.uuid = fileID;
    parameters.bytes = bytes;
    parameters.isEOF = isEOF;
    // The bool from sendCommand is returned unchanged, so a caller feeding blocks learns whether
    // this one was taken.
    return sendCommand(CommandEnum::kQNC_FILEIO_FILEBLOCK, parameters, SendPath::Bulk, std::move(written));
}
