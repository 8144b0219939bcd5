#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "session/AppContext.h"
#include "shell/FormMain.h"
#include "shell/FormSignin.h"
#include "session/PasswordHash.h"
#include "session/SignIn.h"
#include "support/GuiHelpers.h"
#include "support/PlainLink.h"
#include "support/PrivateServer.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "ui/Desktop.h"

#include <QLineEdit>
#include <QtTest>

#include <mysql.h>

using namespace rovanta;
using namespace rovanta::test;

// Real faults against real servers: a server killed and restarted, a link killed from another session, a
// statement lost on its way, a lock held by another session, a server that stops answering, a server that
// cuts over-long text, and where "localhost" leads. Most run on a server of the suite's own; the faults
// that a server survives (KILL, a held lock) run on the shared test server.
class TestServerFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void killedServerLinkComesBackQuietly();
    void killedServerThroughTheMainWindow();
    void killedLinkReconnectsQuietly();
    void statementLostOnItsWayIsNotSentAgain();
    void heldLockEndsTheStatementWithinTheWait();
    void heldLockEndsSignInThroughTheWindow();
    void pausedServerEndsSignInWithinTheReadTimeout();
    void overlongTextIsRejectedOnANonStrictServer();
    void localhostMeansTcpToThePort_data();
    void localhostMeansTcpToThePort();

private:
    void makeContext(const ServerSettings& server);
    void signInThroughTheMainWindow();
    void typeCredentials(QWidget* signin);
    QString transportOf(ServerConnection& server);

    std::unique_ptr<PrivateServer> m_server;
    std::unique_ptr<TestDatabase> m_db;
    QString m_passwordHash;
    ScriptedPrompter m_prompter;
    RecordingDesktop m_desktop;
    FixedClock m_clock { QDate(2014, 11, 28) };
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<QWidget> m_window;
};

namespace {

const QString MemberName = QStringLiteral("Dr. Amr");
const QString MemberSyid = QStringLiteral("5005");
const QString MemberPassword = QStringLiteral("team-pass");
const QString LostConnection = QStringLiteral("You Lost the Connection To sevrer try to reconnect");
const QString SignInFailed = QStringLiteral("Can not accsee server");

QString insertMember(const QString& hash)
{
    return QStringLiteral(
               "INSERT INTO users (name, syid, adress, password, auth) VALUES ('%1', %2, 'Giza.Dokki', '%3', 5)")
        .arg(MemberName, MemberSyid, hash);
}

} // namespace

void TestServerFaults::initTestCase()
{
    // Slow on purpose (it is a password hash): made once.
    m_passwordHash = HashPassword(MemberPassword);
    QVERIFY(!m_passwordHash.contains(QLatin1Char('\'')));

    // Not strict, as older servers were set up: the client's own session mode is what keeps text whole.
    m_server = std::make_unique<PrivateServer>(QStringList { QStringLiteral("--sql-mode=") });
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));

    m_db = std::make_unique<TestDatabase>(QStringLiteral("ServerFaults"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestServerFaults::init()
{
    // A test that failed half-way may have left the server stopped or paused.
    if (m_server->paused())
        QVERIFY2(m_server->resume(), qPrintable(m_server->error()));
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    QVERIFY2(m_server->loadSchema(), qPrintable(m_server->error()));
    QVERIFY2(m_server->exec(insertMember(m_passwordHash), QStringLiteral("rovanta")), qPrintable(m_server->error()));

    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    TestDatabase::Member member;
    member.syid = MemberSyid.toLongLong();
    member.name = MemberName;
    member.auth = 5;
    member.password = MemberPassword;
    member.adress = QStringLiteral("Giza.Dokki");
    QVERIFY2(m_db->addMember(member), qPrintable(m_db->error()));
    m_prompter.clear();
}

void TestServerFaults::cleanup()
{
    m_window.reset();
    m_context.reset();
    if (m_server->paused())
        m_server->resume();
    m_db->exec(QStringLiteral("UNLOCK TABLES"));
    QVERIFY2(m_prompter.problems().isEmpty(), qPrintable(m_prompter.problems()));
}

void TestServerFaults::makeContext(const ServerSettings& server)
{
    Settings settings;
    settings.server = server;
    // The private server's members are rovanta_ + syid; the shared test server's have the suite's names.
    if (server.port != m_server->port())
        settings.accountPrefix = m_db->accountPrefix();
    m_context = std::make_unique<AppContext>(settings, m_prompter, m_desktop, m_clock);
}

void TestServerFaults::typeCredentials(QWidget* signin)
{
    signin->findChild<QLineEdit*>(QStringLiteral("TtttUID"))->setText(MemberSyid);
    signin->findChild<QLineEdit*>(QStringLiteral("tttPassWord"))->setText(MemberPassword);
}

// LOG IN on a fresh main window, signing in through the sign-in window as a user does.
void TestServerFaults::signInThroughTheMainWindow()
{
    ChildWindows children;
    children.search = standInWindow("FormSearch");
    m_window = std::make_unique<FormMain>(*m_context, children);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_prompter.queueModal([this](QDialog* signin) {
        typeCredentials(signin);
        clickQuilButton(signin, "QuilButton3");
    });
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("welcome\r\n") + MemberName });
    QVERIFY(m_context->user.signedIn());
    m_prompter.clear();
}

