/*
 * Checks how statements are streamed row by row and read whole: that cells arrive complete with
 * nulls marked, that bound values of several kinds work, how failures before and during a
 * statement end, that each column keeps its kind in whole results, and that the count of values
 * must match the markers. QtTest runs init before every test, so each one starts on a reset
 * database with a newly opened ServerConnection. The stream helper collects each streamed row into
 * a Row and can report the outcome and whether the "ran" callback fired before the first row.
 */
#include "questions/QuestionStore.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "server/StreamedStatement.h"
#include "support/TestDatabase.h"

#include <QtTest>

using namespace rovanta;
using rovanta::test::TestDatabase;

namespace {

// One streamed row copied out of the callback: each cell's text beside whether it was null, since
// a null cell and an empty one both give an empty string.
struct Row
{
    QStringList cells;
    QList<bool> nulls;
};

} // namespace

class TestStreamedStatement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cellsArriveWhole_data();
    void cellsArriveWhole();
    void boundValuesOfEachKind();
    void failedStatementNeverRan();
    void linkLostMidwayKeepsTheRowsThatCame();
    void closedLinkFails();
    void wholeResultsKeepEachColumnsKind_data();
    void wholeResultsKeepEachColumnsKind();
    void nullTextIsStoredAsNull();
    void longTextsComeWhole_data();
    void longTextsComeWhole();
    void valuesMustMatchTheMarkers_data();
    void valuesMustMatchTheMarkers();

private:
    // Runs sql through StreamStatement and returns the rows it delivered; outcome and ranFirst are
    // optional out-parameters, left untouched when null.
    QList<Row> stream(const QString& sql, const QVariantList& values, StreamOutcome* outcome = nullptr,
                      bool* ranFirst = nullptr);

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ServerConnection> m_server;
};

void TestStreamedStatement::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("StreamedStatement"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestStreamedStatement::init()
{
    QVERIFY(m_db->reset());
    m_server = std::make_unique<ServerConnection>(m_db->settings());
    QCOMPARE(m_server->OpenServerConnection(), QString());
}

QList<Row> TestStreamedStatement::stream(const QString& sql, const QVariantList& values, StreamOutcome* outcome,
                                         bool* ranFirst)
{
    QList<Row> rows;
    bool ran = false;
    // The first callback only marks that the statement ran; the second gets each row, and each
    // cell is read by its size, so its length never depends on a terminator.
    const StreamOutcome result = StreamStatement(
        *m_server, sql, values, [&ran]() { ran = true; },
        [&](const StreamedCell* cells, int count) {
            // Read only at the first row, so ranFirst is true just when the ran callback fired
            // before any row arrived.
            if (ranFirst && rows.isEmpty())
                *ranFirst = ran;
            Row row;
            for (int c = 0; c < count; ++c) {
                row.cells << QString::fromUtf8(cells[c].data, cells[c].size);
                row.nulls << cells[c].null;
            }
            rows << row;
        });
    if (outcome)
        *outcome = result;
    return rows;
}

void TestStreamedStatement::cellsArriveWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("short") << "Dose?";
    // The lengths sit at, just over and just under 1024, which the row names call the first
    // buffer; then multi-byte text and an empty one.
    QTest::newRow("exactly the first buffer") << QString(1024, QLatin1Char('a'));
    QTest::newRow("one past it") << QString(1025, QLatin1Char('b'));
    QTest::newRow("one short of it") << QString(1023, QLatin1Char('c'));
    QTest::newRow("long Arabic, CR LF and emoji")
        << QString(3000, QChar(0x0645)) + QStringLiteral("\r\n💊 end");
    QTest::newRow("empty") << "";
}

void TestStreamedStatement::cellsArriveWhole()
{
    QFETCH(QString, text);
    // A shorter row after the long one must not keep the long one's tail.
    for (const auto& [id, quest] : { std::pair { 1LL, text }, std::pair { 2LL, QStringLiteral("after") } }) {
        // respond is always bound as a null QVariant and answergiver is 7, so row 1 must come back
        // as {"1", text, "", "7"} with only the third cell null.
        QVERIFY2(
            m_db->exec(QStringLiteral("INSERT INTO DIC (questid, quest, respond, answergiver) VALUES (?, ?, ?, 7)"),
                       { id, quest, QVariant() }),
            qPrintable(m_db->error()));
    }
    StreamOutcome outcome;
    bool ranFirst = false;
    const QList<Row> rows
        = stream(QStringLiteral("select questid, quest, respond, answergiver from DIC order by questid"), {}, &outcome,
                 &ranFirst);
    QVERIFY(outcome.ran && !outcome.error);
    // Checks the order: the statement reports it ran before its first row is handed over.
    QVERIFY(ranFirst);
    QCOMPARE(outcome.rows, 2);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).cells, (QStringList { QStringLiteral("1"), text, QString(), QStringLiteral("7") }));
    QCOMPARE(rows.at(0).nulls, (QList<bool> { false, false, true, false }));
    QCOMPARE(rows.at(1).cells.at(1), QStringLiteral("after"));
}

