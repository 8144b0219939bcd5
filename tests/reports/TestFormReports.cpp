/*
 * Drives the FormReports window against a WindowFixture's scratch database. init writes five
 * questions asked in November 2014 and sets the fixture's clock to the 28th. open signs in as
 * member 1005, adds member 1006, shows the window over November and December, and waits for its
 * first reportShown when the level is high enough to be served. The tests read the window's tables
 * and charts, click its buttons by object name, and answer its prompts through the
 * ScriptedPrompter. They also check saved CSV, PNG and PDF files, the clipboard and right-to-left
 * layout, while cleanup closes the window and fails the test if the prompter recorded a problem.
 */
#include "questions/QuestionFixture.h"
#include "reports/FormReports.h"
#include "support/GuiHelpers.h"

#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QValueAxis>
#include <QtTest>

using namespace rovanta;
using namespace rovanta::test;

namespace {

// The direction each table cell is laid out in, as the style is asked to draw it.
class CellDirections : public QProxyStyle
{
public:
    // Maps the text of each drawn cell to the direction it was drawn in. It is mutable because
    // drawControl is const, and a text drawn twice keeps its last direction.
    mutable QHash<QString, Qt::LayoutDirection> of;

    // Records view-item cells only, then draws as the base style would, so the table still renders
    // normally.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (const auto* cell = qstyleoption_cast<const QStyleOptionViewItem*>(option);
            element == CE_ItemViewItem && cell)
            of.insert(cell->text, cell->direction);
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The questions of the fixture: asked in November and December 2014, some answered.
struct Asked
{
    qint64 id;
    qint64 asked;
    qint64 answered; // 0: open
    // 0 for an open question; init answers only the questions that have a giver.
    qint64 giver;
    // Written into SQL text between single quotes, along with classrequester.
    const char* classquest;
    const char* classrequester;
};

// Pharmacists ask 1, 3 and 5. On the fixture's day, the 28th, 4 has been open two days and 5 since
// that morning.
const Asked Questions[] = {
    { 1, 20141101, 20141103, 1005, "Antibiotics", "Pharmacist" },
    { 2, 20141110, 20141111, 1005, "Antibiotics", "Physician" },
    { 3, 20141120, 20141127, 1006, "حمل ورضاعة", "Pharmacist" },
    { 4, 20141126, 0, 0, "حمل ورضاعة", "Nurse" },
    { 5, 20141128, 0, 0, "Interactions", "Pharmacist" },
};

// Reads each column's text in one row; every cell is expected to have an item.
QStringList tableRow(QTableWidget* table, int row)
{
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells << table->item(row, column)->text();
    return cells;
}

// The first category axis of the chart, or nullptr when it has none.
QBarCategoryAxis* categoryAxis(QChart* chart)
{
    for (QAbstractAxis* axis : chart->axes())
        if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis))
            return categories;
    return nullptr;
}

QValueAxis* valueAxis(QChart* chart)
{
    for (QAbstractAxis* axis : chart->axes())
        if (auto* values = qobject_cast<QValueAxis*>(axis))
            return values;
    return nullptr;
}

// Values of one bar set in the chart's first series; empty when that series is not a bar series or
// the set does not exist.
QList<qreal> barValues(QChart* chart, int set)
{
    auto* series = qobject_cast<QAbstractBarSeries*>(chart->series().value(0));
    if (!series || set >= series->count())
        return {};
    QList<qreal> values;
    for (int i = 0; i < series->barSets().at(set)->count(); ++i)
        values << series->barSets().at(set)->at(i);
    return values;
}

// Runs pdftotext to standard output in UTF-8, with extra options such as a page range placed
// before the paths. Whitespace is collapsed so text split over lines can still be matched. A
// failure, or a run past 30 seconds, returns a fixed text in which no check will find what it
// looks for.
QString pdfText(const QString& path, const QStringList& options = {})
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  QStringList { QStringLiteral("-enc"), QStringLiteral("UTF-8") } + options + QStringList { path, QStringLiteral("-") });
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("pdftotext failed");
    return QString::fromUtf8(process.readAllStandardOutput()).simplified();
}

} // namespace

