/*
 * Writes and reads the XML of an annotation stroke. Outgoing, it writes the target user, the
 * colour as a decimal integer and each point, with X formatted to 15 digits and Y written as 1 -
 * y. Incoming, read checks the root name, parses the payload, keeps only points whose X and Y are
 * both finite numbers, and falls back to kDefaultColor. handleIncoming gives long payloads to
 * readAway, which reads them on a worker thread and delivers later; short ones are read and fanned
 * out inline.
 */
#include "hub/commands/ViewerDrawStrokeCommand.h"

#include "annotation/model/AnnotationStroke.h"
#include "annotation/model/ColorPacking.h"
#include "hub/commands/CommandConnection.h"
#include "hub/commands/CommandRegistry.h"
#include "logging/Message.h"
#include "logging/SecretMasking.h"

#include <charconv>
#include <cmath>

namespace {

const QString kOutgoingLogName = QStringLiteral("kQNC_DRAW_STROKE");
const QString kRootName = QStringLiteral("QNCAnnotationStroke");

// A coordinate's text as a finite number, or nothing.
std::optional<double> readCoordinate(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // The isfinite check means a stored point never holds an infinity or NaN, even if the text
    // parses to one.
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The colour's text as a decimal integer (its low 32 bits are the ARGB value), or nothing.
std::optional<qint64> readColor(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    // Base 10 only, so a hex text such as "FF000000" fails, as does a number too large for qint64.
    const qint64 value = text->toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

QString ViewerDrawStrokeCommand::formatCoordinate(double value)
{
    char buffer[64];
    // std::to_chars is locale-independent and, with a precision, matches printf's %.15g.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 15);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // A whole number such as 1 or -2 comes out as "1" or "-2" and gets ".0"; exponent forms such
    // as "5e-05" are left as they are.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

std::optional<QByteArray> ViewerDrawStrokeCommand::buildOutgoing(const Parameters& parameters)
{
    const auto* p = parametersAs<ViewerDrawStrokeParameters>(parameters);
    if (!p) {
        return std::nullopt;
    }
    if (!p->stroke) {
        Message::debug(3, className(), QStringLiteral("No stroke to send"));
        return std::nullopt;
    }
    const AnnotationStroke& stroke = *p->stroke;

    platform::XmlWriter xml(kRootName);
    xml.element(QStringLiteral("TargetUserId"), stroke.targetUserID)
        .element(QStringLiteral("ARGBColor"), static_cast<qint64>(stroke.color))
        .startElement(QStringLiteral("Points"));
    for (const QPointF& point : stroke.points) {
        xml.startElement(QStringLiteral("Point"))
            .element(QStringLiteral("X"), formatCoordinate(point.x()))
            .element(QStringLiteral("Y"), formatCoordinate(1.0 - point.y()))
            .endElement();
    }
    xml.endElement();

    const QString text = xml.toString();
    // Only the masked form of the text reaches the stream log; the frame carries the full text.
    Message::streamEvent(false, kOutgoingLogName, secretmasking::maskedStreamDetail(text));
    return frame(text.toUtf8());
}

std::shared_ptr<const StrokeModel> ViewerDrawStrokeCommand::read(const QByteArray& payload) const
{
    const std::optional<QString> text = readIncomingText(payload);
    // Empty payloads and those without the root name are turned away before any parsing.
    if (!text || text->isEmpty() || !text->contains(kRootName)) {
        return nullptr;
    }
    const platform::XmlParseResult parsed = platform::parseXml(payload);
    if (!parsed.ok()) {
        Message::print(QStringLiteral("XML PARSE ERROR QNCAnnotationStroke"));
        return nullptr;
    }

    auto model = std::make_shared<StrokeModel>();
    std::optional<QString> colorText;
    bool colorSeen = false;
    for (const platform::XmlElement& child : parsed.root->children) {
        if (child.name == QLatin1String("Points")) {
            for (const platform::XmlElement& point : child.children) {
                std::optional<QString> x;
                std::optional<QString> y;
                for (const platform::XmlElement& coordinate : point.children) {
                    if (coordinate.name == QLatin1String("X")) {
                        // If X or Y appears twice, the later one wins.
                        x = coordinate.value;
                    } else if (coordinate.name == QLatin1String("Y")) {
                        y = coordinate.value;
                    }
                }
                if (!x || !y) {
                    continue;  // a coordinate missing or empty
                }
                const std::optional<double> xValue = readCoordinate(*x);
                const std::optional<double> yValue = readCoordinate(*y);
                if (!xValue || !yValue) {
                    ZP_LOG(2, className(), QStringLiteral("Point with a coordinate that is no number is left out"));
                    continue;
                }
                model->points.append(QPointF(*xValue, *yValue));
            }
        } else if (child.name == QLatin1String("ARGBColor")) {
            // The last ARGBColor wins. colorSeen separates an absent colour, which is silent, from
            // an unreadable one, which is logged.
            colorText = child.value;
            colorSeen = true;
        } else if (child.name == QLatin1String("TargetUserId")) {
            model->targetUserID = child.text();
        }
    }

    const std::optional<qint64> color = readColor(colorText);
    if (!color && colorSeen) {
        ZP_LOG(2, className(), QStringLiteral("Stroke colour is no number; the default colour is used"));
    }
    // An absent or unreadable colour becomes kDefaultColor before packing.
    model->color = ColorPacking::fromARGB(color.value_or(kDefaultColor));
    return model;
}

void ViewerDrawStrokeCommand::handleIncoming(const QByteArray& payload)
{
    // One connection is taken, used both for the worker delivery and for the inline fan-out.
    const std::shared_ptr<CommandConnection> connection = CommandConnection::current();
    // A long stroke (a walk of thousands of points is some 700 KB of XML) is read on a worker
    // thread while the frames behind it wait, so the presenter's window goes on meanwhile and the
    // strokes keep their order.
    const bool away = readAway(
        payload, connection,
        [this, payload]() -> Delivery {
            std::shared_ptr<const StrokeModel> stroke = read(payload);
            if (!stroke) {
                return {};
            }
            return [stroke](CommandConnection& from) {
                from.delegates().fanOut(&ClientDataStreamDelegate::streamDrawStrokeEvent, stroke);
            };
        },
        kLongStrokeBytes);
    if (away) {
        return;
    }
    // A short payload is read on this thread; without a current connection, no event is raised.
    const std::shared_ptr<const StrokeModel> stroke = read(payload);
    if (stroke && connection) {
        connection->delegates().fanOut(&ClientDataStreamDelegate::streamDrawStrokeEvent, stroke);
    }
}

ZP_DEFINE_COMMAND_CREATOR(ViewerDrawStrokeCommand)
