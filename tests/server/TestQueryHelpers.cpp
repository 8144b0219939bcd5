#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "server/Worker.h"
#include "support/FlakyForwarder.h"
#include "support/Quitting.h"
#include "support/TestDatabase.h"

#include <QtTest>

#include <mysql.h>

using namespace rovanta;
using rovanta::test::FlakyForwarder;
using rovanta::test::TestDatabase;

using rovanta::test::recoverFromQuitting;

class TestQueryHelpers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void lookupField_data();
    void lookupField();
    void lookupFieldFailures();
    void updateField_data();
    void updateField();
    void updateFieldKeepsValuesIntact();
    void updateFieldWhenClosed();
    void questionExists_data();
    void questionExists();
    void questionExistsReportsFailure();
    void cancelEndsTheWork_data();
    void cancelEndsTheWork();
    void cancelEndsTheWorkOnALinkMadeAgain_data();
    void cancelEndsTheWorkOnALinkMadeAgain();
    void quittingEndsTheWork();

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ServerConnection> m_server;
};

void TestQueryHelpers::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("QueryHelpers"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_server = std::make_unique<ServerConnection>(m_db->settings());
    QCOMPARE(m_server->OpenServerConnection(), QString());
}

void TestQueryHelpers::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    QVERIFY_SQL(*m_db,
                QStringLiteral("INSERT INTO users (name, syid, adress, password, auth, tel, speciality, email, date) "
                               "VALUES ('  Mona Adel  ', 1002, 'Cairo.Nasr City', 'x', 2, NULL, 'Oncology', "
                               "'mona@example.org', 20141128), "
                               "('O''Brien', 1003, 'Giza.Dokki', 'y', 5, '012', 'Toxocology', '', 20141129)"));
    QVERIFY_SQL(*m_db,
                QStringLiteral("INSERT INTO DIC (questid, quest, respond, date, answergiver) VALUES "
                               "(11, 'What is the dose of Metformin?', 'r', 20141128, 0), "
                               "(12, 'Is it safe?', 'r', 20141128, 1003), "
                               "(13, 'ما هي جرعة الباراسيتامول؟', 'r', 20141128, 0)"));
}

void TestQueryHelpers::lookupField_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trimmed text") << "syid" << QVariant("1002") << "name"
                                  << "Mona Adel";
    QTest::newRow("number column") << "name" << QVariant("  Mona Adel") << "date"
                                   << "20141128";
    QTest::newRow("null column") << "syid" << QVariant("1002") << "tel"
                                 << "";
    QTest::newRow("no row") << "syid" << QVariant("999") << "name"
                            << "";
    QTest::newRow("apostrophe in value") << "name" << QVariant("O'Brien") << "syid"
                                         << "1003";
    QTest::newRow("injection is only a value") << "name" << QVariant("x' OR '1'='1") << "syid"
                                               << "";
}

void TestQueryHelpers::lookupField()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, wanted);
    QFETCH(QString, expected);
    QCOMPARE(LookupField(*m_server, QStringLiteral("users"), column, value, wanted), expected);
}

void TestQueryHelpers::lookupFieldFailures()
{
    QCOMPARE(LookupField(*m_server, QStringLiteral("nosuchtable"), QStringLiteral("syid"), "1", QStringLiteral("name")),
             QStringLiteral("2014"));
    QCOMPARE(
        LookupField(*m_server, QStringLiteral("users"), QStringLiteral("syid"), "1002", QStringLiteral("nocolumn")),
        QStringLiteral("2014"));
    ServerConnection closed(m_db->settings());
    QCOMPARE(LookupField(closed, QStringLiteral("users"), QStringLiteral("syid"), "1002", QStringLiteral("name")),
             QStringLiteral("2014"));
}

void TestQueryHelpers::updateField_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("changes a row") << "1002" << QVariant("Mona A.") << int(RowsCounted);
    QTest::newRow("same value still counts") << "1002" << QVariant("  Mona Adel  ") << int(RowsCounted);
    QTest::newRow("no such key") << "999" << QVariant("x") << int(NoRowCounted);
}

