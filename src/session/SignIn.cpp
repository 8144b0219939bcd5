#include "session/SignIn.h"

#include "server/Conventions.h"
#include "server/QueryHelpers.h"
#include "session/PasswordHash.h"

#include <QSqlRecord>

namespace rovanta {

namespace {

QString column(const QSqlRecord& row, const char* name)
{
    const int index = row.indexOf(QLatin1String(name));
    return index < 0 ? QString() : TrimText(row.value(index));
}

// An account whose password is still stored as clear text gets a hash the moment it is proven.
// Matching on the old value too means a concurrent change of the password is never overwritten.
void upgradeLegacyPassword(ServerConnection& server, const QString& syid, const QString& clearText)
{
    RunStatement(server, QStringLiteral("UPDATE users SET password = ? WHERE syid = ? AND password = ?"),
                 { HashPassword(clearText), syid, clearText });
}

} // namespace

bool SignIn(ServerConnection& server, const QString& syid, const QString& password, CurrentUser& user)
{
    LetEventsRun();
    CurrentUser signedIn;
    {
        BusyCursor busy;
        auto result = RunStatement(server, QStringLiteral("select * from users where syid = ?"), { syid });
        if (!result.ok())
            return false;
        QSqlQuery query = std::move(result.value());
        if (query.size() < 1 || !query.next())
            return false;

        // The row, values included, read once.
        const QSqlRecord row = query.record();
        const int passwordIndex = row.indexOf(QLatin1String("password"));
        if (passwordIndex < 0)
            return false;
        const QString stored = row.value(passwordIndex).toString();
        const PasswordMatch match = CheckPassword(password, stored);
        if (match == PasswordMatch::No)
            return false;

        const auto auth = ToInt16(LeadingNumber(column(row, "auth")));
        if (!auth)
            return false;

        signedIn.syid = LeadingNumber(syid);
        signedIn.auth = *auth;
        signedIn.name = column(row, "name");
        signedIn.adress = column(row, "adress");
        signedIn.speciality = column(row, "speciality");
        signedIn.tel = column(row, "tel");
        signedIn.email = column(row, "email");

        if (match == PasswordMatch::YesLegacyClearText)
            upgradeLegacyPassword(server, syid, stored);
    }
    user = signedIn;
    return true;
}

} // namespace rovanta
