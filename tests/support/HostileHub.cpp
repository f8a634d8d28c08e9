/*
 * Adds to TestHub a timer-driven flood of echo requests, plus builders for large users lists and
 * distinct avatar pictures. floodEchoRequests() pauses reading, stores the burst size on the timer
 * and starts it. Each tick builds a burst of numbered requests and sends it only while a client is
 * connected. The counter behind echoRequestsSent() therefore also counts bursts built with no
 * client.
 */
#include "support/HostileHub.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtEndian>

namespace testsupport {

const QString HostileHub::kOwnID = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

HostileHub::HostileHub()
{
    QObject::connect(&m_flood, &QTimer::timeout, &m_flood, [this] {
        // The burst size is the timer property that floodEchoRequests() set.
        const int burst = m_flood.property("burst").toInt();
        QList<HubFrame> frames;
        frames.reserve(burst);
        for (int i = 0; i < burst; ++i) {
            // The counter advances before each request, so numbers start at 1 and keep growing
            // across bursts.
            frames.append(HubFrame{kEchoIndex, echoRequest(quint64(++m_echoRequests))});
        }
        if (hasClient()) {
            send(frames);
        }
    });
}

HostileHub::~HostileHub() = default;

void HostileHub::floodEchoRequests(int perBurst, std::chrono::milliseconds interval)
{
    setReadingPaused(true);
    m_flood.setProperty("burst", perBurst);
    m_flood.start(interval);
}

void HostileHub::stopFlood()
{
    m_flood.stop();
}

QByteArray HostileHub::echoRequest(quint64 counter)
{
    QByteArray payload(25, '\0');
    payload[1] = char(0x42);  // the hub's own kind of echo
    // Bytes 17 to 24 hold the counter, little-endian; the other bytes besides byte 1 stay zero.
    qToLittleEndian<quint64>(counter, payload.data() + 17);
    return payload;
}

QByteArray HostileHub::usersList(int count, const std::function<QByteArray(int)>& avatar, int variant)
{
    QByteArray xml = "<?xml version=\"1.0\"?><QNCConnectedUsers><Users>";
    xml += "<ConnectedUser><uniqueId>" + kOwnID.toLatin1() + "</uniqueId><username>Me</username>"
           "<Role><Name>moderator</Name><Id>2</Id><Features>Present SendFiles ReceiveFiles</Features></Role>"
           "</ConnectedUser>";
    // n starts at 1 because the own user fills the first row, so count is the total; a count of 1
    // or less gives only the own user.
    for (int n = 1; n < count; ++n) {
        xml += "<ConnectedUser><uniqueId>user-" + QByteArray::number(n) + "</uniqueId><username>Participant "
               + QByteArray::number(n) + (variant ? " v" + QByteArray::number(variant) : QByteArray())
               + "</username>";
        if (const QByteArray picture = avatar ? avatar(n) : QByteArray(); !picture.isEmpty()) {
            xml += "<AvatarBytes>" + picture + "</AvatarBytes>";
        }
        xml += "<AllowAnnotations>true</AllowAnnotations><MonitorMask>0</MonitorMask>"
               "<Role><Name>guest</Name><Id>0</Id><Features>SendFiles ReceiveFiles</Features></Role></ConnectedUser>";
    }
    return xml + "</Users></QNCConnectedUsers>";
}

QByteArray HostileHub::distinctAvatar(int n, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 160, 200));
    QPainter painter(&image);
    painter.fillRect(0, 0, side / 2, side / 2, QColor::fromHsv((n * 91) % 360, 200, 120));
    painter.end();
    // The number in the top row's pixels, so that every n gives its own picture.
    for (int bit = 0; bit < 24 && bit < side; ++bit) {
        image.setPixel(bit, 0, (n >> bit) & 1 ? 0xffffffffu : 0xff000000u);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64();
}

}  // namespace testsupport
