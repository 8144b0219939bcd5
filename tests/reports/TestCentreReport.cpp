/*
 * Checks the report facts the server keeps in DIC_facts and the figures LoadCentreReport builds
 * from them, against a scratch database that is emptied before each test. Questions are written
 * straight into DIC through insert and answer, and facts reads the matching DIC_facts row back, so
 * each write can be followed to its effect. The report tests then open a ServerConnection with the
 * database's settings, load a CentreReport over a range, and compare its periods, totals,
 * percentiles, backlog and the tables made from it. The access tests sign in with member accounts
 * at chosen levels: levels 1, 2 and 4 must be refused by the report routines, and 5, 9 and 20
 * served.
 */
#include "reports/CentreReport.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "server/Statement.h"
#include "support/TestDatabase.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace rovanta;
using rovanta::test::TestDatabase;

// Registers ReportPeriod with the meta-type system so QTest::addColumn and QFETCH can carry it in
// data rows.
Q_DECLARE_METATYPE(rovanta::ReportPeriod)

namespace {

// One question's report facts as the server keeps them.
struct Facts
{
    QString asked; // yyyy-MM-dd, "" for NULL
    // Read from asked_exact. It is true when the question was stored open, so its asking day is
    // known; it is false when the question was stored already answered or its stamp was no valid
    // day.
    bool exact = false;
    // Day of the first answer, kept through later edits by other givers; empty while the question
    // is open.
    QString answered;
    // The giver written last; 0 once the question is opened again.
    qint64 giver = 0;
    QString classquest;
};

// A NULL column gives a null QString rather than the text of an invalid date, so open questions
// compare equal to QString().
QString dayText(const QVariant& value)
{
    return value.isNull() ? QString() : value.toDate().toString(Qt::ISODate);
}

} // namespace

// Every slot runs against the one TestDatabase built in initTestCase and emptied in init, so each
// test starts from empty tables.
class TestCentreReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void periodsOfARange_data();
    void periodsOfARange();
    void factsFollowEveryWrite();
    void factsAreMendedFromTheHistory();
    void figuresOfARange();
    void weeksStartOnSunday();
    void percentilesAsTheServersOwn();
    void answersDatedBeforeTheirAskingTakeNoDays();
    void onlyTheTeamGetsTheFigures_data();
    void onlyTheTeamGetsTheFigures();
    void levelIsCheckedWhateverIsGranted();
    void csvIsCleanedAsTheExport();

private:
    // Returns nullopt both when the query fails and when no row exists, which lets !facts(id)
    // assert that a question's facts are gone. Each call queries afresh, so every check sees the
    // row as it stands after the latest write.
    std::optional<Facts> facts(qint64 questid);
    // The date is a yyyymmdd number. Respond is always 'wait', yet a nonzero giver makes the facts
    // treat the question as answered on that day, as the facts tests expect.
    bool insert(qint64 questid, qint64 date, qint64 giver, const QVariant& classquest = QStringLiteral("Dose"),
                const QVariant& classrequester = QStringLiteral("Pharmacist"));
    // Writes the answer text, the stamp and the giver as the answer editor does; a giver of 0
    // reopens the question.
    bool answer(qint64 questid, qint64 date, qint64 giver);

    std::unique_ptr<TestDatabase> m_db;
};

