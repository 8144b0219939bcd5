#pragma once

#include "server/DbResult.h"

#include <QString>

#include <array>
#include <vector>

namespace rovanta {

class ServerConnection;

// A new member's row as the registration window stores it. The password goes in as typed here and is
// stored as its hash, or as typed where clients that compare clear text still share the database.
struct NewAccount
{
    QString name;
    double syid = 0;
    QString adress;
    QString password;
    QString tel;
    QString speciality;
    QString email;
    double date = 0;
    qint16 auth = 2;
    bool hashPassword = true;
};

// How a registration ended.
enum class RegisterResult { Added, NotAdded, SyidTaken, Failed };
RegisterResult RegisterAccount(ServerConnection& server, const NewAccount& account);

// True when an account with this identifier has a non-empty name, or the lookup failed: an account
// that cannot be ruled out is taken to exist.
bool SyidExists(ServerConnection& server, double syid);

// One account as the administration grid shows it, in the grid's column order: name, syid, what the
// stored password is (never the password), date, auth, tel, e-mail.
using AccountRow = std::array<QString, 7>;
using AccountRows = std::vector<AccountRow>;

// The words the grid shows for a stored password.
QString PasswordState(const QString& stored);

DbResult<AccountRows> AccountsSince(ServerConnection& server, double firstStamp);
DbResult<AccountRows> AccountsBetween(ServerConnection& server, double fromStamp, double toStamp);
DbResult<AccountRows> AccountsByName(ServerConnection& server, const QString& fragment);
DbResult<AccountRows> AccountsByAddress(ServerConnection& server, const QString& fragment);

// The administration commands' statements; the number of rows the server counted.
DbResult<int> DeleteAccounts(ServerConnection& server, double syid);
// False also for a level that does not fit 16 bits, without reaching the server.
bool SetUserAuth(ServerConnection& server, double syid, double level);
bool SetUserName(ServerConnection& server, double syid, const QString& name);

} // namespace rovanta
