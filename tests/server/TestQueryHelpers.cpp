/*
 * Exercises the query helpers and the two worker types against a real test database. LookupField,
 * UpdateField and QuestionExists are checked for row matching, treating values as plain data, and
 * their failure results. WorkerLink is checked for running one work on a link and ending it on
 * cancel or on quit. KeptLink is checked for queuing posted works onto one long-lived link and
 * making that link again when the server ends it. initTestCase opens one shared ServerConnection,
 * and init resets the database and seeds it before every test. Several tests hold a table lock
 * from the fixture's own link, so a statement stays under way long enough for cancel, close or
 * quit to end it.
 */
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
    // Runs once before all tests: the database fixture must be usable before any link to it is
    // opened.
    void initTestCase();
    // Runs before each test, so rows changed by one test never reach the next.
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
    void keptLinkRunsEachWorkOnOneLink();
    void keptLinkIsMadeAgainWhenTheServerEndedIt_data();
    void keptLinkIsMadeAgainWhenTheServerEndedIt();
    void keptLinkCancelEndsTheWorkUnderWay_data();
    void keptLinkCancelEndsTheWorkUnderWay();
    void keptLinkRunsNothingSignedOut();

private:
    // The server's number of the link `work` ran on, or 0 when it failed.
    static qulonglong linkNumber(ServerConnection& link);
    // Whether the server has a link numbered `number`.
    bool serverHasLink(qulonglong number);

    // Fixture database, made once and reset by init; the tests use its own link for locks, KILL
    // statements and scalar checks made outside the code under test.
    std::unique_ptr<TestDatabase> m_db;
    // The one open link that the helpers and most works use; opened once in initTestCase and
    // shared by every test.
    std::unique_ptr<ServerConnection> m_server;
};

void TestQueryHelpers::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("QueryHelpers"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_server = std::make_unique<ServerConnection>(m_db->settings());
    // An empty string from OpenServerConnection means the link opened; any other text is an error
    // number, as TestServerConnection checks.
    QCOMPARE(m_server->OpenServerConnection(), QString());
}

void TestQueryHelpers::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    // The first name is stored with spaces around it, and the second has an apostrophe (doubled in
    // the SQL text) and a NULL tel. The lookup and update rows below depend on these exact values.
    QVERIFY_SQL(*m_db,
                QStringLiteral("INSERT INTO users (name, syid, adress, password, auth, tel, speciality, email, date) "
                               "VALUES ('  Mona Adel  ', 1002, 'Cairo.Nasr City', 'x', 2, NULL, 'Oncology', "
                               "'mona@example.org', 20141128), "
                               "('O''Brien', 1003, 'Giza.Dokki', 'y', 5, '012', 'Toxocology', '', 20141129)"));
    // Question 13 is stored in Arabic so that matching of non-Latin text can be checked. Rows 11
    // and 12 differ in answergiver (0 and 1003).
    QVERIFY_SQL(*m_db,
                QStringLiteral("INSERT INTO DIC (questid, quest, respond, date, answergiver) VALUES "
                               "(11, 'What is the dose of Metformin?', 'r', 20141128, 0), "
                               "(12, 'Is it safe?', 'r', 20141128, 1003), "
                               "(13, 'ما هي جرعة الباراسيتامول؟', 'r', 20141128, 0)"));
}

void TestQueryHelpers::lookupField_data()
{
    // Each row looks up `wanted` in the users row whose `column` equals `value`.
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("expected");
    // syid '1002' finds the first user, whose stored name '  Mona Adel  ' comes back as 'Mona
    // Adel', so the returned text is trimmed.
    QTest::newRow("trimmed text") << "syid" << QVariant("1002") << "name"
                                  << "Mona Adel";
    QTest::newRow("number column") << "name" << QVariant("  Mona Adel") << "date"
                                   << "20141128";
    // A NULL column and a missing row both give an empty string, so this result alone cannot tell
    // them apart.
    QTest::newRow("null column") << "syid" << QVariant("1002") << "tel"
                                 << "";
    QTest::newRow("no row") << "syid" << QVariant("999") << "name"
                            << "";
    // The apostrophe is matched literally, and a value shaped like an OR clause matches no row
    // rather than every row, so the value is never read as SQL.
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
    // Every row searches the users table, so only the column, value and wanted field vary.
    QCOMPARE(LookupField(*m_server, QStringLiteral("users"), column, value, wanted), expected);
}

