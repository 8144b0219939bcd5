#pragma once

#include "server/DbResult.h"

#include <QString>

#include <array>
#include <vector>

namespace rovanta {

class ServerConnection;

// A new member as the registration window registers them. The password goes in as typed here; the
// server gets only its ed25519 public key, for the member's own server account.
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
};

// How a registration ended.
enum class RegisterResult { Added, NotAdded, SyidTaken, Failed };
RegisterResult RegisterAccount(ServerConnection& server, const NewAccount& account);

// The shared ghost account (syid 1, level 1) with its server account, whose password is `password`.
RegisterResult CreateGhostAccount(ServerConnection& server, const QString& password, const QString& tel,
                                  const QString& email, double date);

// True when an account with this identifier has a non-empty name, or the lookup failed: an account
// that cannot be ruled out is taken to exist. Anyone may ask, the guest too.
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

// The administration commands, each run by the server's own routine, which keeps the member's server
// account in step with the row; the number of rows it matched.
DbResult<int> DeleteAccounts(ServerConnection& server, double syid);
// False also for a level that does not fit 16 bits, without reaching the server.
bool SetUserAuth(ServerConnection& server, double syid, double level);
bool SetUserName(ServerConnection& server, double syid, const QString& name);

} // namespace rovanta