void TestCentreReport::initTestCase()
{
    // A failure here stops the whole class, since no test can run without the database.
    m_db = std::make_unique<TestDatabase>(QStringLiteral("TestCentreReport"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestCentreReport::init()
{
    // Emptied tables let each test reuse ids such as 1 and 12.
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
}

std::optional<Facts> TestCentreReport::facts(qint64 questid)
{
    auto rows = m_db->query(QStringLiteral("SELECT asked, asked_exact, answered, answergiver, classquest FROM DIC_facts "
                                           "WHERE questid = ?"),
                            { questid });
    // next() moves onto the first row; value() is read only after it succeeds.
    if (!rows.ok() || !rows.value().next())
        return std::nullopt;
    Rows& row = rows.value();
    return Facts { dayText(row.value(0)), row.value(1).toBool(), dayText(row.value(2)), row.value(3).toLongLong(),
                   row.value(4).toString() };
}

bool TestCentreReport::insert(qint64 questid, qint64 date, qint64 giver, const QVariant& classquest,
                              const QVariant& classrequester)
{
    // Parameters bind in order. The quest text is built from the id, and classquest may be a null
    // QVariant so that NULL is stored.
    return m_db->exec(QStringLiteral("INSERT INTO DIC (questid, quest, respond, date, quester, classquest, "
                                     "classrequester, answergiver) VALUES (?, ?, 'wait', ?, 'Asker', ?, ?, ?)"),
                      { questid, QStringLiteral("Question %1").arg(questid), date, classquest, classrequester, giver });
}

bool TestCentreReport::answer(qint64 questid, qint64 date, qint64 giver)
{
    // Only DIC is written; the facts change through the server's own handling of this UPDATE.
    return m_db->exec(QStringLiteral("UPDATE DIC SET respond = 'the answer', date = ?, answergiver = ? WHERE questid = ?"),
                      { date, giver, questid });
}

void TestCentreReport::periodsOfARange_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<ReportPeriod>("period");
    QTest::addColumn<QStringList>("periods");
    // Months are named yyyy-MM, and the range's end month is included even when only its first day
    // falls inside.
    QTest::newRow("months across a year") << QDate(2025, 11, 20) << QDate(2026, 2, 1) << ReportPeriod::Month
                                          << QStringList { "2025-11", "2025-12", "2026-01", "2026-02" };
    // 2026-12-05 is a Saturday, 2026-12-06 a Sunday.
    QTest::newRow("weeks from Sunday") << QDate(2026, 12, 5) << QDate(2026, 12, 13) << ReportPeriod::Week
                                       << QStringList { "2026-11-29", "2026-12-06", "2026-12-13" };
    // A single day still yields the one period that holds it.
    QTest::newRow("one day") << QDate(2026, 2, 28) << QDate(2026, 2, 28) << ReportPeriod::Month
                             << QStringList { "2026-02" };
    // A range that ends before it starts gives no periods at all.
    QTest::newRow("backwards") << QDate(2026, 3, 1) << QDate(2026, 2, 1) << ReportPeriod::Month << QStringList {};
}

void TestCentreReport::periodsOfARange()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(ReportPeriod, period);
    QFETCH(QStringList, periods);
    QStringList names;
    // Each start from PeriodStarts is turned back into text, so the whole sequence compares in one
    // QCOMPARE.
    for (const QDate& start : PeriodStarts(from, to, period))
        names << PeriodText(start, period);
    QCOMPARE(names, periods);
}

void TestCentreReport::factsFollowEveryWrite()
{
    // Asked open: the row's stamp is the asking day.
    QVERIFY2(insert(1, 20261201, 0), qPrintable(m_db->error()));
    QCOMPARE(facts(1)->asked, QStringLiteral("2026-12-01"));
    QVERIFY(facts(1)->exact);
    QCOMPARE(facts(1)->answered, QString());

    // The answer editor overwrites the stamp with the answer's day; the asking day stays.
    QVERIFY(answer(1, 20261203, 1005));
    QCOMPARE(facts(1)->asked, QStringLiteral("2026-12-01"));
    QCOMPARE(facts(1)->answered, QStringLiteral("2026-12-03"));
    QCOMPARE(facts(1)->giver, 1005);

    // Edited later by another team member: the first answer's day stays, the answer is theirs now.
    QVERIFY(answer(1, 20261210, 1006));
    QCOMPARE(facts(1)->answered, QStringLiteral("2026-12-03"));
    QCOMPARE(facts(1)->giver, 1006);

    // A class written in Arabic must come back unchanged in the facts.
    QVERIFY(m_db->exec(QStringLiteral("UPDATE DIC SET classquest = 'حمل' WHERE questid = 1")));
    QCOMPARE(facts(1)->classquest, QStringLiteral("حمل"));

    // A new key takes its facts along.
    QVERIFY(m_db->exec(QStringLiteral("UPDATE DIC SET questid = 11 WHERE questid = 1")));
    // The old key must leave no facts row behind.
    QVERIFY(!facts(1));
    QCOMPARE(facts(11)->asked, QStringLiteral("2026-12-01"));
    QCOMPARE(facts(11)->answered, QStringLiteral("2026-12-03"));

    // Opened again: open from the day it was asked.
    QVERIFY(answer(11, 20261211, 0));
    QCOMPARE(facts(11)->answered, QString());
    QCOMPARE(facts(11)->asked, QStringLiteral("2026-12-01"));

    // Stored already answered (restored, imported): when it was asked is not known.
    QVERIFY(insert(2, 20261111, 1005));
    QCOMPARE(facts(2)->asked, QStringLiteral("2026-11-11"));
    QVERIFY(!facts(2)->exact);
    QCOMPARE(facts(2)->answered, QStringLiteral("2026-11-11"));

    // Stamps that are no day: no day, and the write goes through.
    QVERIFY(insert(3, 0, 0));
    QVERIFY(insert(4, 20260231, 0));
    QCOMPARE(facts(3)->asked, QString());
    QCOMPARE(facts(4)->asked, QString());
    QVERIFY(!facts(4)->exact);

    // Stored again already answered, its history tells its days: a REPLACE (which deletes and inserts),
    // and a question deleted and written back as it was.
    QVERIFY(insert(12, 20261120, 0));
    QVERIFY(answer(12, 20261122, 1005));
    QVERIFY(answer(12, 20261125, 1006));
    // REPLACE deletes the row and inserts it again with a giver already set. The facts still take
    // the asking day 2026-11-20 and the first answer day 2026-11-22 from the question's history,
    // not 2026-12-13.
    QVERIFY(m_db->exec(QStringLiteral("REPLACE INTO DIC (questid, quest, date, answergiver, classquest) "
                                      "VALUES (12, 'again', 20261213, 1005, 'حمل')")));
    QCOMPARE(facts(12)->asked, QStringLiteral("2026-11-20"));
    QVERIFY(facts(12)->exact);
    QCOMPARE(facts(12)->answered, QStringLiteral("2026-11-22"));
    // Deleting removes the facts row. Writing the same id back answered recovers the same days
    // from the history, while the giver becomes the new one, 1006.
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM DIC WHERE questid = 12")));
    QVERIFY(!facts(12));
    QVERIFY(insert(12, 20261213, 1006));
    QCOMPARE(facts(12)->asked, QStringLiteral("2026-11-20"));
    QVERIFY(facts(12)->exact);
    QCOMPARE(facts(12)->answered, QStringLiteral("2026-11-22"));
    QCOMPARE(facts(12)->giver, 1006);
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM DIC WHERE questid = 12")));

    // Of 2, 3, 4 and 11 only 4 and 11 remain afterwards, so two facts rows are left.
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM DIC WHERE questid IN (2, 3)")));
    QVERIFY(!facts(2));
    QVERIFY(!facts(3));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC_facts")).toInt(), 2);
}

void TestCentreReport::factsAreMendedFromTheHistory()
{
    QVERIFY(insert(1, 20261201, 0));
    QVERIFY(answer(1, 20261204, 1005));
    QVERIFY(answer(1, 20261209, 1006));
    QVERIFY(insert(2, 20261202, 0));
    QVERIFY(insert(3, 20261105, 1005)); // answered when stored: no history of it open
    // Copies of the facts taken before the loss, to compare the mended rows against.
    const auto before = std::tuple { *facts(1), *facts(2), *facts(3) };

    // Lost (a table restored alone, a TRUNCATE), then stale, then mended.
    QVERIFY(m_db->exec(QStringLiteral("TRUNCATE DIC_facts")));
    // A wrong row for question 2 and a row for question 99, which has no question in DIC, stand
    // for stale and orphaned facts.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO DIC_facts (questid, answergiver, classquest) VALUES (2, 7, 'stale'), "
                                      "(99, 0, 'gone')")));
    // The procedure rebuilds the facts from DIC and its history. Question 1 gets back its first
    // answer day and its latest giver, 2 loses the stale giver and class, 3 stays inexact, and 99
    // is dropped.
    QVERIFY2(m_db->exec(QStringLiteral("CALL rovanta_mend_facts()")), qPrintable(m_db->error()));
    const Facts one = *facts(1), three = *facts(3);
    QCOMPARE(one.asked, std::get<0>(before).asked);
    QVERIFY(one.exact);
    QCOMPARE(one.answered, QStringLiteral("2026-12-04"));
    QCOMPARE(one.giver, 1006);
    QCOMPARE(facts(2)->giver, 0);
    QCOMPARE(facts(2)->classquest, QStringLiteral("Dose"));
    QCOMPARE(three.asked, std::get<2>(before).asked);
    QVERIFY(!three.exact);
    QCOMPARE(three.answered, QStringLiteral("2026-11-05"));
    QVERIFY(!facts(99));
}

