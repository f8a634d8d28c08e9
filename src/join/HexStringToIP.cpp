/*
 * Checks for exactly eight hex characters, then reads the pairs from last to first as decimal
 * octets.
 */
#include "join/HexStringToIP.h"

#include <QStringList>

std::optional<QString> hexStringToIP(const QString& pin)
{
    if (pin.size() != 8) {
        return std::nullopt;
    }
    for (const QChar c : pin) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex) {
            return std::nullopt;
        }
    }
    QStringList parts;
    // Pair 3 becomes the first octet, so "01020304" gives 4.3.2.1.
    for (int pair = 3; pair >= 0; --pair) {
        parts << QString::number(pin.mid(pair * 2, 2).toUInt(nullptr, 16));
    }
    return parts.join(u'.');
}
