#include "support/TestDatabase.h"

#include "session/AccountKey.h"

#include "server/QueryHelpers.h"

#include <QFile>
#include <QProcessEnvironment>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rovanta::test {

namespace {

QString env(const char* name)
{
    return QProcessEnvironment::systemEnvironment().value(QLatin1String(name));
}

} // namespace

QStringList TestDatabase::databaseFiles()
{
    // The order every other way of making a database takes (db/upgrade, scripts/lib.sh): one list for all.
    QFile order(QStringLiteral(ROVANTA_SOURCE_DIR "/db/order"));
    if (!order.open(QIODevice::ReadOnly))
        return {};
    QStringList files;
    for (const QString& line : QString::fromUtf8(order.readAll()).split(QLatin1Char('\n'))) {
        const QString name = line.section(QLatin1Char('#'), 0, 0).trimmed();
        if (!name.isEmpty())
            files << QStringLiteral(ROVANTA_SOURCE_DIR "/db/") + name;
    }
    return files;
}

QStringList TestDatabase::schemaStatements()
{
    return fileStatements(QStringLiteral(ROVANTA_SOURCE_DIR "/db/schema.sql"));
}

QStringList TestDatabase::accountStatements()
{
    QStringList statements;
    for (const QString& file : databaseFiles()) {
        if (file.endsWith(QLatin1String("/schema.sql")))
            continue;
        const QStringList more = fileStatements(file);
        // A file listed but missing or empty would make a server without its part: nothing, which the
        // fixture reports, rather than a server the suites would take for whole.
        if (more.isEmpty())
            return {};
        statements << more;
    }
    return statements;
}

QStringList TestDatabase::fileStatements(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // As the command-line client reads it: a statement ends at its delimiter at a line's end, ';' unless a
    // DELIMITER line sets another (for triggers, whose bodies hold ';'); lines starting with -- are comments.
    QStringList statements;
    QString delimiter = QStringLiteral(";");
    QString current;
    const auto finish = [&](const QString& text) {
        if (!text.trimmed().isEmpty())
            statements << text.trimmed();
    };
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("--")))
            continue;
        if (trimmed.startsWith(QLatin1String("DELIMITER "), Qt::CaseInsensitive)) {
            delimiter = trimmed.mid(10).trimmed();
            continue;
        }
        if (trimmed.endsWith(delimiter)) {
            current += line.left(line.lastIndexOf(delimiter));
            finish(current);
            current.clear();
        } else {
            current += line + QLatin1Char('\n');
        }
    }
    finish(current);
    return statements;
}

