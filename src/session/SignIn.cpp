#include "session/SignIn.h"

#include "values/Conventions.h"
#include "log/Log.h"
#include "server/QueryHelpers.h"
#include "session/PasswordHash.h"

namespace rovanta {

namespace {

QString column(const Rows& row, const char* name)
{
    const int index = row.indexOf(QLatin1String(name));
    return index < 0 ? QString() : TrimText(row.value(index));
}

// An old clear-text password is compared as the server always compared it (its column's collation:
// letter case and trailing blanks aside), so members who typed theirs in another case for years still
// get in.
bool legacyMatches(ServerConnection& server, double syid, const QString& typed)
{
    auto result = RunStatement(server, QStringLiteral("select password = ? from users where syid = ?"),
                               { typed, NumberValue(syid) });
    return result.ok() && result.value().next() && result.value().value(0).toInt() == 1;
}

// The column's comparison pads with blanks, so a stored text with trailing blanks is the same password.
QString withoutTrailingBlanks(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

const QString NotRehashed = QStringLiteral("a clear-text password was kept: ");

} // namespace

bool UpgradeLegacyPassword(ServerConnection& server, double syid, const QString& stored, const QString& typed)
{
    const QString hash = HashPassword(typed);
    // Only the exact old value is replaced: a password changed meanwhile is never overwritten.
    const auto written = RunStatement(
        server, QStringLiteral("UPDATE users SET password = ? WHERE syid = ? AND password = BINARY ?"),
        { hash, NumberValue(syid), stored });
    if (!written.ok()) {
        const QString hint = written.error().number == QLatin1String("1406")
            ? QStringLiteral("the users.password column is too short for a hash (db/upgrade-password-column.sql "
                             "widens it)")
            : QStringLiteral("the update failed (%1)").arg(written.error().number);
        Log::write(NotRehashed + hint);
        return false;
    }
    if (written.value().numRowsAffected() <= 0)
        return false;
    // A server that cuts long texts would have stored a hash that no password matches: put the clear text back.
    auto readBack = RunStatement(server, QStringLiteral("select password from users where syid = ?"), { NumberValue(syid) });
    if (readBack.ok() && readBack.value().next() && readBack.value().value(0).toString() == hash)
        return true;
    if (readBack.ok()) {
        RunStatement(server, QStringLiteral("UPDATE users SET password = ? WHERE syid = ? AND password = BINARY ?"),
                     { stored, NumberValue(syid), readBack.value().value(0).toString() });
    }
    Log::write(NotRehashed
               + QStringLiteral("the users.password column did not hold the hash whole (db/upgrade-password-column.sql "
                                "widens it)"));
    return false;
}

bool SignIn(ServerConnection& server, const QString& syid, const QString& password, CurrentUser& user,
            const SignInOptions& options)
{
    CurrentUser signedIn;
    {
        // The account the number names, the same number the member is then signed in as ("1 005" is 1005,
        // "100.5" the 100 that registering it stored).
        const double number = SyidFromText(syid);
        auto result = RunStatement(server, QStringLiteral("select * from users where syid = ?"), { NumberValue(number) });
        if (!result.ok())
            return false;
        Rows& query = result.value();
        if (query.size() < 1 || !query.next()) {
            SpendVerificationTime();
            return false;
        }

        // The row, values included, read once.
        const Rows& row = query;
        const int passwordIndex = row.indexOf(QLatin1String("password"));
        if (passwordIndex < 0) {
            SpendVerificationTime();
            return false;
        }
        const QString stored = row.value(passwordIndex).toString();
        bool legacy = false;
        if (IsPasswordHash(stored)) {
            if (CheckPassword(password, stored) != PasswordMatch::Yes)
                return false;
        } else {
            SpendVerificationTime();
            if (stored.isEmpty() || !legacyMatches(server, number, password))
                return false;
            legacy = true;
        }

        const auto auth = ToInt16(LeadingNumber(column(row, "auth")));
        if (!auth)
            return false;

        signedIn.syid = number;
        signedIn.auth = *auth;
        signedIn.name = column(row, "name");
        signedIn.adress = column(row, "adress");
        signedIn.speciality = column(row, "speciality");
        signedIn.tel = column(row, "tel");
        signedIn.email = column(row, "email");

        // The server's comparison let in a password typed in another letter case; hashing that would
        // make the typo the only password from then on. Only the exact text is upgraded.
        if (legacy && options.upgradeLegacy && password == withoutTrailingBlanks(stored))
            UpgradeLegacyPassword(server, number, stored, password);
    }
    user = signedIn;
    return true;
}

} // namespace rovanta