// One fixture and database serve all tests. Each test makes a new window through open, cleanup
// destroys it, and m_folder holds the saved files until the program ends.
class TestFormReports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensWithTheServersFigures();
    void rightToLeftMirrorsTheCharts();
    void pickedRangeAndPeriodAreCounted();
    void partialAndEmptyPeriodsAreMarked();
    void savesEachReport_data();
    void savesEachReport();
    void longTableRunsOverPagesOnce();
    void copiesTheTableAsText();
    void lostServerIsSaidAndLogInMendsIt();
    void serverRefusesAMember();

private:
    void open(const QString& name, qint16 auth);

    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<FormReports> m_window;
    QTemporaryDir m_folder;
};

void TestFormReports::initTestCase()
{
    // Builds the fixture once; later tests only reset its database.
    m_fixture = std::make_unique<WindowFixture>(QStringLiteral("FormReports"));
    QVERIFY2(m_fixture->db.ok(), qPrintable(m_fixture->db.error()));
    QVERIFY(m_folder.isValid());
}

void TestFormReports::init()
{
    TestDatabase& db = m_fixture->db;
    // Fresh tables, then the questions, so every test opens on the same figures.
    QVERIFY2(db.reset(), qPrintable(db.error()));
    for (const Asked& q : Questions) {
        // Inserted open, then answered by the UPDATE below. The facts thus take the asking day
        // from the INSERT and the answer day and giver from the UPDATE.
        QVERIFY_SQL(db, QStringLiteral("INSERT INTO DIC (questid, quest, date, quester, classquest, classrequester) "
                                       "VALUES (%1, 'Question', %2, 'Asker', '%3', '%4')")
                            .arg(q.id)
                            .arg(q.asked)
                            .arg(QString::fromUtf8(q.classquest), QString::fromUtf8(q.classrequester)));
        if (q.giver)
            QVERIFY_SQL(db, QStringLiteral("UPDATE DIC SET respond = 'Answer', date = %1, answergiver = %2 WHERE questid = %3")
                                .arg(q.answered)
                                .arg(q.giver)
                                .arg(q.id));
    }
    // Drops the messages and prompts left by the previous test.
    m_fixture->prompter.clear();
    // Fixes today for the window, which ages the backlog on the 28th.
    m_fixture->clock.setToday(QDate(2014, 11, 28));
}

void TestFormReports::cleanup()
{
    // Closes the window before checking, so a problem raised while closing is counted too.
    m_window.reset();
    QVERIFY2(m_fixture->prompter.problems().isEmpty(), qPrintable(m_fixture->prompter.problems()));
}

void TestFormReports::open(const QString& name, qint16 auth)
{
    // Signs in with the given name and level as member 1005, the giver of questions 1 and 2.
    m_fixture->signIn(name, auth, 1005);
    QVERIFY(m_fixture->memberReady);
    // The other team member, by name.
    QVERIFY_SQL(m_fixture->db, QStringLiteral("INSERT INTO users (syid, name, auth) VALUES (1006, 'د. منى', 5)"));
    m_window = std::make_unique<FormReports>(*m_fixture->context);
    // Set before show, so the first load counts this range.
    m_window->setRange(QDate(2014, 11, 1), QDate(2014, 12, 31));
    // The spy exists before show, so it catches the load started on showing.
    QSignalSpy shown(m_window.get(), &FormReports::reportShown);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The server refuses lower levels, so no report is awaited for them.
    if (auth >= 5)
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 10000);
}

