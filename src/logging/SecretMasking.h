#pragma once

#include <QString>
#include <QStringList>

// Log forms of text that may carry secrets: protocol XML with tokens and reconnect IDs, SDP with
// ICE passwords, meeting links with a token. Every log line of a hub payload and every line
// written to standard output goes through maskForLog.
namespace secretmasking {

// Elements whose content is a secret wherever they appear: reconnect IDs, access,
// authentication and moderator tokens, the PIN and the hub information's certificate hash.
const QStringList& secretElementNames();

// The text with the content of every element of these names replaced by Message::maskSecret of
// its trimmed content. An element whose end tag is missing has everything after its start tag
// masked, so a malformed payload cannot leak the secret either; end tags inside comments or CDATA
// and nested elements of the same name do not end the content early. Linear in the text's length.
QString maskXmlElementTexts(const QString& xml, const QStringList& elementNames);

// Every ICE password of SDP text ("a=ice-pwd:<password>", in any letter case) masked.
QString maskIcePasswords(const QString& text);

// Which pairs of a link query are secret: the moderator token (under each name it goes by) alone,
// the form alerts show the user; or also the PIN and the hub certificate hash ("pin", "hubcert"),
// which together give the hub's login token: the form of log lines and standard output.
enum class LinkSecrets { Tokens, All };

// The value of every secret pair of a link query in the text masked (the key in any letter case,
// percent-encoded or not). A pair
// starts at the text's start or after "?", "&" or ";", wherever that stands, so a path holding
// "=" before the query cannot hide the pairs after it; its value runs to the next separator,
// "#", white space, a quote or an angle bracket. Returns the text itself when it holds none.
QString maskLinkQuerySecrets(const QString& text, LinkSecrets which);

// The text as a log line or standard output may show it: the secret elements (the PIN among them),
// the ICE passwords, the hub certificate hash of lookup replies' key and value pairs and the
// secret pairs of link queries masked. Every line the logger emits goes through it. Returns the text itself when it holds none.
QString maskForLog(const QString& text);

// The extra detail a stream-event line may show: maskForLog of the text, or the empty text when
// extra details are not being logged (so no work is done for a line nobody writes).
QString maskedStreamDetail(const QString& text);

}  // namespace secretmasking
