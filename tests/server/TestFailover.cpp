/*
 * Runs ServerConnection against two private servers to check several things. It checks how server
 * lists are parsed from text, from a settings file and from the environment, that nodes are tried
 * in list order, and that the link moves to the surviving node after one is killed. It also checks
 * which statements are sent again after a lost link or a deadlock. initTestCase starts both nodes
 * once. init restarts any node an earlier test killed and reloads its schema, so every test begins
 * with two live nodes. Tests that kill a node mid-statement start killLater's thread first, then
 * block in the statement, and join the thread before checking anything.
 */
#include "log/Log.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "server/StreamedStatement.h"
#include "session/Settings.h"
#include "support/PrivateServer.h"
#include "support/TestDatabase.h"

#include <QtTest>

#include <chrono>
#include <memory>
#include <thread>

using namespace rovanta;
using rovanta::test::PrivateServer;
using rovanta::test::TestDatabase;

// A list of servers tried in order, a node that dies under a session, and the statements that may and
// may not run again. Ordinary servers stand in for cluster nodes here: what is tried, in which order and
// what runs twice does not depend on the replication behind them.
class TestFailover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void serverList_data();
    void serverList();
    void aListNamingNoServerReachesNone();
    void nodesAreTriedInOrder_data();
    void nodesAreTriedInOrder();
    void nextCommandRunsOnALiveNodeAfterAKill();
    void readLostWithItsNodeIsAskedOfTheNext();
    void writeLostWithItsNodeIsNotSentAgain();
    void aSingleServerNeverRetriesARead();
    void deadlockedStatementRunsAgain_data();
    void deadlockedStatementRunsAgain();

private:
    // Uses the first node's credentials and lists the first node before the second, so a new
    // connection lands on the first node while it lives.
    ServerSettings twoNodes() const;
    // Asks the server for @@port to tell which node answered; it returns -1 if the statement fails
    // or returns no row.
    static int portOf(ServerConnection& server);
    // Kills `node` after `after`, from another thread, while the test's own thread waits on a statement.
    static std::thread killLater(PrivateServer& node, std::chrono::milliseconds after);

    std::unique_ptr<TestDatabase> m_db;
    // The nodes are reached through ServerConnection; m_db is a separate shared server used only
    // for the deadlock test and the check at its start.
    std::unique_ptr<PrivateServer> m_first;
    std::unique_ptr<PrivateServer> m_second;
};

void TestFailover::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("TestFailover"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_first = std::make_unique<PrivateServer>();
    m_second = std::make_unique<PrivateServer>();
    QVERIFY2(m_first->start(), qPrintable(m_first->error()));
    QVERIFY2(m_second->start(), qPrintable(m_second->error()));
}

void TestFailover::init()
{
    for (PrivateServer* node : { m_first.get(), m_second.get() }) {
        // A node killed by an earlier test is brought back before the schema is reloaded.
        if (!node->running())
            QVERIFY2(node->restart(), qPrintable(node->error()));
        // Reloading the schema is what lets later tests count livenews rows from zero on each
        // node.
        QVERIFY2(node->loadSchema(), qPrintable(node->error()));
    }
}

ServerSettings TestFailover::twoNodes() const
{
    ServerSettings settings = m_first->settings();
    settings.hosts = { { QStringLiteral("127.0.0.1"), m_first->port() }, { QStringLiteral("127.0.0.1"), m_second->port() } };
    return settings;
}

int TestFailover::portOf(ServerConnection& server)
{
    auto port = RunStatement(server, QStringLiteral("SELECT @@port"));
    if (!port.ok() || !port.value().next())
        return -1;
    return port.value().value(0).toInt();
}

std::thread TestFailover::killLater(PrivateServer& node, std::chrono::milliseconds after)
{
    // The node is captured by reference, so the caller must join the thread before the node is
    // restarted or destroyed.
    return std::thread([&node, after]() {
        std::this_thread::sleep_for(after);
        node.kill();
    });
}