void TestFormReports::opensWithTheServersFigures()
{
    open(QStringLiteral("Dr. Team"), 5);
    QVERIFY(m_window->loaded());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("DIC Reports"));
    QTableWidget* periods = m_window->table(FormReports::AskedAnswered);
    // November asks all five and answers three; December has nothing.
    QCOMPARE(periods->rowCount(), 2);
    QCOMPARE(tableRow(periods, 0), (QStringList { "2014-11", "5", "3" }));
    QCOMPARE(tableRow(periods, 1), (QStringList { "2014-12", "0", "0" }));
    // Days to answer: 2, 1 and 7.
    QTableWidget* turnaround = m_window->table(FormReports::Turnaround);
    // Row 2 is the All row after the two months. The median of 1, 2, 7 is 2; the 90th percentile
    // sits at 0.9 × 2 = 1.8, so 2 + 0.8 × (7 − 2) = 6.
    QCOMPARE(tableRow(turnaround, 2), (QStringList { "All", "3", "3", "2", "6", "0" }));
    // Open on the 28th: 4 asked two days before, 5 that day.
    QTableWidget* backlog = m_window->table(FormReports::Backlog);
    QCOMPARE(tableRow(backlog, 0), (QStringList { "Under 1 day", "1" }));
    QCOMPARE(tableRow(backlog, 1), (QStringList { "1-3 days", "1" }));
    QCOMPARE(tableRow(m_window->table(FormReports::ByClassquest), 0).at(1), QStringLiteral("2"));
    // Pharmacists asked questions 1, 3 and 5.
    QCOMPARE(tableRow(m_window->table(FormReports::ByClassrequester), 0), (QStringList { "Pharmacist", "3" }));
    QTableWidget* givers = m_window->table(FormReports::ByGiver);
    // 1005 answered questions 1 and 2, and 1006 answered question 3; 1005 is shown under the
    // signed-in member's name.
    QCOMPARE(tableRow(givers, 0), (QStringList { "Dr. Team", "1005", "2" }));
    QCOMPARE(tableRow(givers, 1), (QStringList { "د. منى", "1006", "1" }));

    // Each chart draws its table's numbers, Arabic names among them.
    QChart* chart = m_window->chartView(FormReports::AskedAnswered)->chart();
    // Set 0 holds the asked counts and set 1 the answered ones, one value per month.
    QCOMPARE(barValues(chart, 0), (QList<qreal> { 5, 0 }));
    QCOMPARE(barValues(chart, 1), (QList<qreal> { 3, 0 }));
    QCOMPARE(categoryAxis(chart)->categories(), (QStringList { "2014-11", "2014-12" }));
    QChart* classes = m_window->chartView(FormReports::ByClassquest)->chart();
    QVERIFY(categoryAxis(classes)->categories().contains(QStringLiteral("حمل ورضاعة")));
    // From the bottom up: the most answers at the top.
    QCOMPARE(barValues(m_window->chartView(FormReports::ByGiver)->chart(), 0), (QList<qreal> { 1, 2 }));
    QCOMPARE(categoryAxis(m_window->chartView(FormReports::ByGiver)->chart())->categories(),
             (QStringList { "د. منى", "Dr. Team" }));
    // Loading raised no message and left no busy cursor behind.
    QCOMPARE(m_fixture->prompter.messages(), QStringList());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestFormReports::rightToLeftMirrorsTheCharts()
{
    open(QStringLiteral("Dr. Team"), 5);
    QChart* periods = m_window->chartView(FormReports::AskedAnswered)->chart();
    QCOMPARE(categoryAxis(periods)->categories(), (QStringList { "2014-11", "2014-12" }));
    // Left to right, the counts stand on the left.
    QCOMPARE(valueAxis(periods)->alignment(), Qt::AlignLeft);
    // Horizontal bars: the largest at the top, which is the last category from the bottom.
    QChart* givers = m_window->chartView(FormReports::ByGiver)->chart();
    QCOMPARE(categoryAxis(givers)->categories(), (QStringList { "د. منى", "Dr. Team" }));
    QVERIFY(!valueAxis(givers)->isReverse());

    // Each chart is fetched again after the change, since it is read afresh below.
    m_window->setLayoutDirection(Qt::RightToLeft);
    // Time runs from the right, the counts stand on the right, and the bars by team member grow to the
    // left from names on the right.
    periods = m_window->chartView(FormReports::AskedAnswered)->chart();
    QCOMPARE(categoryAxis(periods)->categories(), (QStringList { "2014-12", "2014-11" }));
    QCOMPARE(barValues(periods, 0), (QList<qreal> { 0, 5 }));
    QCOMPARE(valueAxis(periods)->alignment(), Qt::AlignRight);
    givers = m_window->chartView(FormReports::ByGiver)->chart();
    QCOMPARE(categoryAxis(givers)->categories(), (QStringList { "د. منى", "Dr. Team" }));
    QVERIFY(valueAxis(givers)->isReverse());
    QCOMPARE(categoryAxis(givers)->alignment(), Qt::AlignRight);
    QCOMPARE(m_window->table(FormReports::ByClassquest)->layoutDirection(), Qt::RightToLeft);
    // Each cell in its own text's direction: an English label keeps its number first ("1-3 days", not
    // "days 1-3"), an Arabic name and a bare number follow the table.
    CellDirections drawn;
    for (const FormReports::Section section : { FormReports::Backlog, FormReports::ByGiver }) {
        QTableWidget* table = m_window->table(section);
        table->setStyle(&drawn);
        table->grab();
        table->setStyle(nullptr);
    }
    // LayoutDirectionAuto is returned for text that was never drawn, so a missing cell fails the
    // comparison.
    QCOMPARE(drawn.of.value(QStringLiteral("1-3 days"), Qt::LayoutDirectionAuto), Qt::LeftToRight);
    QCOMPARE(drawn.of.value(QStringLiteral("Dr. Team"), Qt::LayoutDirectionAuto), Qt::LeftToRight);
    QCOMPARE(drawn.of.value(QStringLiteral("د. منى"), Qt::LayoutDirectionAuto), Qt::RightToLeft);
    QCOMPARE(drawn.of.value(QStringLiteral("1"), Qt::LayoutDirectionAuto), Qt::RightToLeft);
    // When the variable names a file, a picture of the mirrored window is saved there; qWait first
    // lets pending paints finish.
    const QString picture = qEnvironmentVariable("ROVANTA_KEEP_REPORTS_PICTURE");
    if (!picture.isEmpty()) {
        QTest::qWait(100);
        m_window->grab().save(picture);
    }
}

