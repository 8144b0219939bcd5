/*
 * Account reads and writes for registration and the administration grid, each over the caller's
 * ServerConnection. Every write calls a server routine (rovanta_register, rovanta_create_ghost,
 * rovanta_delete_account, rovanta_set_level, rovanta_rename) and sends AccountKey(password) where
 * a password is involved, never the password itself. Every grid read goes through listAccounts,
 * which appends a condition to one seven-column select and turns each row into an AccountRow, with
 * the stored password reduced to PasswordState. Statement errors come back either inside a
 * DbResult or mapped onto RegisterResult or a bool.
 */
#include "accounts/AccountStore.h"

#include "values/Conventions.h"
#include "server/QueryHelpers.h"
#include "session/AccountKey.h"
#include "session/PasswordHash.h"

namespace rovanta {

namespace {

// RegisterAccount compares the trimmed error number text with this to tell a taken syid from any
// other failure.
const QString DuplicateKey = QStringLiteral("1062");

// Only the seven columns the grid shows, in its order.
const QString GridColumns = QStringLiteral("select name, syid, password, date, auth, tel, email from users where ");

// Binds `values` to the condition's placeholders in order, then builds one AccountRow per row:
// name and syid through ValueText, the password column as PasswordState, and the rest trimmed. A
// statement error is passed on as it is.
DbResult<AccountRows> listAccounts(ServerConnection& server, const QString& condition, const QVariantList& values)
{
    auto result = RunStatement(server, GridColumns + condition, values);
    if (!result.ok())
        return result.error();
    Rows& query = result.value();
    AccountRows rows;
    // Reserves only when a positive count is known; a count of zero or below leaves the vector to
    // grow as rows arrive.
    if (query.size() > 0)
        rows.reserve(static_cast<size_t>(query.size()));
    while (query.next()) {
        rows.push_back({ ValueText(query.value(0)), ValueText(query.value(1)), PasswordState(TrimText(query.value(2))),
                         TrimText(query.value(3)), TrimText(query.value(4)), TrimText(query.value(5)),
                         TrimText(query.value(6)) });
    }
    return rows;
}

// Wraps the fragment in % so that LIKE matches it anywhere in the column: "ab" becomes "%ab%". A %
// or _ inside the fragment still acts as a wildcard.
QString containing(const QString& fragment)
{
    return QLatin1Char('%') + fragment + QLatin1Char('%');
}

} // namespace

// An empty stored value gives an empty cell rather than "clear text".
QString PasswordState(const QString& stored)
{
    if (stored.isEmpty())
        return {};
    // Old clear text is replaced by a hash when its owner next signs in.
    return IsPasswordHash(stored) ? QStringLiteral("hash") : QStringLiteral("clear text");
}

RegisterResult RegisterAccount(ServerConnection& server, const NewAccount& account)
{
    // The server makes the row and the member's own server account together; it gets the password's
    // public key, never the password.
    const auto result = RunStatement(server, QStringLiteral("CALL rovanta_register(?,?,?,?,?,?,?,?)"),
                                     { account.name, NumberValue(account.syid), account.adress,
                                       AccountKey(account.password), account.tel, account.speciality,
                                       account.email, NumberValue(account.date) });
    // A duplicate-key error is reported as SyidTaken, and any other error as Failed.
    if (!result.ok())
        return result.error().number.trimmed() == DuplicateKey ? RegisterResult::SyidTaken : RegisterResult::Failed;
    return RegisterResult::Added;
}

bool SyidExists(ServerConnection& server, double syid)
{
    auto result = RunStatement(server, QStringLiteral("CALL rovanta_syid_taken(?)"), { NumberValue(syid) });
    // A failed call or an empty result counts as taken, so that an identifier which could not be
    // checked is never handed out.
    if (!result.ok() || !result.value().next())
        return true;
    // The routine's first column is nonzero when the syid is in use.
    return result.value().value(0).toInt() != 0;
}

RegisterResult CreateGhostAccount(ServerConnection& server, const QString& password, const QString& tel,
                                  const QString& email, double date)
{
    // MatchedRows turns the call into the count of rows it matched. Zero means the routine added
    // nothing, and that is NotAdded, not Failed.
    const auto result = MatchedRows(RunStatement(server, QStringLiteral("CALL rovanta_create_ghost(?,?,?,?)"),
                                               { AccountKey(password), tel, email, NumberValue(date) }));
    if (!result.ok())
        return RegisterResult::Failed;
    return result.value() > 0 ? RegisterResult::Added : RegisterResult::NotAdded;
}

DbResult<AccountRows> AccountsSince(ServerConnection& server, double firstStamp)
{
    return listAccounts(server, QStringLiteral("date >= ?"), { NumberValue(firstStamp) });
}

DbResult<AccountRows> AccountsBetween(ServerConnection& server, double fromStamp, double toStamp)
{
    // Both ends are inclusive: a row stamped exactly fromStamp or toStamp is listed.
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
    return MatchedRows(RunStatement(server, QStringLiteral("CALL rovanta_delete_account(?)"), { NumberValue(syid) }));
}

bool SetUserAuth(ServerConnection& server, double syid, double level)
{
    const auto auth = ToInt16(level);
    if (!auth)
        return false;
    const auto rows = MatchedRows(
        RunStatement(server, QStringLiteral("CALL rovanta_set_level(?, ?)"), { NumberValue(syid), int(*auth) }));
    // True only when the call succeeded and matched at least one row, so an unknown syid gives
    // false.
    return rows.ok() && rows.value() > 0;
}

bool SetUserName(ServerConnection& server, double syid, const QString& name)
{
    const auto rows
        = MatchedRows(RunStatement(server, QStringLiteral("CALL rovanta_rename(?, ?)"), { NumberValue(syid), name }));
    // An unknown syid matches no row and gives false, just like a failed call.
    return rows.ok() && rows.value() > 0;
}

} // namespace rovanta
