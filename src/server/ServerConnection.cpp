#include "server/ClientLibrary.h"
#include "server/ServerConnection.h"

#include "values/Conventions.h"
#include "server/LinkSecurity.h"
#include "log/Log.h"
#include "server/Statement.h"

#include <mysql.h>

#include <algorithm>
#include <atomic>

#ifdef Q_OS_UNIX
#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <poll.h>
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

// The first word of a result's first row at `column`, or "" when there is none.
QString firstCell(const DbResult<Rows>& result, int column)
{
    if (!result.ok())
        return {};
    Rows rows = result.value();
    return rows.next() ? rows.value(column).toString() : QString();
}

#ifdef Q_OS_UNIX

enum class Greeting { OffersTls, NoTls, Late, Unreadable };

// The server's greeting, looked at where it waits on the socket, not taken from it: whether it offers
// TLS. The client library then reads it as if nobody had looked. Called the first time the library
// waits, before it has read anything (for TCP, while its connect is still under way; the library reads
// a greeting that is already there without waiting, so a later look could come after the login): this
// waits for the connect and the whole greeting itself. A greeting that has not come whole within
// `waitMs` is `Late`; a closed or failed socket, or an error packet, is the library's to report.
Greeting peekGreeting(MYSQL* mysql, int status, int waitMs, const std::atomic<bool>& calledOff)
{
    unsigned int capabilities = 0;
    // Should the library ever have read the greeting before waiting, what it read is all there is to go by.
    if (mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) == 0 && capabilities != 0)
        return (capabilities & CLIENT_SSL) ? Greeting::OffersTls : Greeting::NoTls;
    const my_socket fd = mysql_get_socket(mysql);
    // The connect first, within the same time the library gives it; one that does not come about is the
    // library's to report.
    if (status & MYSQL_WAIT_WRITE) {
        pollfd writable { static_cast<int>(fd), POLLOUT, 0 };
        int ready = 0;
        do
            ready = ::poll(&writable, 1, waitMs);
        while (ready < 0 && errno == EINTR);
        if (ready <= 0 || (writable.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return Greeting::Unreadable;
    }
    QElapsedTimer waited;
    waited.start();
    unsigned char packet[512];
    for (;;) {
        // Called off: the connect loop after this says so.
        if (calledOff)
            return Greeting::Unreadable;
        const qint64 left = waitMs - waited.elapsed();
        if (left <= 0)
            return Greeting::Late;
        pollfd readable { static_cast<int>(fd), POLLIN, 0 };
        const int ready = ::poll(&readable, 1, static_cast<int>(std::min<qint64>(left, 50)));
        if (ready < 0 && errno != EINTR)
            return Greeting::Unreadable;
        if (ready <= 0)
            continue;
        if (readable.revents & (POLLERR | POLLNVAL))
            return Greeting::Unreadable;
        const ssize_t n = ::recv(fd, packet, sizeof packet, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return Greeting::Unreadable;
        if (n >= 4) {
            const size_t length = packet[0] | (packet[1] << 8) | (packet[2] << 16);
            if (static_cast<size_t>(n) >= 4 + length || static_cast<size_t>(n) == sizeof packet) {
                const size_t end = std::min(static_cast<size_t>(n), 4 + length);
                // An error packet is the library's to report; a greeting of another protocol offers nothing.
                if (end < 5 || packet[4] == 0xFF)
                    return Greeting::Unreadable;
                if (packet[4] != 10)
                    return Greeting::NoTls;
                size_t at = 5;
                while (at < end && packet[at] != 0) // the server's version, ended by a zero byte
                    ++at;
                at += 1 + 4 + 8 + 1; // the zero, the thread id, the first part of the scramble, a filler
                if (at + 2 > end)
                    return Greeting::NoTls;
                const unsigned int offered = packet[at] | (packet[at + 1] << 8);
                return (offered & CLIENT_SSL) ? Greeting::OffersTls : Greeting::NoTls;
            }
        }
        // Part of the greeting is there: the rest is waited for without spinning.
        QThread::msleep(2);
    }
}

// Waits on the link's socket for what the client library asked to wait for, or until the work on the link
// is called off (then 0: nothing happened).
int waitForLink(MYSQL* mysql, int status, int fallbackMs, const std::atomic<bool>& calledOff)
{
    pollfd watched { static_cast<int>(mysql_get_socket(mysql)), 0, 0 };
    if (status & MYSQL_WAIT_READ)
        watched.events |= POLLIN;
    if (status & MYSQL_WAIT_WRITE)
        watched.events |= POLLOUT;
    if (status & MYSQL_WAIT_EXCEPT)
        watched.events |= POLLPRI;
    const int timeout = (status & MYSQL_WAIT_TIMEOUT) ? static_cast<int>(mysql_get_timeout_value_ms(mysql)) : fallbackMs;
    // In short slices: a server that is slow to greet would otherwise hold a closing window for the whole
    // read time-out.
    constexpr int Slice = 100;
    QElapsedTimer waited;
    waited.start();
    int ready = 0;
    for (;;) {
        if (calledOff)
            return 0;
        const qint64 left = timeout - waited.elapsed();
        if (left <= 0)
            break;
        ready = ::poll(&watched, 1, static_cast<int>(std::min<qint64>(left, Slice)));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            break;
    }
    if (ready <= 0)
        return MYSQL_WAIT_TIMEOUT;
    int happened = 0;
    if (watched.revents & (POLLIN | POLLHUP | POLLERR))
        happened |= MYSQL_WAIT_READ;
    if (watched.revents & POLLOUT)
        happened |= MYSQL_WAIT_WRITE;
    if (watched.revents & POLLPRI)
        happened |= MYSQL_WAIT_EXCEPT;
    return happened;
}

#endif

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

QString ServerConnection::allowedAuthentication()
{
    // The shared account's scrambled reply, and the per-member signature that follows it.
    return QStringLiteral("mysql_native_password,client_ed25519");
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
    m_lastFailure = {};

    // The nodes of a cluster in the order given, each with the short connect time-out; the first that
    // takes the link and serves the cluster's data keeps it. A single server is the one-node case.
    const QList<ServerEndpoint> nodes = m_settings.endpoints();
    if (nodes.isEmpty()) {
        // The number the client library gives for a host it cannot find.
        Log::write(QStringLiteral("connect database %1: failed 2005: the server list \"%2\" names no server that "
                                  "can be used (host:port,host:port,...)")
                       .arg(m_settings.database, m_settings.unusableHosts));
        m_lastFailure = { QStringLiteral("2005"), QStringLiteral("No server named") };
        return m_lastFailure.number;
    }
    QString failure = QStringLiteral("-1");
    for (const ServerEndpoint& node : nodes) {
        failure = openOn(node);
        if (failure.isEmpty()) {
            m_state = State::Open;
            if (m_linkMade && !m_inLinkMade) {
                m_inLinkMade = true;
                m_linkMade(*this);
                m_inLinkMade = false;
                // Whatever the call sent may have lost the link it was given.
                if (m_state != State::Open || !m_mysql) {
                    m_lastFailure = { QStringLiteral("2013"), QStringLiteral("Lost connection to server") };
                    return m_lastFailure.number;
                }
            }
            return {};
        }
        dropConnection();
        // A local server's socket is the one place to go, whatever the list names; work called off wants
        // no link at all.
        if (!m_settings.socket.isEmpty() || m_calledOff)
            break;
    }
    return failure;
}

QString ServerConnection::openOn(const ServerEndpoint& node)
{
    const bool overSocket = !m_settings.socket.isEmpty();
    // The client library takes "localhost" to mean its Unix socket and then ignores the port; the
    // settings name a TCP server unless a socket is set, and a socket is never used beside a host.
    const bool loopbackName = node.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
    const QString host = overSocket ? QStringLiteral("localhost")
                                    : (loopbackName ? QStringLiteral("127.0.0.1") : node.host);
    const QString where = overSocket ? QStringLiteral("socket ") + m_settings.socket
                                     : host + QLatin1Char(':') + QString::number(node.port);
    const QString attempt
        = QStringLiteral("connect %1 database %2 tls %3: ").arg(where, m_settings.database, TlsModeName(m_settings.tls));

    m_mysql = mysql_init(nullptr);
    if (!m_mysql && !ClientLibraryFailure().isEmpty()) {
        // CR_UNKNOWN_ERROR: the link cannot be made on this machine at all.
        m_lastFailure = { QStringLiteral("2000"),
                          QStringLiteral("The database client library could not be loaded: ") + ClientLibraryFailure() };
        Log::write(attempt + QStringLiteral("failed 2000: ") + m_lastFailure.text);
        return m_lastFailure.number;
    }
    if (!m_mysql) {
        m_lastFailure = { QStringLiteral("2008"), QStringLiteral("Out of memory") };
        Log::write(attempt + QStringLiteral("failed 2008: no memory for a link"));
        return m_lastFailure.number;
    }
    // Every switch is set before a byte is sent: the server is proven (when the settings ask for it)
    // before the client says who it is.
    const unsigned int connectTimeout = 1;
    const auto readTimeout = static_cast<unsigned int>(m_settings.readTimeout);
    const auto writeTimeout = static_cast<unsigned int>(m_settings.writeTimeout);
    const my_bool yes = 1;
    const my_bool no = 0;
    const unsigned int protocol = overSocket ? MYSQL_PROTOCOL_SOCKET : MYSQL_PROTOCOL_TCP;
    const QByteArray restricted = allowedAuthentication().toUtf8();
    const QByteArray ca = m_settings.tlsCa.toUtf8();
    const unsigned int noLocalFiles = 0;
    bool set = mysql_optionsv(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout) == 0
        && mysql_optionsv(m_mysql, MYSQL_OPT_READ_TIMEOUT, &readTimeout) == 0
        && mysql_optionsv(m_mysql, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout) == 0
        && mysql_optionsv(m_mysql, MYSQL_OPT_PROTOCOL, &protocol) == 0
        && mysql_optionsv(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4") == 0
        // A server may not read the client's files (LOAD DATA LOCAL).
        && mysql_optionsv(m_mysql, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles) == 0
        // No server may ask for the password in clear text (mysql_clear_password, dialog), in its
        // greeting or by switching plug-ins later.
        && mysql_optionsv(m_mysql, MARIADB_OPT_RESTRICTED_AUTH, restricted.constData()) == 0;
    switch (m_settings.tls) {
    case ServerSettings::Tls::Off:
        break;
    case ServerSettings::Tls::On:
        // Encrypted or nothing, before the login: any certificate is taken.
        set = set && mysql_optionsv(m_mysql, MYSQL_OPT_SSL_ENFORCE, &yes) == 0
            && mysql_optionsv(m_mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &no) == 0;
        break;
    case ServerSettings::Tls::Verify:
        // The chain and the host name are checked during the handshake, before the login leaves. A
        // socket's far end is a process of this machine and has no host name to check: its chain is.
        set = set && mysql_optionsv(m_mysql, MYSQL_OPT_SSL_ENFORCE, &yes) == 0
            && mysql_optionsv(m_mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, overSocket ? &no : &yes) == 0
            && (ca.isEmpty() ? mysql_optionsv(m_mysql, MYSQL_OPT_SSL_CAPATH, "/etc/ssl/certs")
                             : mysql_optionsv(m_mysql, MYSQL_OPT_SSL_CA, ca.constData()))
                == 0;
        break;
    }
    if (!set) {
        // A client library without one of these switches would make a weaker link than the settings ask.
        m_lastFailure = { QStringLiteral("2026"), QStringLiteral("The client library lacks a required option") };
        Log::write(attempt + QStringLiteral("refused 2026: the client library does not take every option the link needs"));
        return m_lastFailure.number;
    }
    const QByteArray hostText = host.toUtf8();
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    const QByteArray database = m_settings.database.toUtf8();
    const QByteArray socket = m_settings.socket.toUtf8();
    const unsigned int port = overSocket ? 0U : static_cast<unsigned int>(node.port);
    const char* socketPath = overSocket ? socket.constData() : nullptr;
    bool connected = false;
#ifdef Q_OS_UNIX
    // The library refuses a server without TLS only after it has sent the login, unless it also checks
    // the certificate. With TLS asked for, the greeting is looked at first: a server (or anyone in
    // between) that offers no TLS gets nothing, not even the user name.
    bool greetingSeen = m_settings.tls == ServerSettings::Tls::Off;
    MYSQL* made = nullptr;
    int status = mysql_optionsv(m_mysql, MYSQL_OPT_NONBLOCK, nullptr) == 0
        ? mysql_real_connect_start(&made, m_mysql, hostText.constData(), user.constData(), password.constData(),
                                   database.constData(), port, socketPath, CLIENT_FOUND_ROWS)
        : -1;
    if (status < 0) {
        m_lastFailure = { QStringLiteral("2026"), QStringLiteral("The client library cannot connect step by step") };
        Log::write(attempt + QStringLiteral("refused 2026: the client library cannot connect step by step"));
        return m_lastFailure.number;
    }
    while (status != 0) {
        if (!greetingSeen) {
            greetingSeen = true;
            const Greeting greeting = peekGreeting(m_mysql, status, static_cast<int>(connectTimeout) * 1000, m_calledOff);
            if (greeting == Greeting::NoTls || greeting == Greeting::Late) {
                // Closing the handle would still say goodbye (COM_QUIT) to the server it refuses.
                ::shutdown(mysql_get_socket(m_mysql), SHUT_RDWR);
                m_lastFailure = { QStringLiteral("2026"), greeting == Greeting::Late
                                      ? QStringLiteral("The server sent no greeting in time")
                                      : QStringLiteral("SSL is required, but the server does not support it") };
                Log::write(attempt
                           + (greeting == Greeting::Late
                                  ? QStringLiteral("refused 2026: the server sent no greeting in time; nothing was sent")
                                  : QStringLiteral("refused 2026: the server offers no encryption; nothing was sent")));
                return m_lastFailure.number;
            }
        }
        status = waitForLink(m_mysql, status, static_cast<int>(readTimeout) * 1000, m_calledOff);
        if (m_calledOff) {
            // As for a refused greeting: the handle is closed without a word to the server.
            ::shutdown(mysql_get_socket(m_mysql), SHUT_RDWR);
            m_lastFailure = { QStringLiteral("1317"), QStringLiteral("Query execution was interrupted") };
            Log::write(attempt + QStringLiteral("called off 1317: the work the link was for was cancelled"));
            return m_lastFailure.number;
        }
        status = mysql_real_connect_cont(&made, m_mysql, status);
    }
    connected = made != nullptr;
#else
    connected = mysql_real_connect(m_mysql, hostText.constData(), user.constData(), password.constData(),
                                   database.constData(), port, socketPath, CLIENT_FOUND_ROWS)
        != nullptr;
#endif
    if (!connected) {
        m_lastFailure = { QString::number(mysql_errno(m_mysql)), QString::fromUtf8(mysql_error(m_mysql)) };
        Log::write(attempt
                   + QStringLiteral("failed %1: %2").arg(m_lastFailure.number, Log::withoutQuotedParts(m_lastFailure.text)));
        return m_lastFailure.number;
    }
    const QString shortfall = LinkEncryptionShortfall(m_mysql, m_settings);
    if (!shortfall.isEmpty()) {
        // The same number the client library gives when the handshake itself fails.
        m_lastFailure = { QStringLiteral("2026"), shortfall };
        Log::write(attempt + QStringLiteral("refused 2026: ") + shortfall);
        return m_lastFailure.number;
    }

    const auto failed = [&](const DbError& error, const QString& why) {
        m_lastFailure = error;
        Log::write(attempt + QStringLiteral("failed %1: %2").arg(error.number, why));
        return error.number;
    };
    // A cluster node that has lost the cluster's majority still takes links, but serves no data: the
    // next node may. Such a node answers every statement with 1047, which is what is reported when no
    // node will do.
    const auto wsrep = ReadOnLink(m_mysql, QStringLiteral("SHOW GLOBAL VARIABLES LIKE 'wsrep_on'"), {});
    if (!wsrep.ok())
        return failed(wsrep.error(), QStringLiteral("the server's settings cannot be read"));
    const bool clusterNode = firstCell(wsrep, 1).compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
    if (clusterNode) {
        const auto ready = ReadOnLink(m_mysql, QStringLiteral("SHOW GLOBAL STATUS LIKE 'wsrep_ready'"), {});
        if (!ready.ok())
            return failed(ready.error(), QStringLiteral("the node's state cannot be read"));
        if (firstCell(ready, 1).compare(QLatin1String("ON"), Qt::CaseInsensitive) != 0) {
            Log::write(attempt + QStringLiteral("skipped 1047: the node is not part of the cluster's primary component"));
            m_lastFailure = { QStringLiteral("1047"), QStringLiteral("The node is not part of the cluster") };
            return m_lastFailure.number;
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
    if (const auto done = ReadOnLink(m_mysql, setup, {}); !done.ok())
        return failed(done.error(), QStringLiteral("the session cannot be set up"));
    m_clusterNode = clusterNode;
    const QString encryption = DescribeLinkEncryption(m_mysql);
    Log::write(attempt + QStringLiteral("connected")
               + (encryption == QLatin1String("off") ? QString() : QStringLiteral(", ") + encryption)
               + (clusterNode ? QStringLiteral(", cluster node") : QString()));
    return {};
}

bool ServerConnection::linkAlive() const
{
#ifdef Q_OS_UNIX
    MYSQL* mysql = m_mysql;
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
    MYSQL* mysql = m_mysql;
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
    return m_state == State::Open && m_mysql && linkAlive();
}

DbResult<st_mysql*> ServerConnection::linkForStatement()
{
    if (m_calledOff)
        return DbError { QStringLiteral("1317"), QStringLiteral("Query execution was interrupted") };
    if (m_state == State::Closed)
        return DbError { QStringLiteral("2006"), QStringLiteral("The connection to the server is not open") };
    if (!IsConnected()) {
        m_state = State::Lost;
        const QString failure = openLink();
        if (!failure.isEmpty()) {
            const QString text = m_lastFailure.text;
            dropConnection();
            return DbError { failure, text.isEmpty() ? QStringLiteral("Can not reach the server") : text };
        }
        // Called off while the link was made: the canceller may not have known the new link's number.
        if (m_calledOff)
            return DbError { QStringLiteral("1317"), QStringLiteral("Query execution was interrupted") };
    }
    return m_mysql;
}

void ServerConnection::noteFailure(const DbError& error)
{
    if (m_state != State::Open)
        return;
    const QString number = error.number.trimmed();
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
    dropConnection();
    m_state = State::Lost;
}

bool ServerConnection::nodeServes()
{
    // The state itself must not wait for the cluster it is asked about.
    if (!ReadOnLink(m_mysql, QStringLiteral("SET SESSION wsrep_sync_wait = 0"), {}).ok())
        return false;
    const auto ready = ReadOnLink(m_mysql, QStringLiteral("SHOW GLOBAL STATUS LIKE 'wsrep_ready'"), {});
    if (!ready.ok())
        return false;
    const bool serves = firstCell(ready, 1).compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
    if (serves && !ReadOnLink(m_mysql, QStringLiteral("SET SESSION wsrep_sync_wait = 1"), {}).ok())
        return false;
    return serves;
}

void ServerConnection::close()
{
    m_state = State::Closed;
    dropConnection();
}

bool ServerConnection::inTransaction() const
{
    unsigned int status = 0;
    return m_mysql && mariadb_get_infov(m_mysql, MARIADB_CONNECTION_SERVER_STATUS, &status) == 0
        && (status & SERVER_STATUS_IN_TRANS) != 0;
}

st_mysql* ServerConnection::nativeHandle() const
{
    return m_state == State::Open ? m_mysql : nullptr;
}

void ServerConnection::dropConnection()
{
    if (!m_mysql)
        return;
    mysql_close(m_mysql);
    m_mysql = nullptr;
}

} // namespace rovanta
