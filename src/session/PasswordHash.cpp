#include "session/PasswordHash.h"

#include <sodium.h>

#include <QByteArray>
#include <QRegularExpression>

#include <array>
#include <atomic>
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

std::atomic<quint64> verifications { 0 };

// Hashes are made with these; a stored hash may ask for no more.
constexpr unsigned long long OurOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t OurMemory = crypto_pwhash_MEMLIMIT_INTERACTIVE;

bool verify(const QByteArray& hash, const QByteArray& clear)
{
    ++verifications;
    return crypto_pwhash_str_verify(hash.constData(), clear.constData(), static_cast<unsigned long long>(clear.size()))
        == 0;
}

} // namespace

bool WithinOurCost(const QString& hash)
{
    // $argon2id$v=19$m=65536,t=2,p=1$salt$digest
    static const QRegularExpression parameters(QStringLiteral("^\\$argon2i?d?\\$v=\\d+\\$m=(\\d+),t=(\\d+),p=(\\d+)\\$"));
    const QRegularExpressionMatch match = parameters.match(hash);
    if (!match.hasMatch())
        return false;
    bool okMemory = false;
    bool okOps = false;
    bool okLanes = false;
    const qulonglong memoryKiB = match.captured(1).toULongLong(&okMemory);
    const qulonglong ops = match.captured(2).toULongLong(&okOps);
    const qulonglong lanes = match.captured(3).toULongLong(&okLanes);
    return okMemory && okOps && okLanes && memoryKiB * 1024 <= OurMemory && ops <= OurOps && lanes == 1;
}

void SpendVerificationTime()
{
    ensureSodium();
    static const QByteArray dummy = HashPassword(QStringLiteral("no account has this password")).toLatin1();
    verify(dummy, QByteArrayLiteral("a different password"));
}

quint64 VerificationCount()
{
    return verifications.load();
}

QString HashPassword(const QString& password)
{
    ensureSodium();
    const QByteArray clear = password.toUtf8();
    char hashed[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hashed, clear.constData(), static_cast<unsigned long long>(clear.size()),
                              OurOps, OurMemory,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(hashed);
}

bool IsPasswordHash(const QString& stored)
{
    // In any letter case: a hash whose case was changed must never be taken for an old clear-text
    // password, which is compared without regard to case (and could then be typed from a copy of the hash).
    return stored.startsWith(QLatin1String("$argon2"), Qt::CaseInsensitive);
}

PasswordMatch CheckPassword(const QString& typed, const QString& stored)
{
    ensureSodium();
    const QByteArray clear = typed.toUtf8();
    if (IsPasswordHash(stored)) {
        if (!WithinOurCost(stored)) {
            SpendVerificationTime();
            return PasswordMatch::No;
        }
        return verify(stored.toLatin1(), clear) ? PasswordMatch::Yes : PasswordMatch::No;
    }
    if (stored.isEmpty())
        return PasswordMatch::No;
    // Comparing fixed-size digests keeps the time independent of where, or whether, the texts differ.
    const auto a = digest(clear);
    const auto b = digest(stored.toUtf8());
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0 ? PasswordMatch::YesLegacyClearText : PasswordMatch::No;
}

} // namespace rovanta
