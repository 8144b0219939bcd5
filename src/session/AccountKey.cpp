#include "session/AccountKey.h"

#include <sodium.h>

#include <array>

namespace rovanta {

QString AccountKey(const QString& password)
{
    if (sodium_init() < 0)
        return {};
    // As the plug-in derives it: the password's SHA-512, its first half clamped into a scalar, times
    // the curve's base point. The plug-in takes the password's bytes as they are, of any length.
    const QByteArray bytes = password.toUtf8();
    std::array<unsigned char, crypto_hash_sha512_BYTES> digest {};
    crypto_hash_sha512(digest.data(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()));
    digest[0] &= 248;
    digest[31] &= 127;
    digest[31] |= 64;
    std::array<unsigned char, crypto_scalarmult_ed25519_BYTES> key {};
    const int failed = crypto_scalarmult_ed25519_base_noclamp(key.data(), digest.data());
    sodium_memzero(digest.data(), digest.size());
    if (failed != 0)
        return {};
    QByteArray text = QByteArray(reinterpret_cast<const char*>(key.data()), static_cast<int>(key.size())).toBase64();
    while (text.endsWith('='))
        text.chop(1);
    return QString::fromLatin1(text);
}

} // namespace rovanta