void TestQueryHelpers::updateField()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(int, expected);
    QCOMPARE(int(UpdateField(*m_server, QStringLiteral("users"), QStringLiteral("name"), value, QStringLiteral("syid"),
                             key)),
             expected);
}

void TestQueryHelpers::updateFieldKeepsValuesIntact()
{
    const QString tricky = QStringLiteral("it's \\ \"quoted\", سطر\r\nثاني 🙏");
    QCOMPARE(UpdateField(*m_server, QStringLiteral("users"), QStringLiteral("name"), tricky, QStringLiteral("syid"),
                         QStringLiteral("1002")),
             qint16(RowsCounted));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT name FROM users WHERE syid = 1002")).toString(), tricky);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users")).toInt(), 2);
    // A key that tries to widen the WHERE clause matches nothing.
    QCOMPARE(UpdateField(*m_server, QStringLiteral("users"), QStringLiteral("auth"), "20", QStringLiteral("name"),
                         QStringLiteral("x' OR '1'='1")),
             qint16(NoRowCounted));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT MAX(auth) FROM users")).toInt(), 5);
}

void TestQueryHelpers::updateFieldWhenClosed()
{
    ServerConnection closed(m_db->settings());
    QCOMPARE(UpdateField(closed, QStringLiteral("users"), QStringLiteral("name"), "x", QStringLiteral("syid"), "1002"),
             qint16(StatementFailed));
    QCOMPARE(UpdateField(*m_server, QStringLiteral("users"), QStringLiteral("nocolumn"), "x", QStringLiteral("syid"),
                         "1002"),
             qint16(StatementFailed));
}

void TestQueryHelpers::questionExists_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("expected");
    QTest::newRow("stored") << "What is the dose of Metformin?" << true;
    QTest::newRow("case differs") << "what is the DOSE of metformin?" << true;
    QTest::newRow("arabic") << "ما هي جرعة الباراسيتامول؟" << true;
    QTest::newRow("not stored") << "What is the dose of insulin?" << false;
    QTest::newRow("apostrophe") << "Is it's safe?" << false;
}

void TestQueryHelpers::questionExists()
{
    QFETCH(QString, question);
    QFETCH(bool, expected);
    const auto result = QuestionExists(*m_server, question);
    QVERIFY2(result.ok(), qPrintable(result.error().text));
    QCOMPARE(result.value(), expected);
}

void TestQueryHelpers::questionExistsReportsFailure()
{
    ServerConnection closed(m_db->settings());
    const auto result = QuestionExists(closed, QStringLiteral("anything"));
    QVERIFY(!result.ok());
    QVERIFY(!result.error().number.isEmpty());
}

void TestQueryHelpers::cancelEndsTheWork_data()
{
    // How long the work takes, once its link is made, before it sends its statement (a statement prepared
    // first, a second statement after a first, or just the thread's own pace).
    QTest::addColumn<int>("statementAfterMs");
    QTest::newRow("cancelled while its statement waits") << 0;
    QTest::newRow("cancelled before its statement is sent") << 1000;
}

void TestQueryHelpers::cancelEndsTheWork()
{
    QFETCH(int, statementAfterMs);

    // The statement waits behind a lock the fixture holds, for lockWaitTimeout seconds unless cancelled.
    QVERIFY(m_server->settings().lockWaitTimeout >= 4);
    QVERIFY_SQL(*m_db, QStringLiteral("LOCK TABLES DIC WRITE"));
    WorkerLink worker;
    QTimer::singleShot(250, [&worker]() { worker.cancel(); });
    QElapsedTimer clock;
    clock.start();
    const auto outcome = worker.run(*m_server, [statementAfterMs](ServerConnection& link) {
        QThread::msleep(static_cast<unsigned long>(statementAfterMs));
        return RunStatement(link, QStringLiteral("SELECT COUNT(*) FROM DIC")).ok();
    });
    const qint64 took = clock.elapsed();
    QVERIFY_SQL(*m_db, QStringLiteral("UNLOCK TABLES"));
    QVERIFY(worker.cancelled());
    QVERIFY2(took < 3000 + statementAfterMs,
             qPrintable(QStringLiteral("the cancelled work took %1 ms, %2 after its statement was sent")
                            .arg(took)
                            .arg(took - statementAfterMs)));
    if (outcome)
        QVERIFY2(!*outcome, "the cancelled statement ran to its end");
}

