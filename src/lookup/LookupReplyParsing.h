#pragma once

#include "lookup/HUBConnectionData.h"
#include "platform/Xml.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <vector>

// Reads a lookup reply's key/value pairs (Key and Value children of each pair element) into
// `record`, without clearing it first: addresses accumulate, other keys overwrite. Returns ""
// when every required key was seen, otherwise each missing required key preceded by a blank.
QString parseLookupData(const std::vector<platform::XmlElement>& pairs, HUBConnectionData& record);

// The child at `index` of `element`, or null when there is none (or `element` is null).
const platform::XmlElement* xmlChildAt(const platform::XmlElement* element, std::size_t index);

// Parses a whole hub description document into the shared hub connection record. It reports no
// result: every failure it meets adds one to the class-wide failure counter.
class lookupPin {
public:
    lookupPin() = default;

    const QByteArray& soapResponseData() const { return m_soapResponseData; }
    void setSoapResponseData(const QByteArray& value) { m_soapResponseData = value; }
    const QString& soapResponse() const { return m_soapResponse; }
    void setSoapResponse(const QString& value) { m_soapResponse = value; }
    const QString& pathTried() const { return m_pathTried; }
    void setPathTried(const QString& value) { m_pathTried = value; }

    // isNetworkResponse: a lookup server's SOAP reply (pairs under the result element); otherwise
    // a hub's own completion document (pairs under the root's second child, or its third when the
    // document mentions a meeting ID).
    void parsePINDataWithData(const QByteArray& data, bool isNetworkResponse);
    // The same, into `record`; returns the failures of this parse alone (they also add to the
    // class-wide counter).
    qint64 parsePINDataWithData(const QByteArray& data, bool isNetworkResponse, HUBConnectionData& record);

    static qint64 failureCount();
    static void setFailureCount(qint64 value);

private:
    QByteArray m_soapResponseData;
    QString m_soapResponse;
    QString m_pathTried;
    static std::atomic<qint64> s_failureCount;
};
