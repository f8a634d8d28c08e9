#pragma once

#include <QString>
#include <QStringList>

// Log forms of protocol XML that carries secrets (tokens, reconnect IDs, access tokens).
namespace secretmasking {

// The text with the content of every element of these names replaced by Message::maskSecret of
// its trimmed content. An element whose end tag is missing has everything after its start tag
// masked, so a malformed payload cannot leak the secret either; end tags inside comments or CDATA
// and nested elements of the same name do not end the content early. Linear in the text's length.
QString maskXmlElementTexts(const QString& xml, const QStringList& elementNames);

// The extra detail a stream-event line may show: the masked text, or the empty text when extra
// details are not being logged (so no work is done for a line nobody writes).
QString maskedStreamDetail(const QString& xml, const QStringList& elementNames);

}  // namespace secretmasking
