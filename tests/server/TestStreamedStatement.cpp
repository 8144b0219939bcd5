#include "questions/QuestionStore.h"
#include "server/ServerConnection.h"
#include "server/StreamedStatement.h"
#include "support/TestDatabase.h"

#include <QSqlQuery>
#include <QtTest>

using namespace rovanta;
using rovanta::test::TestDatabase;

namespace {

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

private:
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
    const StreamOutcome result = StreamStatement(
        *m_server, sql, values, [&ran]() { ran = true; },
        [&](const StreamedCell* cells, int count) {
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
    QSqlQuery insert(m_db->db());
    QVERIFY(insert.prepare(QStringLiteral("INSERT INTO DIC (questid, quest, respond, answergiver) VALUES (?, ?, ?, 7)")));
    // A shorter row after the long one must not keep the long one's tail.
    for (const auto& [id, quest] : { std::pair { 1LL, text }, std::pair { 2LL, QStringLiteral("after") } }) {
        insert.addBindValue(id);
        insert.addBindValue(quest);
        insert.addBindValue(QVariant());
        QVERIFY(insert.exec());
    }
    StreamOutcome outcome;
    bool ranFirst = false;
    const QList<Row> rows
        = stream(QStringLiteral("select questid, quest, respond, answergiver from DIC order by questid"), {}, &outcome,
                 &ranFirst);
    QVERIFY(outcome.ran && !outcome.error);
    QVERIFY(ranFirst);
    QCOMPARE(outcome.rows, 2);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).cells, (QStringList { QStringLiteral("1"), text, QString(), QStringLiteral("7") }));
    QCOMPARE(rows.at(0).nulls, (QList<bool> { false, false, true, false }));
    QCOMPARE(rows.at(1).cells.at(1), QStringLiteral("after"));
}

void TestStreamedStatement::boundValuesOfEachKind()
{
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
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO DIC (questid, quest) SELECT seq, REPEAT('question, ', 100) "
                                      "FROM seq_1_to_30000"));
    qint64 seen = 0;
    bool killed = false;
    const StreamOutcome outcome = StreamStatement(
        *m_server, QStringLiteral("select questid, quest from DIC where quest like ?"), { QStringLiteral("%q%") }, {},
        [&](const StreamedCell*, int) {
            if (++seen == 100) {
                const QVariant id = m_db->scalar(QStringLiteral(
                    "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'select questid, quest from DIC%'"));
                killed = id.isValid() && m_db->exec(QStringLiteral("KILL %1").arg(id.toLongLong()));
            }
        });
    QVERIFY(killed);
    QVERIFY(outcome.ran);
    QVERIFY(outcome.error.has_value());
    QVERIFY(outcome.rows >= 100 && outcome.rows < 30000);
    // Lost on its way: the link is closed, and the next statement opens a new one.
    QVERIFY(!m_server->IsConnected());
    QCOMPARE(stream(QStringLiteral("select 1"), {}).size(), 1);

    // Through the store, the rows that came before the failure stay in the result.
    seen = 0;
    killed = false;
    const SearchResult search = SearchInColumn(*m_server, QStringLiteral("quest"), QStringLiteral("question"), [&]() {
        const QVariant id = m_db->scalar(QStringLiteral(
            "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'select questid, quest from DIC%'"));
        killed = id.isValid() && m_db->exec(QStringLiteral("KILL %1").arg(id.toLongLong()));
    });
    QVERIFY(killed);
    QVERIFY(!search.ok());
    QVERIFY(search.statementRan);
    QVERIFY(search.rows.size() < 30000);
}

void TestStreamedStatement::closedLinkFails()
{
    m_server->close();
    StreamOutcome outcome;
    stream(QStringLiteral("select 1"), {}, &outcome);
    QVERIFY(!outcome.ran);
    QCOMPARE(outcome.error->number, QStringLiteral("2006"));
}

QTEST_MAIN(TestStreamedStatement)
#include "TestStreamedStatement.moc"
