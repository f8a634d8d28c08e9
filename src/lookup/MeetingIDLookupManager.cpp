/*
 * Looks up which hub hosts a scheduled meeting, and repeats that lookup while the server says the
 * meeting is not there yet. MeetingIDLookupManager takes the meeting ID out of the link and sends
 * a GetMeetingInformation SOAP request through its base class. When the base reports the reply
 * loaded, it checks the reply in stages and forwards the outcome to its consumer.
 * MeetingIDLookupPollManager makes a fresh MeetingIDLookupManager for each attempt and registers
 * itself as that attempt's consumer, so the two hold each other until dropAttempt, finish or a
 * not-found answer breaks the link. A not-found answer arms a single-shot timer that calls
 * performLookup again, while found data or a failure ends the poll through m_stopped.
 */
#include "lookup/MeetingIDLookupManager.h"

#include "logging/Message.h"
#include "lookup/LookupReplyParsing.h"
#include "lookup/PlexaURLParser.h"
#include "lookup/UserMessageTexts.h"

#include <QTimer>

namespace {

// The same name is used for the envelope's operation element and for the SOAP request, so the two
// always match.
const QString kOperation = QStringLiteral("GetMeetingInformation");

QString cannotConnectText()
{
    return userMessageText(MessageType::Tolvex_ScheduledMeetingLookupCannotConnect_iOSAndMacOS);
}

QString badInfoText()
{
    return userMessageText(MessageType::Tolvex_ScheduledMeetingLookupReturnedBadInfo_iOSAndMacOS);
}

}  // namespace

// The record is created once per manager, and parseLookupData adds to it without clearing it, so
// each attempt needs its own manager to start from an empty record.
MeetingIDLookupManager::MeetingIDLookupManager() : m_hubConnectionData(std::make_shared<HUBConnectionData>())
{
    setTimeoutInterval(std::chrono::seconds(15));
}

void MeetingIDLookupManager::requestHUBDataWithURL(const QUrl& link, const UserAppSettings& settings,
                                                   const QString& publicEnterpriseServerKey,
                                                   bool clientOnlyAllowsTrustedCertificates)
{
    setPublicEnterpriseServerKey(publicEnterpriseServerKey);
    setClientOnlyAllowsTrustedCertificates(clientOnlyAllowsTrustedCertificates);
    // Only a meetingid value with the GUID shape counts; a link without one fails before anything
    // is sent.
    const auto meetingID = PlexaURLParser::extractMeetingIDFrom(link);
    if (!meetingID) {
        scheduledMeetingLookupFailed(userMessageText(MessageType::Tolvex_ScheduledMeetingLookupBadURL_iOSAndMacOS),
                                     QStringLiteral("URL used: ") + link.toString(QUrl::FullyEncoded));
        return;
    }
    // The ID goes into the record first, so a record handed to the consumer carries the meeting it
    // was found for.
    m_hubConnectionData->setScheduledMeetingID(*meetingID);
    connect(makeEndPointWithAddress(settings.enterpriseServerAddress()), *meetingID);
}

void MeetingIDLookupManager::connect(const QString& url, const QString& meetingID)
{
    const QString body = soapEnvelope(kOperation, {{QStringLiteral("meetingId"), meetingID}}, EnvelopeStyle::EnvelopeDeclarations);
    Message::print(QStringLiteral("----------- Meeting Lookup SEND --------") + body);
    const QUrl endpoint(url, QUrl::StrictMode);
    // A text with no scheme, such as "server", still makes a valid QUrl, but one whose host is
    // empty; this check catches it.
    if (!endpoint.isValid() || endpoint.host().isEmpty()) {
        scheduledMeetingLookupFailed(cannotConnectText(), QStringLiteral("Problem connecting to Web Service:\n\n") + url);
        return;
    }
    // The buffer is emptied here so that connectionDidFinishLoading sees only this request's
    // reply.
    setSoapResponseData(QByteArray());
    startSoapRequest(endpoint, kOperation, body);
}

void MeetingIDLookupManager::stop()
{
    // The consumer is dropped before the request is cancelled, so any callback the cancellation
    // causes reaches nobody.
    m_consumer.reset();
    cancelRequest();
}

