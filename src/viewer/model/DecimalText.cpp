/*
 * Formats a double as the shortest decimal text that std::to_chars gives for a round trip. NaN and
 * the infinities get fixed spellings, and ".0" is added to integral results.
 */
#include "viewer/model/DecimalText.h"

#include <charconv>
#include <cmath>

namespace viewer {

QString decimalText(double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("nan");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    }
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) {
        // This fallback is taken only when to_chars reports an error, such as a full buffer.
        return QString::number(value);
    }
    QString text = QString::fromLatin1(buffer, end - buffer);
    // For example, 1920 comes out as "1920" and becomes "1920.0", while "1e-05" stays as it is.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

}  // namespace viewer
