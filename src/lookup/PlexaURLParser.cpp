/*
 * Reads meeting links: it splits a link's still-encoded query into key/value pairs,
 * percent-decodes each half, and picks the value of a wanted key when it has the shape of a GUID.
 * extractGuidValue ties these steps together for the meeting ID and the moderator token.
 */
#include "lookup/PlexaURLParser.h"

#include "platform/HexDigit.h"

#include <QStringDecoder>

namespace linkquery {

std::optional<QString> percentDecode(const QString& text)
{
    // A text without "%" is returned unchanged, without any UTF-8 check.
    if (!text.contains(QLatin1Char('%'))) {
        return text;
    }
    // Decoding works on UTF-8 bytes, so escaped multi-byte characters join up again: "%C3%A9"
    // gives the bytes C3 A9, which decode to "é".
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // Two characters must follow the "%": for "a%4" the size is 3 and i is 1, so i + 2 = 3
        // fails the check.
        if (i + 2 >= utf8.size()) {
            return std::nullopt;
        }
        const int high = platform::hexDigitValue(QLatin1Char(utf8[i + 1]));
        const int low = platform::hexDigitValue(QLatin1Char(utf8[i + 2]));
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For example, "%41" gives 4 * 16 + 1 = 65, which is "A".
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // The decoder is stateless, so an incomplete sequence such as a lone "%C3" sets hasError
    // instead of waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}

std::vector<std::pair<QString, QString>> pairs(const QString& query)
{
    std::vector<std::pair<QString, QString>> result;
    // Empty pieces from "&&" or a trailing "&" have one part, so the size check drops them.
    for (const QString& piece : query.split(QLatin1Char('&'))) {
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() != 2) {
            continue;
        }
        auto key = percentDecode(parts[0]);
        auto value = percentDecode(parts[1]);
        if (key && value) {
            result.emplace_back(std::move(*key), std::move(*value));
        }
    }
    return result;
}

std::optional<QString> rawQuery(const QUrl& link)
{
    if (!link.hasQuery()) {
        return std::nullopt;
    }
    // The query stays encoded, so an escaped "&" or "=" inside a value is decoded only after
    // splitting and cannot split a pair.
    return link.query(QUrl::FullyEncoded);
}

}  // namespace linkquery

namespace {

bool isGuidShaped(const QString& value)
{
    // Only the length and the four dash positions are checked, not the other characters.
    return value.size() == 36 && value[8] == QLatin1Char('-') && value[13] == QLatin1Char('-')
        && value[18] == QLatin1Char('-') && value[23] == QLatin1Char('-');
}

std::optional<QString> extractGuidValue(const QUrl& link, const QString& wantedKey)
{
    const auto query = linkquery::rawQuery(link);
    if (!query) {
        return std::nullopt;
    }
    std::optional<QString> result;
    for (const auto& [key, value] : linkquery::pairs(*query)) {
        // The key is lowercased and wantedKey is given in lowercase, so any letter case matches.
        // The loop goes on after a match, so the last match is kept.
        if (key.toLower() == wantedKey && isGuidShaped(value)) {
            result = value;
        }
    }
    return result;
}

}  // namespace

std::optional<QString> PlexaURLParser::extractMeetingIDFrom(const QUrl& link)
{
    return extractGuidValue(link, QStringLiteral("meetingid"));
}

std::optional<QString> PlexaURLParser::extractModeratorTokenFrom(const QUrl& link)
{
    return extractGuidValue(link, QStringLiteral("token"));
}
