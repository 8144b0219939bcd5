#include "session/SignIn.h"

#include "server/Conventions.h"
#include "server/QueryHelpers.h"
#include "session/PasswordHash.h"

#include <QSqlRecord>

namespace rovanta {

namespace {

QString column(const QSqlQuery& query, const char* name)
{
    const int index = query.record().indexOf(QLatin1String(name));
    return index < 0 ? QString() : TrimText(query.value(index));
}

// An account whose password is still stored as clear text gets a hash the moment it is proven.
// Matching on the old value too means a concurrent change of the password is never overwritten.
void upgradeLegacyPassword(const ServerConnection& server, const QString& syid, const QString& clearText)
{
    RunStatement(server, QStringLiteral("UPDATE users SET password = ? WHERE syid = ? AND password = ?"),
                 { HashPassword(clearText), syid, clearText });
}

} // namespace

bool SignIn(const ServerConnection& server, const QString& syid, const QString& password, CurrentUser& user)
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

        const int passwordIndex = query.record().indexOf(QLatin1String("password"));
        if (passwordIndex < 0)
            return false;
        const QString stored = query.value(passwordIndex).toString();
        const PasswordMatch match = CheckPassword(password, stored);
        if (match == PasswordMatch::No)
            return false;

        const auto auth = ToInt16(LeadingNumber(column(query, "auth")));
        if (!auth)
            return false;

        signedIn.syid = LeadingNumber(syid);
        signedIn.auth = *auth;
        signedIn.name = column(query, "name");
        signedIn.adress = column(query, "adress");
        signedIn.speciality = column(query, "speciality");
        signedIn.tel = column(query, "tel");
        signedIn.email = column(query, "email");

        if (match == PasswordMatch::YesLegacyClearText)
            upgradeLegacyPassword(server, syid, stored);
    }
    user = signedIn;
    return true;
}

} // namespace rovanta