void TestCentreReport::figuresOfARange()
{
    // Asked in November and December; answered after 1, 2, 3 and 10 days; one answered whose asking day
    // is unknown; three open.
    const struct
    {
        // Asked and answered are yyyymmdd numbers; a giver of 0 means the question is left open.
        qint64 id, asked, answered, giver;
        const char* classquest;
    } questions[] = {
        { 1, 20261101, 20261102, 1005, "Dose" },  { 2, 20261110, 20261112, 1005, "Dose" },
        { 3, 20261201, 20261204, 1006, "حمل" },   { 4, 20261201, 20261211, 1007, nullptr },
        { 5, 20261205, 0, 0, "Dose" },             { 6, 20261211, 0, 0, "Dose" },
        { 7, 20261213, 0, 0, "حمل" },              { 8, 20261020, 0, 0, "Old" },
    };
    for (const auto& q : questions) {
        // A null classquest stores NULL, which the class table lists under NoClassText().
        QVERIFY(insert(q.id, q.asked, 0, q.classquest ? QVariant(QString::fromUtf8(q.classquest)) : QVariant()));
        // A zero giver leaves the question open.
        if (q.giver)
            QVERIFY(answer(q.id, q.answered, q.giver));
    }
    // Question 9 is stored answered. It counts as asked and answered in December, but its days are
    // unknown, so it is not timed.
    QVERIFY(insert(9, 20261207, 1005));
    // Names for two of the givers. 1007 has no users row, so its name cell stays empty in the
    // giver table.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO users (syid, name, auth) VALUES (1005, 'Dr. Mona', 5), "
                                      "(1006, 'د. أحمد', 9)")));

    ServerConnection link(m_db->settings());
    QCOMPARE(link.OpenServerConnection(), QString());
    // The last date is the day the backlog is aged on. The range covers November and the first 13
    // days of December, which leaves question 8 out.
    auto loaded = LoadCentreReport(link, QDate(2026, 11, 1), QDate(2026, 12, 13), ReportPeriod::Month, QDate(2026, 12, 13));
    QVERIFY2(loaded.ok(), qPrintable(loaded.error().text));
    const CentreReport& report = loaded.value();
    QCOMPARE(report.periods.size(), size_t(2));
    QCOMPARE(report.periods[0].start, QDate(2026, 11, 1));
    // November: questions 1 and 2, both asked and answered.
    QCOMPARE(report.periods[0].asked, 2);
    QCOMPARE(report.periods[0].answered, 2);
    // December asks 3, 4, 5, 6, 7 and 9, and answers 3, 4 and 9; of those answers only 3 and 4 are
    // timed.
    QCOMPARE(report.periods[1].asked, 6);
    QCOMPARE(report.periods[1].answered, 3);
    QCOMPARE(report.periods[1].timed, 2);
    // November's days 1 and 2; December's 3 and 10.
    QCOMPARE(*report.periods[0].medianDays, 1.5);
    QCOMPARE(*report.periods[1].medianDays, 6.5);
    // Totals: 5 answered and 4 timed, at 1, 2, 3 and 10 days, whose median is (2 + 3) / 2 = 2.5.
    QCOMPARE(report.answered, 5);
    QCOMPARE(report.timed, 4);
    QCOMPARE(*report.medianDays, 2.5);
    // Continuous 90th percentile of 1, 2, 3, 10: position 0.9 × 3 = 2.7, so 3 + 0.7 × (10 − 3) =
    // 7.9. It is compared within a tolerance because it is a double.
    QVERIFY(qAbs(*report.p90Days - 7.9) < 1e-9);
    // Open and asked in the range, aged on the 13th: 0 days (7), 2 days (6), 8 days (5); 8 was asked before.
    QCOMPARE(report.backlog, (std::array<qint64, 4> { 1, 1, 0, 1 }));
    // The default class from insert covers 1, 2, 5, 6 and 9, making 5. Questions 3 and 7 make 2,
    // question 4 has no class, and question 8, asked in October, is left out.
    QCOMPARE(ClassquestTable(report).rows,
             (QList<QStringList> { { "Dose", "5" }, { "حمل", "2" }, { NoClassText(), "1" } }));
    // 1005 answered questions 1, 2 and 9, 1006 answered 3, and 1007 answered 4.
    QCOMPARE(GiverTable(report).rows, (QList<QStringList> { { "Dr. Mona", "1005", "3" }, { "د. أحمد", "1006", "1" },
                                                            { "", "1007", "1" } }));
    // The last column counts answers dated before their asking; there are none here.
    QCOMPARE(TurnaroundTable(report).rows.last(), (QStringList { "All", "5", "4", "2.5", "7.9", "0" }));

    // A range with nothing in it: every period counted as none.
    auto empty = LoadCentreReport(link, QDate(2020, 1, 1), QDate(2020, 3, 31), ReportPeriod::Month, QDate(2026, 12, 13));
    QVERIFY(empty.ok());
    // Periods with nothing in them still produce rows, with zero counts.
    QCOMPARE(AskedAnsweredTable(empty.value()).rows,
             (QList<QStringList> { { "2020-01", "0", "0" }, { "2020-02", "0", "0" }, { "2020-03", "0", "0" } }));
    // With no timed answer, the median and p90 are absent and print as empty cells.
    QCOMPARE(TurnaroundTable(empty.value()).rows.last(), (QStringList { "All", "0", "0", "", "", "0" }));
}

