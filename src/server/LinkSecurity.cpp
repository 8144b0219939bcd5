/*
 * Names the TLS modes and reads whether and how an open link is encrypted, for the log and a last
 * check after connecting.
 */
#include "server/LinkSecurity.h"

#include <mysql.h>

namespace rovanta {

QString TlsModeName(ServerSettings::Tls mode)
{
    switch (mode) {
    case ServerSettings::Tls::On:
        return QStringLiteral("on");
    case ServerSettings::Tls::Verify:
        return QStringLiteral("verify");
    case ServerSettings::Tls::Off:
        break;
    }
    return QStringLiteral("off");
}

QString DescribeLinkEncryption(st_mysql* mysql)
{
    const char* cipher = mysql ? mysql_get_ssl_cipher(mysql) : nullptr;
    if (!cipher)
        return QStringLiteral("off");
    const char* version = nullptr;
    // When the protocol cannot be read, the text is the cipher alone, with no leading space.
    if (mariadb_get_infov(mysql, MARIADB_CONNECTION_TLS_VERSION, &version) != 0)
        version = nullptr;
    const QString protocol = version ? QString::fromLatin1(version) : QString();
    return (protocol.isEmpty() ? QString() : protocol + QLatin1Char(' ')) + QString::fromLatin1(cipher);
}

QString LinkEncryptionShortfall(st_mysql* mysql, const ServerSettings& settings)
{
    if (settings.tls == ServerSettings::Tls::Off)
        return {};
    // No cipher means no encryption, for On and Verify alike.
    if (!mysql || !mysql_get_ssl_cipher(mysql))
        return QStringLiteral("the server offers no encryption");
    return {};
}

} // namespace rovanta
