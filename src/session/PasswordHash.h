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
// differences that depend on where the texts differ. A hash that asks for more time or memory than
// this program's own hashes is refused without being computed: a stored value must not be able to
// make every sign-in to it slow.
PasswordMatch CheckPassword(const QString& typed, const QString& stored);

// True for a hash whose cost is at most this program's own (memory, passes and lanes).
bool WithinOurCost(const QString& hash);

// Spends the time one verification takes, for the paths that have no hash to verify (an unknown
// identifier, an old clear-text password), so that how long a sign-in takes says nothing about the
// account.
void SpendVerificationTime();

// How many hash verifications this process has run, real or spent; for tests.
quint64 VerificationCount();

} // namespace rovanta