void TestStreamedStatement::boundValuesOfEachKind()
{
    // Only row 10 should match: the backslash makes the first % literal, so the pattern matches
    // "It's %literal%"; 20141128 >= 20141128.0; and (? is null) is true for the null value. Row 11
    // fails on its text and its answergiver of 5.
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO DIC (questid, quest, date, answergiver) VALUES "
                                      "(10, 'It''s %literal%', 20141128, 0), (11, 'other', NULL, 5)"));
    // Text with an apostrophe and LIKE characters, a whole number, a date stamp given as a double, a null.
    const QList<Row> rows = stream(
        QStringLiteral("select questid from DIC where quest like ? and answergiver = ? and date >= ? and "
                       "(? is null)"),
        { QStringLiteral("It's \\%lit%"), 0, 20141128.0, QVariant() });
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).cells.at(0), QStringLiteral("10"));
}

void TestStreamedStatement::failedStatementNeverRan()
{
    StreamOutcome outcome;
    bool ran = false;
    // The first call checks that the ran callback is never called; the second passes no ran
    // callback and keeps the outcome. 1146 is the server's number for a table that does not exist.
    StreamStatement(
        *m_server, QStringLiteral("select nothing from nowhere"), {}, [&ran]() { ran = true; },
        [](const StreamedCell*, int) {});
    outcome = StreamStatement(*m_server, QStringLiteral("select nothing from nowhere"), {}, {},
                              [](const StreamedCell*, int) {});
    QVERIFY(!ran);
    QVERIFY(!outcome.ran);
    QVERIFY(outcome.error.has_value());
    QCOMPARE(outcome.error->number, QStringLiteral("1146"));
    // A rejected statement leaves the link as it was.
    QVERIFY(m_server->IsConnected());
}

void TestStreamedStatement::linkLostMidwayKeepsTheRowsThatCame()
{
    // 30000 rows of 1000 characters each, so the result is still arriving when the 100th row is
    // seen.
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO DIC (questid, quest) SELECT seq, REPEAT('question, ', 100) "
                                      "FROM seq_1_to_30000"));
    qint64 seen = 0;
    bool killed = false;
    const StreamOutcome outcome = StreamStatement(
        *m_server, QStringLiteral("select questid, quest from DIC where quest like ?"), { QStringLiteral("%q%") }, {},
        [&](const StreamedCell*, int) {
            // At the 100th row, the statement is found in the process list by its text and killed
            // from the other session; killed stays false if no id was found or KILL failed.
            if (++seen == 100) {
                const QVariant id = m_db->scalar(QStringLiteral(
                    "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'select questid, quest from DIC%'"));
                killed = id.isValid() && m_db->exec(QStringLiteral("KILL %1").arg(id.toLongLong()));
            }
        });
    QVERIFY(killed);
    QVERIFY(outcome.ran);
    QVERIFY(outcome.error.has_value());
    // At least the 100 rows seen before the KILL were counted, and fewer than all of them shows
    // the statement ended early.
    QVERIFY(outcome.rows >= 100 && outcome.rows < 30000);
    // Lost on its way: the link is closed, and the next statement opens a new one.
    QVERIFY(!m_server->IsConnected());
    QCOMPARE(stream(QStringLiteral("select 1"), {}).size(), 1);

    // Through the store, the rows that came before the failure stay in the result.
    seen = 0;
    killed = false;
    // Here the kill is done by the callback handed to the search, looking for the statement by its
    // text as above.
    const SearchResult search = SearchInColumn(*m_server, QStringLiteral("quest"), QStringLiteral("question"), [&]() {
        const QVariant id = m_db->scalar(QStringLiteral(
            "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT s.questid FROM DIC_search%'"));
        killed = id.isValid() && m_db->exec(QStringLiteral("KILL %1").arg(id.toLongLong()));
    });
    QVERIFY(killed);
    QVERIFY(!search.ok());
    // The search ran but failed, and the rows it kept are fewer than the table holds.
    QVERIFY(search.statementRan);
    QVERIFY(search.rows.size() < 30000);
}

