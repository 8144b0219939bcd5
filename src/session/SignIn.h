#pragma once

#include "session/CurrentUser.h"

#include <QString>

namespace rovanta {

class ServerConnection;

// Signs in with a syndicate identifier and a password. On success fills `user` as a whole and returns
// true; on any failure (no such account, wrong password, failed query, unusable row) returns false and
// leaves `user` exactly as it was.
bool SignIn(ServerConnection& server, const QString& syid, const QString& password, CurrentUser& user);

} // namespace rovanta