void TestFormReports::partialAndEmptyPeriodsAreMarked()
{
    open(QStringLiteral("Dr. Team"), 5);
    // December has no answer: its bars would stand at 0 days, as for answers given the day they were
    // asked, so it says why it has none.
    QChart* turnaround = m_window->chartView(FormReports::Turnaround)->chart();
    // The no-answer mark is added to the chart's label only; the table keeps the plain period with
    // a blank median and p90.
    QCOMPARE(categoryAxis(turnaround)->categories(), (QStringList { "2014-11", "2014-12 (no answers)" }));
    QCOMPARE(barValues(turnaround, 0).value(0), 2.0);
    QCOMPARE(tableRow(m_window->table(FormReports::Turnaround), 1), (QStringList { "2014-12", "0", "0", "", "", "0" }));
    // Answered, but with no asking day known: not timed.
    QVERIFY_SQL(m_fixture->db, QStringLiteral("INSERT INTO DIC (questid, quest, respond, date, answergiver) "
                                              "VALUES (6, 'Imported', 'Answer', 20141215, 1005)"));

    // Index 0 is by month, 1 by week.
    auto* period = m_window->findChild<QComboBox*>(QStringLiteral("CCCPeriod"));
    const auto show = [&](const QDate& from, const QDate& to, int byWeek) {
        m_window->setRange(from, to);
        period->setCurrentIndex(byWeek);
        // setCurrentIndex does not emit activated, so the signal a user's pick would send is
        // emitted by hand.
        emit period->activated(byWeek);
        QSignalSpy shown(m_window.get(), &FormReports::reportShown);
        m_window->findChild<QPushButton*>(QStringLiteral("CmdShow"))->click();
        // The load finishes before click returns, so the spy counts it at once.
        QCOMPARE(shown.count(), 1);
    };

    // From Tuesday the 4th of November to Wednesday the 17th of December by week: the first and last
    // weeks count only the days the range holds, and say so.
    show(QDate(2014, 11, 4), QDate(2014, 12, 17), 1);
    QTableWidget* table = m_window->table(FormReports::AskedAnswered);
    // Seven weeks, from Sunday 2 November to Sunday 14 December.
    QCOMPARE(table->rowCount(), 7);
    QCOMPARE(tableRow(table, 0), (QStringList { "2014-11-02 (partial)", "0", "0" }));
    // Question 1 was asked on the 1st and answered on the 3rd, both before the range, so the first
    // week is empty. Question 2, asked on the 10th and answered on the 11th, fills the second
    // week.
    QCOMPARE(tableRow(table, 1), (QStringList { "2014-11-09", "1", "1" }));
    // The imported answer stands in the week of its date, asked and answered.
    QCOMPARE(tableRow(table, 6), (QStringList { "2014-12-14 (partial)", "1", "1" }));
    QCOMPARE(tableRow(m_window->table(FormReports::Turnaround), 0).at(0), QStringLiteral("2014-11-02 (partial)"));
    const QStringList weeks = categoryAxis(m_window->chartView(FormReports::AskedAnswered)->chart())->categories();
    QCOMPARE(weeks.first(), QStringLiteral("2014-11-02 (partial)"));
    QCOMPARE(weeks.last(), QStringLiteral("2014-12-14 (partial)"));
    const QStringList timed = categoryAxis(m_window->chartView(FormReports::Turnaround)->chart())->categories();
    // Marks stack, so a partial week with no answer carries both. The weeks of 9 and 23 November
    // hold the answers to questions 2 and 3, and the imported answer is counted but has no days.
    QCOMPARE(timed, (QStringList { "2014-11-02 (partial) (no answers)", "2014-11-09", "2014-11-16 (no answers)",
                                   "2014-11-23", "2014-11-30 (no answers)", "2014-12-07 (no answers)",
                                   "2014-12-14 (partial) (not timed)" }));

    // By month from the 4th: November is partial, December whole.
    show(QDate(2014, 11, 4), QDate(2014, 12, 31), 0);
    QCOMPARE(tableRow(m_window->table(FormReports::AskedAnswered), 0).at(0), QStringLiteral("2014-11 (partial)"));
    QCOMPARE(tableRow(m_window->table(FormReports::AskedAnswered), 1).at(0), QStringLiteral("2014-12"));
    QCOMPARE(categoryAxis(m_window->chartView(FormReports::AskedAnswered)->chart())->categories(),
             (QStringList { "2014-11 (partial)", "2014-12" }));
    // The saved table says it too.
    QVERIFY(ReportCsv(AskedAnsweredTable(m_window->report())).contains("2014-11 (partial),"));
    QCOMPARE(m_fixture->prompter.messages(), QStringList());
}