void TestStreamedStatement::closedLinkFails()
{
    // A closed link gives outcome.ran false and 2006, the client library's number for a server
    // that has gone away.
    m_server->close();
    StreamOutcome outcome;
    stream(QStringLiteral("select 1"), {}, &outcome);
    QVERIFY(!outcome.ran);
    QCOMPARE(outcome.error->number, QStringLiteral("2006"));
}

void TestStreamedStatement::wholeResultsKeepEachColumnsKind_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<QVariant>("expected");

    // The same column read over the plain protocol (no values) and prepared (a value bound): the callers
    // compare keys and stamps as numbers and texts as texts, and a null as null of the column's kind.
    const struct
    {
        const char* name;
        const char* expression;
        QVariant expected;
    } cases[] = {
        { "int", "CAST(1005 AS INT)", QVariant(1005) },
        { "negative bigint", "CAST(-9007199254740993 AS SIGNED)", QVariant(Q_INT64_C(-9007199254740993)) },
        { "unsigned bigint", "CAST(18446744073709551615 AS UNSIGNED)", QVariant(Q_UINT64_C(18446744073709551615)) },
        { "double stamp", "CAST(20141128 AS DOUBLE)", QVariant(20141128.0) },
        { "fraction", "CAST(100.5 AS DOUBLE)", QVariant(100.5) },
        { "decimal", "CAST(12.25 AS DECIMAL(6,2))", QVariant(12.25) },
        { "arabic text", "_utf8mb4'أسبرين, aspirin'", QVariant(QStringLiteral("أسبرين, aspirin")) },
        { "empty text", "''", QVariant(QString(QLatin1String(""))) },
        { "null text", "CAST(NULL AS CHAR)", QVariant(QMetaType(QMetaType::QString)) },
        { "null number", "CAST(NULL AS INT)", QVariant(QMetaType(QMetaType::Int)) },
        { "bytes", "UNHEX('00FF41')", QVariant(QByteArray("\x00\xff" "A", 3)) },
        { "datetime", "CAST('2026-12-13 09:30:05.123456' AS DATETIME(6))",
          QVariant(QDateTime(QDate(2026, 12, 13), QTime(9, 30, 5, 123))) },
    };
    // Each case is added twice, plain and prepared, with the same expected value. The datetime
    // case expects 09:30:05.123 because QTime keeps milliseconds, so the microseconds .123456
    // become 123.
    for (const auto& c : cases) {
        QTest::addRow("%s, plain", c.name) << QString::fromUtf8(c.expression) << false << c.expected;
        QTest::addRow("%s, prepared", c.name) << QString::fromUtf8(c.expression) << true << c.expected;
    }
}

void TestStreamedStatement::wholeResultsKeepEachColumnsKind()
{
    QFETCH(QString, expression);
    QFETCH(bool, bound);
    QFETCH(QVariant, expected);

    // The prepared form adds a second column k with a bound 1 only so that the statement has a
    // marker; v stays column 0 either way.
    auto result = bound ? RunStatement(*m_server, QStringLiteral("SELECT ") + expression + QStringLiteral(" AS v, ? AS k"),
                                       { 1 })
                        : RunStatement(*m_server, QStringLiteral("SELECT ") + expression + QStringLiteral(" AS v"));
    QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().text));
    Rows& rows = result.value();
    QCOMPARE(rows.size(), 1);
    // Looking up "V" finds column v at 0, so column names are matched without regard to case.
    QCOMPARE(rows.indexOf(QStringLiteral("V")), 0);
    QVERIFY(rows.next());
    const QVariant got = rows.value(0);
    // The type is compared first, so a number that comes back as text fails even where the two
    // would convert to each other; nullness is compared on its own, and values only when the
    // expected value is not null.
    QCOMPARE(got.metaType(), expected.metaType());
    QCOMPARE(got.isNull(), expected.isNull());
    if (!expected.isNull())
        QCOMPARE(got, expected);
    QVERIFY(!rows.next());
}

void TestStreamedStatement::nullTextIsStoredAsNull()
{
    // As the SQL layer before it: a null text goes as NULL, an empty one as ''.
    auto written = RunStatement(*m_server, QStringLiteral("INSERT INTO livenews (title, detail, date) VALUES (?, ?, ?)"),
                                { QStringLiteral("One"), QString(), 20261213 });
    QVERIFY(written.ok());
    // The INSERT reports one row; the SELECT that follows confirms the null QString reached the
    // column as NULL.
    QCOMPARE(written.value().numRowsAffected(), 1);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT detail IS NULL FROM livenews WHERE title = 'One'")).toInt(), 1);
    // A matched row that the UPDATE leaves as it was still counts (the link counts found rows).
    auto same = RunStatement(*m_server, QStringLiteral("UPDATE livenews SET date = ? WHERE title = ?"),
                             { 20261213, QStringLiteral("One") });
    QVERIFY(same.ok());
    QCOMPARE(same.value().numRowsAffected(), 1);
}

