#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// One-shot message digests as lower-case hexadecimal text, two digits per byte.
class Digest {
public:
    // SHA-1 of the bytes: 40 hexadecimal digits.
    static QString sha1(const QByteArray& bytes);
    // SHA-256 of the text's UTF-8 bytes: 64 hexadecimal digits.
    static QString sha256(const QString& text);
};

}  // namespace platform
