#pragma once

#include <QList>
#include <QString>

namespace rovanta {

// One server of the list a client may use: a host name or address, and its TCP port.
struct ServerEndpoint
{
    QString host;
    int port = 3306;

    friend bool operator==(const ServerEndpoint&, const ServerEndpoint&) = default;
};

// Where the shared database lives and the account a link signs in as: the public guest account until a
// member signs in, then the member's own.
struct ServerSettings
{
    QString host = QStringLiteral("localhost");
    int port = 3306;
    QString database = QStringLiteral("guodv5il");
    QString user = QStringLiteral("rovanta_guest");
    // The guest's password is public: every client holds it, and it allows nothing a stranger may not do.
    QString password = QStringLiteral("guest");
    // A local server's Unix socket. Empty: connect over TCP to host and port, "localhost" included.
    QString socket;
    // Seconds a statement may wait for the server's answer, and for its own text to be sent. They bound
    // a stalled or paused server; the default read time-out is far above what the largest search takes.
    int readTimeout = 60;
    int writeTimeout = 60;
    // Seconds a statement waits for a lock another session holds before it fails.
    int lockWaitTimeout = 5;

    // Whether the link is encrypted. On: a server that offers no encryption is refused, but any
    // certificate is taken. Verify: the server's certificate must also chain to `tlsCa` (a PEM file; when
    // empty, the system's certificate folder) and name the host connected to.
    enum class Tls { Off, On, Verify };
    Tls tls = Tls::Off;
    QString tlsCa;

    // The nodes of a cluster, tried in this order whenever a link is made. Empty: `host` and `port` are
    // the one server.
    QList<ServerEndpoint> hosts;
    // A list was given but none of its entries names a server (as written, for the log). No link is then
    // made: falling back to `host` would reach a server nobody named.
    QString unusableHosts;

    QList<ServerEndpoint> endpoints() const
    {
        if (!hosts.isEmpty())
            return hosts;
        return unusableHosts.isEmpty() ? QList<ServerEndpoint> { { host, port } } : QList<ServerEndpoint> {};
    }
};

} // namespace rovanta
