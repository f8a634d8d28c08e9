#pragma once

#include <QString>

#include <functional>
#include <memory>

class AnnotationStroke;

// What the annotation windows send to the hub and read of the session, through the hub connection
// in use. Nothing is sent while there is no connection. Tests may catch the sends instead.
namespace AnnotationHub {

// Queued: one finished stroke (kQNC_VIEWER_DRAW_STROKE).
void sendAnnotationStroke(const std::shared_ptr<AnnotationStroke>& stroke);
// Queued: whether viewers may annotate the own presentation (kQNC_USER_SET_ANNOTATION).
void sendAllowAnnotation(bool enabled);

// The own user ID from the authentication reply; empty without a connection.
QString ownUserID();
// The hub's major protocol version; -1 while unknown.
qint64 hubVersionMajor();

// Replace the two senders (an empty function restores the connection's).
void setStrokeSender(std::function<void(const std::shared_ptr<AnnotationStroke>&)> sender);
void setAllowAnnotationSender(std::function<void(bool)> sender);
// Replace where the session values come from (an empty function restores the connection).
void setSessionSource(std::function<QString()> ownUserID, std::function<qint64()> hubVersionMajor);

}  // namespace AnnotationHub
