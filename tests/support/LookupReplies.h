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

// A stand-alone hub's information document.
inline QByteArray hubInfoDocument(const QByteArray& inner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<hubinfo>" + inner + "</hubinfo>\n";
}

}  // namespace testsupport