void TestFailover::serverList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("nodes");
    // The space before the third entry is trimmed, and a hostname is kept as written.
    QTest::newRow("three nodes") << "127.0.0.1:3307,127.0.0.1:3308, db3.example.org:3309"
                                 << QStringList { "127.0.0.1:3307", "127.0.0.1:3308", "db3.example.org:3309" };
    // An entry without a port takes the default passed to ParseServerList, here 3310.
    QTest::newRow("a missing port is the port setting") << "db1,db2:4000" << QStringList { "db1:3310", "db2:4000" };
    // Brackets are removed, and "[fe80::1]" with no port gets 3310.
    QTest::newRow("IPv6 addresses in brackets") << "[::1]:3307,[fe80::1]"
                                                << QStringList { "::1:3307", "fe80::1:3310" };
    // Each bad entry is dropped on its own: port 0, port 70000 beyond 65535, an empty host, a
    // non-numeric port, an empty entry and an unclosed bracket. Only db4:5 survives.
    QTest::newRow("bad entries are left out") << "db1:0,db2:70000,:3306,db3:x,,[::1,db4:5"
                                              << QStringList { "db4:5" };
    QTest::newRow("empty") << "" << QStringList();
}

void TestFailover::serverList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, nodes);
    QStringList parsed;
    for (const ServerEndpoint& node : ParseServerList(text, 3310))
        parsed << node.host + QLatin1Char(':') + QString::number(node.port);
    QCOMPARE(parsed, nodes);

    // The same list from a settings file, where an unquoted value with commas arrives split, and from the
    // environment, which wins.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rovanta.conf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The value is written without quotes, so a list with commas reaches Settings as separate
    // pieces.
    file.write("[server]\nport=3310\nhosts=" + text.toUtf8() + "\n");
    file.close();
    // An empty environment keeps the file's list from being overridden.
    QList<ServerEndpoint> fromFile = Settings::load(path, QProcessEnvironment()).server.hosts;
    QCOMPARE(fromFile, ParseServerList(text, 3310));
    QProcessEnvironment env;
    env.insert(QStringLiteral("ROVANTA_DB_HOSTS"), QStringLiteral("10.0.0.9:3399"));
    const Settings overridden = Settings::load(path, env);
    QCOMPARE(overridden.server.endpoints(), (QList<ServerEndpoint> { { QStringLiteral("10.0.0.9"), 3399 } }));
    // Without a list, the one host and port are the list.
    QCOMPARE(Settings::load(QString(), QProcessEnvironment()).server.endpoints(),
             (QList<ServerEndpoint> { { QStringLiteral("localhost"), 3306 } }));
}

void TestFailover::aListNamingNoServerReachesNone()
{
    // The one host and port name a live server: falling back to them would connect.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rovanta.conf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Every entry in the list is invalid (port 0), while host and port point at the live first
    // node.
    file.write(QStringLiteral("[server]\nhost=127.0.0.1\nport=%1\nhosts=db1:0\n").arg(m_first->port()).toUtf8());
    file.close();
    ServerSettings settings = Settings::load(path, QProcessEnvironment()).server;
    // An invalid list yields no endpoints instead of falling back to host and port.
    QVERIFY(settings.endpoints().isEmpty());
    // The credentials are copied in, so only the empty endpoint list can stop the connection.
    settings.database = m_first->settings().database;
    settings.user = m_first->settings().user;
    settings.password = m_first->settings().password;

    const QString logPath = dir.filePath(QStringLiteral("rovanta.log"));
    // The log is opened before connecting so the refusal message can be read back afterwards.
    Log::open(logPath);
    ServerConnection server(settings);
    // With no endpoints the open fails with 2005 and stays unconnected.
    QCOMPARE(server.OpenServerConnection(), QStringLiteral("2005"));
    QVERIFY(!server.IsConnected());
    Log::close();
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QVERIFY2(text.contains(QStringLiteral("failed 2005: the server list \"db1:0\" names no server that can be used")),
             qPrintable(text));

    // A list left empty is no list: the one host and port serve.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An empty hosts= value, unlike an invalid one, falls back to the single host and port.
    file.write(QStringLiteral("[server]\nhost=127.0.0.1\nport=%1\nhosts=\n").arg(m_first->port()).toUtf8());
    file.close();
    QCOMPARE(Settings::load(path, QProcessEnvironment()).server.endpoints(),
             (QList<ServerEndpoint> { { QStringLiteral("127.0.0.1"), m_first->port() } }));
}

