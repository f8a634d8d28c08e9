#pragma once

#include "support/TestHub.h"

#include <QByteArray>
#include <QString>

namespace testsupport {

// Scripts `hub` to authenticate any client as the user 6F9619FF-8B86-D011-B42D-00C04FC964FF of a
// 3.1 hub (the reply carries `authExtra`) and to answer the configuration request with a
// one-display room, "Board Room" (its configuration carrying `roomExtra`), followed by
// `afterConfiguration`.
void scriptJoin(TestHub& hub, const QByteArray& authExtra = QByteArray(),
                const QList<HubFrame>& afterConfiguration = {}, const QByteArray& roomExtra = QByteArray());

// Scripts `hub` to authenticate any client (the reply carries `authExtra`, for example
// "<ModeratedMode>Strict</ModeratedMode>") and to send a one-display room configuration, then
// connects the client's hub connection to it. True once the client has its configuration.
bool joinTestHub(TestHub& hub, const QByteArray& authExtra = QByteArray());

// The start-file and the blocks of `content` (64000 bytes each) of the offered file `fileId` as
// the hub delivers it once asked for; the end block last when `whole`.
QList<HubFrame> fileDelivery(const QByteArray& fileId, const QByteArray& offerXml, const QByteArray& content,
                             bool whole = true);

// Ends the client's hub connection and forgets the reconnect state (for TearDown).
void leaveTestHub();

}  // namespace testsupport
