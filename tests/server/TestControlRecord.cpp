/*
 * Checks that ReadControlRecord copies the control row into a ControlRecord and leaves fields as
 * they were when the row, a column or the query is missing, and that WriteServerVersion changes
 * only a row that already exists. One connection is opened in initTestCase and shared by every
 * test, and init resets the database before each test. Tests that need a failing query build a
 * second ServerConnection from the same settings and never open it.
 */
#include "server/ControlRecord.h"
#include "server/ServerConnection.h"
#include "support/TestDatabase.h"

#include <QtTest>

using namespace rovanta;
using rovanta::test::TestDatabase;

class TestControlRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readsTheControlRow();
    void missingRowChangesNothing();
    void unreadableColumnKeepsItsField();
    void failedQueryChangesNothing();
    void writeServerVersion_data();
    void writeServerVersion();
    void writeWithoutRowInsertsNothing();

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ServerConnection> m_server;
};

void TestControlRecord::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("ControlRecord"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_server = std::make_unique<ServerConnection>(m_db->settings());
    QCOMPARE(m_server->OpenServerConnection(), QString());
}

void TestControlRecord::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
}

void TestControlRecord::readsTheControlRow()
{
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE control SET WriteStatus = 1, ReadStatus = 3, NewAccounts = 4"));
    // Another row must not be read in its place.
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO control VALUES ('999999', 7, 7, 7, 7)"));
    ControlRecord record;
    ReadControlRecord(*m_server, record);
    // The UPDATE leaves version alone, so the 2 comes from the row the reset puts back.
    QCOMPARE(record.version, qint16(2));
    QCOMPARE(record.WriteStatus, qint16(1));
    QCOMPARE(record.ReadStatus, qint16(3));
    QCOMPARE(record.NewAccounts, qint16(4));
}

void TestControlRecord::missingRowChangesNothing()
{
    QVERIFY_SQL(*m_db, QStringLiteral("DELETE FROM control"));
    ControlRecord fresh;
    ReadControlRecord(*m_server, fresh);
    // With no row, a default-built record keeps its version of 0.
    QCOMPARE(fresh.version, qint16(0));

    // A record that already holds values keeps them when there is no row: version stays 2, not 0.
    ControlRecord earlier { 2, 1, 1, 1 };
    ReadControlRecord(*m_server, earlier);
    QCOMPARE(earlier.version, qint16(2));
}

void TestControlRecord::unreadableColumnKeepsItsField()
{
    // An older server may hold the numbers as text; only what cannot be read as a number is skipped.
    QVERIFY2(m_db->alterWithHistory(QStringLiteral("control"),
                                    QStringLiteral("MODIFY version VARCHAR(20), MODIFY ReadStatus VARCHAR(20)")),
             qPrintable(m_db->error()));
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE control SET version = 'two', WriteStatus = 5, ReadStatus = ' 2.5 '"));
    // Version starts at 9, so the test can tell whether the unreadable 'two' overwrote it.
    ControlRecord record { 9, 0, 0, 0 };
    ReadControlRecord(*m_server, record);
    QCOMPARE(record.version, qint16(9));
    QCOMPARE(record.WriteStatus, qint16(5));
    // ' 2.5 ' is expected to come back as 2, so surrounding spaces and a fractional part do not
    // make the column unreadable.
    QCOMPARE(record.ReadStatus, qint16(2));
    // An empty string counts as unreadable too, so version keeps 9.
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE control SET version = ''"));
    ReadControlRecord(*m_server, record);
    QCOMPARE(record.version, qint16(9));
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE control SET version = '3'"));
    ReadControlRecord(*m_server, record);
    QCOMPARE(record.version, qint16(3));
    // Restores the SMALLINT columns and the values 2 and 0 before the next test runs.
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE control SET version = '2', ReadStatus = '0'"));
    QVERIFY2(m_db->alterWithHistory(QStringLiteral("control"),
                                    QStringLiteral("MODIFY version SMALLINT NOT NULL DEFAULT 0, "
                                                   "MODIFY ReadStatus SMALLINT NOT NULL DEFAULT 0")),
             qPrintable(m_db->error()));
}

void TestControlRecord::failedQueryChangesNothing()
{
    // This connection is never opened, so the query fails and the record must stay 4, 3, 2, 1.
    ServerConnection closed(m_db->settings());
    ControlRecord record { 4, 3, 2, 1 };
    ReadControlRecord(closed, record);
    QCOMPARE(record.version, qint16(4));
    QCOMPARE(record.NewAccounts, qint16(1));
}

void TestControlRecord::writeServerVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("new value") << 3;
    // 2 is the value the reset row already holds, so writing it must still report success.
    QTest::newRow("same value") << 2;
}

void TestControlRecord::writeServerVersion()
{
    QFETCH(int, version);
    QVERIFY(WriteServerVersion(*m_server, qint16(version)));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT version FROM control WHERE id = '151515'")).toInt(), version);
}

void TestControlRecord::writeWithoutRowInsertsNothing()
{
    QVERIFY_SQL(*m_db, QStringLiteral("DELETE FROM control"));
    // With no row, the write reports failure and does not insert one.
    QVERIFY(!WriteServerVersion(*m_server, 3));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM control")).toInt(), 0);
    ServerConnection closed(m_db->settings());
    // An unopened connection also makes the write report failure.
    QVERIFY(!WriteServerVersion(closed, 3));
}

QTEST_GUILESS_MAIN(TestControlRecord)
#include "TestControlRecord.moc"
