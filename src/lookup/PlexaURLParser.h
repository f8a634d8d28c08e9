#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

// Reading the query of a meeting link.
namespace linkquery {

// Percent-decodes `text` as UTF-8. "+" stays "+". None when a "%" is not followed by two
// hexadecimal digits or the bytes are not UTF-8.
std::optional<QString> percentDecode(const QString& text);

// The query's pairs in order: pieces between "&" that split on "=" into exactly two parts, both
// of which decode. A piece without "=" or with more than one contributes nothing.
std::vector<std::pair<QString, QString>> pairs(const QString& query);

// The query as it stands in the link (percent-encoded), or none when the link has no query.
std::optional<QString> rawQuery(const QUrl& link);

}  // namespace linkquery

// Picks a GUID-shaped value out of a meeting link's query.
class PlexaURLParser {
public:
    PlexaURLParser() = default;

    // The value of the key "meetingid" (any letter case), when it has the 8-4-4-4-12 shape of a
    // GUID text: 36 characters with "-" at positions 8, 13, 18 and 23. The last such pair wins; a
    // later pair of another shape leaves an earlier result in place. None without one.
    static std::optional<QString> extractMeetingIDFrom(const QUrl& link);
    // The same rule for the key "token".
    static std::optional<QString> extractModeratorTokenFrom(const QUrl& link);
};
