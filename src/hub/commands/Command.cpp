#include "hub/commands/Command.h"

#include "hub/commands/CommandConnection.h"
#include "hub/connection/CDSDelegate.h"
#include "hub/connection/CommandFactory.h"
#include "hub/connection/StreamHelperFunctions.h"
#include "logging/Message.h"
#include "logging/SecretMasking.h"
#include "platform/DispatchQueue.h"
#include "platform/FreeMemory.h"

#include <QStringDecoder>

Command::Command(CommandEnum command)
    : m_command(command), m_logName(commandLogName(command)), m_className(commandClassName(command))
{
}

std::optional<QString> Command::decodeUtf8(const QByteArray& payload)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(payload);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

platform::XmlLimits Command::frameSizedXmlLimits()
{
    platform::XmlLimits limits;
    limits.maxBytes = CDSDelegate::kMaxPayloadLength;
    return limits;
}

bool Command::readAway(const QByteArray& payload, const std::shared_ptr<CommandConnection>& connection,
                       std::function<Delivery()> read, qsizetype from) const
{
    if (payload.size() < from || !connection || CommandFactory::find(commandID()) != this) {
        return false;
    }
    std::function<bool()> resume = connection->holdReading();
    if (!resume) {
        return false;
    }
    // Every large payload is read on the one reading thread rather than on whichever pool thread is
    // free: the allocator keeps some free memory in each thread's own heap, which trimming does not
    // give back, so a storm of long strokes spread over many threads would keep megabytes in each.
    // The worker holds no owner of the connection: its last one must go on the main thread.
    static const std::shared_ptr<platform::SerialQueue> reading =
        platform::SerialQueue::named(QStringLiteral("hub-reading"));
    reading->async(
        [read = std::move(read), weakConnection = std::weak_ptr(connection), resume = std::move(resume)]() mutable {
            Delivery delivery = read();
            platform::MainQueue::async([weakConnection = std::move(weakConnection), resume = std::move(resume),
                                        delivery = std::move(delivery)] {
                // The frames behind it are read after this (from the event loop). The result counts
                // only on the stream and connection it came from, while that one is current.
                const bool sameStream = resume();
                const auto from = weakConnection.lock();
                if (delivery && sameStream && from && CommandConnection::current() == from) {
                    delivery(*from);
                }
                // The payload's tree and texts were freed on the worker, and a delivery replaces what
                // the last payload left: give those megabytes back instead of keeping them.
                platform::releaseFreeMemory();
            });
        });
    return true;
}

QString Command::unknownChildText(const platform::XmlElement& child)
{
    QString value = child.value.value_or(QStringLiteral("nil"));
    if (child.value && secretmasking::secretElementNames().contains(child.name)) {
        value = Message::maskSecret(value);
    } else if (child.value) {
        value = secretmasking::maskForLog(value);
    }
    return QStringLiteral("Unknown XML Child Name: ") + child.name + QStringLiteral(" and value: ") + value;
}

std::optional<QString> Command::readIncomingText(const QByteArray& payload, const QString& eventName,
                                                 const QStringList& secretElements) const
{
    const QString& name = eventName.isEmpty() ? logName() : eventName;
    std::optional<QString> text = decodeUtf8(payload);
    if (!text) {
        Message::streamEvent(true, name, QStringLiteral("nil"));
        return std::nullopt;
    }
    if (!passIncoming(payload, *text, name, secretElements)) {
        return std::nullopt;
    }
    return text;
}

bool Command::readIncomingBytes(const QByteArray& payload) const
{
    if (!QByteArrayView(payload).isValidUtf8()) {
        Message::streamEvent(true, logName(), QStringLiteral("nil"));
        return false;
    }
    const bool detailShows = Message::getDEBUG_ENABLED() && Message::getSTREAM_EVENTS_EXTRA_DETAIL();
    return passIncoming(payload, detailShows ? QString::fromUtf8(payload) : QString(), logName(), {});
}

bool Command::passIncoming(const QByteArray& payload, const QString& text, const QString& name,
                           const QStringList& secretElements) const
{
    QString detail = secretmasking::maskedStreamDetail(text);
    if (!secretElements.isEmpty() && !detail.isEmpty()) {
        detail = secretmasking::maskXmlElementTexts(detail, secretElements);
    }
    Message::streamEvent(true, name, detail);
    // A document that names another encoding would be read as that encoding says, unlike the text
    // every check sees: none of its readers gets it.
    if (const QString problem = platform::xmlEncodingProblem(payload); !problem.isEmpty()) {
        Message::debug(2, className(), QStringLiteral("Payload refused: ") + problem);
        return false;
    }
    return true;
}

std::optional<Command::IncomingXml> Command::readIncomingXml(const QByteArray& payload,
                                                              const XmlReadOptions& options) const
{
    const std::optional<QString> text = readIncomingText(payload, options.logName, options.secretElements);
    if (!text) {
        return std::nullopt;
    }

    if (!options.preCheckText.isEmpty() && !text->contains(options.preCheckText)) {
        if (options.preCheckFailedLine) {
            Message::debug(options.preCheckFailedLine->level, className(), options.preCheckFailedLine->text);
        }
        return std::nullopt;
    }

    platform::XmlParseResult parsed = platform::parseXml(payload, options.limits);
    if (!parsed.ok()) {
        if (options.parseErrorLine) {
            Message::debug(options.parseErrorLine->level, className(), options.parseErrorLine->text);
        }
        return std::nullopt;
    }
    return IncomingXml{*text, std::move(*parsed.root)};
}

void Command::readChildren(const platform::XmlElement& element,
                           const std::function<bool(const platform::XmlElement&)>& apply) const
{
    for (const platform::XmlElement& child : element.children) {
        if (!apply(child)) {
            ZP_LOG(1, className(), unknownChildText(child));
        }
    }
}

QByteArray Command::frame(const QByteArray& payload) const
{
    return StreamHelperFunctions::frame(commandID(), payload);
}

QByteArray Command::xmlFrame(const platform::XmlWriter& xml) const
{
    const QString text = xml.toString();
    Message::streamEvent(false, logName(), secretmasking::maskedStreamDetail(text));
    return frame(text.toUtf8());
}

void Command::logIncomingOnly() const
{
    // Called for every file block: with logging off nothing is built for the line.
    if (Message::getDEBUG_ENABLED()) {
        Message::streamEvent(true, logName(), QString());
    }
}

std::optional<QByteArray> Command::logOutgoingOnly() const
{
    Message::streamEvent(false, logName(), QString());
    return std::nullopt;
}

void Command::logWrongParameters() const
{
    Message::debug(3, className(), QStringLiteral("Parameters of the wrong kind; nothing is sent"));
}
