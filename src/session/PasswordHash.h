#pragma once

#include <QString>

namespace rovanta {

// A salted, slow, self-describing hash of a password (Argon2id), safe to store in users.password.
QString HashPassword(const QString& password);

// True when `stored` is a hash made by HashPassword rather than an old clear-text password.
bool IsPasswordHash(const QString& stored);

enum class PasswordMatch {
    No,
    Yes,
    // Matches, but the stored value is clear text from older data and should be replaced by a hash.
    YesLegacyClearText,
};

// Checks a typed password against the stored value, hash or (older data) clear text, without timing
// differences that depend on where the texts differ.
PasswordMatch CheckPassword(const QString& typed, const QString& stored);

} // namespace rovanta
