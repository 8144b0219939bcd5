#include "server/ServerConnection.h"

#include "server/Conventions.h"
#include "server/LinkSecurity.h"
#include "server/Log.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <mysql.h>

#include <atomic>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#elif defined(Q_OS_WIN)
#include <winsock2.h>
#endif

namespace rovanta {

namespace {

// Several ServerConnection objects may live in one process (tests); each needs its own names.
QString nextConnectionPrefix()
{
    static std::atomic<quint64> counter { 0 };
    return QStringLiteral("rovanta-server-%1").arg(++counter);
}

QString errorNumber(const QSqlError& error)
{
    const QString number = error.nativeErrorCode().trimmed();
    bool numeric = false;
    const qlonglong value = number.toLongLong(&numeric);
    return numeric ? QString::number(value) : QStringLiteral("-1");
}

MYSQL* mysqlHandle(const QSqlDatabase& db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // Qt 6 names the type after the struct behind the typedef; older drivers used the typedef's name.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "st_mysql*") != 0 && qstrcmp(handle.typeName(), "MYSQL*") != 0))
        return nullptr;
    return *static_cast<MYSQL* const*>(handle.constData());
}

} // namespace

ServerConnection::ServerConnection(ServerSettings settings)
    : m_settings(std::move(settings))
{
    m_prefix = nextConnectionPrefix();
    m_connectionName = m_prefix + QStringLiteral("#0");
}

ServerConnection::~ServerConnection()
{
    dropConnection();
}

QString ServerConnection::connectOptions(const ServerSettings& settings)
{
    QString options = QStringLiteral("CLIENT_FOUND_ROWS;MYSQL_OPT_CONNECT_TIMEOUT=1;MYSQL_OPT_READ_TIMEOUT=%1;"
                                     "MYSQL_OPT_WRITE_TIMEOUT=%2")
                          .arg(settings.readTimeout)
                          .arg(settings.writeTimeout);
    if (!settings.socket.isEmpty())
        options += QStringLiteral(";UNIX_SOCKET=") + settings.socket;
    // The SQL driver turns encryption on only when given one of its TLS options. A cipher list alone
    // encrypts without checking the certificate; a CA makes the client library check the chain.
    switch (settings.tls) {
    case ServerSettings::Tls::Off:
        break;
    case ServerSettings::Tls::On:
        options += QStringLiteral(";SSL_CIPHER=DEFAULT");
        break;
    case ServerSettings::Tls::Verify:
        options += settings.tlsCa.isEmpty() ? QStringLiteral(";SSL_CAPATH=/etc/ssl/certs")
                                            : QStringLiteral(";SSL_CA=") + settings.tlsCa;
        break;
    }
    return options;
}

bool ServerConnection::isLostLinkError(const QString& number)
{
    // 2006 gone away, 2013 and 2055 lost during a statement, 1927 killed, 1053 shutting down, 4031 idle
    // client disconnected, 2002/2003 no server to reconnect to.
    static const QStringList lost = { QStringLiteral("2006"), QStringLiteral("2013"), QStringLiteral("2055"),
                                      QStringLiteral("1927"), QStringLiteral("1053"), QStringLiteral("4031"),
                                      QStringLiteral("2002"), QStringLiteral("2003") };
    return lost.contains(number.trimmed());
}

QString ServerConnection::OpenServerConnection()
{
    LetEventsRun();
    if (IsConnected())
        return {};
    return openLink();
}

QString ServerConnection::openLink()
{
    if (m_state == State::Open)
        m_state = State::Lost;
    dropConnection();
    m_connectionName = m_prefix + QLatin1Char('#') + QString::number(++m_serial);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connectionName);
    if (!db.isValid())
        return QStringLiteral("-1");
    db.setDatabaseName(m_settings.database);
    db.setUserName(m_settings.user);
    db.setPassword(m_settings.password);
    db.setConnectOptions(connectOptions(m_settings));
    // The driver splits its options at ';' and has no way to quote one.
    if (m_settings.tls == ServerSettings::Tls::Verify && m_settings.tlsCa.contains(QLatin1Char(';'))) {
        Log::write(QStringLiteral("connect database %1 tls verify: failed 2026: the CA file's name holds a ';', "
                                  "which cannot be passed on")
                       .arg(m_settings.database));
        return QStringLiteral("2026");
    }
    // The nodes of a cluster in the order given, each with the short connect time-out; the first that
    // takes the link and serves the cluster's data keeps it. A single server is the one-node case.
    const QList<ServerEndpoint> nodes = m_settings.endpoints();
    if (nodes.isEmpty()) {
        // The number the client library gives for a host it cannot find.
        Log::write(QStringLiteral("connect database %1: failed 2005: the server list \"%2\" names no server that "
                                  "can be used (host:port,host:port,...)")
                       .arg(m_settings.database, m_settings.unusableHosts));
        return QStringLiteral("2005");
    }
    QString failure = QStringLiteral("-1");
    for (const ServerEndpoint& node : nodes) {
        failure = openOn(db, node);
        if (failure.isEmpty()) {
            m_state = State::Open;
            return {};
        }
        db.close();
    }
    return failure;
}