void TestCentreReport::weeksStartOnSunday()
{
    // Saturday the 5th belongs to the week of Sunday the 29th, Sunday the 6th starts the next.
    QVERIFY(insert(1, 20261205, 0));
    QVERIFY(insert(2, 20261206, 0));
    QVERIFY(insert(3, 20261212, 0));
    ServerConnection link(m_db->settings());
    QCOMPARE(link.OpenServerConnection(), QString());
    // The range starts on Tuesday the 1st and ends on Sunday the 13th, so both end weeks are cut
    // and marked partial. The week of the 6th holds questions 2 and 3.
    auto loaded = LoadCentreReport(link, QDate(2026, 12, 1), QDate(2026, 12, 13), ReportPeriod::Week, QDate(2026, 12, 13));
    QVERIFY(loaded.ok());
    QCOMPARE(AskedAnsweredTable(loaded.value()).rows,
             (QList<QStringList> { { "2026-11-29 (partial)", "1", "0" }, { "2026-12-06", "2", "0" },
                                   { "2026-12-13 (partial)", "0", "0" } }));
}

void TestCentreReport::percentilesAsTheServersOwn()
{
    // The report reads its percentiles off counts by day; the server's PERCENTILE_CONT over every answer,
    // period by period, must give the same, whatever the spread (ties, one answer, a long tail).
    QRandomGenerator random(7);
    for (qint64 id = 1; id <= 400; ++id) {
        const QDate asked = QDate(2026, 1, 1).addDays(random.bounded(330));
        // One answer in ten takes up to 199 days and the rest take 0 to 5, which gives many ties
        // and a long tail.
        const int days = random.bounded(10) == 0 ? random.bounded(200) : random.bounded(6);
        QVERIFY(insert(id, asked.toString(QStringLiteral("yyyyMMdd")).toLongLong(), 0));
        QVERIFY(answer(id, asked.addDays(days).toString(QStringLiteral("yyyyMMdd")).toLongLong(), 1005));
    }
    // One period holding a single answer.
    QVERIFY(insert(401, 20250101, 0));
    QVERIFY(answer(401, 20250103, 1005));
    ServerConnection link(m_db->settings());
    QCOMPARE(link.OpenServerConnection(), QString());
    for (const ReportPeriod period : { ReportPeriod::Month, ReportPeriod::Week }) {
        // The range reaches from the lone 2025 answer past every 2026 one, so all periods are
        // loaded.
        auto loaded = LoadCentreReport(link, QDate(2025, 1, 1), QDate(2027, 12, 31), period, QDate(2026, 12, 13));
        QVERIFY(loaded.ok());
        // Groups every answer by the start of the period of its answered day: the Sunday on or
        // before it when the bound flag is true, otherwise the first of its month. DISTINCT leaves
        // one row per period, carrying the window's values.
        auto expected = m_db->query(
            QStringLiteral("SELECT DISTINCT IF(?, answered - INTERVAL (DAYOFWEEK(answered) - 1) DAY, "
                           "answered - INTERVAL (DAYOFMONTH(answered) - 1) DAY) AS period, "
                           "PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY DATEDIFF(answered, asked)) OVER (PARTITION BY period), "
                           "PERCENTILE_CONT(0.9) WITHIN GROUP (ORDER BY DATEDIFF(answered, asked)) OVER (PARTITION BY period) "
                           "FROM DIC_facts WHERE answered IS NOT NULL ORDER BY period"),
            { period == ReportPeriod::Week });
        QVERIFY(expected.ok());
        int checked = 0;
        while (expected.value().next()) {
            const QDate start = expected.value().value(0).toDate();
            // Each period the server finds must exist among the report's periods, matched by start
            // date.
            const auto figures = std::find_if(loaded.value().periods.begin(), loaded.value().periods.end(),
                                              [&](const PeriodFigures& f) { return f.start == start; });
            QVERIFY(figures != loaded.value().periods.end());
            QVERIFY2(qAbs(*figures->medianDays - expected.value().value(1).toDouble()) < 1e-6, qPrintable(start.toString()));
            QVERIFY2(qAbs(*figures->p90Days - expected.value().value(2).toDouble()) < 1e-6, qPrintable(start.toString()));
            ++checked;
        }
        // More than 12 periods must have been compared, so a query that returns few rows cannot
        // pass unnoticed.
        QVERIFY(checked > 12);
        // The report's whole-range figures are checked against the same percentiles taken over
        // every facts row at once.
        auto whole = m_db->query(QStringLiteral(
            "SELECT DISTINCT PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY DATEDIFF(answered, asked)) OVER (), "
            "PERCENTILE_CONT(0.9) WITHIN GROUP (ORDER BY DATEDIFF(answered, asked)) OVER () FROM DIC_facts"));
        QVERIFY(whole.ok() && whole.value().next());
        QVERIFY(qAbs(*loaded.value().medianDays - whole.value().value(0).toDouble()) < 1e-6);
        QVERIFY(qAbs(*loaded.value().p90Days - whole.value().value(1).toDouble()) < 1e-6);
    }
}