// How the client library says it reached the server: "127.0.0.1 via TCP/IP", "Localhost via UNIX socket".
QString TestServerFaults::transportOf(ServerConnection& server)
{
    MYSQL* mysql = server.nativeHandle();
    if (!mysql)
        return QStringLiteral("(no open link)");
    return QString::fromUtf8(mysql_get_host_info(mysql));
}

void TestServerFaults::killedServerLinkComesBackQuietly()
{
    ServerConnection server(m_server->settings());
    QCOMPARE(server.OpenServerConnection(), QString());
    QVERIFY(server.IsConnected());
    const QString firstLink = server.connectionName();

    QVERIFY2(m_server->kill(), qPrintable(m_server->error()));
    // Nothing was sent: the link itself shows that the server has gone.
    QTRY_VERIFY_WITH_TIMEOUT(!server.IsConnected(), 2000);

    // With no server to go back to, a statement fails at once with the connect failure, and hangs nothing.
    QElapsedTimer timer;
    timer.start();
    auto down = RunStatement(server, QStringLiteral("SELECT 1"));
    QVERIFY(!down.ok());
    // The client library reports a refused TCP connect as 2002, others as 2003.
    QVERIFY2(down.error().number == QLatin1String("2002") || down.error().number == QLatin1String("2003"),
             qPrintable(down.error().number + QLatin1Char(' ') + down.error().text));
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!server.IsConnected());

    QVERIFY2(m_server->restart(), qPrintable(m_server->error()));
    QCOMPARE(LookupField(server, QStringLiteral("users"), QStringLiteral("syid"), MemberSyid, QStringLiteral("name")),
             MemberName);
    QVERIFY(server.IsConnected());
    QVERIFY(server.connectionName() != firstLink);

    // A member signs in on the new link like on any other.
    CurrentUser user;
    QVERIFY(SignIn(server, MemberSyid, MemberPassword, user));
    QCOMPARE(user.name, MemberName);
}

void TestServerFaults::killedServerThroughTheMainWindow()
{
    makeContext(m_server->settings());
    signInThroughTheMainWindow();
    QVERIFY(m_context->server.IsConnected());

    QVERIFY2(m_server->kill(), qPrintable(m_server->error()));
    QVERIFY2(m_server->restart(), qPrintable(m_server->error()));

    // The server is back, but the window's link died with the old one.
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton2"));
    QCOMPARE(m_prompter.messages(), QStringList { LostConnection });
    QVERIFY(m_prompter.modalWindows().isEmpty());

    // LOG IN makes a new link and finds the member still signed in: no sign-in window.
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    QCOMPARE(m_prompter.lastMessage(), QStringLiteral("You are logged in as \r\n") + MemberName);
    QVERIFY(m_prompter.modalWindows().isEmpty());
    QCOMPARE(m_context->user.auth, qint16(5));

    m_prompter.queueModalClosed();
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton2"));
    QCOMPARE(m_prompter.modalWindows(), QStringList { QStringLiteral("FormSearch") });
    QCOMPARE(m_prompter.messages().size(), 2);
}