int TestDatabase::closedPort()
{
    // Bind an ephemeral loopback port, note it, and let it go: nothing listens there afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

TestDatabase::TestDatabase(const QString& suite)
{
    const QString host = env("ROVANTA_TEST_DB_HOST");
    const QString port = env("ROVANTA_TEST_DB_PORT");
    if (host.isEmpty() || port.isEmpty()) {
        m_error = QStringLiteral("no test server: ROVANTA_TEST_DB_HOST and ROVANTA_TEST_DB_PORT are not set "
                                 "(run the tests through ./scripts/test)");
        return;
    }
    m_settings.host = host;
    m_settings.port = port.toInt();
    m_settings.user = env("ROVANTA_TEST_DB_USER");
    m_settings.password = env("ROVANTA_TEST_DB_PASSWORD");
    m_settings.database = QStringLiteral("rt_") + suite.toLower();
    // Accounts and roles are the server's: each suite's have names of their own.
    m_prefix = QStringLiteral("t_") + suite.toLower().left(30) + QLatin1Char('_');

    const QString name = m_settings.database;
    {
        // The database is made on a link that is in none yet: the one named does not exist before this.
        rovanta::ServerSettings server = m_settings;
        server.database.clear();
        rovanta::ServerConnection admin(server);
        if (const QString failure = admin.OpenServerConnection(); !failure.isEmpty()) {
            m_error = QStringLiteral("cannot reach the test server: %1 %2").arg(failure, admin.lastFailure().text);
            return;
        }
        for (const QString& sql :
             { QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(name),
               QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci").arg(name) }) {
            const auto done = rovanta::RunStatement(admin, sql);
            if (!done.ok()) {
                m_error = sql + QStringLiteral(" -> ") + done.error().number + QLatin1Char(' ') + done.error().text;
                return;
            }
        }
    }
    m_link.setSettings(m_settings);
    if (const QString failure = m_link.OpenServerConnection(); !failure.isEmpty()) {
        m_error = QStringLiteral("cannot reach the test database: %1 %2").arg(failure, m_link.lastFailure().text);
        return;
    }
    const QStringList schema = schemaStatements();
    if (schema.isEmpty()) {
        m_error = QStringLiteral("db/schema.sql is missing or empty");
        return;
    }
    if (!exec(schema))
        return;
    if (!exec(QStringLiteral("SET @rovanta_account_prefix = ?"), { m_prefix })
        || !exec(QStringLiteral("SET @rovanta_guest_key = ?"), { rovanta::AccountKey(GuestPassword) }))
        return;
    // Accounts an earlier run of the suite left behind are made again, with this run's keys.
    const QStringList accounts = accountStatements();
    if (accounts.isEmpty()) {
        m_error = QStringLiteral("db/order lists a file that is missing or empty");
        return;
    }
    exec(accounts);
}

rovanta::ServerSettings TestDatabase::guestSettings() const
{
    rovanta::ServerSettings guest = m_settings;
    guest.user = m_prefix + QStringLiteral("guest");
    guest.password = GuestPassword;
    return guest;
}

rovanta::ServerSettings TestDatabase::memberSettings(double syid, const QString& password) const
{
    rovanta::ServerSettings member = m_settings;
    member.user = m_prefix + QString::number(syid, 'f', 0);
    member.password = password;
    return member;
}

bool TestDatabase::addMember(const Member& member)
{
    // The routine registration and "Create GHOST" share, at the member's level: the fixtures' members
    // need not meet the registration window's rules.
    return exec(QStringLiteral("DELETE FROM users WHERE syid = ?"), { member.syid })
        && exec(QStringLiteral("CALL rovanta_add_member(?,?,?,?,?,?,?,?,?)"),
                { member.name, member.syid, member.adress, rovanta::AccountKey(member.password), member.tel,
                  member.speciality, member.email, member.date, int(member.auth) });
}

TestDatabase::~TestDatabase() = default;

rovanta::DbResult<rovanta::Rows> TestDatabase::query(const QString& sql, const QVariantList& values)
{
    auto result = rovanta::RunStatement(m_link, sql, values);
    if (!result.ok())
        m_error
            = sql.left(200) + QStringLiteral(" -> ") + result.error().number + QLatin1Char(' ') + result.error().text;
    return result;
}

bool TestDatabase::exec(const QString& sql)
{
    return query(sql).ok();
}

bool TestDatabase::exec(const QString& sql, const QVariantList& values)
{
    return query(sql, values).ok();
}

bool TestDatabase::exec(const QStringList& statements)
{
    for (const QString& sql : statements) {
        if (!exec(sql))
            return false;
    }
    return true;
}

bool TestDatabase::reset()
{
    // The deletes leave their rows in the histories, which are emptied after them.
    return exec({ QStringLiteral("DELETE FROM DIC"), QStringLiteral("DELETE FROM users"),
                  QStringLiteral("DELETE FROM livenews"), QStringLiteral("DELETE FROM control"),
                  QStringLiteral("INSERT INTO control (id, version, WriteStatus, ReadStatus, NewAccounts) "
                                 "VALUES ('151515', 2, 0, 0, 0)"),
                  QStringLiteral("DELETE FROM DIC_history"), QStringLiteral("DELETE FROM users_history"),
                  QStringLiteral("DELETE FROM livenews_history"), QStringLiteral("DELETE FROM control_history"),
                  // The server's own limits on registrations and questions count them: each test starts afresh.
                  QStringLiteral("DELETE FROM registrations"), QStringLiteral("DELETE FROM asks"),
                  QStringLiteral("DELETE FROM injected_faults"),
                  // The accounts of the rows just deleted go now, not when the server's watch next comes by,
                  // which could meet the same numbers' accounts being made again.
                  QStringLiteral("BEGIN NOT ATOMIC "
                                 "FOR account IN (SELECT CAST(SUBSTRING(User, CHAR_LENGTH(rovanta_account_prefix()) + 1) AS SIGNED) AS syid "
                                 "FROM mysql.user WHERE Host = '%' "
                                 "AND BINARY LEFT(User, CHAR_LENGTH(rovanta_account_prefix())) = BINARY rovanta_account_prefix() "
                                 "AND SUBSTRING(User, CHAR_LENGTH(rovanta_account_prefix()) + 1) REGEXP '^[1-9][0-9]{0,16}$') DO "
                                 "CALL rovanta_sync_account(account.syid, NULL); END FOR; END"),
                  QStringLiteral("DELETE FROM stray_accounts") });
}

bool TestDatabase::alterWithHistory(const QString& table, const QString& alterations)
{
    const QString history = table + QStringLiteral("_history");
    return exec({ QStringLiteral("DELETE FROM ") + history,
                  QStringLiteral("ALTER TABLE %1 %2").arg(table, alterations),
                  QStringLiteral("ALTER TABLE %1 %2").arg(history, alterations) });
}

QVariant TestDatabase::scalar(const QString& sql, const QVariantList& values)
{
    auto result = query(sql, values);
    if (!result.ok())
        return {};
    rovanta::Rows& rows = result.value();
    return rows.next() ? rows.value(0) : QVariant();
}

} // namespace rovanta::test
