/*
 * Routes the annotation windows' outgoing messages and session lookups either to functions set by
 * the setters or to the current hub connection. Each call checks its override first; when that is
 * empty, the current ClientDataStream instance is asked, and without one a send does nothing while
 * a lookup returns its empty value. The own user ID and the hub version both come from the
 * connection's authentication reply, so they stay empty or -1 until that reply exists.
 */
#include "annotation/ui/AnnotationHub.h"

#include "annotation/model/AnnotationStroke.h"
#include "hub/connection/ClientDataStream.h"
#include "session/AuthResponse.h"

namespace AnnotationHub {

namespace {

// Main thread only, like the windows that use them.
std::function<void(const std::shared_ptr<AnnotationStroke>&)>& strokeSender()
{
    static std::function<void(const std::shared_ptr<AnnotationStroke>&)> sender;
    return sender;
}

std::function<void(bool)>& allowSender()
{
    static std::function<void(bool)> sender;
    return sender;
}

std::function<QString()>& ownIDSource()
{
    static std::function<QString()> source;
    return source;
}

std::function<qint64()>& versionSource()
{
    static std::function<qint64()> source;
    return source;
}

}  // namespace

void sendAnnotationStroke(const std::shared_ptr<AnnotationStroke>& stroke)
{
    // A set override takes the stroke even while a connection exists, so nothing reaches the hub
    // then.
    if (strokeSender()) {
        strokeSender()(stroke);
    } else if (const auto connection = ClientDataStream::currentInstance()) {
        connection->sendAnnotationStroke(stroke);
    }
}

void sendAllowAnnotation(bool enabled)
{
    if (allowSender()) {
        allowSender()(enabled);
    } else if (const auto connection = ClientDataStream::currentInstance()) {
        connection->sendAllowAnnotation(enabled);
    }
}

QString ownUserID()
{
    if (ownIDSource()) {
        return ownIDSource()();
    }
    const auto connection = ClientDataStream::currentInstance();
    const auto auth = connection ? connection->getAuthResponse() : nullptr;
    // No connection and no authentication reply yet both give an empty ID.
    return auth ? auth->uniqueID : QString();
}

qint64 hubVersionMajor()
{
    if (versionSource()) {
        return versionSource()();
    }
    const auto connection = ClientDataStream::currentInstance();
    const auto auth = connection ? connection->getAuthResponse() : nullptr;
    // -1 until the authentication reply is there.
    return auth ? auth->hubVersionMajor : -1;
}

void setStrokeSender(std::function<void(const std::shared_ptr<AnnotationStroke>&)> sender)
{
    strokeSender() = std::move(sender);
}

void setAllowAnnotationSender(std::function<void(bool)> sender)
{
    allowSender() = std::move(sender);
}

// Both sources are replaced together; an empty function for one restores the connection for that
// value only.
void setSessionSource(std::function<QString()> ownUserID, std::function<qint64()> hubVersionMajor)
{
    ownIDSource() = std::move(ownUserID);
    versionSource() = std::move(hubVersionMajor);
}

}  // namespace AnnotationHub