void TestStreamedStatement::longTextsComeWhole_data()
{
    QTest::addColumn<bool>("bound");
    QTest::addColumn<bool>("streamed");
    QTest::newRow("plain, whole") << false << false;
    QTest::newRow("prepared, whole") << true << false;
    QTest::newRow("plain, streamed") << false << true;
    QTest::newRow("prepared, streamed") << true << true;
}

void TestStreamedStatement::longTextsComeWhole()
{
    QFETCH(bool, bound);
    QFETCH(bool, streamed);

    // Rows whose texts outgrow each other, two long ones in one row with a null between them, and a short
    // one after long ones: every cell comes whole, whatever the buffers held before.
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO DIC (questid, quest, respond, ref) VALUES "
                                      "(1, REPEAT('a', 1500), NULL, REPEAT('b', 3000)), "
                                      "(2, 'short', REPEAT('c', 70000), 'x'), "
                                      "(3, REPEAT('d', 1024), '', REPEAT('e', 1025))"));
    // With a bound 0 the condition is questid > 0 either way, so the plain and the prepared forms
    // both read all three rows.
    const QString sql = QStringLiteral("SELECT quest, respond, ref FROM DIC WHERE questid > ") + QLatin1String(bound ? "?" : "0")
        + QStringLiteral(" ORDER BY questid");
    const QVariantList values = bound ? QVariantList { 0 } : QVariantList {};
    QList<QStringList> got;
    if (streamed) {
        StreamOutcome outcome;
        for (const Row& row : stream(sql, values, &outcome)) {
            QStringList cells;
            for (int c = 0; c < row.cells.size(); ++c)
                cells << (row.nulls.at(c) ? QStringLiteral("<null>") : row.cells.at(c));
            got << cells;
        }
        QVERIFY(!outcome.error);
    } else {
        auto result = RunStatement(*m_server, sql, values);
        QVERIFY(result.ok());
        while (result.value().next()) {
            QStringList cells;
            // The whole result is read through isNull for each of the three columns, to match the
            // streamed branch.
            for (int c = 0; c < 3; ++c)
                cells << (result.value().isNull(c) ? QStringLiteral("<null>") : result.value().value(c).toString());
            got << cells;
        }
    }
    const QList<QStringList> expected {
        { QString(1500, QLatin1Char('a')), QStringLiteral("<null>"), QString(3000, QLatin1Char('b')) },
        { QStringLiteral("short"), QString(70000, QLatin1Char('c')), QStringLiteral("x") },
        { QString(1024, QLatin1Char('d')), QString(), QString(1025, QLatin1Char('e')) },
    };
    QCOMPARE(got.size(), expected.size());
    for (qsizetype r = 0; r < expected.size(); ++r)
        for (int c = 0; c < 3; ++c)
            QVERIFY2(got.at(r).at(c) == expected.at(r).at(c),
                     qPrintable(QStringLiteral("row %1 cell %2: %3 characters").arg(r).arg(c).arg(got.at(r).at(c).size())));
}

void TestStreamedStatement::valuesMustMatchTheMarkers_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    // A statement given fewer values than it has markers is refused before it reaches the server (as the
    // SQL layer before it refused it), not run with whatever lies past the values given.
    QTest::newRow("one of two") << "SELECT ? AS a, ? AS b" << QVariantList { 7 };
    QTest::newRow("one of four") << "SELECT ? AS a, ? AS b, ? AS c, ? AS d" << QVariantList { QStringLiteral("x") };
    // More values than markers is also expected to be refused, not just fewer.
    QTest::newRow("two of one") << "SELECT ? AS a" << QVariantList { 1, 2 };
}

void TestStreamedStatement::valuesMustMatchTheMarkers()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    auto result = RunStatement(*m_server, sql, values);
    // If the statement ran anyway, the values it returned are shown before the test fails.
    if (result.ok() && result.value().next())
        QFAIL(qPrintable(QStringLiteral("ran, and gave a = %1, b = %2")
                             .arg(result.value().value(0).toString(), result.value().value(1).toString())));
    QVERIFY(!result.ok());
}

QTEST_MAIN(TestStreamedStatement)
#include "TestStreamedStatement.moc"