void MeetingIDLookupManager::hubDataReceived(std::shared_ptr<HUBConnectionData> hubData)
{
    // A copy: the consumer may let go of this manager while it is being told.
    if (auto consumer = m_consumer) {
        consumer->receivedHUBDataFromURLLookup(std::move(hubData));
    }
}

void MeetingIDLookupManager::meetingNotFound()
{
    if (auto consumer = m_consumer) {
        consumer->scheduledMeetingNotFound();
    }
}

void MeetingIDLookupManager::scheduledMeetingLookupFailed(const QString& message, const QString& debugMsg)
{
    if (auto consumer = m_consumer) {
        consumer->scheduledMeetingLookupFailed(message, debugMsg);
    }
}

// Every transport error shows the user the same cannot-connect text; the code and description
// appear only in the debug text.
void MeetingIDLookupManager::connectionDidFailWithError(qint64 code, const QString& description)
{
    scheduledMeetingLookupFailed(cannotConnectText(),
                                 QStringLiteral("Enterprise Server Connection Error %1: %2").arg(code).arg(description));
}

void MeetingIDLookupManager::reportWrongAuthentication()
{
    scheduledMeetingLookupFailed(cannotConnectText(), QStringLiteral("Enterprise Server using incorrect TLS authentication"));
}

void MeetingIDLookupManager::reportKeyMismatch()
{
    scheduledMeetingLookupFailed(cannotConnectText(), QStringLiteral("Enterprise Server Public Key Mismatch"));
}

void MeetingIDLookupManager::serverValidated()
{
    Message::print(QStringLiteral("ENTERPRISE SERVER VALIDATED/macOS"));
}

// The stages run in order. A reply without the response name counts as unsupported, and one
// without "MeetingId" counts as not found, which a poll retries. Otherwise it is parsed, walked to
// the pair list, read into the record and checked by connectionProblem.
void MeetingIDLookupManager::connectionDidFinishLoading()
{
    const QString text = QString::fromUtf8(soapResponseData());
    Message::print(QStringLiteral("----------- Meeting Lookup RECEIVE --------") + text);
    if (!text.contains(QStringLiteral("GetMeetingInformationResponse"))) {
        // An error page or a SOAP fault: a server that does not offer the operation.
        scheduledMeetingLookupFailed(userMessageText(MessageType::Tolvex_ScheduledMeetingsNotSupported_iOSAndMacOS), QString());
        return;
    }
    // This is a plain text search made before parsing, so a reply that never mentions MeetingId
    // anywhere is reported as not found rather than as bad data.
    if (!text.contains(QStringLiteral("MeetingId"))) {
        meetingNotFound();
        return;
    }
    const platform::XmlParseResult parsed = platform::parseXml(soapResponseData());
    if (!parsed.ok()) {
        scheduledMeetingLookupFailed(
            badInfoText(), QStringLiteral("Meeting info lookup failure - unable to construct XML document from HUB provided data payload"));
        return;
    }
    // Envelope, body, response, result; then the result's second child, its fourth, its first and
    // that one's third: the pair list. Each step is checked; a tree that ends early has no pairs.
    const platform::XmlElement* list = &*parsed.root;
    for (const std::size_t index : {0, 0, 0, 1, 3, 0, 2}) {
        list = xmlChildAt(list, index);
    }
    if (!list) {
        scheduledMeetingLookupFailed(
            badInfoText(), QStringLiteral("Meeting info lookup failure - HUB provided XML payload has no meeting information"));
        return;
    }
    // A non-empty result starts with a blank, so it follows the colon directly; for example,
    // "...payload: Key1 Key2".
    const QString missing = parseLookupData(list->children, *m_hubConnectionData);
    if (!missing.isEmpty()) {
        scheduledMeetingLookupFailed(badInfoText(),
                                     QStringLiteral("Meeting info lookup failure - key/value pairs missing from HUB provided XML payload:")
                                         + missing);
    } else if (const QString problem = m_hubConnectionData->connectionProblem(); problem.isEmpty()) {
        // The consumer gets this manager's own record, not a copy.
        hubDataReceived(m_hubConnectionData);
    } else {
        scheduledMeetingLookupFailed(
            badInfoText(), QStringLiteral("Meeting info lookup failure - invalid values detected in HUB provided XML payload: ") + problem);
    }
}

