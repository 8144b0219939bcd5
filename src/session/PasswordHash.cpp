#include "session/PasswordHash.h"

#include <sodium.h>

#include <QByteArray>

#include <array>
#include <stdexcept>

namespace rovanta {

namespace {

void ensureSodium()
{
    static const int ready = sodium_init();
    if (ready < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

std::array<unsigned char, crypto_generichash_BYTES> digest(const QByteArray& bytes)
{
    std::array<unsigned char, crypto_generichash_BYTES> out {};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()), nullptr, 0);
    return out;
}

} // namespace

QString HashPassword(const QString& password)
{
    ensureSodium();
    const QByteArray clear = password.toUtf8();
    char hashed[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hashed, clear.constData(), static_cast<unsigned long long>(clear.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(hashed);
}

bool IsPasswordHash(const QString& stored)
{
    return stored.startsWith(QLatin1String("$argon2id$")) || stored.startsWith(QLatin1String("$argon2i$"));
}

PasswordMatch CheckPassword(const QString& typed, const QString& stored)
{
    ensureSodium();
    const QByteArray clear = typed.toUtf8();
    if (IsPasswordHash(stored)) {
        const QByteArray hash = stored.toLatin1();
        return crypto_pwhash_str_verify(hash.constData(), clear.constData(),
                                        static_cast<unsigned long long>(clear.size()))
                == 0
            ? PasswordMatch::Yes
            : PasswordMatch::No;
    }
    if (stored.isEmpty())
        return PasswordMatch::No;
    // Comparing fixed-size digests keeps the time independent of where, or whether, the texts differ.
    const auto a = digest(clear);
    const auto b = digest(stored.toUtf8());
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0 ? PasswordMatch::YesLegacyClearText : PasswordMatch::No;
}

} // namespace rovanta
