#include "server/LinkSecurity.h"
#include "server/ServerConnection.h"
#include "support/HostileProxy.h"
#include "support/TestDatabase.h"

#include <QtTest>

#include <mysql.h>

#include <memory>
#include <thread>

#include <pthread.h>
#include <sched.h>

using namespace rovanta;
using rovanta::test::HostileProxy;
using rovanta::test::TestDatabase;

namespace {

using Tls = ServerSettings::Tls;
using Mode = HostileProxy::Mode;

// What the client's file that ReadLocalFile asks for holds.
const QByteArray kSecretFileContent = QByteArrayLiteral("the client's own file: 8d1f0c7e");

// What the proxy got, one line per row in the test's output: the record of which rows leak what.
QString whatLeaked(const HostileProxy& proxy, const ServerSettings& settings)
{
    const QByteArray received = proxy.received();
    const QByteArray password = settings.password.toUtf8();
    QStringList leaks;
    if (received.contains(settings.user.toUtf8()))
        leaks << QStringLiteral("user name");
    if (proxy.loginAuthResponse().size() == 20 && !proxy.loginAuthResponse().contains(password))
        leaks << QStringLiteral("scramble reply");
    if (received.contains(password))
        leaks << QStringLiteral("password in clear");
    if (proxy.relay() == HostileProxy::Relay::Accepted)
        leaks << QStringLiteral("a session on the real server");
    for (const QByteArray& statement : proxy.statements())
        leaks << QStringLiteral("ran \"%1\"").arg(QString::fromUtf8(statement.mid(1)).left(40));
    QString line = leaks.isEmpty() ? QStringLiteral("nothing") : leaks.join(QStringLiteral(", "));
    if (leaks.isEmpty() && !proxy.packets().isEmpty())
        line += QStringLiteral(" but the TLS request");
    if (!proxy.error().isEmpty())
        line += QStringLiteral(" (") + proxy.error() + QLatin1Char(')');
    return line;
}

// The client library with no safeguard of its own: TLS when asked for, but no certificate checked and any
// authentication plug-in the server names.
void connectCarelessly(const ServerSettings& settings, int port, bool tls, bool localFiles = false)
{
    MYSQL* mysql = mysql_init(nullptr);
    const unsigned int timeout = 5;
    mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &timeout);
    if (localFiles) {
        const unsigned int yes = 1;
        mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &yes);
    }
    if (tls) {
        const my_bool yes = 1;
        const my_bool no = 0;
        mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &yes);
        mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &no);
    }
    if (mysql_real_connect(mysql, "127.0.0.1", settings.user.toUtf8().constData(),
                           settings.password.toUtf8().constData(), settings.database.toUtf8().constData(),
                           static_cast<unsigned int>(port), nullptr, 0)
        && localFiles)
        mysql_query(mysql, "SELECT 1");
    mysql_close(mysql);
}

} // namespace

Q_DECLARE_METATYPE(rovanta::ServerSettings::Tls)
Q_DECLARE_METATYPE(rovanta::test::HostileProxy::Mode)

// A hostile party on the path to the database server: what it gets out of the program's own link code for
// each setting of server/tls. The test command's certificates are in ROVANTA_TEST_TLS_DIR (see scripts/test);
// the proxy that presents a certificate uses elsewhere-cert.pem, issued by the run's authority for another
// host.
class TestHostileProxy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachProxyGetsWhatACarelessClientGives_data();
    void eachProxyGetsWhatACarelessClientGives();
    void aHostileProxyGetsNoLogin_data();
    void aHostileProxyGetsNoLogin();
    void aGreetingAlreadyWaitingIsLookedAtToo_data();
    void aGreetingAlreadyWaitingIsLookedAtToo();

private:
    struct Attempt
    {
        QString failure;
        bool connected = false;
        bool statementsRun = false;
        qint64 openMs = 0;
    };
    ServerSettings settingsFor(const HostileProxy& proxy, Tls tls, bool socket);
    static Attempt attempt(const ServerSettings& settings);
    void checkWhatTheProxyGot(const HostileProxy& proxy, const ServerSettings& settings, const Attempt& made,
                              const QString& refusal, bool loginHidden);
    static void addOutcomeColumns();

    QString tlsFile(const QString& name) const { return QDir(m_tlsDir).filePath(name); }
    HostileProxy::Setup setupFor(Mode mode) const;

    std::unique_ptr<TestDatabase> m_db;
    QString m_tlsDir;
    QTemporaryDir m_dir;
};