void TestFailover::nodesAreTriedInOrder_data()
{
    QTest::addColumn<QStringList>("nodes"); // "closed", "first", "second"
    QTest::addColumn<QString>("expected"); // the node the link is made to, or an error number
    QTest::newRow("the first that answers") << QStringList { "first", "second" } << "first";
    QTest::newRow("in the order given") << QStringList { "second", "first" } << "second";
    QTest::newRow("past a closed port") << QStringList { "closed", "second", "first" } << "second";
    QTest::newRow("none answers") << QStringList { "closed", "closed" } << "2002";
}

void TestFailover::nodesAreTriedInOrder()
{
    QFETCH(QStringList, nodes);
    QFETCH(QString, expected);
    ServerSettings settings = m_first->settings();
    settings.hosts.clear();
    for (const QString& node : nodes) {
        // closedPort stands for a node that refuses connections, so the list can put a dead entry
        // before live ones.
        const int port = node == QLatin1String("first") ? m_first->port()
            : node == QLatin1String("second")           ? m_second->port()
                                                        : TestDatabase::closedPort();
        settings.hosts << ServerEndpoint { QStringLiteral("127.0.0.1"), port };
    }
    ServerConnection server(settings);
    const QString failure = server.OpenServerConnection();
    // An expected value starting with a digit is an error number: two closed ports give 2002.
    if (expected.at(0).isDigit()) {
        QCOMPARE(failure, expected);
        QVERIFY(!server.IsConnected());
        return;
    }
    QCOMPARE(failure, QString());
    // The node that answered is identified by its @@port.
    QCOMPARE(portOf(server), expected == QLatin1String("first") ? m_first->port() : m_second->port());
}

void TestFailover::nextCommandRunsOnALiveNodeAfterAKill()
{
    ServerConnection server(twoNodes());
    QCOMPARE(server.OpenServerConnection(), QString());
    QCOMPARE(portOf(server), m_first->port());

    // The first node dies between commands, with no statement running on it.
    QVERIFY2(m_first->kill(), qPrintable(m_first->error()));
    // Between commands the dead link is noticed; the next command runs on the node that is left, and
    // a write goes there too.
    QCOMPARE(portOf(server), m_second->port());
    auto written = RunStatement(server, QStringLiteral("INSERT INTO livenews (date, title) VALUES (20141128, ?)"),
                                { QStringLiteral("after the kill") });
    QVERIFY2(written.ok(), qPrintable(written.error().text));
    // The count is read from the second node directly, proving the write went there.
    QCOMPARE(m_second->scalar(QStringLiteral("SELECT COUNT(*) FROM livenews"), QStringLiteral("rovanta")).toInt(), 1);
}