void TestQueryHelpers::cancelEndsTheWorkOnALinkMadeAgain_data()
{
    // How the work's link came to be made again quietly by its first statement.
    QTest::addColumn<bool>("firstConnectFails");
    QTest::newRow("the first connect failed") << true;
    QTest::newRow("the first link was ended by the server") << false;
}

void TestQueryHelpers::cancelEndsTheWorkOnALinkMadeAgain()
{
    QFETCH(bool, firstConnectFails);

    // The window's link goes through a forwarder that can drop the worker's first connect.
    FlakyForwarder forwarder(m_db->settings().port);
    QVERIFY(forwarder.port() > 0);
    ServerSettings settings = m_db->settings();
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = forwarder.port();
    ServerConnection window(settings);
    QCOMPARE(window.OpenServerConnection(), QString());
    if (firstConnectFails)
        forwarder.dropNext(1);

    QVERIFY(m_server->settings().lockWaitTimeout >= 4);
    QVERIFY_SQL(*m_db, QStringLiteral("LOCK TABLES DIC WRITE"));
    WorkerLink worker;
    QElapsedTimer clock;
    qint64 cancelledAt = -1;
    QTimer::singleShot(1000, [&]() {
        cancelledAt = clock.elapsed();
        worker.cancel();
    });
    clock.start();
    bool killed = false;
    const auto outcome = worker.run(window, [&](ServerConnection& link) {
        if (!firstConnectFails && link.nativeHandle()) {
            // Ended by the server (a restart, an administrator's KILL) before the work's statement: the
            // number the worker recorded for its first link is stale from then on.
            const qulonglong first = mysql_thread_id(link.nativeHandle());
            ServerConnection administrator(m_db->settings());
            killed = administrator.OpenServerConnection().isEmpty()
                && RunStatement(administrator, QStringLiteral("KILL CONNECTION ") + QString::number(first)).ok();
            QThread::msleep(200);
        }
        return RunStatement(link, QStringLiteral("SELECT COUNT(*) FROM DIC")).ok();
    });
    const qint64 took = clock.elapsed();
    QVERIFY_SQL(*m_db, QStringLiteral("UNLOCK TABLES"));
    // The link the statement ran on was made again by the statement itself.
    QCOMPARE(forwarder.dropped(), firstConnectFails ? 1 : 0);
    QCOMPARE(killed, !firstConnectFails);
    QVERIFY(worker.cancelled());
    QVERIFY(cancelledAt >= 0);
    // The statement on the link made again is ended too, not left to its lock wait.
    QVERIFY2(took - cancelledAt < 1000,
             qPrintable(QStringLiteral("the work ended %1 ms after it was cancelled").arg(took - cancelledAt)));
    QVERIFY(outcome.has_value());
    QVERIFY2(!*outcome, "the cancelled statement ran to its end");
}

void TestQueryHelpers::quittingEndsTheWork()
{
    QVERIFY(m_server->settings().lockWaitTimeout >= 4);
    QVERIFY_SQL(*m_db, QStringLiteral("LOCK TABLES DIC WRITE"));
    WorkerLink worker;
    // As the program quits: every event loop ends, the work's waiting one included.
    QTimer::singleShot(300, []() { QCoreApplication::exit(0); });
    QElapsedTimer clock;
    clock.start();
    const auto outcome = worker.run(*m_server, [](ServerConnection& link) {
        return RunStatement(link, QStringLiteral("SELECT COUNT(*) FROM DIC")).ok();
    });
    const qint64 took = clock.elapsed();
    recoverFromQuitting();
    QVERIFY_SQL(*m_db, QStringLiteral("UNLOCK TABLES"));
    // Cancelled, not waited out behind the lock.
    QVERIFY2(took < 1300, qPrintable(QStringLiteral("quitting waited %1 ms for the work").arg(took)));
    QVERIFY(worker.cancelled());
    if (outcome)
        QVERIFY2(!*outcome, "the statement ran to its end");
}

QTEST_GUILESS_MAIN(TestQueryHelpers)
#include "TestQueryHelpers.moc"
