#include "accounts/AccountStore.h"

#include "questions/QuestionStore.h"
#include "values/Conventions.h"
#include "server/QueryHelpers.h"
#include "session/PasswordHash.h"

namespace rovanta {

namespace {

const QString DuplicateKey = QStringLiteral("1062");

// Only the seven columns the grid shows, in its order.
const QString GridColumns = QStringLiteral("select name, syid, password, date, auth, tel, email from users where ");

DbResult<AccountRows> listAccounts(ServerConnection& server, const QString& condition, const QVariantList& values)
{
    auto result = RunStatement(server, GridColumns + condition, values);
    if (!result.ok())
        return result.error();
    Rows& query = result.value();
    AccountRows rows;
    if (query.size() > 0)
        rows.reserve(static_cast<size_t>(query.size()));
    while (query.next()) {
        rows.push_back({ ValueText(query.value(0)), ValueText(query.value(1)), PasswordState(TrimText(query.value(2))),
                         TrimText(query.value(3)), TrimText(query.value(4)), TrimText(query.value(5)),
                         TrimText(query.value(6)) });
    }
    return rows;
}

QString containing(const QString& fragment)
{
    return QLatin1Char('%') + fragment + QLatin1Char('%');
}

DbResult<int> rowsOf(DbResult<Rows> result)
{
    if (!result.ok())
        return result.error();
    return result.value().numRowsAffected();
}

} // namespace

QString PasswordState(const QString& stored)
{
    if (stored.isEmpty())
        return {};
    // Old clear text is replaced by a hash when its owner next signs in.
    return IsPasswordHash(stored) ? QStringLiteral("hash") : QStringLiteral("clear text");
}

RegisterResult RegisterAccount(ServerConnection& server, const NewAccount& account)
{
    const auto result = RunStatement(
        server,
        QStringLiteral("INSERT INTO users (name,syid,adress,password,auth,tel,speciality,email,date)")
            + QStringLiteral("VALUES (?,?,?,?,?,?,?,?,?)"),
        { account.name, NumberValue(account.syid), account.adress,
          account.hashPassword ? HashPassword(account.password) : account.password, int(account.auth),
          account.tel, account.speciality, account.email, NumberValue(account.date) });
    if (!result.ok())
        return result.error().number.trimmed() == DuplicateKey ? RegisterResult::SyidTaken : RegisterResult::Failed;
    return result.value().numRowsAffected() < 1 ? RegisterResult::NotAdded : RegisterResult::Added;
}

bool SyidExists(ServerConnection& server, double syid)
{
    return !LookupField(server, QStringLiteral("users"), QStringLiteral("syid"), NumberValue(syid),
                        QStringLiteral("name"))
                .isEmpty();
}

DbResult<AccountRows> AccountsSince(ServerConnection& server, double firstStamp)
{
    return listAccounts(server, QStringLiteral("date >= ?"), { NumberValue(firstStamp) });
}

DbResult<AccountRows> AccountsBetween(ServerConnection& server, double fromStamp, double toStamp)
{
    return listAccounts(server, QStringLiteral("date >= ? AND  date <= ?"),
                        { NumberValue(fromStamp), NumberValue(toStamp) });
}

DbResult<AccountRows> AccountsByName(ServerConnection& server, const QString& fragment)
{
    return listAccounts(server, QStringLiteral("name LIKE  ?"), { containing(fragment) });
}

DbResult<AccountRows> AccountsByAddress(ServerConnection& server, const QString& fragment)
{
    return listAccounts(server, QStringLiteral("adress LIKE  ?"), { containing(fragment) });
}

DbResult<int> DeleteAccounts(ServerConnection& server, double syid)
{
    return rowsOf(RunStatement(server, QStringLiteral("DELETE FROM users  WHERE ") + QStringLiteral("syid=?"),
                               { NumberValue(syid) }));
}

bool SetUserAuth(ServerConnection& server, double syid, double level)
{
    const auto auth = ToInt16(level);
    if (!auth)
        return false;
    const auto rows = rowsOf(RunStatement(
        server, QStringLiteral("UPDATE users SET  auth = ?  WHERE syid = ? "), { int(*auth), NumberValue(syid) }));
    return rows.ok() && rows.value() > 0;
}

bool SetUserName(ServerConnection& server, double syid, const QString& name)
{
    const auto rows = rowsOf(RunStatement(
        server, QStringLiteral("UPDATE users SET  name = ?  WHERE syid = ? "), { name, NumberValue(syid) }));
    return rows.ok() && rows.value() > 0;
}

} // namespace rovanta
