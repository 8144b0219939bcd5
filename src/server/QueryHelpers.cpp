#include "server/QueryHelpers.h"

#include "server/Conventions.h"
#include "server/Log.h"
#include "server/ServerConnection.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>

#include <cmath>

namespace rovanta {

namespace {

DbError errorOf(const QSqlError& error)
{
    // The server's own words where it gave any; the client library's otherwise.
    return { error.nativeErrorCode(), error.databaseText().isEmpty() ? error.driverText() : error.databaseText() };
}

} // namespace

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

DbResult<QSqlQuery> RunStatement(ServerConnection& server, const QString& sql, const QVariantList& values)
{
    QElapsedTimer timer;
    timer.start();
    const auto failed = [&](const DbError& error) {
        // The statement's own text carries no values: they are bound. The server's words may quote one.
        Log::write(QStringLiteral("statement failed %1: %2 [%3]")
                       .arg(error.number, Log::withoutQuotedParts(error.text), sql.simplified()));
        return error;
    };
    auto link = server.linkForStatement();
    if (!link.ok())
        return failed(link.error());
    QSqlQuery query(link.value());
    query.setForwardOnly(true);
    const auto rejected = [&](const QSqlError& error) {
        server.noteFailure(error);
        return failed(errorOf(error));
    };
    // A statement without values needs no server-side preparation: one round trip instead of three.
    if (values.isEmpty()) {
        if (!query.exec(sql))
            return rejected(query.lastError());
    } else {
        if (!query.prepare(sql))
            return rejected(query.lastError());
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec())
            return rejected(query.lastError());
    }
    if (Log::debug())
        Log::write(QStringLiteral("statement %1 ms, %2 rows: [%3]")
                       .arg(timer.elapsed())
                       .arg(query.isSelect() ? query.size() : query.numRowsAffected())
                       .arg(sql.simplified()));
    return query;
}

DbResult<QString> LookupValue(ServerConnection& server, const QString& table, const QString& column,
                              const QVariant& value, const QString& wanted)
{
    LetEventsRun();
    if (!IsSqlIdentifier(table) || !IsSqlIdentifier(column) || !IsSqlIdentifier(wanted))
        return DbError { QStringLiteral("-1"), QStringLiteral("Not a column name") };
    auto result = RunStatement(server,
                               QStringLiteral("select * from ") + table + QStringLiteral(" where  ") + column
                                   + QStringLiteral("   =  ? "),
                               { value });
    if (!result.ok())
        return result.error();
    QSqlQuery query = std::move(result.value());
    if (query.size() <= 0 || !query.next())
        return QString();
    const int index = query.record().indexOf(wanted);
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

DbResult<bool> QuestionExists(ServerConnection& server, const QString& question)
{
    auto result = RunStatement(server, QStringLiteral("select quest from DIC where quest = ?"), { question });
    if (!result.ok())
        return result.error();
    return result.value().size() > 0;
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