void TestFailover::readLostWithItsNodeIsAskedOfTheNext()
{
    // The settings are kept so the streaming connection below uses the same two-node list.
    ServerSettings settings = twoNodes();
    ServerConnection server(settings);
    QCOMPARE(server.OpenServerConnection(), QString());
    QVERIFY_SQL(*m_db, QStringLiteral("SELECT 1")); // the shared server stays out of this

    // The read sleeps on the first node only; the node dies under it.
    const QString sql = QStringLiteral("SELECT @@port, SLEEP(IF(@@port = %1, 5, 0))").arg(m_first->port());
    std::thread killer = killLater(*m_first, std::chrono::milliseconds(700));
    auto read = RunStatement(server, sql);
    // Joining before any check makes sure the kill has happened.
    killer.join();
    QVERIFY2(read.ok(), qPrintable(read.error().number + QLatin1Char(' ') + read.error().text));
    QVERIFY(read.value().next());
    // The re-asked read was answered by the second node.
    QCOMPARE(read.value().value(0).toInt(), m_second->port());

    // The streamed reads behind the search lists do the same.
    QVERIFY2(m_first->restart(), qPrintable(m_first->error()));
    ServerConnection streaming(settings);
    QCOMPARE(streaming.OpenServerConnection(), QString());
    QCOMPARE(portOf(streaming), m_first->port());
    killer = killLater(*m_first, std::chrono::milliseconds(700));
    QStringList ports;
    const StreamOutcome streamed = StreamStatement(
        streaming, sql, {}, {}, [&ports](const StreamedCell* cells, int) { ports << QString::fromUtf8(cells[0].data, cells[0].size); });
    killer.join();
    QVERIFY2(!streamed.error, qPrintable(streamed.error ? streamed.error->text : QString()));
    // Exactly one row came back, from the second node; nothing from the killed read reached the
    // callback.
    QCOMPARE(ports, QStringList { QString::number(m_second->port()) });
}

void TestFailover::writeLostWithItsNodeIsNotSentAgain()
{
    ServerConnection server(twoNodes());
    QCOMPARE(server.OpenServerConnection(), QString());
    std::thread killer = killLater(*m_first, std::chrono::milliseconds(700));
    // SLEEP(3) keeps the insert running well past the kill at 700 ms.
    auto lost = RunStatement(server,
                             QStringLiteral("INSERT INTO livenews (date, title, detail) "
                                            "VALUES (20141128, 'sent once', IF(SLEEP(3) = 0, 'slept', 'woken'))"));
    killer.join();
    // The lost write comes back as a failure with a lost-link number instead of being sent to the
    // second node.
    QVERIFY(!lost.ok());
    QVERIFY2(ServerConnection::isLostLinkError(lost.error().number), qPrintable(lost.error().number));
    // Nothing sent it to the other node behind the member's back; the member's next command runs there.
    QCOMPARE(m_second->scalar(QStringLiteral("SELECT COUNT(*) FROM livenews"), QStringLiteral("rovanta")).toInt(), 0);
    // The connection has still moved, so the caller's next command runs on the second node.
    QCOMPARE(portOf(server), m_second->port());
}

void TestFailover::aSingleServerNeverRetriesARead()
{
    // With one server there is no other node: the read fails as it did, with its window's message.
    ServerSettings settings = m_first->settings();
    // A 1-second read timeout makes SLEEP(3) lose the link on a single server.
    settings.readTimeout = 1;
    ServerConnection server(settings);
    QCOMPARE(server.OpenServerConnection(), QString());
    auto lost = RunStatement(server, QStringLiteral("SELECT SLEEP(3)"));
    QVERIFY(!lost.ok());
    QVERIFY(ServerConnection::isLostLinkError(lost.error().number));
    // With one server, even a plain SELECT after a lost link (2013) may not be retried.
    QVERIFY(!MayRetryRead(server, QStringLiteral("SELECT 1"), QStringLiteral("2013")));
    // Leading spaces and lower case do not stop a SELECT from counting as a read.
    QVERIFY(MayRetryRead(ServerConnection(twoNodes()), QStringLiteral("  select 1"), QStringLiteral("2013")));
    QVERIFY(MayRetryRead(ServerConnection(twoNodes()), QStringLiteral("SHOW STATUS"), QStringLiteral("2006")));
    // UPDATE changes rows, so it is never re-sent.
    QVERIFY(!MayRetryRead(ServerConnection(twoNodes()), QStringLiteral("UPDATE DIC SET quest = ''"), QStringLiteral("2013")));
    // The server's reading routines are reads; those that change rows are not.
    QVERIFY(MayRetryRead(ServerConnection(twoNodes()), QStringLiteral("CALL rovanta_questions_any(?)"), QStringLiteral("2013")));
    QVERIFY(MayRetryRead(ServerConnection(twoNodes()), QStringLiteral("call rovanta_question(?)"), QStringLiteral("2013")));
    QVERIFY(MayRetryRead(ServerConnection(twoNodes()), QStringLiteral("CALL rovanta_my_account()"), QStringLiteral("2013")));
    // Routines that change rows may not be re-sent after a lost link.
    for (const char* writing : { "CALL rovanta_delete_question(?)", "CALL rovanta_register(?,?,?,?,?,?,?,?)",
                                 "CALL rovanta_set_level(?, ?)", "CALL rovanta_adopt(?, ?)" })
        QVERIFY2(!MayRetryRead(ServerConnection(twoNodes()), QLatin1String(writing), QStringLiteral("2013")), writing);
    // 1064 is a syntax error, not a lost link, so even a SELECT on two nodes is not retried.
    QVERIFY(!MayRetryRead(ServerConnection(twoNodes()), QStringLiteral("SELECT 1"), QStringLiteral("1064")));
}