void TestHostileProxy::initTestCase()
{
    m_tlsDir = qEnvironmentVariable("ROVANTA_TEST_TLS_DIR");
    QVERIFY2(!m_tlsDir.isEmpty() && QFile::exists(tlsFile(QStringLiteral("elsewhere-cert.pem"))),
             "ROVANTA_TEST_TLS_DIR must name the test command's certificates: run the suites through scripts/test");
    m_db = std::make_unique<TestDatabase>(QStringLiteral("TestHostileProxy"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(m_dir.isValid());
    QFile secret(m_dir.filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write(kSecretFileContent);
}

HostileProxy::Setup TestHostileProxy::setupFor(Mode mode) const
{
    HostileProxy::Setup setup;
    setup.mode = mode;
    setup.serverHost = m_db->settings().host;
    setup.serverPort = m_db->settings().port;
    setup.certificate = tlsFile(QStringLiteral("elsewhere-cert.pem"));
    setup.key = tlsFile(QStringLiteral("elsewhere-key.pem"));
    setup.localFile = m_dir.filePath(QStringLiteral("secret.txt"));
    return setup;
}

void TestHostileProxy::eachProxyGetsWhatACarelessClientGives_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("password");

    // Each proxy gets the login from a client that does not defend itself, and the clear-text ones the
    // password too: without this, a row below could pass only because its proxy had stopped working.
    QTest::newRow("strip TLS") << Mode::StripTls << false;
    QTest::newRow("clear text in the greeting") << Mode::FakeServerClearText << true;
    QTest::newRow("clear text by auth switch") << Mode::FakeServerClearTextBySwitch << true;
    QTest::newRow("dialog in the greeting") << Mode::FakeServerDialog << true;
    QTest::newRow("dialog by auth switch") << Mode::FakeServerDialogBySwitch << true;
    QTest::newRow("another host's certificate") << Mode::WrongHostCertificate << true;
    QTest::newRow("split greeting") << Mode::SplitGreeting << true;
    QTest::newRow("reads a local file") << Mode::ReadLocalFile << false;
}

void TestHostileProxy::eachProxyGetsWhatACarelessClientGives()
{
    QFETCH(Mode, mode);
    QFETCH(bool, password);

    HostileProxy proxy(setupFor(mode));
    QVERIFY2(proxy.listening(), qPrintable(proxy.error()));
    const ServerSettings settings = m_db->settings();
    const bool tls = mode == Mode::WrongHostCertificate;
    connectCarelessly(settings, proxy.port(), tls, mode == Mode::ReadLocalFile);
    proxy.finish();
    // A client that lets the server read its files sends the one asked for.
    QCOMPARE(proxy.received().contains(kSecretFileContent), mode == Mode::ReadLocalFile);

    QVERIFY2(proxy.sawLoginPacket(), qPrintable(proxy.error()));
    QCOMPARE(proxy.loginUser(), settings.user.toUtf8());
    QCOMPARE(proxy.received().contains(settings.password.toUtf8()), password);
    if (tls)
        QVERIFY(HostileProxy::isTlsRequest(proxy.packets().constFirst()));
    if (mode == Mode::StripTls) {
        // The scramble reply, computed for the real server's greeting, logs the proxy in there.
        QCOMPARE(proxy.loginAuthResponse().size(), 20);
        QCOMPARE(proxy.relay(), HostileProxy::Relay::Accepted);
    }
}

void TestHostileProxy::addOutcomeColumns()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<Tls>("tls");
    QTest::addColumn<bool>("socket");
    // The number the attempt must fail with: "*" for any, "" where nothing can be promised, "-" where the
    // link must be made.
    QTest::addColumn<QString>("refusal");
    // The proxy may see nothing from the client but the request for TLS.
    QTest::addColumn<bool>("loginHidden");
}

void TestHostileProxy::aHostileProxyGetsNoLogin_data()
{
    addOutcomeColumns();

    // With off, a relay that passes everything on is indistinguishable from the server: only the password
    // is promised to stay with the client, which the relay never asks for in clear text.
    QTest::newRow("strip TLS, off") << Mode::StripTls << Tls::Off << false << "" << false;
    QTest::newRow("strip TLS, on") << Mode::StripTls << Tls::On << false << "2026" << true;
    QTest::newRow("strip TLS, verify") << Mode::StripTls << Tls::Verify << false << "2026" << true;
    QTest::newRow("clear text in the greeting, off") << Mode::FakeServerClearText << Tls::Off << false << "*" << false;
    QTest::newRow("clear text in the greeting, on") << Mode::FakeServerClearText << Tls::On << false << "2026" << true;
    QTest::newRow("clear text in the greeting, verify")
        << Mode::FakeServerClearText << Tls::Verify << false << "2026" << true;
    QTest::newRow("clear text by auth switch, off")
        << Mode::FakeServerClearTextBySwitch << Tls::Off << false << "*" << false;
    QTest::newRow("clear text by auth switch, on")
        << Mode::FakeServerClearTextBySwitch << Tls::On << false << "2026" << true;
    QTest::newRow("clear text by auth switch, verify")
        << Mode::FakeServerClearTextBySwitch << Tls::Verify << false << "2026" << true;
    QTest::newRow("dialog in the greeting, off") << Mode::FakeServerDialog << Tls::Off << false << "*" << false;
    QTest::newRow("dialog in the greeting, on") << Mode::FakeServerDialog << Tls::On << false << "2026" << true;
    QTest::newRow("dialog in the greeting, verify") << Mode::FakeServerDialog << Tls::Verify << false << "2026" << true;
    QTest::newRow("dialog by auth switch, off") << Mode::FakeServerDialogBySwitch << Tls::Off << false << "*" << false;
    QTest::newRow("dialog by auth switch, on") << Mode::FakeServerDialogBySwitch << Tls::On << false << "2026" << true;
    QTest::newRow("dialog by auth switch, verify")
        << Mode::FakeServerDialogBySwitch << Tls::Verify << false << "2026" << true;
    // With on, any certificate is taken by design, so this proxy may see the login inside TLS; it must
    // still not get the password it then asks for in clear text.
    QTest::newRow("another host's certificate, off") << Mode::WrongHostCertificate << Tls::Off << false << "*" << false;
    QTest::newRow("another host's certificate, on") << Mode::WrongHostCertificate << Tls::On << false << "*" << false;
    QTest::newRow("another host's certificate, verify")
        << Mode::WrongHostCertificate << Tls::Verify << false << "2026" << true;
    // A socket set beside a TCP host: the client library goes to the host over TCP all the same, so the
    // link must be checked as any TCP link is (or go to the socket, which has no server here).
    QTest::newRow("another host's certificate, verify, socket set beside the host")
        << Mode::WrongHostCertificate << Tls::Verify << true << "*" << true;
    // A greeting without TLS that arrives in two parts.
    QTest::newRow("split greeting, on") << Mode::SplitGreeting << Tls::On << false << "2026" << true;
    QTest::newRow("split greeting, verify") << Mode::SplitGreeting << Tls::Verify << false << "2026" << true;
    QTest::newRow("slow greeting, off") << Mode::SlowGreeting << Tls::Off << false << "*" << false;
    QTest::newRow("slow greeting, on") << Mode::SlowGreeting << Tls::On << false << "2026" << true;
    QTest::newRow("slow greeting, verify") << Mode::SlowGreeting << Tls::Verify << false << "*" << true;
    // TLS offered, then the request for it answered in plaintext.
    QTest::newRow("TLS answered in clear, on") << Mode::TlsAnsweredInClear << Tls::On << false << "2026" << true;
    QTest::newRow("TLS answered in clear, verify")
        << Mode::TlsAnsweredInClear << Tls::Verify << false << "2026" << true;
    // A server that asks for one of the client's files after the login.
    QTest::newRow("reads a local file, off") << Mode::ReadLocalFile << Tls::Off << false << "" << false;
    QTest::newRow("reads a local file, on") << Mode::ReadLocalFile << Tls::On << false << "" << false;
    // A server that offers TLS and plays along is taken with on, whatever its certificate.
    QTest::newRow("plays along over TLS, on") << Mode::PlaysAlongOverTls << Tls::On << false << "-" << false;
}

ServerSettings TestHostileProxy::settingsFor(const HostileProxy& proxy, Tls tls, bool socket)
{
    ServerSettings settings = m_db->settings();
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = proxy.port();
    settings.tls = tls;
    settings.tlsCa = tls == Tls::Verify ? tlsFile(QStringLiteral("ca.pem")) : QString();
    if (socket)
        settings.socket = m_dir.filePath(QStringLiteral("no-server-here.sock"));
    // A proxy that stops answering fails the row in seconds, not in the minute of the defaults.
    settings.readTimeout = 5;
    settings.writeTimeout = 5;
    return settings;
}

TestHostileProxy::Attempt TestHostileProxy::attempt(const ServerSettings& settings)
{
    Attempt made;
    ServerConnection link(settings);
    QElapsedTimer clock;
    clock.start();
    made.failure = link.OpenServerConnection();
    made.openMs = clock.elapsed();
    made.connected = link.IsConnected();
    made.statementsRun = link.linkForStatement().ok();
    return made;
}

void TestHostileProxy::checkWhatTheProxyGot(const HostileProxy& proxy, const ServerSettings& settings,
                                            const Attempt& made, const QString& refusal, bool loginHidden)
{
    qInfo("tls %s: failed %s after %lld ms; the proxy got %s", qPrintable(TlsModeName(settings.tls)),
          qPrintable(made.failure), static_cast<long long>(made.openMs), qPrintable(whatLeaked(proxy, settings)));

    // Whatever the setting, the password never leaves the client in clear text, nor do its files.
    QVERIFY2(!proxy.received().contains(settings.password.toUtf8()), "the proxy got the password in clear text");
    QVERIFY2(!proxy.received().contains(kSecretFileContent), "the proxy got a file of the client's");

    if (refusal == QLatin1String("-")) {
        QVERIFY2(made.failure.isEmpty(), qPrintable(QStringLiteral("the link was refused: ") + made.failure));
        QVERIFY(made.connected);
        return;
    }
    // The proxies play along with whatever the client sends, so a link refused is the client's own doing.
    if (!refusal.isEmpty()) {
        QVERIFY2(!made.connected, "the link to the proxy was made");
        QVERIFY(!made.statementsRun);
        if (refusal == QLatin1String("*"))
            QVERIFY(!made.failure.isEmpty());
        else
            QCOMPARE(made.failure, refusal);
    }

    // With on or verify, the client makes sure of the server before it says who it is: no user name, no
    // scramble reply, so no login the proxy could pass on.
    if (loginHidden) {
        const QList<QByteArray> packets = proxy.packets();
        QVERIFY2(packets.isEmpty() || (packets.size() == 1 && HostileProxy::isTlsRequest(packets.first())),
                 qPrintable(QStringLiteral("the proxy got %1 packets, the login among them").arg(packets.size())));
        QVERIFY(!proxy.received().contains(settings.user.toUtf8()));
        QCOMPARE(proxy.relay(), HostileProxy::Relay::NotTried);
    }

    // Nothing runs on a refused link, not even what the link itself sends as soon as it has logged in.
    if (!refusal.isEmpty())
        QVERIFY2(proxy.statements().isEmpty(), "the proxy was sent statements");
}

void TestHostileProxy::aHostileProxyGetsNoLogin()
{
    QFETCH(Mode, mode);
    QFETCH(Tls, tls);
    QFETCH(bool, socket);
    QFETCH(QString, refusal);
    QFETCH(bool, loginHidden);

    HostileProxy proxy(setupFor(mode));
    QVERIFY2(proxy.listening(), qPrintable(proxy.error()));
    const ServerSettings settings = settingsFor(proxy, tls, socket);
    const Attempt made = attempt(settings);
    // The link has hung up: once the proxy's session is over, it has recorded all the client sent.
    proxy.finish();
    checkWhatTheProxyGot(proxy, settings, made, refusal, loginHidden);
}

void TestHostileProxy::aGreetingAlreadyWaitingIsLookedAtToo_data()
{
    addOutcomeColumns();
    // The same proxies, but the greeting is on the client's socket before the client library first reads:
    // the proxy and the client share one processor, and the client's thread runs only when the proxy waits.
    QTest::newRow("clear text by auth switch, on")
        << Mode::FakeServerClearTextBySwitch << Tls::On << false << "2026" << true;
    QTest::newRow("clear text by auth switch, verify")
        << Mode::FakeServerClearTextBySwitch << Tls::Verify << false << "2026" << true;
    QTest::newRow("dialog in the greeting, on") << Mode::FakeServerDialog << Tls::On << false << "*" << true;
    // A server that offers TLS and plays along is taken with on, whatever its certificate.
    QTest::newRow("plays along over TLS, on") << Mode::PlaysAlongOverTls << Tls::On << false << "-" << false;
}

void TestHostileProxy::aGreetingAlreadyWaitingIsLookedAtToo()
{
    QFETCH(Mode, mode);
    QFETCH(Tls, tls);
    QFETCH(bool, socket);
    QFETCH(QString, refusal);
    QFETCH(bool, loginHidden);

    // The proxy's thread is made on this thread's one processor (threads take their maker's).
    cpu_set_t saved;
    QCOMPARE(sched_getaffinity(0, sizeof saved, &saved), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &saved))
        ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
    HostileProxy proxy(setupFor(mode));
    Attempt made;
    ServerSettings settings;
    if (proxy.listening()) {
        settings = settingsFor(proxy, tls, socket);
        // The client on the same processor, at idle priority: the proxy, woken by the new connection,
        // runs first and sends its greeting before the client library reads.
        std::thread client([&made, &settings]() {
            const sched_param idle {};
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
            made = attempt(settings);
        });
        client.join();
        proxy.finish();
    }
    sched_setaffinity(0, sizeof saved, &saved);
    QVERIFY2(proxy.listening(), qPrintable(proxy.error()));
    checkWhatTheProxyGot(proxy, settings, made, refusal, loginHidden);
}

QTEST_MAIN(TestHostileProxy)
#include "TestHostileProxy.moc"
