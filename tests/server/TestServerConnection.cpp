/*
 * Checks ServerConnection's open and close behaviour against the test database.
 * OpenServerConnection returns an empty string on success and an error number as text on failure.
 * A second open keeps the same link, while close followed by open makes a new connection name. The
 * failure cases point the settings at a closed port, a listener that never answers and a wrong
 * password. The last test shows that a link opened with no database selects none and reaches
 * tables by their database's name.
 */
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "support/TestDatabase.h"

#include "support/SilentListener.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace rovanta;
using rovanta::test::TestDatabase;

using rovanta::test::SilentListener;

namespace {

// True only for text toLongLong can parse, so an empty string counts as not a number.
bool isNumber(const QString& text)
{
    bool ok = false;
    text.toLongLong(&ok);
    return ok;
}

} // namespace

class TestServerConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void opensAndKeepsAnOpenLink();
    void closeThenReopenMakesANewLink();
    void unreachableServerGivesItsErrorNumber_data();
    void unreachableServerGivesItsErrorNumber();
    void silentListenerTimesOut();
    void wrongPasswordGivesErrorNumber();
    void linkWithoutADatabaseIsInNone();

private:
    std::unique_ptr<TestDatabase> m_db;
};

void TestServerConnection::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("ServerConnection"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestServerConnection::opensAndKeepsAnOpenLink()
{
    ServerConnection server(m_db->settings());
    QVERIFY(!server.IsConnected());
    QCOMPARE(server.OpenServerConnection(), QString());
    QVERIFY(server.IsConnected());
    const QString first = server.connectionName();
    // A second open on a connected link succeeds and keeps the same connection name rather than
    // making another.
    QCOMPARE(server.OpenServerConnection(), QString());
    QCOMPARE(server.connectionName(), first);
    QVERIFY(server.IsConnected());
}

void TestServerConnection::closeThenReopenMakesANewLink()
{
    ServerConnection server(m_db->settings());
    QCOMPARE(server.OpenServerConnection(), QString());
    const QString first = server.connectionName();
    server.close();
    QVERIFY(!server.IsConnected());
    server.close(); // closing a closed link is harmless
    QCOMPARE(server.OpenServerConnection(), QString());
    // Reopening after close gives a new connection name, so the closed one is not reused.
    QVERIFY(server.connectionName() != first);
    QVERIFY(server.IsConnected());
}

void TestServerConnection::unreachableServerGivesItsErrorNumber_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("ipv4 loopback") << QStringLiteral("127.0.0.1");
    QTest::newRow("ipv6 loopback") << QStringLiteral("::1");
}

void TestServerConnection::unreachableServerGivesItsErrorNumber()
{
    QFETCH(QString, host);
    ServerSettings settings = m_db->settings();
    settings.host = host;
    // closedPort() gives a port with nothing listening, so the connect fails on both loopback
    // families.
    settings.port = TestDatabase::closedPort();
    ServerConnection server(settings);
    const QString result = server.OpenServerConnection();
    QVERIFY2(isNumber(result), qPrintable(result));
    // "0" parses as a number but is not an error, so it is ruled out on its own.
    QVERIFY(result != QStringLiteral("0"));
    QVERIFY(!server.IsConnected());
    // A failed attempt leaves a fresh, unopened link that the next attempt replaces.
    const QString failed = server.connectionName();
    QVERIFY(!server.OpenServerConnection().isEmpty());
    QVERIFY(server.connectionName() != failed);
}

void TestServerConnection::silentListenerTimesOut()
{
    SilentListener listener;
    QVERIFY(listener.port() > 0);
    ServerSettings settings = m_db->settings();
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = listener.port();
    ServerConnection server(settings);
    QElapsedTimer timer;
    timer.start();
    const QString result = server.OpenServerConnection();
    // Not a speed test: the point is that a server that never answers does not hang the window.
    QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    // A timeout is reported as a non-empty error number, the same form as a refused connect.
    QVERIFY2(isNumber(result) && !result.isEmpty(), qPrintable(result));
    QVERIFY(!server.IsConnected());
}

void TestServerConnection::wrongPasswordGivesErrorNumber()
{
    ServerSettings settings = m_db->settings();
    settings.password += QStringLiteral("-wrong");
    ServerConnection server(settings);
    // The altered password must give exactly this error number, with the link left closed.
    QCOMPARE(server.OpenServerConnection(), QStringLiteral("1045"));
    QVERIFY(!server.IsConnected());
}

void TestServerConnection::linkWithoutADatabaseIsInNone()
{
    // The fixtures make their databases on such a link: the one they are about to create cannot be named.
    ServerSettings settings = m_db->settings();
    const QString database = settings.database;
    settings.database.clear();
    ServerConnection none(settings);
    QCOMPARE(none.OpenServerConnection(), QString());
    auto current = RunStatement(none, QStringLiteral("SELECT DATABASE()"));
    QVERIFY2(current.ok(), qPrintable(current.error().text));
    QVERIFY(current.value().next());
    // DATABASE() is NULL on a link opened with no database.
    QVERIFY(current.value().isNull(0));
    // A table is reached by its database's name.
    auto control = RunStatement(none, QStringLiteral("SELECT COUNT(*) FROM `%1`.control").arg(database));
    QVERIFY2(control.ok(), qPrintable(control.error().text));

    ServerConnection named(m_db->settings());
    QCOMPARE(named.OpenServerConnection(), QString());
    current = RunStatement(named, QStringLiteral("SELECT DATABASE()"));
    QVERIFY(current.ok() && current.value().next());
    // The same settings with the database kept select it as the link's current database.
    QCOMPARE(current.value().value(0).toString(), database);
}

QTEST_GUILESS_MAIN(TestServerConnection)
#include "TestServerConnection.moc"