void TestQueryHelpers::lookupFieldFailures()
{
    // A missing table, a missing column and an unopened link all give this same text, which
    // differs from the empty string given for no row.
    QCOMPARE(LookupField(*m_server, QStringLiteral("nosuchtable"), QStringLiteral("syid"), "1", QStringLiteral("name")),
             QStringLiteral("2014"));
    QCOMPARE(
        LookupField(*m_server, QStringLiteral("users"), QStringLiteral("syid"), "1002", QStringLiteral("nocolumn")),
        QStringLiteral("2014"));
    // Constructed but never opened, so the lookup is made on a link that is not connected.
    ServerConnection closed(m_db->settings());
    QCOMPARE(LookupField(closed, QStringLiteral("users"), QStringLiteral("syid"), "1002", QStringLiteral("name")),
             QStringLiteral("2014"));
}

void TestQueryHelpers::updateField_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    // UpdateField returns a qint16; it is compared as an int against the RowsCounted, NoRowCounted
    // and StatementFailed values.
    QTest::addColumn<int>("expected");
    QTest::newRow("changes a row") << "1002" << QVariant("Mona A.") << int(RowsCounted);
    // Writing the value the row already holds still gives RowsCounted, so the result follows the
    // rows the key finds, not the rows whose text changed.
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
    // Apostrophe, backslash, double quotes, comma, Arabic text, CRLF and a four-byte emoji. The
    // value read back must equal this exactly, so the helper neither escapes anything twice nor
    // cuts a multi-byte character.
    const QString tricky = QStringLiteral("it's \\ \"quoted\", سطر\r\nثاني 🙏");
    QCOMPARE(UpdateField(*m_server, QStringLiteral("users"), QStringLiteral("name"), tricky, QStringLiteral("syid"),
                         QStringLiteral("1002")),
             qint16(RowsCounted));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT name FROM users WHERE syid = 1002")).toString(), tricky);
    // Still two rows: the update changed one row and added none.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users")).toInt(), 2);
    // A key that tries to widen the WHERE clause matches nothing.
    QCOMPARE(UpdateField(*m_server, QStringLiteral("users"), QStringLiteral("auth"), "20", QStringLiteral("name"),
                         QStringLiteral("x' OR '1'='1")),
             qint16(NoRowCounted));
    // The highest auth is still the seeded 5, so the update keyed by that OR-shaped name changed
    // no row.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT MAX(auth) FROM users")).toInt(), 5);
}

void TestQueryHelpers::updateFieldWhenClosed()
{
    ServerConnection closed(m_db->settings());
    // An unopened link and an unknown column both give StatementFailed. NoRowCounted is kept for a
    // statement that ran but matched nothing.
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
    // Letter case is ignored when matching, as this row expects true.
    QTest::newRow("case differs") << "what is the DOSE of metformin?" << true;
    QTest::newRow("arabic") << "ما هي جرعة الباراسيتامول؟" << true;
    QTest::newRow("not stored") << "What is the dose of insulin?" << false;
    // Differs from the stored 'Is it safe?' only by an apostrophe, so a false result also shows
    // that the quote leaves the statement intact.
    QTest::newRow("apostrophe") << "Is it's safe?" << false;
}

void TestQueryHelpers::questionExists()
{
    QFETCH(QString, question);
    QFETCH(bool, expected);
    const auto result = QuestionExists(*m_server, question);
    // The result holds either a bool or an error, so ok() is checked before value() is read.
    QVERIFY2(result.ok(), qPrintable(result.error().text));
    QCOMPARE(result.value(), expected);
}

