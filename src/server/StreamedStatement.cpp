#include "server/StreamedStatement.h"

#include "server/Log.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"

#include <QElapsedTimer>
#include <QSqlError>

#include <mysql.h>

#include <cstring>
#include <vector>

namespace rovanta {

namespace {

constexpr unsigned long FirstCellBuffer = 1024;

// Closes the statement handle on every path.
struct StatementHandle
{
    MYSQL_STMT* stmt = nullptr;
    ~StatementHandle()
    {
        if (stmt)
            mysql_stmt_close(stmt);
    }
};

StreamOutcome StreamOnce(ServerConnection& server, const QString& sql, const QVariantList& values,
                         const std::function<void()>& ran,
                         const std::function<void(const StreamedCell* cells, int count)>& row);

} // namespace

StreamOutcome StreamStatement(ServerConnection& server, const QString& sql, const QVariantList& values,
                              const std::function<void()>& ran,
                              const std::function<void(const StreamedCell* cells, int count)>& row)
{
    StreamOutcome outcome = StreamOnce(server, sql, values, ran, row);
    // A read whose node went away before it ran is run once more on the next node of a cluster. Once
    // it has run, rows may already be listed: it is not run twice.
    // (2002 and 2003 come from making the link itself, which has tried every node already.)
    if (!outcome.ran && outcome.error && outcome.error->number != QLatin1String("2002")
        && outcome.error->number != QLatin1String("2003") && MayRetryRead(server, sql, outcome.error->number)) {
        Log::write(QStringLiteral("statement retried on another node [%1]").arg(sql.simplified()));
        outcome = StreamOnce(server, sql, values, ran, row);
    }
    return outcome;
}

namespace {

StreamOutcome StreamOnce(ServerConnection& server, const QString& sql, const QVariantList& values,
                         const std::function<void()>& ran,
                         const std::function<void(const StreamedCell* cells, int count)>& row)
{
    StreamOutcome outcome;
    QElapsedTimer timer;
    timer.start();
    const auto fail = [&](DbError error) {
        Log::write(QStringLiteral("statement failed %1: %2 [%3]")
                       .arg(error.number, Log::withoutQuotedParts(error.text), sql.simplified()));
        outcome.error = std::move(error);
        return outcome;
    };
    auto link = server.linkForStatement();
    if (!link.ok())
        return fail(link.error());
    MYSQL* mysql = server.nativeHandle();
    if (!mysql)
        return fail(DbError { QStringLiteral("2006"), QStringLiteral("The connection to the server is not open") });

    StatementHandle handle { mysql_stmt_init(mysql) };
    MYSQL_STMT* stmt = handle.stmt;
    // The statement's failure, told to the link (which closes itself when it is the link that failed).
    const auto statementFailed = [&]() {
        const QString number = QString::number(stmt ? mysql_stmt_errno(stmt) : mysql_errno(mysql));
        const QString text = QString::fromUtf8(stmt ? mysql_stmt_error(stmt) : mysql_error(mysql));
        if (handle.stmt) {
            mysql_stmt_close(handle.stmt);
            handle.stmt = nullptr;
        }
        server.noteFailure(QSqlError(QString(), text, QSqlError::StatementError, number));
        return fail(DbError { number, text });
    };
    if (!stmt)
        return statementFailed();
    const QByteArray text = sql.toUtf8();
    if (mysql_stmt_prepare(stmt, text.constData(), static_cast<unsigned long>(text.size())) != 0)
        return statementFailed();

    // The values, each in its own storage that lives until the statement has run.
    const auto count = static_cast<size_t>(values.size());
    std::vector<MYSQL_BIND> params(count);
    std::vector<QByteArray> texts(count);
    std::vector<long long> integers(count);
    std::vector<double> reals(count);
    std::vector<unsigned long> lengths(count);
    for (size_t i = 0; i < count; ++i) {
        MYSQL_BIND& bind = params[i];
        std::memset(&bind, 0, sizeof bind);
        const QVariant& value = values.at(static_cast<qsizetype>(i));
        switch (value.isNull() ? QMetaType::UnknownType : value.typeId()) {
        case QMetaType::UnknownType:
            bind.buffer_type = MYSQL_TYPE_NULL;
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Bool:
            integers[i] = value.toLongLong();
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &integers[i];
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            reals[i] = value.toDouble();
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = &reals[i];
            break;
        default:
            texts[i] = value.toString().toUtf8();
            lengths[i] = static_cast<unsigned long>(texts[i].size());
            bind.buffer_type = MYSQL_TYPE_STRING;
            bind.buffer = texts[i].data();
            bind.buffer_length = lengths[i];
            bind.length = &lengths[i];
            break;
        }
    }
    if ((count > 0 && mysql_stmt_bind_param(stmt, params.data()) != 0) || mysql_stmt_execute(stmt) != 0)
        return statementFailed();
    outcome.ran = true;
    if (ran)
        ran();

    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
    const unsigned int columns = meta ? mysql_num_fields(meta) : 0;
    if (meta)
        mysql_free_result(meta);
    std::vector<MYSQL_BIND> cells(columns);
    std::vector<std::vector<char>> buffers(columns, std::vector<char>(FirstCellBuffer));
    std::vector<unsigned long> sizes(columns);
    std::vector<my_bool> nulls(columns);
    std::vector<my_bool> truncated(columns);
    const auto bindCells = [&]() {
        for (unsigned int c = 0; c < columns; ++c) {
            std::memset(&cells[c], 0, sizeof cells[c]);
            cells[c].buffer_type = MYSQL_TYPE_STRING;
            cells[c].buffer = buffers[c].data();
            cells[c].buffer_length = static_cast<unsigned long>(buffers[c].size());
            cells[c].length = &sizes[c];
            cells[c].is_null = &nulls[c];
            cells[c].error = &truncated[c];
        }
        return columns == 0 || mysql_stmt_bind_result(stmt, cells.data()) == 0;
    };
    if (!bindCells())
        return statementFailed();

    std::vector<StreamedCell> shown(columns);
    for (;;) {
        const int status = mysql_stmt_fetch(stmt);
        if (status == MYSQL_NO_DATA)
            break;
        if (status == 1)
            return statementFailed();
        if (status == MYSQL_DATA_TRUNCATED) {
            // A longer text than any before it: its buffer grows and that cell is fetched again, whole,
            // before the cells are bound anew (binding anew forgets where the current row's cells are).
            bool grown = false;
            for (unsigned int c = 0; c < columns; ++c) {
                // One more byte than the text: the library ends a text it copies with a zero byte.
                if (!truncated[c] || sizes[c] + 1 <= buffers[c].size())
                    continue;
                buffers[c].resize(sizes[c] + 1);
                MYSQL_BIND whole = cells[c];
                whole.buffer = buffers[c].data();
                whole.buffer_length = static_cast<unsigned long>(buffers[c].size());
                if (mysql_stmt_fetch_column(stmt, &whole, c, 0) != 0)
                    return statementFailed();
                grown = true;
            }
            if (grown && !bindCells())
                return statementFailed();
        }
        for (unsigned int c = 0; c < columns; ++c)
            shown[c] = { buffers[c].data(), static_cast<qsizetype>(sizes[c]), static_cast<bool>(nulls[c]) };
        row(shown.data(), static_cast<int>(columns));
        ++outcome.rows;
    }
    if (Log::debug())
        Log::write(QStringLiteral("statement %1 ms, %2 rows: [%3]").arg(timer.elapsed()).arg(outcome.rows).arg(sql.simplified()));
    return outcome;
}

} // namespace

} // namespace rovanta