void TestFormReports::pickedRangeAndPeriodAreCounted()
{
    open(QStringLiteral("Dr. Team"), 5);
    ScriptedPrompter& prompter = m_fixture->prompter;
    // The 31st of November is its last day.
    prompter.queueModal(pickDateHandler(QStringLiteral("20141109")));
    m_window->findChild<QPushButton*>(QStringLiteral("CmdFrom"))->click();
    prompter.queueModal(pickDateHandler(QStringLiteral("20141131")));
    m_window->findChild<QPushButton*>(QStringLiteral("CmdTo"))->click();
    // Cancelled: the day stays.
    prompter.queueModal(pickDateHandler(QString()));
    m_window->findChild<QPushButton*>(QStringLiteral("CmdTo"))->click();
    // From comes from the first pick and To from the second; the cancelled pick left To unchanged.
    QCOMPARE(m_window->from(), QDate(2014, 11, 9));
    QCOMPARE(m_window->to(), QDate(2014, 11, 30));
    QCOMPARE(m_window->findChild<QPushButton*>(QStringLiteral("CmdTo"))->text(), QStringLiteral("2014-11-30"));

    auto* period = m_window->findChild<QComboBox*>(QStringLiteral("CCCPeriod"));
    period->setCurrentIndex(1);
    emit period->activated(1);
    QSignalSpy shown(m_window.get(), &FormReports::reportShown);
    m_window->findChild<QPushButton*>(QStringLiteral("CmdShow"))->click();
    QCOMPARE(shown.count(), 1);
    // Weeks from Sunday the 9th: 2 on the 10th, 3 on the 20th, 4 on the 26th, 5 on the 28th.
    QTableWidget* table = m_window->table(FormReports::AskedAnswered);
    // Sundays 9, 16, 23 and 30 November.
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(tableRow(table, 0), (QStringList { "2014-11-09", "1", "1" }));
    QCOMPARE(tableRow(table, 1), (QStringList { "2014-11-16", "1", "0" }));
    // Week of the 23rd: questions 4 and 5 asked, and question 3 answered on the 27th.
    QCOMPARE(tableRow(table, 2), (QStringList { "2014-11-23", "2", "1" }));
    // The last week runs into December, which the range leaves out.
    QCOMPARE(tableRow(table, 3), (QStringList { "2014-11-30 (partial)", "0", "0" }));

    // A range that ends before it starts is refused before asking.
    prompter.queueModal(pickDateHandler(QStringLiteral("20141201")));
    // From moves to 1 December, after To's 30 November.
    m_window->findChild<QPushButton*>(QStringLiteral("CmdFrom"))->click();
    m_window->findChild<QPushButton*>(QStringLiteral("CmdShow"))->click();
    QCOMPARE(prompter.lastMessage(), QStringLiteral("The first day comes after the last one."));
    // The refused range produced no new reportShown.
    QCOMPARE(shown.count(), 1);
}

