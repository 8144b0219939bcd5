#pragma once

#include "session/CurrentUser.h"

#include <QString>

namespace rovanta {

class ServerConnection;

struct SignInOptions
{
    // Members' server accounts are this prefix followed by the syid.
    QString accountPrefix = QStringLiteral("rovanta_");
    // The older clients' shared account, through which a member without a server account of their own
    // gets one; empty: none.
    QString sharedUser;
    QString sharedPassword;
};

// Signs in with a syndicate identifier and a password: the link is made again as the member's own
// server account, and `user` filled from the member's own row. On success returns true; on any failure
// (no such account, wrong password, blocked account, failed query, unusable row) returns false, leaves
// `user` exactly as it was and puts the link back as it was (the guest's). The identifier is the number
// the text starts with, as `user.syid` gets it. A refused password costs one password verification's
// time whether the account exists or not.
bool SignIn(ServerConnection& server, const QString& syid, const QString& password, CurrentUser& user,
            const SignInOptions& options = {});

} // namespace rovanta
