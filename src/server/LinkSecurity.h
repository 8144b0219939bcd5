#pragma once

#include "server/ServerSettings.h"

#include <QString>

struct st_mysql;

namespace rovanta {

// "off", or the protocol and cipher of an encrypted link, for the log.
QString DescribeLinkEncryption(st_mysql* mysql);

// Why an open link falls short of what `settings` demand of its encryption; "" when it does not. The
// client library refuses an unencrypted server and checks the certificate before the login leaves; this
// is the last look at the link that came of it, before any statement is sent.
QString LinkEncryptionShortfall(st_mysql* mysql, const ServerSettings& settings);

// The word the settings and the log use for each mode.
QString TlsModeName(ServerSettings::Tls mode);

} // namespace rovanta
