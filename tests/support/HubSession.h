#pragma once

#include "support/TestHub.h"

#include <QByteArray>
#include <QString>

namespace testsupport {

// Scripts `hub` to authenticate any client (the reply carries `authExtra`, for example
// "<ModeratedMode>Strict</ModeratedMode>") and to send a one-display room configuration, then
// connects the client's hub connection to it. True once the client has its configuration.
bool joinTestHub(TestHub& hub, const QByteArray& authExtra = QByteArray());

// Ends the client's hub connection and forgets the reconnect state (for TearDown).
void leaveTestHub();

}  // namespace testsupport
