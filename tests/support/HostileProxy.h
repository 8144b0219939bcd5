#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace rovanta::test {

// A hostile party on the path to the database server, on a free loopback port, for tests of what the
// client gives away before it has made sure whom it talks to. It speaks just enough of the database's
// client/server protocol to ask for what an attacker wants, and records everything the client sends
// (as plaintext, inside TLS too). It plays along with whatever the client gives: it says the login
// succeeded and answers statements as if it had run them, so that only the client's own checks end a link.
//
// It runs on a thread of its own with plain sockets: the client under test connects blocking on the
// test's thread, so nothing here may wait for the Qt event loop. Every socket operation has a time-out,
// and the destructor ends the thread whatever the client does.
class HostileProxy
{
public:
    enum class Mode {
        // Relays to the real server, with the server's offer of TLS taken out of its greeting. A login
        // the client hands over is passed on over TLS of the proxy's own, so the proxy holds the session;
        // the server's answer goes back to the client, whose statements the proxy then answers itself.
        StripTls,
        // Plays the server itself, offers no TLS, and asks for the password in clear text: with the
        // mysql_clear_password plug-in or the dialog plug-in, named in its greeting or asked for by an
        // auth switch after a mysql_native_password greeting.
        FakeServerClearText,
        FakeServerClearTextBySwitch,
        FakeServerDialog,
        FakeServerDialogBySwitch,
        // Plays a server that offers TLS with a certificate of the right authority issued for another
        // host; after the login it asks for the password in clear text by an auth switch.
        WrongHostCertificate,
        // Play a server without TLS whose greeting comes in two parts, the second one after a pause (of
        // 0.3 s, of 1.5 s); then ask for the password in clear text by an auth switch.
        SplitGreeting,
        SlowGreeting,
        // Offers TLS in its greeting, but answers the request for it in plaintext: an auth switch that
        // asks for the password in clear text, as if no TLS had been asked for.
        TlsAnsweredInClear,
        // Offers TLS (with the certificate of the setup) and takes any login; then answers the first
        // statement with a request for the client's file `localFile` (LOAD DATA LOCAL).
        ReadLocalFile,
        // Offers TLS (with the certificate of the setup), takes any login and answers every statement
        // with OK: a server the client has no reason to refuse when it does not check certificates.
        PlaysAlongOverTls,
    };

    struct Setup
    {
        Mode mode = Mode::StripTls;
        // StripTls: the real server, an IPv4 loopback address.
        QString serverHost = QStringLiteral("127.0.0.1");
        int serverPort = 0;
        // WrongHostCertificate: the certificate and key it presents (PEM files).
        QString certificate;
        QString key;
        // ReadLocalFile: the client's file it asks for.
        QString localFile;
    };

    // What became of the login StripTls passed on.
    enum class Relay { NotTried, Accepted, Refused, Failed };

    explicit HostileProxy(Setup setup);
    ~HostileProxy();
    HostileProxy(const HostileProxy&) = delete;
    HostileProxy& operator=(const HostileProxy&) = delete;

    // False (with error()) when no port could be had.
    bool listening() const { return m_port > 0; }
    int port() const { return m_port; }

    // Waits until the client's session is over (it hung up, or a time-out ran out), then stops listening.
    // Everything the client sent is recorded by then.
    void finish();

    // Every byte the client sent, as plaintext, headers included: what an eavesdropper on the proxy has.
    QByteArray received() const;
    // The payload of each packet the client sent, in order.
    QList<QByteArray> packets() const;
    // The client's login (handshake response): its user name and auth response, which is the 20-byte
    // scramble reply under mysql_native_password and the password itself under the clear-text plug-ins.
    bool sawLoginPacket() const;
    QByteArray loginUser() const;
    QByteArray loginAuthResponse() const;
    // Statements (commands other than quitting) the client sent after it was told it had logged in: the
    // proxy answers each as if it had run it.
    QList<QByteArray> statements() const;
    Relay relay() const;
    // Why a session ended early (a TLS handshake that failed, a server that could not be reached), or "".
    QString error() const;

    // A payload that asks the server to start TLS (the client's SSLRequest): the capability flags and
    // nothing else, CLIENT_SSL among them.
    static bool isTlsRequest(const QByteArray& payload);

    // One packet of the protocol: its sequence number and payload.
    struct Packet
    {
        quint8 sequence = 0;
        QByteArray payload;
    };

private:
    struct Session;

    void serve();
    void runSession(int clientFd);
    void stripTls(Session& session);
    // True when the real server took the login, which the client has then been told.
    bool relayLogin(Session& session, QByteArray login, quint8 loginSequence);
    void fakeServer(Session& session);
    bool startTlsWithClient(Session& session);
    void readStatements(Session& session);
    // Reads the client's next packet and records it.
    std::optional<Packet> fromClient(Session& session);
    void note(const QString& why);
    // Makes `fd` the socket in `slot` (none with -1), closing the one it replaces.
    void track(int& slot, int fd);

    const Setup m_setup;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;

    mutable std::mutex m_mutex;
    // The sockets of the session under way, which the destructor shuts down to wake a blocked read; a
    // socket tracked after that (m_cutting) is shut down at once.
    int m_clientFd = -1;
    int m_serverFd = -1;
    bool m_cutting = false;
    QByteArray m_received;
    QList<QByteArray> m_packets;
    QByteArray m_login;
    QList<QByteArray> m_statements;
    Relay m_relay = Relay::NotTried;
    QString m_error;
};

} // namespace rovanta::test