void TestCentreReport::answersDatedBeforeTheirAskingTakeNoDays()
{
    // Each client writes its own day: two answered on machines whose dates run behind the askers', 5 days
    // "before" the question came, and one answered 3 days after.
    QVERIFY(insert(1, 20261210, 0));
    QVERIFY(answer(1, 20261205, 1005));
    QVERIFY(insert(2, 20261212, 0));
    QVERIFY(answer(2, 20261207, 1005));
    QVERIFY(insert(3, 20261201, 0));
    QVERIFY(answer(3, 20261204, 1006));
    ServerConnection link(m_db->settings());
    QCOMPARE(link.OpenServerConnection(), QString());
    auto loaded = LoadCentreReport(link, QDate(2026, 12, 1), QDate(2026, 12, 31), ReportPeriod::Month, QDate(2026, 12, 31));
    QVERIFY2(loaded.ok(), qPrintable(loaded.error().text));
    const CentreReport& report = loaded.value();
    QCOMPARE(report.periods.size(), size_t(1));
    // Days 0, 0 and 3: every answer counted, each early one as answered the same day.
    for (const auto& [answered, timed, median, p90] :
         { std::tuple { report.periods[0].answered, report.periods[0].timed, report.periods[0].medianDays,
                        report.periods[0].p90Days },
           std::tuple { report.answered, report.timed, report.medianDays, report.p90Days } }) {
        QCOMPARE(answered, 3);
        QCOMPARE(timed, 3);
        QCOMPARE(*median, 0.0);
        // Days 0, 0, 3: the median is 0; the 90th percentile sits at position 0.9 × 2 = 1.8, so 0
        // + 0.8 × 3 = 2.4.
        QVERIFY2(qAbs(*p90 - 2.4) < 1e-9, qPrintable(QString::number(*p90)));
    }
    // The routine also tells how many answers were dated before their asking, in a last column.
    auto rows = RunStatement(link, QStringLiteral("CALL rovanta_report_answered(?, ?, ?)"),
                             { QDate(2026, 12, 1), QDate(2026, 12, 31), false });
    QVERIFY(rows.ok());
    QCOMPARE(rows.value().columnCount(), 6);
    QCOMPARE(rows.value().indexOf(QStringLiteral("before_asked")), 5);
    QList<QStringList> early;
    while (rows.value().next())
        early << QStringList { dayText(rows.value().value(0)), rows.value().value(5).toString() };
    // The month's row counts the two early answers; a second row, with no period day, carries the
    // same count.
    QCOMPARE(early, (QList<QStringList> { { "2026-12-01", "2" }, { "", "2" } }));
    // The team sees how many, beside the days they were counted in.
    QCOMPARE(TurnaroundTable(report).headers.last(), QStringLiteral("Dated before asking (as 0 days)"));
    // Both the month and All show a median of 0 and 2 in the last column.
    QCOMPARE(TurnaroundTable(report).rows,
             (QList<QStringList> { { "2026-12", "3", "3", "0", "2.4", "2" }, { "All", "3", "3", "0", "2.4", "2" } }));
}

