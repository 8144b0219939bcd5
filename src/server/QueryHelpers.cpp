#include "server/QueryHelpers.h"

#include "values/Conventions.h"
#include "log/Log.h"
#include "server/ServerConnection.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <cmath>

namespace rovanta {

namespace {

// Each try of a statement after the first, for a deadlock: a cluster refuses the later of two writes
// to the same row made at the same moment through different nodes, and rolls it back whole.
constexpr int DeadlockRetries = 3;

bool isDeadlock(const QString& number)
{
    return number.trimmed() == QLatin1String("1213");
}

} // namespace

void LogStatementFailure(const DbError& error, const QString& sql)
{
    Log::write(QStringLiteral("statement failed %1: %2 [%3]")
                   .arg(error.number, Log::withoutQuotedParts(error.text), sql.simplified()));
}

bool MayRetryRead(const ServerConnection& server, const QString& sql, const QString& errorNumber)
{
    // Only where there is another node to turn to, and only a statement that changes nothing.
    if (server.settings().endpoints().size() < 2
        || (!ServerConnection::isLostLinkError(errorNumber) && !server.linkLost()))
        return false;
    const QString start = sql.trimmed().left(6);
    // The server's routines that only read (the db files declare them READS SQL DATA, and
    // tests/db/TestRoutineGrants holds this list to the server's) count too, and rovanta_my_account, whose
    // one write (bringing the account in line with its row) may be made twice.
    static const QRegularExpression readingRoutine(
        QStringLiteral("^\\s*CALL\\s+(rovanta_question|rovanta_questions_[a-z_]+|rovanta_question_taken|rovanta_question_heads"
                       "|rovanta_my_account|rovanta_control|rovanta_news|rovanta_syid_taken|rovanta_report_[a-z_]+)\\s*\\("),
        QRegularExpression::CaseInsensitiveOption);
    return start.compare(QLatin1String("select"), Qt::CaseInsensitive) == 0
        || start.left(4).compare(QLatin1String("show"), Qt::CaseInsensitive) == 0
        || readingRoutine.match(sql).hasMatch();
}

QVariant NumberValue(double number)
{
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18)
        return QVariant(static_cast<qint64>(number));
    return QVariant(number);
}

bool IsSqlIdentifier(const QString& name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(name).hasMatch();
}

DbResult<Rows> RunStatement(ServerConnection& server, const QString& sql, const QVariantList& values)
{
    QElapsedTimer timer;
    timer.start();
    const auto failed = [&](const DbError& error) {
        LogStatementFailure(error, sql);
        return error;
    };
    bool readRetried = false;
    for (int deadlocks = 0;;) {
        auto link = server.linkForStatement();
        if (!link.ok())
            return failed(link.error());
        const bool alone = !server.inTransaction();
        auto result = ReadOnLink(link.value(), sql, values);
        if (result.ok()) {
            if (Log::debug())
                Log::write(QStringLiteral("statement %1 ms, %2 rows: [%3]")
                               .arg(timer.elapsed())
                               .arg(result.value().isSelect() ? result.value().size() : result.value().numRowsAffected())
                               .arg(sql.simplified()));
            return result;
        }
        const DbError error = result.error();
        server.noteFailure(error);
        const QString number = error.number.trimmed();
        // The server rolled the statement back whole, so running it again cannot apply it twice.
        if (alone && isDeadlock(number) && deadlocks < DeadlockRetries) {
            ++deadlocks;
            Log::write(QStringLiteral("statement retried after a deadlock (%1) [%2]").arg(deadlocks).arg(sql.simplified()));
            QThread::msleep(static_cast<unsigned long>(10 * deadlocks));
            continue;
        }
        // A read lost with its node is asked once more of the next node. A write is never sent again:
        // whether it was applied is unknown, and the member repeats it.
        if (alone && !readRetried && MayRetryRead(server, sql, number)) {
            readRetried = true;
            Log::write(QStringLiteral("statement retried on another node [%1]").arg(sql.simplified()));
            continue;
        }
        return failed(error);
    }
}

DbResult<QString> LookupValue(ServerConnection& server, const QString& table, const QString& column,
                              const QVariant& value, const QString& wanted)
{
    if (!IsSqlIdentifier(table) || !IsSqlIdentifier(column) || !IsSqlIdentifier(wanted))
        return DbError { QStringLiteral("-1"), QStringLiteral("Not a column name") };
    auto result = RunStatement(server,
                               QStringLiteral("select * from ") + table + QStringLiteral(" where  ") + column
                                   + QStringLiteral("   =  ? "),
                               { value });
    if (!result.ok())
        return result.error();
    Rows& query = result.value();
    if (query.size() <= 0 || !query.next())
        return QString();
    const int index = query.indexOf(wanted);
    if (index < 0)
        return DbError { QStringLiteral("-1"), QStringLiteral("No such column: ") + wanted };
    return TrimText(query.value(index));
}

QString LookupField(ServerConnection& server, const QString& table, const QString& column, const QVariant& value,
                    const QString& wanted)
{
    const DbResult<QString> found = LookupValue(server, table, column, value, wanted);
    return found.ok() ? found.value() : LookupFailed;
}

DbResult<int> MatchedRows(DbResult<Rows> result)
{
    if (!result.ok())
        return result.error();
    Rows& counted = result.value();
    if (!counted.next())
        return DbError { QStringLiteral("-1"), QStringLiteral("The server did not count the rows") };
    return counted.value(0).toInt();
}

DbResult<bool> QuestionExists(ServerConnection& server, const QString& question)
{
    auto result = RunStatement(server, QStringLiteral("CALL rovanta_question_taken(?)"), { question });
    if (!result.ok())
        return result.error();
    Rows& taken = result.value();
    return taken.next() && taken.value(0).toInt() == 1;
}

qint16 UpdateField(ServerConnection& server, const QString& table, const QString& column, const QVariant& value,
                   const QString& keyColumn, const QVariant& keyValue)
{
    if (!IsSqlIdentifier(table) || !IsSqlIdentifier(column) || !IsSqlIdentifier(keyColumn))
        return StatementFailed;
    auto result
        = RunStatement(server,
                       QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + column + QStringLiteral(" = ? ")
                           + QStringLiteral(" WHERE ") + keyColumn + QStringLiteral(" = ? "),
                       { value, keyValue });
    if (!result.ok())
        return StatementFailed;
    return result.value().numRowsAffected() > 0 ? RowsCounted : NoRowCounted;
}

double TodayStamp(const QDate& day)
{
    return day.year() * 10000.0 + day.month() * 100.0 + day.day();
}

double TodayStamp(const Clock& clock)
{
    return TodayStamp(clock.today());
}

QString StampText(double stamp)
{
    return QString::number(stamp, 'f', 0);
}

} // namespace rovanta
