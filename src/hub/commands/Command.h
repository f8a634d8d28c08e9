#pragma once

#include "hub/commands/CommandEnum.h"
#include "hub/commands/Parameters.h"
#include "platform/Xml.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class CommandConnection;

// One hub command: the reader of its received payloads and the writer of its outgoing frames.
// Each class exists once per process (CommandFactory) and is shared by every thread, so a command
// keeps no per-call state in its fields unless its own documentation says otherwise.
//
// Every reader takes its payload through one reading step (readIncomingText, or readIncomingXml on
// top of it, or readIncomingBytes), which writes the incoming stream-event line with every secret masked
// (secretmasking::maskForLog: tokens, reconnect IDs, ICE passwords, plus any element names the
// options add). No reader logs a payload's text on its own.
//
// Reading XML (on the main thread):
//     const auto xml = readIncomingXml(payload, XmlReadOptions("QNCConfigResponse"));
//     if (!xml) return;
//     readChildren(xml->root, [&](const platform::XmlElement& child) {
//         if (child.name == "RoomName") { config->roomName = child.text(); return true; }
//         return false;  // unknown: logged as "Unknown XML Child Name: ..." and skipped
//     });
// Writing XML (on the sender's thread):
//     platform::XmlWriter xml("QNCConfigRequest");
//     return xmlFrame(xml);  // logs the outgoing line (masked), returns header + UTF-8 payload
class Command {
public:
    // A log line that a command writes at one step of the reading convention.
    struct LogLine {
        qint64 level = 1;
        QString text;
    };

    // How one command reads its XML payloads. Built with chained setters:
    //     XmlReadOptions("QNCConfigResponse").onParseError(2, "XML PARSE ERROR")
    struct XmlReadOptions {
        // preCheck: text the payload must contain (plain, case-sensitive), usually the root
        // element name; empty: no pre-check.
        explicit XmlReadOptions(QString preCheck = QString()) : preCheckText(std::move(preCheck)) {}

        // Line written when the pre-check fails.
        XmlReadOptions& onPreCheckFailed(qint64 level, const QString& text)
        {
            preCheckFailedLine = LogLine{level, text};
            return *this;
        }
        // Line written when the document does not parse.
        XmlReadOptions& onParseError(qint64 level, const QString& text)
        {
            parseErrorLine = LogLine{level, text};
            return *this;
        }
        // The stream-event line's name, when it is not the command's log name.
        XmlReadOptions& withLogName(const QString& name)
        {
            logName = name;
            return *this;
        }
        // Element names whose content the log line masks besides the usual secrets.
        XmlReadOptions& withSecretElements(const QStringList& names)
        {
            secretElements = names;
            return *this;
        }
        XmlReadOptions& withLimits(const platform::XmlLimits& value)
        {
            limits = value;
            return *this;
        }

        QString preCheckText;
        std::optional<LogLine> preCheckFailedLine;  // none: no line
        std::optional<LogLine> parseErrorLine;      // none: no line
        QString logName;                            // empty: the command's log name
        QStringList secretElements;                 // masked besides secretElementNames()
        platform::XmlLimits limits;
    };

    struct IncomingXml {
        QString text;               // the payload decoded as UTF-8
        platform::XmlElement root;  // the document's top-level element
    };

    // Payloads from this size on may be read on the reading thread (readAway).
    static constexpr qsizetype kReadAwayBytes = 256 * 1024;

    explicit Command(CommandEnum command);
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    CommandEnum command() const { return m_command; }
    // The ID this command writes into its frames.
    qint64 commandID() const { return rawValue(m_command); }
    // Name of the command's stream-event lines.
    // Built once: readers name them for every frame, logging on or off.
    const QString& logName() const { return m_logName; }
    // Class name under which the command's level lines are written.
    const QString& className() const { return m_className; }