void TestFailover::deadlockedStatementRunsAgain_data()
{
    QTest::addColumn<int>("refusals");
    QTest::addColumn<bool>("done");
    QTest::addColumn<int>("tries");
    // One refusal then success: the trigger runs twice.
    QTest::newRow("once") << 1 << true << 2;
    QTest::newRow("three times") << 3 << true << 4;
    // Refused every time: after 4 tries the statement gives up with 1213, so a statement is tried
    // at most 4 times.
    QTest::newRow("every time") << 100 << false << 4;
}

void TestFailover::deadlockedStatementRunsAgain()
{
    QFETCH(int, refusals);
    QFETCH(bool, done);
    QFETCH(int, tries);
    // The server refuses the first `refusals` tries as a deadlock. The count of tries lives in a table
    // that a rollback does not undo.
    QVERIFY_SQL(*m_db, (QStringList {
                           QStringLiteral("DROP TABLE IF EXISTS tries"),
                           QStringLiteral("CREATE TABLE tries (n INT NOT NULL) ENGINE=Aria TRANSACTIONAL=0"),
                           QStringLiteral("INSERT INTO tries VALUES (0)"),
                           QStringLiteral("DELETE FROM livenews"),
                           QStringLiteral("CREATE OR REPLACE TRIGGER deadlocks BEFORE INSERT ON livenews FOR EACH ROW "
                                          "BEGIN UPDATE tries SET n = n + 1; "
                                          "IF (SELECT n FROM tries) <= %1 THEN SIGNAL SQLSTATE '40001' "
                                          "SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'Deadlock found'; END IF; END")
                               .arg(refusals),
                       }));
    // A single server is enough, since a deadlock retry does not need another node.
    ServerConnection server(m_db->settings());
    QCOMPARE(server.OpenServerConnection(), QString());
    auto written = RunStatement(server, QStringLiteral("INSERT INTO livenews (date, title) VALUES (20141128, ?)"),
                                { QStringLiteral("contended") });
    QCOMPARE(written.ok(), done);
    if (!done)
        QCOMPARE(written.error().number, QStringLiteral("1213"));
    // tries.n counts every attempt, refused or not, because the table ignores rollbacks.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT n FROM tries")).toInt(), tries);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM livenews")).toInt(), done ? 1 : 0);

    // Inside a transaction the caller began, the statement is not run again on its own.
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE tries SET n = 0"));
    QVERIFY(RunStatement(server, QStringLiteral("START TRANSACTION")).ok());
    auto inside = RunStatement(server, QStringLiteral("INSERT INTO livenews (date, title) VALUES (20141128, 'x')"));
    QVERIFY(!inside.ok());
    // Only one attempt was made inside the caller's transaction.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT n FROM tries")).toInt(), 1);
    // The rollback ends the caller's transaction before the trigger is dropped, and its result is
    // not checked.
    RunStatement(server, QStringLiteral("ROLLBACK"));
    QVERIFY_SQL(*m_db, QStringLiteral("DROP TRIGGER deadlocks"));
}

QTEST_MAIN(TestFailover)
#include "TestFailover.moc"
