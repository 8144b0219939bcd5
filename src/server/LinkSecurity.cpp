#include "server/LinkSecurity.h"

#include <mysql.h>
// The TLS session behind a link is reached through the client library's connection plug-in headers,
// which it ships for plug-ins built outside its tree; they expect these two to be set up first.
#define HAVE_TLS
typedef unsigned char uchar;
#include <ma_pvio.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

namespace rovanta {

namespace {

SSL* tlsSession(MYSQL* mysql)
{
    if (!mysql || !mysql_get_ssl_cipher(mysql) || !mysql->net.pvio || !mysql->net.pvio->ctls)
        return nullptr;
    return static_cast<SSL*>(mysql->net.pvio->ctls->ssl);
}

} // namespace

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
    const SSL* session = tlsSession(mysql);
    const QString protocol = session ? QString::fromLatin1(SSL_get_version(session)) : QString();
    return (protocol.isEmpty() ? QString() : protocol + QLatin1Char(' ')) + QString::fromLatin1(cipher);
}

QString LinkEncryptionShortfall(st_mysql* mysql, const ServerSettings& settings, const QString& host)
{
    if (settings.tls == ServerSettings::Tls::Off)
        return {};
    if (!mysql || !mysql_get_ssl_cipher(mysql))
        return QStringLiteral("the server offers no encryption");
    if (settings.tls != ServerSettings::Tls::Verify || !settings.socket.isEmpty())
        return {};

    SSL* session = tlsSession(mysql);
    if (!session)
        return QStringLiteral("the server's certificate cannot be read");
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(SSL_get1_peer_certificate(session), X509_free);
    if (!certificate)
        return QStringLiteral("the server sent no certificate");
    // The chain was checked during the handshake; a certificate issued for another host is refused here.
    const QByteArray name = host.toUtf8();
    // An address is matched against the certificate's addresses; anything that is not one (-2) is a name.
    int matched = X509_check_ip_asc(certificate.get(), name.constData(), 0);
    if (matched == -2)
        matched = X509_check_host(certificate.get(), name.constData(), static_cast<size_t>(name.size()), 0, nullptr);
    if (matched != 1)
        return QStringLiteral("the server's certificate is not issued for ") + host;
    return {};
}

} // namespace rovanta