// The timer is single-shot, so each not-found answer schedules exactly one later attempt.
MeetingIDLookupPollManager::MeetingIDLookupPollManager() : m_meetingConnectTimer(std::make_unique<QTimer>())
{
    m_meetingConnectTimer->setSingleShot(true);
    // The timer is the connection's context object, and this object owns the timer, so the lambda
    // cannot run once the timer is destroyed.
    QObject::connect(m_meetingConnectTimer.get(), &QTimer::timeout, m_meetingConnectTimer.get(), [this] { performLookup(); });
}

MeetingIDLookupPollManager::~MeetingIDLookupPollManager()
{
    // Stops any attempt still held, cancelling its request and dropping its reference to this
    // poll.
    dropAttempt();
}

bool MeetingIDLookupPollManager::isRetryPending() const
{
    return m_meetingConnectTimer->isActive();
}

void MeetingIDLookupPollManager::performLookup()
{
    Message::log(QStringLiteral("ScheduleMeetingPollManager: attempting scheduled meeting lookup"));
    // Stops a pending retry so that the timer does not start a second attempt after this one.
    m_meetingConnectTimer->stop();
    // An attempt in flight is cancelled; its stop() clears its consumer, so its outcome no longer
    // reaches this poll.
    dropAttempt();
    auto manager = std::make_shared<MeetingIDLookupManager>();
    // The new attempt is stored before the request, because requestHUBDataWithURL can report a bad
    // link synchronously, and finish must find the attempt here to release it.
    m_scheduledMeetingLookupManager = manager;
    // shared_from_this needs the poll to be owned by a shared_ptr (std::make_shared). The attempt
    // now keeps the poll alive until that reference is dropped.
    manager->setConsumer(shared_from_this());
    // Without settings, a default-constructed UserAppSettings supplies the server address.
    manager->requestHUBDataWithURL(m_url, m_userAppSettings ? *m_userAppSettings : UserAppSettings(),
                                   m_publicEnterpriseServerKey, m_clientOnlyAllowsTrustedCertificates);
}

void MeetingIDLookupPollManager::stopRequestforHUBData()
{
    m_stopped = true;
    m_meetingConnectTimer->stop();
    dropAttempt();
}

void MeetingIDLookupPollManager::dropAttempt()
{
    // The member is emptied before stop() runs, so isIdle already reports no attempt while the
    // cancellation happens.
    if (auto manager = std::move(m_scheduledMeetingLookupManager)) {
        manager->stop();
    }
}

void MeetingIDLookupPollManager::finish()
{
    m_stopped = true;
    m_meetingConnectTimer->stop();
    // The attempt has delivered its outcome: only its reference to this poll remains to drop.
    if (auto manager = std::move(m_scheduledMeetingLookupManager)) {
        // The request has already ended, so nothing is cancelled; clearing the consumer only
        // breaks the mutual reference.
        manager->setConsumer(nullptr);
    }
}

void MeetingIDLookupPollManager::receivedHUBDataFromURLLookup(std::shared_ptr<HUBConnectionData> hubData)
{
    if (m_stopped) {
        Message::log(QStringLiteral("ScheduleMeetingPollManager: answer of a stopped scheduled meeting lookup dropped"));
    }
    // The consumer is read before finish, because finish sets m_stopped, and reading it afterwards
    // would always give null.
    auto consumer = m_stopped ? nullptr : m_consumer;
    finish();
    if (consumer) {
        // The consumer is told last, when the poll has no timer running and no attempt held.
        consumer->receivedHUBDataFromURLLookup(std::move(hubData));
    }
}

void MeetingIDLookupPollManager::scheduledMeetingLookupFailed(const QString& message, const QString& debugMsg)
{
    auto consumer = m_stopped ? nullptr : m_consumer;
    finish();
    if (consumer) {
        consumer->scheduledMeetingLookupFailed(message, debugMsg);
    }
}

void MeetingIDLookupPollManager::scheduledMeetingNotFound()
{
    // The not-found attempt is finished, so the poll only releases it; no cancel is needed.
    if (auto manager = std::move(m_scheduledMeetingLookupManager)) {
        manager->setConsumer(nullptr);
    }
    if (m_stopped) {
        return;
    }
    // With the default 1000 ms, the next performLookup runs one second after the not-found answer.
    m_meetingConnectTimer->start(m_retryInterval);
}