void TestServerFaults::killedLinkReconnectsQuietly()
{
    makeContext(m_db->guestSettings());
    signInThroughTheMainWindow();
    ServerConnection& server = m_context->server;

    auto first = RunStatement(server, QStringLiteral("SELECT CONNECTION_ID()"));
    QVERIFY2(first.ok(), qPrintable(first.error().text));
    QVERIFY(first.value().next());
    const qulonglong killed = first.value().value(0).toULongLong();
    QVERIFY(killed > 0);

    QVERIFY_SQL(*m_db, QStringLiteral("KILL %1").arg(killed));
    // KILL returns before the server has closed the link; once it has, the link says so.
    QTRY_VERIFY_WITH_TIMEOUT(!server.IsConnected(), 5000);

    // The next statement runs on a new link as if nothing had happened.
    auto next = RunStatement(server, QStringLiteral("SELECT CONNECTION_ID()"));
    QVERIFY2(next.ok(), qPrintable(next.error().number + QLatin1Char(' ') + next.error().text));
    QVERIFY(next.value().next());
    QVERIFY(next.value().value(0).toULongLong() != killed);
    QVERIFY(server.IsConnected());

    // Still signed in, and the windows that need the link open straight away.
    m_prompter.queueModalClosed();
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton2"));
    QCOMPARE(m_prompter.modalWindows(), QStringList { QStringLiteral("FormSearch") });
    QVERIFY(m_prompter.messages().isEmpty());
    QCOMPARE(m_context->user.name, MemberName);
}

void TestServerFaults::statementLostOnItsWayIsNotSentAgain()
{
    ServerSettings settings = m_server->settings();
    settings.readTimeout = 2;
    ServerConnection server(settings);
    QCOMPARE(server.OpenServerConnection(), QString());

    // The row is written five seconds in, after the client stopped waiting for the answer at two.
    const QString title = QStringLiteral("written once");
    QElapsedTimer timer;
    timer.start();
    auto lost = RunStatement(server,
                             QStringLiteral("INSERT INTO livenews (date, title, detail) "
                                            "VALUES (20141128, ?, IF(SLEEP(5) = 0, 'slept', 'woken'))"),
                             { title });
    const qint64 elapsed = timer.elapsed();
    QVERIFY(!lost.ok());
    QVERIFY2(ServerConnection::isLostLinkError(lost.error().number),
             qPrintable(lost.error().number + QLatin1Char(' ') + lost.error().text));
    qInfo("statement lost after %lld ms: %s %s", elapsed, qPrintable(lost.error().number),
          qPrintable(lost.error().text));
    // The link is closed, so the windows say it was lost.
    QVERIFY(!server.IsConnected());

    // Let the server finish whatever it was given, this statement and any second copy of it.
    const QString running = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                           "WHERE INFO LIKE 'INSERT INTO livenews%'");
    QTRY_COMPARE_WITH_TIMEOUT(m_server->scalar(running).toInt(), 0, 10000);

    // The server ran it once: nothing sent it again.
    auto count = RunStatement(server, QStringLiteral("SELECT COUNT(*) FROM livenews WHERE title = ?"), { title });
    QVERIFY2(count.ok(), qPrintable(count.error().text));
    QVERIFY(count.value().next());
    QCOMPARE(count.value().value(0).toInt(), 1);
    QVERIFY(server.IsConnected());
    // Given up at the read time-out, not waited out to the end.
    QVERIFY2(elapsed >= 1500 && elapsed < 4500, qPrintable(QString::number(elapsed)));
}

