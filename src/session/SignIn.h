#pragma once

#include "session/CurrentUser.h"

#include <QString>

namespace rovanta {

class ServerConnection;

struct SignInOptions
{
    // Replace an old clear-text password by its hash at its owner's sign-in. Off while older clients that
    // compare clear text still share the database.
    bool upgradeLegacy = true;
};

// Signs in with a syndicate identifier and a password. On success fills `user` as a whole and returns
// true; on any failure (no such account, wrong password, failed query, unusable row) returns false and
// leaves `user` exactly as it was. The identifier is the number the text starts with, as `user.syid`
// gets it. Every path that reaches the server costs one password verification, so the time taken does
// not tell whether an account exists.
bool SignIn(ServerConnection& server, const QString& syid, const QString& password, CurrentUser& user,
            const SignInOptions& options = {});

// Replaces the clear-text password `stored` of account `syid` by the hash of `typed`, only where the
// row still holds exactly `stored`. Keeps the clear text, and logs why, when the column cannot hold the
// hash whole. True when the hash is stored.
bool UpgradeLegacyPassword(ServerConnection& server, double syid, const QString& stored, const QString& typed);

} // namespace rovanta
