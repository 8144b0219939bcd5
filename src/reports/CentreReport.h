#pragma once

#include "server/DbResult.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace rovanta {

class ServerConnection;

// What the team's reports count by: a week or a month.
enum class ReportPeriod { Month, Week };

// The first day of a report's week: Sunday, the centre's first working day. The server's weekly figures
// (db/reports.sql, DAYOFWEEK) start on the same day; TestCentreReport holds the two together.
inline constexpr Qt::DayOfWeek FirstDayOfWeek = Qt::Sunday;

// The first day of the week or month that holds `day`.
QDate PeriodStart(const QDate& day, ReportPeriod period);
// The first day of every period from the one holding `from` to the one holding `to`; empty when `to`
// comes before `from`.
std::vector<QDate> PeriodStarts(const QDate& from, const QDate& to, ReportPeriod period);
// A period as a person reads it: "2026-12" for a month, the week's first day "2026-12-06" for a week.
QString PeriodText(const QDate& start, ReportPeriod period);
// True when the range from `from` to `to` holds only some of the days of the period that starts at
// `start`: its figures then count those days alone.
bool PeriodIsPartial(const QDate& start, ReportPeriod period, const QDate& from, const QDate& to);

struct PeriodFigures
{
    QDate start;
    qint64 asked = 0;
    qint64 answered = 0;
    // The answers whose asking day is known, from which the days to answer are counted.
    qint64 timed = 0;
    std::optional<double> medianDays;
    std::optional<double> p90Days;
    // Timed answers dated before their asking (two machines whose dates disagree): counted as 0 days.
    qint64 beforeAsked = 0;
};

struct ClassCount
{
    QString name; // empty for questions without a class
    bool none = false; // the class is NULL
    qint64 questions = 0;
};

struct GiverCount
{
    qint64 syid = 0;
    QString name; // empty for an account since deleted
    qint64 answers = 0;
};

// The open questions' ages: under 1 day, 1 to 3 days, 3 to 7 days, 7 days and more.
inline constexpr int BacklogBuckets = 4;

// The team's reports over a range of days, as the server counted them.
struct CentreReport
{
    QDate from;
    QDate to;
    ReportPeriod period = ReportPeriod::Month;
    // Every period of the range in order, those without a question too.
    std::vector<PeriodFigures> periods;
    // The whole range.
    qint64 answered = 0;
    qint64 timed = 0;
    std::optional<double> medianDays;
    std::optional<double> p90Days;
    qint64 beforeAsked = 0;
    std::array<qint64, BacklogBuckets> backlog {};
    std::vector<ClassCount> byClassquest;
    std::vector<ClassCount> byClassrequester;
    std::vector<GiverCount> givers;
};

// Asks the server for the reports from `from` to `to` (both included), the backlog's ages counted on
// `today`. Five grouped statements on `server`, a row a period, bucket, class or team member each; the
// first failure is the result. The server refuses them to everyone below the team.
DbResult<CentreReport> LoadCentreReport(ServerConnection& server, const QDate& from, const QDate& to,
                                        ReportPeriod period, const QDate& today);

// A report as the table under its chart shows it, and as its CSV file holds it.
struct ReportTable
{
    QString title;
    QStringList headers;
    QList<QStringList> rows;
};

// The tables of a report, in the order the window shows them.
ReportTable AskedAnsweredTable(const CentreReport& report);
ReportTable TurnaroundTable(const CentreReport& report);
ReportTable BacklogTable(const CentreReport& report);
ReportTable ClassquestTable(const CentreReport& report);
ReportTable ClassrequesterTable(const CentreReport& report);
ReportTable GiverTable(const CentreReport& report);

// How a class without a name is shown.
QString NoClassText();

// A period of the report as its tables and charts name it: PeriodText, followed by PartialMark() when the
// report's range holds only some of its days, so that a week or month cut by the range is not read as
// whole.
QString PeriodLabel(const CentreReport& report, const QDate& start);
QString PartialMark();
// What the turnaround chart adds to a period without a median: no answers at all, or none whose asking
// day is known.
QString NoAnswersMark();
QString NotTimedMark();
// Days as the tables show them: whole days as they are, others to one decimal; "" for none.
QString DaysText(const std::optional<double>& days);

// The table as a CSV file: the headers, then a line a row, each value cleaned as the export cleans it
// (commas to semicolons, line breaks to "|||", a formula's start made text), lines ended by CR LF, in the
// desktop's 8-bit encoding.
QByteArray ReportCsv(const ReportTable& table);

} // namespace rovanta