void TestServerFaults::heldLockEndsTheStatementWithinTheWait()
{
    ServerSettings settings = m_db->settings();
    settings.lockWaitTimeout = 1;
    // Bounds the test should the lock wait not apply.
    settings.readTimeout = 10;
    ServerConnection server(settings);
    QCOMPARE(server.OpenServerConnection(), QString());
    const QString link = server.connectionName();

    QVERIFY_SQL(*m_db, QStringLiteral("LOCK TABLES users WRITE"));
    QElapsedTimer timer;
    timer.start();
    auto blocked = RunStatement(server, QStringLiteral("select * from users where syid = ?"), { MemberSyid });
    const qint64 elapsed = timer.elapsed();
    QVERIFY(!blocked.ok());
    QCOMPARE(blocked.error().number, QStringLiteral("1205"));
    // It did wait for the lock, and for about the setting, not the server's default of a year.
    QVERIFY2(elapsed >= 900 && elapsed < 4000, qPrintable(QString::number(elapsed)));
    qInfo("lock wait ended after %lld ms", elapsed);
    // Waiting for a lock says nothing about the link: it stays.
    QVERIFY(server.IsConnected());
    QCOMPARE(server.connectionName(), link);

    // A sign-in that cannot read the member's row meanwhile fails, and succeeds once the lock is gone.
    ServerSettings guest = m_db->guestSettings();
    guest.lockWaitTimeout = 1;
    guest.readTimeout = 10;
    ServerConnection signingIn(guest);
    SignInOptions options;
    options.accountPrefix = m_db->accountPrefix();
    CurrentUser user;
    QVERIFY(!SignIn(signingIn, MemberSyid, MemberPassword, user, options));
    QVERIFY(!user.signedIn());
    QVERIFY_SQL(*m_db, QStringLiteral("UNLOCK TABLES"));
    QVERIFY(SignIn(signingIn, MemberSyid, MemberPassword, user, options));
    QCOMPARE(user.name, MemberName);
}

void TestServerFaults::heldLockEndsSignInThroughTheWindow()
{
    ServerSettings settings = m_db->guestSettings();
    settings.lockWaitTimeout = 1;
    settings.readTimeout = 10;
    makeContext(settings);
    ChildWindows children;
    auto signin = std::make_unique<FormSignin>(*m_context, children);
    signin->show();
    QVERIFY(QTest::qWaitForWindowExposed(signin.get()));
    typeCredentials(signin.get());

    QVERIFY_SQL(*m_db, QStringLiteral("LOCK TABLES users WRITE"));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(clickQuilButton(signin.get(), "QuilButton3"));
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed < 4000, qPrintable(QString::number(elapsed)));
    QCOMPARE(m_prompter.messages(), QStringList { SignInFailed });
    QVERIFY(signin->isVisible());
    QVERIFY(!m_context->user.signedIn());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    QVERIFY_SQL(*m_db, QStringLiteral("UNLOCK TABLES"));
    QVERIFY(clickQuilButton(signin.get(), "QuilButton3"));
    QCOMPARE(m_prompter.lastMessage(), QStringLiteral("welcome\r\n") + MemberName);
    QVERIFY(!signin->isVisible());
    QCOMPARE(signin->result(), int(QDialog::Accepted));
}

