/*
 * Feeds a TestHub a stream of plug-in UI update frames, both new plug-ins in bursts and version
 * updates of existing ones, on two 100 ms timers. Each picture's colour encodes the plug-in number
 * and version through colour(), and identify() reads them back from a colour seen on screen.
 * Frames are built even when the hub has no client; they are then dropped, but numbering and
 * versions still advance.
 */
#include "support/PluginFlood.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QPair>

#include <cmath>

namespace testsupport {

namespace {

constexpr int kBlue = 30;
constexpr int kGreenBase = 180;
constexpr int kGreenStep = 10;

// Base64 of a flat PNG, as a plug-in sends its pictures. Each is made once (a large one takes tens
// of milliseconds), on the hub's thread.
QByteArray pngBase64(const QColor& colour, int side = PluginFlood::kSmallPicture)
{
    // The cache is keyed by colour and side, so each distinct picture is encoded only once.
    static QHash<QPair<QRgb, int>, QByteArray> made;
    QByteArray& base64 = made[{colour.rgb(), side}];
    if (base64.isEmpty()) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        base64 = bytes.toBase64();
    }
    return base64;
}

QByteArray element(const QByteArray& id, const QByteArray& type, const QByteArray& name, const QByteArray& image)
{
    return "<UIElement><ElementId>" + id + "</ElementId><ElementType>" + type + "</ElementType><Name>" + name +
           "</Name><ImageBytes>" + image + "</ImageBytes><Description></Description></UIElement>";
}

}  // namespace

PluginFlood::PluginFlood(TestHub& hub) : m_hub(hub)
{
    m_bursts.setInterval(100);
    m_updateTimer.setInterval(100);
    // Each tick adds m_perBurst new plug-ins, and each update tick cycles through plug-ins 0 to
    // among-1.
    QObject::connect(&m_bursts, &QTimer::timeout, [this] { sendNew(m_perBurst); });
    QObject::connect(&m_updateTimer, &QTimer::timeout, [this] { sendUpdate(m_updates % m_among); });
}

HubFrame PluginFlood::frame(int n, int version, int pictureSide)
{
    const QByteArray number = QByteArray::number(n);
    const QColor picture = colour(n, version);
    // The group picture uses pictureSide, while the two element pictures use the default small
    // side. IndicatorCount carries the version.
    const QByteArray xml =
        "<?xml version=\"1.0\"?><QNCPluginUIUpdated><PluginUI><pluginInfo><Id>com.example.flood." + number +
        "</Id><Name>Flood " + number + "</Name><Description>Flood</Description><Company>Example</Company>"
        "<Copyright>(c) Example</Copyright></pluginInfo><Groups><Group><GroupName>Group " + number +
        "</GroupName><Description>Version " + QByteArray::number(version) + "</Description><IndicatorCount>" +
        QByteArray::number(version) + "</IndicatorCount><ImageBytes>" + pngBase64(picture, pictureSide) +
        "</ImageBytes><UIElements>" + element("press", "Button", "Press", pngBase64(picture.lighter(130))) +
        element("state", "Information", "State " + QByteArray::number(version), pngBase64(picture.darker(130))) +
        "</UIElements></Group></Groups></PluginUI></QNCPluginUIUpdated>";
    return HubFrame{kPluginUpdated, xml};
}

QColor PluginFlood::colour(int n, int version)
{
    // Red holds n modulo 100 (40 to 238), and green holds the version step. For n=7 and version 2
    // this gives red 54 and green 200.
    return QColor(40 + 2 * (n % 100), kGreenBase + kGreenStep * (version % kColouredVersions), kBlue);
}

std::optional<PluginFlood::Shown> PluginFlood::identify(const QColor& colour)
{
    // Each channel tolerates a difference of up to 3. Tracing 54, 200, 30 gives step
    // round(20/10)=2 and number round(14/2)=7, so the number comes back only modulo 100.
    if (std::abs(colour.blue() - kBlue) > 3 || colour.red() < 39 || colour.red() > 239) {
        return std::nullopt;
    }
    const int step = int(std::lround(double(colour.green() - kGreenBase) / kGreenStep));
    if (step < 0 || step >= kColouredVersions || std::abs(colour.green() - kGreenBase - kGreenStep * step) > 3) {
        return std::nullopt;
    }
    return Shown{int(std::lround((colour.red() - 40) / 2.0)), step};
}

void PluginFlood::sendNew(int count)
{
    QList<HubFrame> frames;
    frames.reserve(count);
    for (int i = 0; i < count; ++i) {
        // New plug-ins start at version 0. m_next grows even when nothing is sent.
        frames.append(frame(m_next++, 0, m_pictureSide));
    }
    if (m_hub.hasClient()) {
        m_hub.send(frames);
    }
}

void PluginFlood::sendUpdate(int n)
{
    // The version rises on every call, including those made without a client.
    const int version = ++m_versions[n];
    ++m_updates;
    if (m_hub.hasClient()) {
        m_hub.send(frame(n, version, m_pictureSide));
    }
}

void PluginFlood::startBursts(int perBurst)
{
    m_perBurst = perBurst;
    m_bursts.start();
}

void PluginFlood::startUpdates(int among)
{
    // At least 1, so the modulo in the update timer cannot divide by zero.
    m_among = std::max(1, among);
    m_updateTimer.start();
}

void PluginFlood::stop()
{
    m_bursts.stop();
    m_updateTimer.stop();
}

}  // namespace testsupport