    // Handles a payload received with this command's ID (main thread). Never throws, never
    // trusts the payload: malformed input is logged and dropped. The payload may be the frame
    // reader's own buffer, written again after the call: a reader that keeps the bytes keeps a copy
    // of the QByteArray (shared, so nothing is copied, and then the reader leaves that buffer to
    // it), never a pointer into them.
    virtual void handleIncoming(const QByteArray& payload) = 0;
    // The whole frame (header and payload) to send, or nothing for a command the client never sends.
    virtual std::optional<QByteArray> buildOutgoing(const Parameters& parameters) = 0;

    // UTF-8 text of a payload, or none when it is not valid UTF-8.
    static std::optional<QString> decodeUtf8(const QByteArray& payload);
    // The one reading step of every payload with text: the incoming stream-event line (under
    // `eventName`, the log name when empty) with the text masked as its extra detail, or "nil"
    // when the payload is not UTF-8 (then none is returned). A document whose XML declaration
    // names an encoding other than UTF-8 is refused too, with a warning that says so.
    std::optional<QString> readIncomingText(const QByteArray& payload, const QString& eventName = QString(),
                                            const QStringList& secretElements = {}) const;
    // The same step for a payload read from its bytes (a list that may fill a frame): the same line
    // and refusals, the text decoded only when the line shows it, so that tens of megabytes never
    // exist a second time as text. False when the handling ends.
    bool readIncomingBytes(const QByteArray& payload) const;
    // Bounds for a payload that may fill a whole frame (a users list, a plug-in's interface): as
    // many bytes as the frame reader takes, with the usual bounds on depth and element count.
    static platform::XmlLimits frameSizedXmlLimits();
    // "Unknown XML Child Name: <name> and value: <value or nil>", the value masked when the name is
    // one of the usual secret elements, and any secret inside it masked otherwise.
    static QString unknownChildText(const platform::XmlElement& child);

protected:
    // Steps 1-4 of reading an XML payload: readIncomingText, the pre-check, the parse. None when
    // the handling ends.
    std::optional<IncomingXml> readIncomingXml(const QByteArray& payload, const XmlReadOptions& options) const;
    // What a reader hands on once its payload has been read: raises its events on the connection.
    using Delivery = std::function<void(CommandConnection& connection)>;
    // A large payload is read on the one reading thread while the connection holds the frames
    // behind it, so the interface goes on meanwhile and the events keep their place: `read` runs on
    // the reading thread (it must be safe from any thread) and returns the delivery (none when the
    // payload is dropped), which runs on the main thread on the connection the payload came from,
    // while that one is current and still reads the same stream. False when the payload is to be
    // read at once instead: smaller than `from` bytes, a command that is not the factory's own
    // (which lives for the whole run), or a connection that cannot hold its frames.
    bool readAway(const QByteArray& payload, const std::shared_ptr<CommandConnection>& connection,
                  std::function<Delivery()> read, qsizetype from = kReadAwayBytes) const;

    // Walks the children of an element in document order. `apply` returns true for a name it
    // knows; any other child gets the Info line unknownChildText() under className() and is skipped.
    void readChildren(const platform::XmlElement& element,
                      const std::function<bool(const platform::XmlElement&)>& apply) const;

    // Header with this command's ID and the payload's length, followed by the payload.
    QByteArray frame(const QByteArray& payload) const;
    // Logs the outgoing stream-event line (log name, the XML masked as extra detail) and returns
    // the frame of the UTF-8 text.
    QByteArray xmlFrame(const platform::XmlWriter& xml) const;

    // For the direction a command is never used in: the stream-event line with an empty detail.
    void logIncomingOnly() const;
    std::optional<QByteArray> logOutgoingOnly() const;

    // The parameters as the subclass this writer needs, or null after an Error line.
    template <typename P>
    const P* parametersAs(const Parameters& parameters) const
    {
        const P* typed = dynamic_cast<const P*>(&parameters);
        if (!typed) {
            logWrongParameters();
        }
        return typed;
    }

private:
    // The incoming line with the text as its detail, then the refusal of another declared encoding.
    bool passIncoming(const QByteArray& payload, const QString& text, const QString& name,
                      const QStringList& secretElements) const;
    void logWrongParameters() const;

    const CommandEnum m_command;
    const QString m_logName;
    const QString m_className;
};
