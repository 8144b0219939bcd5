/*
 * Makes a bare client-library connection from ServerSettings and runs statements on it through
 * ReadOnLink, keeping the last failure as text. The constructor connects at once; on failure it
 * closes the handle and leaves it null, so run answers without reaching a server and the
 * destructor closes only an open handle.
 */
#include "support/PlainLink.h"

#include <mysql.h>

namespace rovanta::test {

PlainLink::PlainLink(const rovanta::ServerSettings& settings, int connectTimeoutSeconds)
{
    m_mysql = mysql_init(nullptr);
    if (!m_mysql) {
        m_error = QStringLiteral("no memory for a link");
        return;
    }
    // A non-empty socket path wins: host becomes "localhost" and port 0, and host and port are
    // ignored.
    const bool overSocket = !settings.socket.isEmpty();
    const auto connectTimeout = static_cast<unsigned int>(connectTimeoutSeconds);
    // Bounded like the program's own link, so that a test on a stalled server fails instead of hanging.
    const auto readTimeout = static_cast<unsigned int>(settings.readTimeout);
    const auto writeTimeout = static_cast<unsigned int>(settings.writeTimeout);
    // The protocol is set explicitly so the library uses the socket or TCP exactly as chosen here.
    const unsigned int protocol = overSocket ? MYSQL_PROTOCOL_SOCKET : MYSQL_PROTOCOL_TCP;
    mysql_optionsv(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_optionsv(m_mysql, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_optionsv(m_mysql, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
    mysql_optionsv(m_mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");

    const QByteArray host = overSocket ? QByteArrayLiteral("localhost") : settings.host.toUtf8();
    const QByteArray user = settings.user.toUtf8();
    const QByteArray password = settings.password.toUtf8();
    const QByteArray database = settings.database.toUtf8();
    const QByteArray socket = settings.socket.toUtf8();
    // Rows matched rather than changed, as the program's own link counts them.
    if (!mysql_real_connect(m_mysql, host.constData(), user.constData(), password.constData(),
                            database.isEmpty() ? nullptr : database.constData(),
                            overSocket ? 0U : static_cast<unsigned int>(settings.port),
                            overSocket ? socket.constData() : nullptr, CLIENT_FOUND_ROWS)) {
        m_error = QStringLiteral("%1: %2").arg(mysql_errno(m_mysql)).arg(QString::fromUtf8(mysql_error(m_mysql)));
        // Nulled after closing, so isOpen() reports false and the destructor does not close it a
        // second time.
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
}

PlainLink::~PlainLink()
{
    if (m_mysql)
        mysql_close(m_mysql);
}

rovanta::DbResult<rovanta::Rows> PlainLink::run(const QString& sql, const QVariantList& values)
{
    // The code "2006" comes with the stored connect failure as its text.
    if (!m_mysql)
        return rovanta::DbError { QStringLiteral("2006"), m_error };
    auto result = rovanta::ReadOnLink(m_mysql, sql, values);
    // Only a failure overwrites m_error; a later success leaves the previous message in place.
    if (!result.ok())
        m_error = sql.left(200) + QStringLiteral(" -> ") + result.error().number + QStringLiteral(": ")
            + result.error().text;
    return result;
}

} // namespace rovanta::test