void TestFormReports::savesEachReport_data()
{
    // Sections are passed as int, so the data rows need no meta-type for the enum.
    QTest::addColumn<int>("section");
    QTest::addColumn<QString>("title");
    QTest::newRow("asked and answered") << int(FormReports::AskedAnswered) << "Questions asked and answered";
    QTest::newRow("by class") << int(FormReports::ByClassquest) << "Questions by class";
    QTest::newRow("by team member") << int(FormReports::ByGiver) << "Answers by team member";
}

void TestFormReports::savesEachReport()
{
    QFETCH(int, section);
    QFETCH(QString, title);
    open(QStringLiteral("Dr. Team"), 5);
    ScriptedPrompter& prompter = m_fixture->prompter;
    const QString csv = m_folder.filePath(QStringLiteral("report%1.csv").arg(section));
    const QString png = m_folder.filePath(QStringLiteral("report%1.png").arg(section));
    const QString pdf = m_folder.filePath(QStringLiteral("report%1.pdf").arg(section));
    // Each queued name answers the next save dialog, in the order of the clicks below.
    prompter.queueSaveFile(csv);
    m_window->findChild<QToolButton*>(QStringLiteral("CmdCSV%1").arg(section))->click();
    prompter.queueSaveFile(png);
    m_window->findChild<QToolButton*>(QStringLiteral("CmdPNG%1").arg(section))->click();
    prompter.queueSaveFile(pdf);
    m_window->findChild<QToolButton*>(QStringLiteral("CmdPDF%1").arg(section))->click();
    // The first prompt records the dialog's title and the suggested file name, built from the
    // section's title and the range.
    QCOMPARE(prompter.prompts().first(),
             QStringLiteral("Save the report as CSV|%1 2014-11-01 to 2014-12-31.csv").arg(title));

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds exactly what ReportCsv makes of the section's table.
    QCOMPARE(file.readAll(), ReportCsv(m_window->reportTable(section)));
    const QImage picture(png);
    QVERIFY(!picture.isNull());
    // The picture is the chart view at its shown size.
    QCOMPARE(picture.size(), m_window->chartView(section)->grab().size());
    // The PDF holds the title, the range and every number of the table as text.
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(title) && text.contains(QStringLiteral("2014-11-01 to 2014-12-31")), qPrintable(text));
    const ReportTable table = m_window->reportTable(section);
    // Cells whose text runs right to left are not looked for, so only numbers and left-to-right
    // labels are checked.
    for (const QStringList& row : table.rows)
        for (const QString& cell : row)
            if (!cell.isRightToLeft())
                QVERIFY2(text.contains(cell), qPrintable(cell + QStringLiteral(" not in ") + text));

    // Cancelled, and a place that cannot be written.
    prompter.queueSaveFile(QString());
    m_window->findChild<QToolButton*>(QStringLiteral("CmdCSV%1").arg(section))->click();
    // Cancelling saves nothing and says nothing.
    QCOMPARE(prompter.messages(), QStringList());
    // A path inside a folder that does not exist makes the save fail with one message.
    prompter.queueSaveFile(m_folder.filePath(QStringLiteral("no such folder/report.csv")));
    m_window->findChild<QToolButton*>(QStringLiteral("CmdCSV%1").arg(section))->click();
    QCOMPARE(prompter.messages().size(), 1);
    QVERIFY(prompter.lastMessage().startsWith(QStringLiteral("The report was not saved: ")));
}