QString ServerConnection::openOn(QSqlDatabase& db, const ServerEndpoint& node)
{
    // The client library takes "localhost" to mean its Unix socket and then ignores the port; the
    // settings name a TCP server unless a socket is set.
    const bool loopbackName = node.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
    db.setHostName(loopbackName && m_settings.socket.isEmpty() ? QStringLiteral("127.0.0.1") : node.host);
    db.setPort(node.port);
    const QString where = m_settings.socket.isEmpty()
        ? db.hostName() + QLatin1Char(':') + QString::number(node.port)
        : QStringLiteral("socket ") + m_settings.socket;
    const QString attempt
        = QStringLiteral("connect %1 database %2 tls %3: ").arg(where, m_settings.database, TlsModeName(m_settings.tls));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        Log::write(attempt
                   + QStringLiteral("failed %1: %2").arg(errorNumber(error),
                                                         Log::withoutQuotedParts(error.databaseText().isEmpty()
                                                                                     ? error.driverText()
                                                                                     : error.databaseText())));
        return errorNumber(error);
    }
    MYSQL* mysql = mysqlHandle(db);
    const QString shortfall = LinkEncryptionShortfall(mysql, m_settings, db.hostName());
    if (!shortfall.isEmpty()) {
        // The same number the client library gives when the handshake itself fails.
        Log::write(attempt + QStringLiteral("refused 2026: ") + shortfall);
        return QStringLiteral("2026");
    }

    QSqlQuery session(db);
    const auto failed = [&](const QString& why) {
        const QString number = errorNumber(session.lastError());
        Log::write(attempt + QStringLiteral("failed %1: %2").arg(number, why));
        session = QSqlQuery();
        return number;
    };
    // A cluster node that has lost the cluster's majority still takes links, but serves no data: the
    // next node may. Such a node answers every statement with 1047, which is what is reported when no
    // node will do.
    bool clusterNode = false;
    if (!session.exec(QStringLiteral("SHOW GLOBAL VARIABLES LIKE 'wsrep_on'")))
        return failed(QStringLiteral("the server's settings cannot be read"));
    clusterNode = session.next() && session.value(1).toString().compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
    if (clusterNode) {
        if (!session.exec(QStringLiteral("SHOW GLOBAL STATUS LIKE 'wsrep_ready'")))
            return failed(QStringLiteral("the node's state cannot be read"));
        if (!session.next() || session.value(0).isNull()
            || session.value(1).toString().compare(QLatin1String("ON"), Qt::CaseInsensitive) != 0) {
            Log::write(attempt + QStringLiteral("skipped 1047: the node is not part of the cluster's primary component"));
            session = QSqlQuery();
            return QStringLiteral("1047");
        }
    }

    // Strict mode makes an over-long text fail instead of being cut and reported as written; the lock
    // waits end a statement stuck behind another session's lock in seconds, not hours. On a cluster node,
    // a read first waits until the node has applied every write committed anywhere in the cluster before
    // it, so a question sent through one node is listed at once through another.
    QString setup = QStringLiteral("SET SESSION sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,"
                                   "NO_ENGINE_SUBSTITUTION', SESSION innodb_lock_wait_timeout = %1, "
                                   "SESSION lock_wait_timeout = %1")
                        .arg(m_settings.lockWaitTimeout);
    if (clusterNode)
        setup += QStringLiteral(", SESSION wsrep_sync_wait = 1");
    if (!session.exec(setup))
        return failed(QStringLiteral("the session cannot be set up"));
    session = QSqlQuery();
    m_clusterNode = clusterNode;
    const QString encryption = DescribeLinkEncryption(mysql);
    Log::write(attempt + QStringLiteral("connected")
               + (encryption == QLatin1String("off") ? QString() : QStringLiteral(", ") + encryption)
               + (clusterNode ? QStringLiteral(", cluster node") : QString()));
    return {};
}

