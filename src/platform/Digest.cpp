#include "platform/Digest.h"

#include <openssl/evp.h>

namespace platform {

namespace {

QString digestHex(const EVP_MD* md, const QByteArray& bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLength = 0;
    // EVP_Digest takes a size_t length, so inputs of any size are digested in one call.
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), out, &outLength, md, nullptr) != 1) {
        return QString();
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outLength)).toHex());
}

}  // namespace

QString Digest::sha1(const QByteArray& bytes)
{
    return digestHex(EVP_sha1(), bytes);
}

QString Digest::sha256(const QString& text)
{
    return digestHex(EVP_sha256(), text.toUtf8());
}

}  // namespace platform