void TestCentreReport::onlyTheTeamGetsTheFigures_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("ghost") << 1 << false;
    QTest::newRow("member") << 2 << false;
    QTest::newRow("level 4") << 4 << false;
    QTest::newRow("team") << 5 << true;
    QTest::newRow("administrator") << 9 << true;
    QTest::newRow("top") << 20 << true;
}

void TestCentreReport::onlyTheTeamGetsTheFigures()
{
    QFETCH(int, level);
    QFETCH(bool, allowed);
    // One question, so the routines have something to count.
    QVERIFY(insert(1, 20261201, 0));
    TestDatabase::Member member;
    // An id per level, so each data row signs in with its own account.
    member.syid = 2000 + level;
    member.name = QStringLiteral("Member at level %1").arg(level);
    member.auth = qint16(level);
    QVERIFY2(m_db->addMember(member), qPrintable(m_db->error()));
    // The member's own account, as any client of theirs signs in: the routines one by one, and the table.
    ServerConnection link(m_db->memberSettings(double(member.syid), member.password));
    QCOMPARE(link.OpenServerConnection(), QString());
    const QVariant from(QDate(2026, 1, 1)), to(QDate(2026, 12, 31));
    // The five report routines with arguments of the right types: a range, then a flag for the
    // first two and the aging day for backlog.
    const std::pair<QString, QVariantList> calls[] = {
        { QStringLiteral("CALL rovanta_report_asked(?, ?, ?)"), { from, to, false } },
        { QStringLiteral("CALL rovanta_report_answered(?, ?, ?)"), { from, to, true } },
        { QStringLiteral("CALL rovanta_report_backlog(?, ?, ?)"), { from, to, to } },
        { QStringLiteral("CALL rovanta_report_classes(?, ?)"), { from, to } },
        { QStringLiteral("CALL rovanta_report_givers(?, ?)"), { from, to } },
    };
    for (const auto& [sql, values] : calls) {
        const auto result = RunStatement(link, sql, values);
        // Each routine must succeed exactly when the level is allowed; the message names the
        // failing call.
        QVERIFY2(result.ok() == allowed, qPrintable(sql + QStringLiteral(": ") + result.error().text));
    }
    // Reading DIC_facts directly is refused at every level, the team's included, so figures reach
    // members only through the routines.
    QVERIFY(!RunStatement(link, QStringLiteral("SELECT COUNT(*) FROM DIC_facts")).ok());
    // Loading the whole report follows the same rule as the routines one by one.
    QCOMPARE(LoadCentreReport(link, QDate(2026, 1, 1), QDate(2026, 12, 31), ReportPeriod::Month, QDate(2026, 12, 13)).ok(),
             allowed);
}