bool ServerConnection::linkAlive() const
{
#ifdef Q_OS_UNIX
    MYSQL* mysql = mysqlHandle(database());
    if (!mysql)
        return true;
    const my_socket fd = mysql_get_socket(mysql);
    if (fd < 0)
        return false;
    // Between statements the server has nothing to say: anything waiting on the socket (the end of the
    // stream, an error packet sent before closing, a reset) means the server has ended the link.
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    return false;
#elif defined(Q_OS_WIN)
    MYSQL* mysql = mysqlHandle(database());
    if (!mysql)
        return true;
    const my_socket fd = mysql_get_socket(mysql);
    if (fd == INVALID_SOCKET)
        return false;
    // As above: a socket with anything to read between statements has been ended by the server.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval now { 0, 0 };
    return ::select(0, &readable, nullptr, nullptr, &now) <= 0;
#else
    return true;
#endif
}

bool ServerConnection::IsConnected() const
{
    if (m_state != State::Open || !QSqlDatabase::contains(m_connectionName))
        return false;
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    return db.isValid() && db.isOpen() && linkAlive();
}

DbResult<QSqlDatabase> ServerConnection::linkForStatement()
{
    if (m_state == State::Closed)
        return DbError { QStringLiteral("2006"), QStringLiteral("The connection to the server is not open") };
    if (!IsConnected()) {
        m_state = State::Lost;
        const QString failure = openLink();
        if (!failure.isEmpty()) {
            const QSqlError error = database().lastError();
            const QString text = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
            dropConnection();
            return DbError { failure, text.isEmpty() ? QStringLiteral("Can not reach the server") : text };
        }
    }
    return database();
}

void ServerConnection::noteFailure(const QSqlError& error)
{
    if (m_state != State::Open)
        return;
    const QString number = error.nativeErrorCode().trimmed();
    // A cluster node that has left the cluster's primary component keeps its links but serves nothing:
    // it refuses statements (1047), and a read waiting for the cluster runs into the lock wait (1205).
    // Such a link is given up like a lost one, so that the next statement goes to a node that serves.
    const bool nodeLeft = m_clusterNode && (number == QLatin1String("1047") || number == QLatin1String("1205"))
        && !nodeServes();
    if (!nodeLeft && !isLostLinkError(number))
        return;
    // Whatever the statement did on the server is unknown; it is not sent again. The next statement
    // opens a new link.
    if (nodeLeft)
        Log::write(QStringLiteral("link given up: the node is no longer part of the cluster's primary component"));
    database().close();
    m_state = State::Lost;
}

bool ServerConnection::nodeServes()
{
    QSqlQuery query(database());
    // The state itself must not wait for the cluster it is asked about.
    if (!query.exec(QStringLiteral("SET SESSION wsrep_sync_wait = 0"))
        || !query.exec(QStringLiteral("SHOW GLOBAL STATUS LIKE 'wsrep_ready'")) || !query.next())
        return false;
    const bool ready = query.value(1).toString().compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
    if (ready && !query.exec(QStringLiteral("SET SESSION wsrep_sync_wait = 1")))
        return false;
    return ready;
}

void ServerConnection::close()
{
    m_state = State::Closed;
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.close();
}

bool ServerConnection::inTransaction() const
{
    const MYSQL* mysql = nativeHandle();
    return mysql && (mysql->server_status & SERVER_STATUS_IN_TRANS) != 0;
}

st_mysql* ServerConnection::nativeHandle() const
{
    const QSqlDatabase db = database();
    return db.isOpen() ? mysqlHandle(db) : nullptr;
}

QSqlDatabase ServerConnection::database() const
{
    if (!QSqlDatabase::contains(m_connectionName))
        return {};
    return QSqlDatabase::database(m_connectionName, false);
}

void ServerConnection::dropConnection()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

} // namespace rovanta