void TestFormReports::longTableRunsOverPagesOnce()
{
    open(QStringLiteral("Dr. Team"), 5);
    // From Sunday 5 January to Saturday 27 December: 357 days, exactly 51 whole weeks.
    m_window->setRange(QDate(2014, 1, 5), QDate(2014, 12, 27));
    m_window->setPeriod(ReportPeriod::Week);
    m_window->findChild<QPushButton*>(QStringLiteral("CmdShow"))->click();
    const int weeksOfTheRange = int(PeriodStarts(QDate(2014, 1, 5), QDate(2014, 12, 27), ReportPeriod::Week).size());
    QCOMPARE(weeksOfTheRange, 51);
    // One row per week plus All; QTRY waits until the new range is shown.
    QTRY_COMPARE(m_window->table(FormReports::Turnaround)->rowCount(), weeksOfTheRange + 1);
    const QString pdf = m_folder.filePath(QStringLiteral("weeks.pdf"));
    m_fixture->prompter.queueSaveFile(pdf);
    m_window->findChild<QToolButton*>(QStringLiteral("CmdPDF%1").arg(int(FormReports::Turnaround)))->click();
    // Past the first page (the chart's), every week's row is on one page only, and each page starts with
    // the headers.
    QProcess info;
    // The number after pdfinfo's Pages: line gives the page count.
    info.start(QStringLiteral("pdfinfo"), { pdf });
    QVERIFY(info.waitForFinished(30000));
    const int pages = QString::fromUtf8(info.readAllStandardOutput()).section(QStringLiteral("Pages:"), 1).trimmed().section(QLatin1Char('\n'), 0, 0).toInt();
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    QStringList weeks;
    for (int page = 2; page <= pages; ++page) {
        const QString text = pdfText(pdf, { QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page) });
        // Each page after the first must open with the weekly table's first header.
        QVERIFY2(text.startsWith(QStringLiteral("Week of")), qPrintable(text.left(80)));
        static const QRegularExpression week(QStringLiteral("2014-\\d\\d-\\d\\d"));
        for (auto found = week.globalMatch(text); found.hasNext();)
            weeks << found.next().captured();
    }
    // No week date appears twice, so no row is repeated across a page break.
    QCOMPARE(QSet<QString>(weeks.begin(), weeks.end()).size(), weeks.size());
    // The last week of the range is present, so no row was lost either.
    QVERIFY(weeks.contains(QStringLiteral("2014-12-21")));
    // The All row is in the document as well.
    QVERIFY(pdfText(pdf).contains(QStringLiteral("All")));
}

