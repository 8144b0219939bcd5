#include "session/SignIn.h"

#include "values/Conventions.h"
#include "log/Log.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "session/AccountKey.h"
#include "session/PasswordHash.h"
#include "session/Settings.h"

namespace rovanta {

namespace {

QString column(const Rows& row, const char* name)
{
    const int index = row.indexOf(QLatin1String(name));
    return index < 0 ? QString() : TrimText(row.value(index));
}

// The column's comparison pads with blanks, so a stored text with trailing blanks is the same password.
QString withoutTrailingBlanks(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

// The server refused the account or its password: a wrong password, an unknown account, or one blocked
// after too many wrong passwords.
bool accessRefused(const QString& number)
{
    return number == QLatin1String("1045") || number == QLatin1String("4150") || number == QLatin1String("1698");
}

// The member's own row, the only one their account may read. The server brings an account whose role is
// not its row's level's (an older client changed the level) in line first, and then answers that this
// link, which still holds the old role, must sign in again: it does so once.
bool readOwnRow(ServerConnection& server, double number, CurrentUser& signedIn)
{
    auto result = RunStatement(server, QStringLiteral("CALL rovanta_my_account()"));
    if (!result.ok() && result.error().text.contains(QLatin1String("sign in again"))) {
        server.close();
        if (!server.OpenServerConnection().isEmpty())
            return false;
        result = RunStatement(server, QStringLiteral("CALL rovanta_my_account()"));
    }
    if (!result.ok() || !result.value().next())
        return false;
    const Rows& row = result.value();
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
    return true;
}

// The older clients' check, on their shared account: the password against the users row, as a hash or
// as old clear text. True when it matches.
bool passwordOfRowMatches(ServerConnection& shared, double number, const QString& password)
{
    auto result = RunStatement(shared, QStringLiteral("select * from users where syid = ?"), { NumberValue(number) });
    if (!result.ok())
        return false;
    Rows& query = result.value();
    const int passwordIndex = query.indexOf(QLatin1String("password"));
    if (query.size() < 1 || !query.next() || passwordIndex < 0) {
        SpendVerificationTime();
        return false;
    }
    const QString stored = query.value(passwordIndex).toString();
    if (IsPasswordHash(stored))
        return CheckPassword(password, stored) == PasswordMatch::Yes;
    SpendVerificationTime();
    // Only the text exactly as stored (its trailing blanks aside, which the column's comparison always
    // ignored): a letter-case typo that the older clients' comparison let in must not become the member's
    // password. Compared here, so that the password is not sent to the server.
    return !stored.isEmpty() && password == withoutTrailingBlanks(stored);
}

} // namespace

bool SignIn(ServerConnection& server, const QString& syid, const QString& password, CurrentUser& user,
            const SignInOptions& options)
{
    const ServerSettings before = server.settings();
    // Whether the server answered: only then is the guest's link made again at once. A server that cannot
    // be reached is not waited for a second time; the next statement tries again.
    bool answered = true;
    // Back to the account the link had (the guest's), so that the window can go on.
    const auto refuse = [&]() {
        server.close();
        server.setSettings(before);
        if (answered)
            server.OpenServerConnection();
        else
            server.markLost();
        return false;
    };
    // The account the number names, the same number the member is then signed in as ("1 005" is 1005,
    // "100.5" the 100 that registering it stored).
    const double number = SyidFromText(syid);
    if (!(number >= 1 && number < 1e17)) {
        SpendVerificationTime();
        return refuse();
    }

    // The link is made again as the member: the server checks the password (by a signature, so the
    // password itself never crosses) and from then on knows who is asking.
    ServerSettings member = before;
    member.user = MemberAccountName(options.accountPrefix, number);
    member.password = password;
    server.close();
    server.setSettings(member);
    QString failure = server.OpenServerConnection();
    if (failure.isEmpty()) {
        CurrentUser signedIn;
        if (!readOwnRow(server, number, signedIn))
            return refuse();
        user = signedIn;
        return true;
    }
    if (!accessRefused(failure)) {
        answered = false;
        return refuse();
    }

    // No account of their own yet: a member of the older clients' shared account, whose password the users
    // row still holds, moves over now with the password just typed. The same verification time is spent
    // whether the account exists or not.
    if (options.sharedUser.isEmpty()) {
        SpendVerificationTime();
        return refuse();
    }
    ServerSettings sharedSettings = before;
    sharedSettings.user = options.sharedUser;
    sharedSettings.password = options.sharedPassword;
    ServerConnection shared(sharedSettings);
    if (!shared.OpenServerConnection().isEmpty()) {
        SpendVerificationTime();
        return refuse();
    }
    if (!passwordOfRowMatches(shared, number, password))
        return refuse();
    const auto adopted = RunStatement(shared, QStringLiteral("CALL rovanta_adopt(?, ?)"),
                                      { NumberValue(number), AccountKey(password) });
    shared.close();
    if (!adopted.ok()) {
        Log::write(QStringLiteral("a member could not be given a server account of their own (%1)")
                       .arg(adopted.error().number));
        return refuse();
    }
    Log::write(QStringLiteral("a member moved from the shared account to a server account of their own"));
    failure = server.OpenServerConnection();
    CurrentUser signedIn;
    if (!failure.isEmpty() || !readOwnRow(server, number, signedIn))
        return refuse();
    user = signedIn;
    return true;
}

} // namespace rovanta