void TestCentreReport::levelIsCheckedWhateverIsGranted()
{
    // A grant made by hand (or left by a mistake) does not open the figures to a member: each routine
    // looks at the caller's level itself.
    TestDatabase::Member member;
    member.syid = 3002;
    member.name = QStringLiteral("Member with a stray grant");
    member.auth = 2;
    QVERIFY2(m_db->addMember(member), qPrintable(m_db->error()));
    // Builds the member's account name from the database's prefix and the syid, at any host.
    const QString account = QStringLiteral("'%1%2'@'%'").arg(m_db->accountPrefix()).arg(member.syid);
    // Grants EXECUTE on every report routine by hand.
    for (const char* routine : { "rovanta_report_asked", "rovanta_report_answered", "rovanta_report_backlog",
                                 "rovanta_report_classes", "rovanta_report_givers" })
        QVERIFY2(m_db->exec(QStringLiteral("GRANT EXECUTE ON PROCEDURE %1 TO %2").arg(QLatin1String(routine), account)),
                 qPrintable(m_db->error()));
    ServerConnection link(m_db->memberSettings(double(member.syid), member.password));
    QCOMPARE(link.OpenServerConnection(), QString());
    // Even with the grants, loading fails with the routines' own message.
    const auto refused = LoadCentreReport(link, QDate(2026, 1, 1), QDate(2026, 12, 31), ReportPeriod::Month, QDate(2026, 12, 13));
    QVERIFY(!refused.ok());
    QVERIFY2(refused.error().text.contains(QStringLiteral("the reports are the team's")), qPrintable(refused.error().text));
    // Each routine is called with NULL arguments: classes and givers take two, the others three.
    // Each must still answer with the team-only message.
    for (const char* routine : { "rovanta_report_asked", "rovanta_report_answered", "rovanta_report_backlog",
                                 "rovanta_report_classes", "rovanta_report_givers" })
        QVERIFY(RunStatement(link, QStringLiteral("CALL %1(NULL, NULL%2)")
                                       .arg(QLatin1String(routine),
                                            QLatin1String(qstrcmp(routine, "rovanta_report_classes") == 0
                                                                  || qstrcmp(routine, "rovanta_report_givers") == 0
                                                              ? ""
                                                              : ", NULL")))
                    .error()
                    .text.contains(QStringLiteral("the reports are the team's")));
}

void TestCentreReport::csvIsCleanedAsTheExport()
{
    ReportTable table;
    table.headers = { QStringLiteral("Class of question"), QStringLiteral("Questions") };
    table.rows = { { QStringLiteral("Dose, adults"), QStringLiteral("3") },
                   { QStringLiteral("two\r\nlines"), QStringLiteral("1") },
                   { QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("2") },
                   { QStringLiteral("حمل"), QStringLiteral("4") } };
    // Commas inside a cell become semicolons, and a CR LF inside a cell becomes |||. A cell
    // starting with = gets a leading quote, every row ends with CR LF, and the result is UTF-8
    // bytes.
    QCOMPARE(ReportCsv(table), QStringLiteral("Class of question,Questions\r\nDose; adults,3\r\ntwo|||lines,1\r\n"
                                              "'=HYPERLINK(\"x\"),2\r\nحمل,4\r\n")
                                   .toUtf8());
}

// Starts without a GUI, since only the database and the report functions are used.
QTEST_GUILESS_MAIN(TestCentreReport)
#include "TestCentreReport.moc"
