#pragma once

// Reply documents of the enterprise lookup service and of a stand-alone hub, for local test servers.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace testsupport {

using KeyValues = QList<QPair<QString, QString>>;

inline QByteArray xmlEscaped(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

// A SOAP envelope whose body holds <operation>Response/<operation>Result; `resultInner` is the
// result element's content.
inline QByteArray soapResult(const QString& operation, const QByteArray& resultInner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<soap:Body><"
        + operation.toUtf8() + "Response xmlns=\"http://zorvo.com/plexa/ccservice/\"><" + operation.toUtf8() + "Result>"
        + resultInner + "</" + operation.toUtf8() + "Result></" + operation.toUtf8() + "Response></soap:Body></soap:Envelope>";
}

inline QByteArray keyValueElements(const KeyValues& pairs, const QByteArray& element = "KeyValue")
{
    QByteArray out;
    for (const auto& [key, value] : pairs) {
        out += "<" + element + "><Key>" + xmlEscaped(key) + "</Key><Value>" + xmlEscaped(value) + "</Value></" + element + ">";
    }
    return out;
}

// LookupPin reply: the result holds a status element and then the pair list.
inline QByteArray lookupPinReply(const KeyValues& pairs)
{
    return soapResult(QStringLiteral("LookupPin"), "<Status>0</Status><HubData>" + keyValueElements(pairs) + "</HubData>");
}

// GetProfile reply: the result's children are the profile items.
inline QByteArray profileReply(const KeyValues& items)
{
    return soapResult(QStringLiteral("GetProfile"), keyValueElements(items, "ProfileItem"));
}

// GetMeetingInformation reply for a meeting that runs: the pair list sits where the client walks
// to it (the result's second child, its fourth, its first, that one's third).
inline QByteArray meetingInformationReply(const QString& meetingID, const KeyValues& pairs)
{
    return soapResult(QStringLiteral("GetMeetingInformation"),
                      "<MeetingId>" + xmlEscaped(meetingID) + "</MeetingId><Meeting><Title>Weekly</Title><Organizer>ann</Organizer>"
                      "<Start>2024-01-01T10:00:00Z</Start><Rooms><Room><Name>Board Room</Name><Pin>123456</Pin><HubData>"
                          + keyValueElements(pairs) + "</HubData></Room></Rooms></Meeting>");
}

// GetMeetingInformation reply without a meeting (not started yet).
inline QByteArray meetingNotFoundReply()
{
    return soapResult(QStringLiteral("GetMeetingInformation"), "<Status>NotStarted</Status>");
}

// RequestModeratorToken reply whose result holds `fields` (element name, text) in order.
inline QByteArray moderatorTokenReply(const KeyValues& fields)
{
    QByteArray inner;
    for (const auto& [name, value] : fields) {
        inner += "<" + name.toUtf8() + ">" + xmlEscaped(value) + "</" + name.toUtf8() + ">";
    }
    return soapResult(QStringLiteral("RequestModeratorToken"), inner);
}

// A hub's own lookup completion document (the stand-alone discovery reply): the pairs under the
// root's second child.
inline QByteArray pinLookupCompleteDocument(const KeyValues& pairs)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><PinLookupCompleteArgs><Status>0</Status><HubData>"
        + keyValueElements(pairs) + "</HubData></PinLookupCompleteArgs>";
}

// A stand-alone hub's information document.
inline QByteArray hubInfoDocument(const QByteArray& inner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<hubinfo>" + inner + "</hubinfo>\n";
}

}  // namespace testsupport
