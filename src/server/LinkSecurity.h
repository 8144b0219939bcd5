#pragma once

#include "server/ServerSettings.h"

#include <QString>

struct st_mysql;

namespace rovanta {

// The client library verifies the chain of a server's certificate once it is given a CA, but not the
// name in it; these checks finish the job after the link is made.

// "off", or the protocol and cipher of an encrypted link, for the log.
QString DescribeLinkEncryption(st_mysql* mysql);

// Why an open link falls short of what `settings` demand of its encryption; "" when it does not. `host`
// is the name or address the link was made to; a link over a Unix socket has no name to check.
QString LinkEncryptionShortfall(st_mysql* mysql, const ServerSettings& settings, const QString& host);

// The word the settings and the log use for each mode.
QString TlsModeName(ServerSettings::Tls mode);

} // namespace rovanta