void TestServerFaults::pausedServerEndsSignInWithinTheReadTimeout()
{
    ServerSettings settings = m_server->settings();
    settings.readTimeout = 2;
    makeContext(settings);
    ChildWindows children;
    auto signin = std::make_unique<FormSignin>(*m_context, children);
    signin->show();
    QVERIFY(QTest::qWaitForWindowExposed(signin.get()));
    typeCredentials(signin.get());
    QCOMPARE(m_context->server.OpenServerConnection(), QString());

    QVERIFY2(m_server->pause(), qPrintable(m_server->error()));
    // A stopped server still has an open link: nothing tells the client yet.
    QVERIFY(m_context->server.IsConnected());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(clickQuilButton(signin.get(), "QuilButton3"));
    const qint64 elapsed = timer.elapsed();
    qInfo("sign-in on a paused server failed after %lld ms", elapsed);
    // The sign-in makes the link again as the member: the paused server's missing greeting ends it at
    // the connect time-out (1 s), within the read time-out.
    QVERIFY2(elapsed >= 900 && elapsed < 8000, qPrintable(QString::number(elapsed)));
    QCOMPARE(m_prompter.messages(), QStringList { SignInFailed });
    QVERIFY(signin->isVisible());
    QVERIFY(!m_context->user.signedIn());
    QVERIFY(!m_context->server.IsConnected());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    QVERIFY2(m_server->resume(), qPrintable(m_server->error()));
    QVERIFY(clickQuilButton(signin.get(), "QuilButton3"));
    QCOMPARE(m_prompter.lastMessage(), QStringLiteral("welcome\r\n") + MemberName);
    QVERIFY(!signin->isVisible());
    QCOMPARE(m_context->user.name, MemberName);
}

void TestServerFaults::overlongTextIsRejectedOnANonStrictServer()
{
    const QString overlong(300, QLatin1Char('x'));
    ServerConnection server(m_server->settings());
    QCOMPARE(server.OpenServerConnection(), QString());
    QCOMPARE(UpdateField(server, QStringLiteral("users"), QStringLiteral("name"), overlong, QStringLiteral("syid"),
                         MemberSyid),
             qint16(StatementFailed));
    QCOMPARE(m_server->scalar(QStringLiteral("SELECT name FROM users WHERE syid = 5005"), QStringLiteral("rovanta"))
                 .toString(),
             MemberName);
    // A refused value is no lost link.
    QVERIFY(server.IsConnected());

    // The same statement on a link without the client's session mode: the server cuts the text and
    // reports success, as it would for the client without its own mode.
    {
        PlainLink plain(m_server->settings());
        QVERIFY2(plain.isOpen(), qPrintable(plain.error()));
        QVERIFY2(plain.run(QStringLiteral("UPDATE users SET name = ? WHERE syid = ?"), { overlong, MemberSyid }).ok(),
                 qPrintable(plain.error()));
    }
    QCOMPARE(m_server->scalar(QStringLiteral("SELECT name FROM users WHERE syid = 5005"), QStringLiteral("rovanta"))
                 .toString(),
             overlong.left(255));
}

void TestServerFaults::localhostMeansTcpToThePort_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("openPort");
    QTest::addColumn<bool>("useSocket");
    // The failure number, or "" when the link opens; then how it was made.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("transport");

    QTest::newRow("localhost, the server's port") << "localhost" << true << false << ""
                                                  << "127.0.0.1 via TCP/IP";
    QTest::newRow("Localhost, the server's port") << "Localhost" << true << false << ""
                                                  << "127.0.0.1 via TCP/IP";
    // Refused on the port; a socket attempt would have failed at a socket path instead.
    QTest::newRow("localhost, a closed port") << "localhost" << false << false << "2002"
                                              << "Can't connect to server on '127.0.0.1'";
    QTest::newRow("socket set, a closed port") << "localhost" << false << true << ""
                                               << "Localhost via UNIX socket";
}

void TestServerFaults::localhostMeansTcpToThePort()
{
    QFETCH(QString, host);
    QFETCH(bool, openPort);
    QFETCH(bool, useSocket);
    QFETCH(QString, failure);
    QFETCH(QString, transport);

    ServerSettings settings = m_server->settings();
    settings.host = host;
    settings.port = openPort ? m_server->port() : TestDatabase::closedPort();
    if (useSocket)
        settings.socket = m_server->socketPath();
    ServerConnection server(settings);
    QCOMPARE(server.OpenServerConnection(), failure);
    QCOMPARE(server.IsConnected(), failure.isEmpty());
    if (failure.isEmpty()) {
        QCOMPARE(transportOf(server), transport);
    } else {
        const QString text = server.lastFailure().text;
        QVERIFY2(text.contains(transport), qPrintable(text));
    }
}

QTEST_MAIN(TestServerFaults)
#include "TestServerFaults.moc"