void TestQueryHelpers::questionExistsReportsFailure()
{
    ServerConnection closed(m_db->settings());
    const auto result = QuestionExists(closed, QStringLiteral("anything"));
    QVERIFY(!result.ok());
    // On an unopened link QuestionExists reports an error with a non-empty number, not a plain
    // false.
    QVERIFY(!result.error().number.isEmpty());
}

void TestQueryHelpers::cancelEndsTheWork_data()
{
    // How long the work takes, once its link is made, before it sends its statement (a statement prepared
    // first, a second statement after a first, or just the thread's own pace).
    QTest::addColumn<int>("statementAfterMs");
    // With 0 ms the statement is already waiting on the lock when the 250 ms cancel fires.
    QTest::newRow("cancelled while its statement waits") << 0;
    // With 1000 ms the cancel arrives during the sleep, before any statement is sent.
    QTest::newRow("cancelled before its statement is sent") << 1000;
}

void TestQueryHelpers::cancelEndsTheWork()
{
    QFETCH(int, statementAfterMs);

    // The statement waits behind a lock the fixture holds, for lockWaitTimeout seconds unless cancelled.
    QVERIFY(m_server->settings().lockWaitTimeout >= 4);
    // Taken on the fixture's own link, so the worker's SELECT on DIC blocks until it is unlocked
    // or cancelled.
    QVERIFY_SQL(*m_db, QStringLiteral("LOCK TABLES DIC WRITE"));
    WorkerLink worker;
    // This timer belongs to the test thread, so it can fire only while run() keeps this thread's
    // event loop turning.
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
    // The bound is 3000 ms plus the sleep. For example, with a 1000 ms sleep a statement that
    // waited out a 4 s lock would end at about 5000 ms, well over 4000.
    QVERIFY2(took < 3000 + statementAfterMs,
             qPrintable(QStringLiteral("the cancelled work took %1 ms, %2 after its statement was sent")
                            .arg(took)
                            .arg(took - statementAfterMs)));
    // An empty outcome means the work did not finish. If it did return, the statement must have
    // failed rather than read the count.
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
    // The window is already open, so dropping the next connect hits the worker's first connect.
    if (firstConnectFails)
        forwarder.dropNext(1);

    // The lock makes the work's SELECT wait on the remade link until the cancel below ends it.
    QVERIFY(m_server->settings().lockWaitTimeout >= 4);
    QVERIFY_SQL(*m_db, QStringLiteral("LOCK TABLES DIC WRITE"));
    WorkerLink worker;
    QElapsedTimer clock;
    qint64 cancelledAt = -1;
    // The cancel comes at 1000 ms, after the kill and its 200 ms pause, so the statement is
    // already waiting on the lock. cancelledAt records the moment for the bound below.
    QTimer::singleShot(1000, [&]() {
        cancelledAt = clock.elapsed();
        worker.cancel();
    });
    clock.start();
    bool killed = false;
    const auto outcome = worker.run(window, [&](ServerConnection& link) {
        // nativeHandle() is null after a failed first connect, so only the kill row reads the
        // thread id.
        if (!firstConnectFails && link.nativeHandle()) {
            // Ended by the server (a restart, an administrator's KILL) before the work's statement: the
            // number the worker recorded for its first link is stale from then on.
            const qulonglong first = mysql_thread_id(link.nativeHandle());
            // A separate link issues the KILL. killed records whether both its connect and the
            // KILL succeeded, and is checked once run() returns.
            ServerConnection administrator(m_db->settings());
            killed = administrator.OpenServerConnection().isEmpty()
                && RunStatement(administrator, QStringLiteral("KILL CONNECTION ") + QString::number(first)).ok();
            // Leaves the server time to end the link before the statement is sent on it.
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
    // Here run() must return the work's own result, which is false because the statement was
    // ended.
    QVERIFY(outcome.has_value());
    QVERIFY2(!*outcome, "the cancelled statement ran to its end");
}

void TestQueryHelpers::quittingEndsTheWork()
{
    // A lock wait of at least 4 s keeps a timed-out statement well over the 1300 ms bound below.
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
    // Called as soon as run() returns, before the fixture's link unlocks the table.
    recoverFromQuitting();
    QVERIFY_SQL(*m_db, QStringLiteral("UNLOCK TABLES"));
    // Cancelled, not waited out behind the lock.
    QVERIFY2(took < 1300, qPrintable(QStringLiteral("quitting waited %1 ms for the work").arg(took)));
    QVERIFY(worker.cancelled());
    if (outcome)
        QVERIFY2(!*outcome, "the statement ran to its end");
}

qulonglong TestQueryHelpers::linkNumber(ServerConnection& link)
{
    // CONNECTION_ID() gives the server's number for the link this statement ran on. It is static
    // so it can be passed straight to post() as a work.
    auto result = RunStatement(link, QStringLiteral("SELECT CONNECTION_ID()"));
    // A failed statement or an empty result gives 0, which the tests treat as failure.
    if (!result.ok() || !result.value().next())
        return 0;
    return result.value().value(0).toULongLong();
}

bool TestQueryHelpers::serverHasLink(qulonglong number)
{
    // Counts PROCESSLIST rows with that id through the fixture's link, with the id bound as a
    // parameter; exactly one row means the server still has the link open.
    return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?"), { number })
               .toInt()
        == 1;
}

void TestQueryHelpers::keptLinkRunsEachWorkOnOneLink()
{
    KeptLink kept;
    QObject receiver;
    QList<qulonglong> links;
    QList<bool> onCallersThread;
    // Each work waits a little, so that the later ones are queued while the first runs.
    for (int n = 0; n < 5; ++n) {
        // post() takes the connection to follow, a receiver whose thread gets the answer, the work
        // to run on the kept link, and a callback. The callback is given the work's result, or an
        // empty optional when the work did not run.
        kept.post(
            *m_server, &receiver,
            [](ServerConnection& link) {
                QThread::msleep(20);
                return linkNumber(link);
            },
            [&](const std::optional<qulonglong>& number) {
                links << (number ? *number : 0);
                onCallersThread << (QThread::currentThread() == receiver.thread());
            });
    }
    // Nothing came back yet: post() returned before its work ran.
    QVERIFY(links.isEmpty());
    // qWaitFor turns the event loop, which is how the queued answers reach the receiver on this
    // thread.
    QVERIFY(QTest::qWaitFor([&]() { return links.size() == 5; }));
    QVERIFY2(links.first() != 0, "the work failed");
    // One link for all of them, in the order they were posted, each answered on the receiver's thread.
    QCOMPARE(links, QList<qulonglong>(5, links.first()));
    QCOMPARE(onCallersThread, QList<bool>(5, true));
    // Kept open between works, and closed by close() alone.
    QVERIFY(serverHasLink(links.first()));
    kept.close();
    // Polled rather than checked once, since the server may still list the link for a moment after
    // close().
    QVERIFY(QTest::qWaitFor([&]() { return !serverHasLink(links.first()); }));
}

void TestQueryHelpers::keptLinkIsMadeAgainWhenTheServerEndedIt_data()
{
    // When the server ends the link: between two works, or while a work's statement waits.
    QTest::addColumn<bool>("whileWaiting");
    // With the link killed between works, the next statement runs on a remade link and reports no
    // error.
    QTest::newRow("ended while idle") << false;
    // With the link killed while its statement waits on the lock, that statement's error is what
    // the work reports.
    QTest::newRow("ended under a statement") << true;
}

void TestQueryHelpers::keptLinkIsMadeAgainWhenTheServerEndedIt()
{
    QFETCH(bool, whileWaiting);
    KeptLink kept;
    QObject receiver;
    std::optional<qulonglong> first, second;
    // The first work only records the number of the kept link.
    kept.post(*m_server, &receiver, &TestQueryHelpers::linkNumber,
              [&](const std::optional<qulonglong>& number) { first = number.value_or(0); });
    QVERIFY(QTest::qWaitFor([&]() { return first.has_value(); }));
    QVERIFY(*first != 0);

    if (whileWaiting)
        QVERIFY_SQL(*m_db, QStringLiteral("LOCK TABLES DIC WRITE"));
    else
        QVERIFY_SQL(*m_db, QStringLiteral("KILL CONNECTION ") + QString::number(*first));
    if (!whileWaiting)
        QVERIFY(QTest::qWaitFor([&]() { return !serverHasLink(*first); }));
    DbError failure;
    kept.post(
        *m_server, &receiver,
        [](ServerConnection& link) {
            auto counted = RunStatement(link, QStringLiteral("SELECT COUNT(*) FROM DIC"));
            // Returns the statement's error (empty on success) together with the number of the
            // link the work ends on. In the waiting row, linkNumber runs after the failure and so
            // reads the remade link.
            return std::make_pair(counted.ok() ? DbError() : counted.error(), linkNumber(link));
        },
        [&](const std::optional<std::pair<DbError, qulonglong>>& outcome) {
            // A work that never ran gets a non-empty '-' error number, so it cannot pass as
            // success in the idle row.
            failure = outcome ? outcome->first : DbError { QStringLiteral("-"), QStringLiteral("did not run") };
            second = outcome ? outcome->second : 0;
        });
    if (whileWaiting) {
        // Waits until the work's statement shows in PROCESSLIST on the first link, which means it
        // is blocked on the lock, before killing that link.
        QVERIFY(QTest::qWaitFor([&]() {
            return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ? "
                                               "AND INFO LIKE 'SELECT COUNT(*) FROM DIC%'"),
                                { *first })
                       .toInt()
                == 1;
        }));
        QVERIFY_SQL(*m_db, QStringLiteral("KILL CONNECTION ") + QString::number(*first));
        // Unlocked only after the kill, so the ended statement cannot have finished normally
        // instead.
        QVERIFY_SQL(*m_db, QStringLiteral("UNLOCK TABLES"));
    }
    QVERIFY(QTest::qWaitFor([&]() { return second.has_value(); }));
    // The statement the server ended fails; an idle link is made again before the statement, unseen.
    QCOMPARE(failure.number.isEmpty(), !whileWaiting);
    // Either way the link the work goes on with, and the next work's, is a new one.
    QVERIFY(*second != 0);
    QVERIFY(*second != *first);
    std::optional<qulonglong> third;
    kept.post(*m_server, &receiver, &TestQueryHelpers::linkNumber,
              [&](const std::optional<qulonglong>& number) { third = number.value_or(0); });
    QVERIFY(QTest::qWaitFor([&]() { return third.has_value(); }));
    // The remade link is kept: the third work sees the same number as the second.
    QCOMPARE(*third, *second);
}

void TestQueryHelpers::keptLinkCancelEndsTheWorkUnderWay_data()
{
    // Cancelled as a new list comes (the link is made again for what follows), or closed with the window,
    // or gone with its owner.
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("close") << "close";
    QTest::newRow("destroyed") << "destroyed";
}

void TestQueryHelpers::keptLinkCancelEndsTheWorkUnderWay()
{
    QFETCH(QString, how);
    // Held in a unique_ptr so the "destroyed" row can delete the KeptLink while a work is under
    // way.
    auto kept = std::make_unique<KeptLink>();
    QObject receiver;
    std::optional<qulonglong> before;
    kept->post(*m_server, &receiver, &TestQueryHelpers::linkNumber,
               [&](const std::optional<qulonglong>& number) { before = number.value_or(0); });
    QVERIFY(QTest::qWaitFor([&]() { return before.has_value(); }));

    // The first work waits behind a lock the fixture holds, for lockWaitTimeout seconds unless ended; the
    // second waits its turn.
    QVERIFY(m_server->settings().lockWaitTimeout >= 4);
    QVERIFY_SQL(*m_db, QStringLiteral("LOCK TABLES DIC WRITE"));
    QStringList answered;
    // This work blocks on the lock; the next one is queued behind it and should never start.
    kept->post(
        *m_server, &receiver,
        [](ServerConnection& link) { return RunStatement(link, QStringLiteral("SELECT COUNT(*) FROM DIC")).ok(); },
        [&](const std::optional<bool>& ran) { answered << (ran ? (*ran ? "ran" : "failed") : "not run"); });
    kept->post(
        *m_server, &receiver, [](ServerConnection&) { return true; },
        [&](const std::optional<bool>& ran) { answered << (ran ? "ran" : "not run"); });
    // Waits until the first work's statement is listed on the kept link, so the ending below hits
    // a statement under way.
    QVERIFY(QTest::qWaitFor([&]() {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ? "
                                           "AND INFO LIKE 'SELECT COUNT(*) FROM DIC%'"),
                            { *before })
                   .toInt()
            == 1;
    }));
    QElapsedTimer clock;
    clock.start();
    // cancel and close leave the KeptLink usable for later posts; reset destroys it.
    if (how == QLatin1String("cancel"))
        kept->cancel();
    else if (how == QLatin1String("close"))
        kept->close();
    else
        kept.reset();
    const qint64 returnedAfter = clock.elapsed();
    // Ended on the server at once, not left to its lock wait; the work not begun does not run.
    QVERIFY(QTest::qWaitFor([&]() { return !serverHasLink(*before); }, 1000));
    // The call itself must also return quickly, not only the server link end.
    QVERIFY2(returnedAfter < 1000, qPrintable(QStringLiteral("%1 took %2 ms").arg(how).arg(returnedAfter)));
    QVERIFY_SQL(*m_db, QStringLiteral("UNLOCK TABLES"));
    if (!kept) {
        // Gone with its owner: nothing is answered, and the receiver is not called.
        QTest::qWait(100);
        QCOMPARE(answered, QStringList());
        return;
    }
    QVERIFY(QTest::qWaitFor([&]() { return answered.size() == 2; }));
    // The queued work answers "not run" before the blocked work answers "failed".
    QCOMPARE(answered, (QStringList { QStringLiteral("not run"), QStringLiteral("failed") }));
    // What is posted next runs, on a new link.
    std::optional<qulonglong> after;
    kept->post(*m_server, &receiver, &TestQueryHelpers::linkNumber,
               [&](const std::optional<qulonglong>& number) { after = number.value_or(0); });
    QVERIFY(QTest::qWaitFor([&]() { return after.has_value(); }));
    QVERIFY(*after != 0);
    // A new link after cancel or close, since the old one was ended on the server.
    QVERIFY(*after != *before);
}

void TestQueryHelpers::keptLinkRunsNothingSignedOut()
{
    ServerConnection window(m_db->settings());
    QCOMPARE(window.OpenServerConnection(), QString());
    KeptLink kept;
    QObject receiver;
    std::optional<qulonglong> link;
    kept.post(window, &receiver, &TestQueryHelpers::linkNumber,
              [&](const std::optional<qulonglong>& number) { link = number.value_or(0); });
    QVERIFY(QTest::qWaitFor([&]() { return link.has_value(); }));
    QVERIFY(*link != 0);

    // Signed out: the work does not run, and the kept link goes too.
    window.close();
    bool answered = false, ran = true;
    // Posted with the closed window: the callback still comes, but with an empty optional.
    kept.post(window, &receiver, &TestQueryHelpers::linkNumber, [&](const std::optional<qulonglong>& number) {
        answered = true;
        ran = number.has_value();
    });
    QVERIFY(QTest::qWaitFor([&]() { return answered; }));
    QVERIFY(!ran);
    // The link kept from the earlier work is ended on the server too.
    QVERIFY(QTest::qWaitFor([&]() { return !serverHasLink(*link); }));
}

QTEST_GUILESS_MAIN(TestQueryHelpers)
#include "TestQueryHelpers.moc"
