// The network-quality indicator of the connected screen.

#include "connected/ui/ConnectedViewController.h"

#include "hub/connection/ClientDataStream.h"
#include "hub/connection/EchoNetStatsService.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "platform/NamedImages.h"
#include "session/AuthResponse.h"
#include "sharing/model/ScreenSharingService.h"
#include "ui/BackingScale.h"

#include <QLocale>

namespace {

const QString kClass = QStringLiteral("ConnectedViewController");
std::chrono::milliseconds g_interval{500};

}  // namespace

void ConnectedViewController::setNetStatsInterval(std::chrono::milliseconds interval)
{
    g_interval = interval;
}

std::chrono::milliseconds ConnectedViewController::netStatsInterval()
{
    return g_interval;
}

void ConnectedViewController::setNetStatsClock(Clock clock)
{
    m_clock = std::move(clock);
}

QString ConnectedViewController::netStatsImageName(double m, bool presenting)
{
    const double good = presenting ? 500 : 100;
    const double poor = presenting ? 850 : 250;
    if (m > 0 && m < good) {
        return QStringLiteral("NetStatsGreen");
    }
    if (m >= good && m < poor) {
        return QStringLiteral("NetStatsYellow");
    }
    return QStringLiteral("NetStatsRed");
}

void ConnectedViewController::setNetworkStatusIndicator()
{
    // Runs twice a second for the whole session: the GUID is converted once per ID, the log
    // line is built only when it is written, and the view is touched only when what it shows
    // changes.
    // Never makes a connection object: without one, or before authentication, nothing happens.
    const auto connection = ClientDataStream::currentInstance();
    if (!connection) {
        return;
    }
    const QString uniqueID = connection->getAuthResponse()->uniqueID;
    if (uniqueID.isEmpty()) {
        return;
    }
    if (uniqueID != m_echoGuidSource) {
        m_echoGuidSource = uniqueID;
        m_echoGuid = StreamHelperFunctions::guidBytes(uniqueID);
    }
    if (m_echoGuid.size() != 16) {
        return;  // an ID that is no GUID gets no echo
    }
    const auto stats = EchoNetStatsService::getInstance();
    const auto now = m_clock ? m_clock() : std::chrono::steady_clock::now();
    // Answered once a sample came in since the send (a new connection has new samples).
    const bool outstanding = m_echoOutstanding && m_echoStats.lock() == stats && stats->pointer() == m_echoPointer;
    bool send = !outstanding;
    if (outstanding && now - stats->lastSentDate() >= m_echoTimeout) {
        // A lost echo counts as a round trip of its age, so a silent hub turns the icon red.
        stats->streamEchoNetStats(QByteArray());
        send = true;
    }
    if (send) {
        m_echoOutstanding = true;
        m_echoStats = stats;
        m_echoPointer = stats->pointer();
        connection->sendNetStatsEcho(m_echoGuid, QByteArray::fromRawData("\x80\0\0\0\0\0\0\0", 8));
    }

    const double m = stats->meanRoundTrip();
    if (Message::wouldLog(-3)) {
        // Shortest form that keeps the value, with at least one fractional digit.
        QString mean = QString::number(m, 'g', QLocale::FloatingPointShortest);
        if (!mean.contains(QLatin1Char('.')) && !mean.contains(QLatin1Char('e'))) {
            mean += QStringLiteral(".0");
        }
        Message::debug(-3, kClass, QStringLiteral("Echo Time: ") + mean);
    }

    const auto sharing = ScreenSharingService::currentInstance();
    const bool presenting = sharing && sharing->isActivelySharing;
    showNetStatsImage(netStatsImageName(m, presenting));
}

void ConnectedViewController::showNetStatsImage(const QString& image)
{
    QLabel* view = netStatsImageView;
    if (!view) {
        return;
    }
    NetStatsShown& shown = m_netStatsShown;
    const bool sameView = shown.view == view;
    if (!sameView || shown.image != image) {
        QString label;
        if (image == QStringLiteral("NetStatsGreen")) {
            label = tr("Connection Status Good", "VoiceOver Network Static Indicator Text");
        } else if (image == QStringLiteral("NetStatsYellow")) {
            label = tr("Connection Status Marginal", "VoiceOver Network Static Indicator Text");
        } else {
            label = tr("Connection Status Poor", "VoiceOver Network Static Indicator Text");
        }
        view->setAccessibleName(label);
        view->setProperty("imageName", image);
    }
    // The icon is drawn again only when it, its size or the ratio changed.
    const qreal ratio = BackingScale::maxBackingScaleFactor();
    if (!sameView || shown.image != image || shown.size != view->size() || shown.ratio != ratio) {
        view->setPixmap(platform::NamedImages::pixmap(image, view->size(), ratio));
        shown = NetStatsShown{view, image, view->size(), ratio};
    }
}