void TestFormReports::copiesTheTableAsText()
{
    open(QStringLiteral("Dr. Team"), 5);
    QTableWidget* table = m_window->table(FormReports::ByGiver);
    table->setFocus();
    table->selectAll();
    // Ctrl+C copies the selection with its headers, cells split by tabs and rows ended by
    // newlines.
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("Team member\tSyndicate ID\tAnswers\nDr. Team\t1005\t2\nد. منى\t1006\t1\n"));
}

void TestFormReports::lostServerIsSaidAndLogInMendsIt()
{
    open(QStringLiteral("Dr. Team"), 5);
    QSignalSpy shown(m_window.get(), &FormReports::reportShown);
    // Signed out underneath the window, or the server gone: the window says so and keeps what it showed.
    m_fixture->context->server.close();
    m_window->findChild<QPushButton*>(QStringLiteral("CmdShow"))->click();
    QCOMPARE(m_fixture->prompter.messages().size(), 1);
    QVERIFY(!m_fixture->prompter.lastMessage().isEmpty());
    // The message was not shown under a busy cursor.
    QCOMPARE(m_fixture->prompter.messagesUnderBusyCursor(), QStringList());
    QCOMPARE(m_window->status(), QStringLiteral("The reports could not be counted."));
    QCOMPARE(shown.count(), 0);
    // The earlier figures stay on screen.
    QCOMPARE(tableRow(m_window->table(FormReports::AskedAnswered), 0), (QStringList { "2014-11", "5", "3" }));

    // LOG IN again, and the same window counts again, a question asked since among them.
    QCOMPARE(m_fixture->context->server.OpenServerConnection(), QString());
    // Question 6, asked on 1 December, makes December count one asked and none answered.
    QVERIFY_SQL(m_fixture->db, QStringLiteral("INSERT INTO DIC (questid, quest, date) VALUES (6, 'Later', 20141201)"));
    m_window->findChild<QPushButton*>(QStringLiteral("CmdShow"))->click();
    QCOMPARE(shown.count(), 1);
    QCOMPARE(tableRow(m_window->table(FormReports::AskedAnswered), 1), (QStringList { "2014-12", "1", "0" }));
}

void TestFormReports::serverRefusesAMember()
{
    // A member who reaches the window anyway (an older menu, a changed client) gets nothing from the
    // server: the figures are the team's.
    open(QStringLiteral("Member Asking"), 2);
    QTRY_COMPARE(m_fixture->prompter.messages().size(), 1);
    // Either the server's privilege error or the routines' own refusal is accepted.
    QVERIFY2(m_fixture->prompter.lastMessage().contains(QStringLiteral("command denied"))
                 || m_fixture->prompter.lastMessage().contains(QStringLiteral("the team")),
             qPrintable(m_fixture->prompter.lastMessage()));
    // Nothing loaded, and the tables stay empty.
    QVERIFY(!m_window->loaded());
    QCOMPARE(m_window->table(FormReports::AskedAnswered)->rowCount(), 0);
}

// QTEST_MAIN creates a full application, which the windows, charts and clipboard need.
QTEST_MAIN(TestFormReports)
#include "TestFormReports.moc"
