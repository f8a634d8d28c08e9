#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QUdpSocket;

namespace testsupport {

// The hub's side of stand-alone broadcast discovery, with its own cryptography (OpenSSL EVP,
// nothing of the client's): it listens on UDP port 16996, opens each request with the key of its
// shared key and PIN and, when the request is a discovery request, answers the requester's port
// 16996 with the encrypted document. Bind it inside the network namespace it plays in.
class StandAloneHub {
public:
    struct Config {
        QByteArray marker;        // the five-letter marker word
        QString replyPassString;  // the pass string of every reply's key
        QString sharedKey;
        QString pin;
        QByteArray document;      // the reply's "PinLookupCompleteArgs" document
        quint16 port = 16996;
    };

    StandAloneHub();
    ~StandAloneHub();
    StandAloneHub(const StandAloneHub&) = delete;
    StandAloneHub& operator=(const StandAloneHub&) = delete;

    bool listen(const Config& config);
    QString error() const { return m_error; }

    // Whether valid requests get an answer (true unless changed).
    void setAnswering(bool answering) { m_answering = answering; }
    // Every datagram received; the ones that opened as discovery requests; replies sent.
    QList<QByteArray> received() const { return m_received; }
    int requestsRecognised() const { return m_recognised; }
    int repliesSent() const { return m_replies; }
    QHostAddress lastRequester() const { return m_lastRequester; }

    // Sends raw bytes to `to`:port (the client's receiver).
    void sendRaw(const QByteArray& datagram, const QHostAddress& to);
    // A reply datagram: a fresh IV, then marker, type and document encrypted under the reply key.
    // With `padding` false the last block is sent without valid padding.
    QByteArray makeReply(const QByteArray& document, char type = 0x02, bool validPadding = true) const;
    // The request the hub expects for its shared key and PIN (what a client must send).
    QByteArray expectedRequest() const;

private:
    void onReadyRead();

    Config m_config;
    std::unique_ptr<QUdpSocket> m_socket;
    QString m_error;
    bool m_answering = true;
    QList<QByteArray> m_received;
    int m_recognised = 0;
    int m_replies = 0;
    QHostAddress m_lastRequester;
};

}  // namespace testsupport
