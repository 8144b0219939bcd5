/*
 * Builds the team's centre report. The code splits a date range into weeks or months, loads the
 * server's grouped figures into a CentreReport, and turns that report into titled string tables
 * and their CSV bytes. LoadCentreReport runs five statements in a fixed order and stops at the
 * first failure. It merges their rows by period start into an ordered map seeded with every period
 * of the range, so periods without any figures still appear. The table builders only read a loaded
 * report; PeriodLabel and DaysText shape the period and day cells they share, and ReportCsv writes
 * out any of the tables.
 */
#include "reports/CentreReport.h"

#include "server/QueryHelpers.h"
#include "server/Statement.h"
#include "values/CsvCell.h"

#include <QStringEncoder>

#include <cmath>
#include <map>

namespace rovanta {

QDate PeriodStart(const QDate& day, ReportPeriod period)
{
    // An invalid day gives an invalid date, and PeriodStarts checks for that before it loops.
    if (!day.isValid())
        return {};
    // For a week, the day steps back to the previous FirstDayOfWeek: with Sunday as 7, a Wednesday
    // (3) steps back (3 - 7 + 7) % 7 = 3 days and a Sunday steps back 0; the +7 keeps the left
    // operand non-negative before the %.
    if (period == ReportPeriod::Month)
        return QDate(day.year(), day.month(), 1);
    // dayOfWeek(): Monday 1 .. Sunday 7.
    return day.addDays(-((day.dayOfWeek() - FirstDayOfWeek + 7) % 7));
}

std::vector<QDate> PeriodStarts(const QDate& from, const QDate& to, ReportPeriod period)
{
    std::vector<QDate> starts;
    if (!from.isValid() || !to.isValid() || to < from)
        return starts;
    // The loop compares period starts rather than raw days, so a `to` in the middle of a period
    // still includes that period: the 15th of one month through the 2nd of the month after next
    // gives three month starts.
    const QDate last = PeriodStart(to, period);
    for (QDate start = PeriodStart(from, period); start <= last;
         start = period == ReportPeriod::Month ? start.addMonths(1) : start.addDays(7))
        starts.push_back(start);
    return starts;
}

QString PeriodText(const QDate& start, ReportPeriod period)
{
    // A month is shown by its year and month, a week by the full date of its first day.
    return start.toString(period == ReportPeriod::Month ? QStringLiteral("yyyy-MM") : QStringLiteral("yyyy-MM-dd"));
}

bool PeriodIsPartial(const QDate& start, ReportPeriod period, const QDate& from, const QDate& to)
{
    // The period's last day is the start plus one month minus one day, or the start plus six days.
    // The period is partial when it begins before `from` or ends after `to`.
    const QDate last = period == ReportPeriod::Month ? start.addMonths(1).addDays(-1) : start.addDays(6);
    return start < from || to < last;
}

namespace {

std::optional<double> optionalNumber(const QVariant& value)
{
    // A null or invalid value gives no number, which keeps "no median" apart from a median of 0.
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    return value.toDouble();
}

QVariant day(const QDate& date)
{
    return QVariant(date);
}

} // namespace

DbResult<CentreReport> LoadCentreReport(ServerConnection& server, const QDate& from, const QDate& to,
                                        ReportPeriod period, const QDate& today)
{
    CentreReport report;
    report.from = from;
    report.to = to;
    report.period = period;
    // The asked and answered routines receive this flag as their third value.
    const bool weeks = period == ReportPeriod::Week;

    // std::map keeps the periods sorted by start, so report.periods comes out in date order
    // whatever order the server's rows arrive in.
    std::map<QDate, PeriodFigures> periods;
    for (const QDate& start : PeriodStarts(from, to, period))
        periods[start].start = start;
    // A period the server names that the range does not hold (it cannot, unless the two disagree on
    // weeks) is still shown rather than lost.
    const auto periodAt = [&](const QVariant& value) -> PeriodFigures& {
        const QDate start = value.toDate();
        // operator[] inserts a zeroed entry for a start that the range did not seed.
        PeriodFigures& figures = periods[start];
        figures.start = start;
        return figures;
    };

    // Each result is checked before the next statement runs; the first failure returns only the
    // error and none of the partly built report.
    auto asked = RunStatement(server, QStringLiteral("CALL rovanta_report_asked(?, ?, ?)"), { day(from), day(to), weeks });
    if (!asked.ok())
        return asked.error();
    while (asked.value().next())
        periodAt(asked.value().value(0)).asked = asked.value().value(1).toLongLong();

    auto answered
        = RunStatement(server, QStringLiteral("CALL rovanta_report_answered(?, ?, ?)"), { day(from), day(to), weeks });
    if (!answered.ok())
        return answered.error();
    // A server whose routine is older than this program gives no count of early answers.
    const int early = answered.value().indexOf(QStringLiteral("before_asked"));
    // early is -1 when the column is absent, and beforeAsked then stays 0 for every row and for
    // the total.
    for (Rows& rows = answered.value(); rows.next();) {
        // A row with a null period holds the totals for the whole range; its figures go on the
        // report itself, not on a period.
        if (rows.isNull(0)) {
            report.answered = rows.value(1).toLongLong();
            report.timed = rows.value(2).toLongLong();
            report.medianDays = optionalNumber(rows.value(3));
            report.p90Days = optionalNumber(rows.value(4));
            report.beforeAsked = early >= 0 ? rows.value(early).toLongLong() : 0;
            continue;
        }
        PeriodFigures& figures = periodAt(rows.value(0));
        figures.answered = rows.value(1).toLongLong();
        figures.timed = rows.value(2).toLongLong();
        figures.medianDays = optionalNumber(rows.value(3));
        figures.p90Days = optionalNumber(rows.value(4));
        figures.beforeAsked = early >= 0 ? rows.value(early).toLongLong() : 0;
    }

    auto backlog
        = RunStatement(server, QStringLiteral("CALL rovanta_report_backlog(?, ?, ?)"), { day(from), day(to), day(today) });
    if (!backlog.ok())
        return backlog.error();
    while (backlog.value().next()) {
        // Column 0 is the bucket index; an index outside 0 to BacklogBuckets-1 is dropped so that
        // it cannot index past the array, and any bucket the server does not return stays 0.
        const int bucket = backlog.value().value(0).toInt();
        if (bucket >= 0 && bucket < BacklogBuckets)
            report.backlog[static_cast<size_t>(bucket)] = backlog.value().value(1).toLongLong();
    }

    auto classes = RunStatement(server, QStringLiteral("CALL rovanta_report_classes(?, ?)"), { day(from), day(to) });
    if (!classes.ok())
        return classes.error();
    for (Rows& rows = classes.value(); rows.next();) {
        ClassCount count;
        // A null class is flagged here, and its name, converted from null, is empty.
        count.none = rows.isNull(1);
        count.name = rows.value(1).toString();
        count.questions = rows.value(2).toLongLong();
        (rows.value(0).toString() == QLatin1String("classquest") ? report.byClassquest : report.byClassrequester)
            .push_back(std::move(count));
    }

    auto givers = RunStatement(server, QStringLiteral("CALL rovanta_report_givers(?, ?)"), { day(from), day(to) });
    if (!givers.ok())
        return givers.error();
    for (Rows& rows = givers.value(); rows.next();)
        report.givers.push_back({ rows.value(0).toLongLong(), rows.value(1).toString(), rows.value(2).toLongLong() });

    report.periods.reserve(periods.size());
    // The figures are moved out of the map in key order, which is date order.
    for (auto& [start, figures] : periods)
        report.periods.push_back(std::move(figures));
    return report;
}

QString NoClassText()
{
    return QStringLiteral("(no class)");
}

QString PartialMark()
{
    return QStringLiteral(" (partial)");
}

QString NoAnswersMark()
{
    return QStringLiteral(" (no answers)");
}

QString NotTimedMark()
{
    return QStringLiteral(" (not timed)");
}

QString PeriodLabel(const CentreReport& report, const QDate& start)
{
    // A week that begins before `from` reads as its start date followed by " (partial)".
    return PeriodText(start, report.period)
        + (PeriodIsPartial(start, report.period, report.from, report.to) ? PartialMark() : QString());
}

QString DaysText(const std::optional<double>& days)
{
    if (!days)
        return {};
    // Rounds to tenths: 3.46 becomes 34.6, rounds to 35 and gives "3.5"; 2.04 rounds to 2.0, which
    // is whole and prints as "2".
    const double rounded = std::round(*days * 10) / 10;
    if (rounded == std::floor(rounded))
        return QString::number(static_cast<qint64>(rounded));
    return QString::number(rounded, 'f', 1);
}

ReportTable AskedAnsweredTable(const CentreReport& report)
{
    ReportTable table;
    table.title = QStringLiteral("Questions asked and answered");
    table.headers = { report.period == ReportPeriod::Month ? QStringLiteral("Month") : QStringLiteral("Week of"),
                      QStringLiteral("Asked"), QStringLiteral("Answered") };
    // Each period gets a row, periods with zero counts too.
    for (const PeriodFigures& figures : report.periods)
        table.rows.append({ PeriodLabel(report, figures.start), QString::number(figures.asked),
                            QString::number(figures.answered) });
    return table;
}

ReportTable TurnaroundTable(const CentreReport& report)
{
    ReportTable table;
    table.title = QStringLiteral("Days from asking to answering");
    table.headers = { report.period == ReportPeriod::Month ? QStringLiteral("Month") : QStringLiteral("Week of"),
                      QStringLiteral("Answered"), QStringLiteral("Asking day known"), QStringLiteral("Median days"),
                      QStringLiteral("90th percentile days"), QStringLiteral("Dated before asking (as 0 days)") };
    for (const PeriodFigures& figures : report.periods)
        table.rows.append({ PeriodLabel(report, figures.start), QString::number(figures.answered),
                            QString::number(figures.timed), DaysText(figures.medianDays), DaysText(figures.p90Days),
                            QString::number(figures.beforeAsked) });
    // The closing "All" row comes from the server's range totals, not from a sum of the period
    // rows.
    table.rows.append({ QStringLiteral("All"), QString::number(report.answered), QString::number(report.timed),
                        DaysText(report.medianDays), DaysText(report.p90Days), QString::number(report.beforeAsked) });
    return table;
}

ReportTable BacklogTable(const CentreReport& report)
{
    // Label i names bucket i, so the labels follow the server's bucket numbering.
    static const char* const ages[BacklogBuckets] = { "Under 1 day", "1-3 days", "3-7 days", "Over 7 days" };
    ReportTable table;
    table.title = QStringLiteral("Open questions by age");
    table.headers = { QStringLiteral("Age"), QStringLiteral("Open questions") };
    for (int bucket = 0; bucket < BacklogBuckets; ++bucket)
        table.rows.append({ QString::fromLatin1(ages[bucket]), QString::number(report.backlog[size_t(bucket)]) });
    return table;
}

namespace {

ReportTable classTable(const QString& title, const QString& header, const std::vector<ClassCount>& counts)
{
    ReportTable table;
    table.title = title;
    table.headers = { header, QStringLiteral("Questions") };
    for (const ClassCount& count : counts)
        table.rows.append({ count.none || count.name.trimmed().isEmpty() ? NoClassText() : count.name,
                            QString::number(count.questions) });
    return table;
}

} // namespace

ReportTable ClassquestTable(const CentreReport& report)
{
    return classTable(QStringLiteral("Questions by class"), QStringLiteral("Class of question"), report.byClassquest);
}

ReportTable ClassrequesterTable(const CentreReport& report)
{
    return classTable(QStringLiteral("Questions by requester"), QStringLiteral("Class of requester"),
                      report.byClassrequester);
}

ReportTable GiverTable(const CentreReport& report)
{
    ReportTable table;
    table.title = QStringLiteral("Answers by team member");
    table.headers = { QStringLiteral("Team member"), QStringLiteral("Syndicate ID"), QStringLiteral("Answers") };
    for (const GiverCount& giver : report.givers)
        table.rows.append({ giver.name, QString::number(giver.syid), QString::number(giver.answers) });
    return table;
}

QByteArray ReportCsv(const ReportTable& table)
{
    QByteArray file;
    const auto appendLine = [&file](const QStringList& values) {
        QByteArray line;
        for (qsizetype i = 0; i < values.size(); ++i) {
            // A comma goes before every value except the first.
            if (i > 0)
                line.append(',');
            const QByteArray text = values[i].toUtf8();
            AppendCsvValue(line, text.constData(), text.size());
        }
#ifdef Q_OS_WIN
        // The desktop's 8-bit code page there, as the export writes.
        line = QStringEncoder(QStringConverter::System).encode(QString::fromUtf8(line));
#endif
        // line holds UTF-8 bytes, except on Windows, where it has already been re-encoded into the
        // system code page.
        file.append(line);
        // Every line ends with CR LF, the last one too.
        file.append("\r\n");
    };
    // The header line always comes first, even for a table with no rows.
    appendLine(table.headers);
    for (const QStringList& row : table.rows)
        appendLine(row);
    return file;
}

} // namespace rovanta
