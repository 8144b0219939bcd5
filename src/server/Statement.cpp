/*
 * Runs one SQL statement on an open MariaDB client link and hands its result back either row by
 * row or gathered whole. ExecuteOnLink sends a statement with no values over the plain text
 * protocol and one with values as a server-prepared statement. Both paths report the columns once
 * through `ran`, then pass each row as raw cells to `row`, which can stop the read by returning
 * false. CellValue turns a raw cell into a QVariant from its column's field type, flags and
 * character set. ReadOnLink uses it to build a Rows that holds the whole result in memory and is
 * walked with next() and value().
 */
#include "server/Statement.h"

#include <QDateTime>

#include <mysql.h>

#include <cstring>

namespace rovanta {

namespace {

// Starting size in bytes of each column's fetch buffer for a prepared statement; a longer text
// makes that buffer grow.
constexpr unsigned long FirstCellBuffer = 1024;
// The character set number the server gives columns of bytes rather than text.
constexpr unsigned int BinaryCharset = 63;

// Closes the statement handle on every path.
struct StatementHandle
{
    // Null when mysql_stmt_init failed, and the destructor then has nothing to close.
    MYSQL_STMT* stmt = nullptr;
    ~StatementHandle()
    {
        if (stmt)
            mysql_stmt_close(stmt);
    }
};

// Null metadata, as for a statement that returns no rows, gives no columns. Each column's name,
// type number, flags and character set number are copied, so CellValue can pick a type after the
// metadata is freed.
std::vector<ResultColumn> columnsOf(MYSQL_RES* meta)
{
    std::vector<ResultColumn> columns;
    if (!meta)
        return columns;
    const unsigned int count = mysql_num_fields(meta);
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    columns.reserve(count);
    for (unsigned int c = 0; c < count; ++c)
        columns.push_back({ QString::fromUtf8(fields[c].name, static_cast<qsizetype>(fields[c].name_length)),
                            static_cast<int>(fields[c].type), fields[c].flags, fields[c].charsetnr });
    return columns;
}

// The number is kept as decimal text, the same form the connection's error numbers take.
DbError linkError(MYSQL* mysql)
{
    return { QString::number(mysql_errno(mysql)), QString::fromUtf8(mysql_error(mysql)) };
}

DbError statementError(MYSQL_STMT* stmt)
{
    return { QString::number(mysql_stmt_errno(stmt)), QString::fromUtf8(mysql_stmt_error(stmt)) };
}

// A value is sent as SQL NULL when it holds nothing, or a null text, bytes or date (as the SQL layer
// this replaces did, so that what callers store is unchanged).
bool isNullValue(const QVariant& value)
{
    if (value.isNull())
        return true;
    // Each typed check tells null apart from empty: an empty but non-null QString is sent as empty
    // text, not as NULL.
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().isNull();
    case QMetaType::QByteArray:
        return value.toByteArray().isNull();
    case QMetaType::QDate:
        return value.toDate().isNull();
    case QMetaType::QDateTime:
        return value.toDateTime().isNull();
    default:
        return false;
    }
}

// The values of a statement, each in storage of its own that lives until the statement has run.
struct BoundValues
{
    // Every vector is sized once to the value count and never resized, so the addresses stored in
    // each bind stay valid. The object must outlive mysql_stmt_execute.
    explicit BoundValues(const QVariantList& values)
        : params(static_cast<size_t>(values.size()))
        , bytes(static_cast<size_t>(values.size()))
        , integers(static_cast<size_t>(values.size()))
        , reals(static_cast<size_t>(values.size()))
        , lengths(static_cast<size_t>(values.size()))
    {
        for (size_t i = 0; i < params.size(); ++i) {
            MYSQL_BIND& bind = params[i];
            // Zeroing leaves is_unsigned at 0 and the length and is_null pointers unset, which is
            // all the numeric and NULL cases need.
            std::memset(&bind, 0, sizeof bind);
            const QVariant& value = values.at(static_cast<qsizetype>(i));
            if (isNullValue(value)) {
                bind.buffer_type = MYSQL_TYPE_NULL;
                continue;
            }
            switch (value.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Bool:
                // Every signed type, UInt and Bool widen to 64 bits without loss; true is sent as
                // 1.
                integers[i] = value.toLongLong();
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = &integers[i];
                break;
            case QMetaType::ULongLong:
                // The same bits are kept in a signed slot and is_unsigned tells the library to
                // read them unsigned. For example, 2^64-1 is stored as -1 and sent as
                // 18446744073709551615.
                integers[i] = static_cast<long long>(value.toULongLong());
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.is_unsigned = 1;
                bind.buffer = &integers[i];
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                reals[i] = value.toDouble();
                bind.buffer_type = MYSQL_TYPE_DOUBLE;
                bind.buffer = &reals[i];
                break;
            case QMetaType::QByteArray:
                bytes[i] = value.toByteArray();
                bind.buffer_type = MYSQL_TYPE_BLOB;
                break;
            case QMetaType::QDateTime:
                // Written as text with milliseconds, in the value's own time spec, with no zone in
                // the text.
                bytes[i] = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
                bind.buffer_type = MYSQL_TYPE_STRING;
                break;
            case QMetaType::QDate:
                bytes[i] = value.toDate().toString(Qt::ISODate).toUtf8();
                bind.buffer_type = MYSQL_TYPE_STRING;
                break;
            default:
                bytes[i] = value.toString().toUtf8();
                bind.buffer_type = MYSQL_TYPE_STRING;
                break;
            }
            // Text and bytes pass their real byte count through `length`, so a zero byte inside
            // them does not end the value.
            if (bind.buffer_type == MYSQL_TYPE_STRING || bind.buffer_type == MYSQL_TYPE_BLOB) {
                lengths[i] = static_cast<unsigned long>(bytes[i].size());
                bind.buffer = bytes[i].data();
                bind.buffer_length = lengths[i];
                bind.length = &lengths[i];
            }
        }
    }

    std::vector<MYSQL_BIND> params;
    std::vector<QByteArray> bytes;
    std::vector<long long> integers;
    std::vector<double> reals;
    std::vector<unsigned long> lengths;
};

// A statement without values, over the plain protocol.
StatementOutcome executePlain(MYSQL* mysql, const QByteArray& text, bool stream,
                              const std::function<void(const std::vector<ResultColumn>&)>& ran,
                              const std::function<bool(const StreamedCell*, int)>& row)
{
    StatementOutcome outcome;
    // The length is passed explicitly, so the text needs no terminating zero.
    if (mysql_real_query(mysql, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        outcome.error = linkError(mysql);
        return outcome;
    }
    // Streaming pulls rows from the server as they are fetched and keeps the link busy until the
    // result ends. Storing reads the whole result before the first row is shown.
    MYSQL_RES* result = stream ? mysql_use_result(mysql) : mysql_store_result(mysql);
    if (!result) {
        // No result with a nonzero field count means rows were due but could not be read. A zero
        // count is a statement without rows, such as an UPDATE, so only the affected count is
        // reported.
        if (mysql_field_count(mysql) != 0) {
            outcome.error = linkError(mysql);
            return outcome;
        }
        outcome.ran = true;
        outcome.affected = static_cast<qint64>(mysql_affected_rows(mysql));
        if (ran)
            ran({});
        return outcome;
    }
    outcome.ran = true;
    const std::vector<ResultColumn> columns = columnsOf(result);
    if (ran)
        ran(columns);
    const auto count = static_cast<unsigned int>(columns.size());
    // Reused for every row. The cells point into the library's row memory, which the next fetch
    // replaces, so `row` must copy whatever it keeps.
    std::vector<StreamedCell> cells(count);
    while (MYSQL_ROW fetched = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned int c = 0; c < count; ++c)
            cells[c] = { fetched[c], static_cast<qsizetype>(lengths[c]), fetched[c] == nullptr };
        ++outcome.rows;
        if (!row(cells.data(), static_cast<int>(count))) {
            outcome.stopped = true;
            break;
        }
    }
    // A streamed read stopped early calls the library's cancel on the link instead of reading the
    // remaining rows.
    if (outcome.stopped && stream)
        mariadb_cancel(mysql);
    // A streamed result that ended early ends with the link's error; a whole one cannot.
    if (stream && !outcome.stopped && mysql_errno(mysql) != 0)
        outcome.error = linkError(mysql);
    mysql_free_result(result);
    // Any further result (a procedure's status) is read off, so the link is free for the next statement.
    while (!outcome.error && !outcome.stopped && mysql_more_results(mysql)) {
        // mysql_next_result returns 0 when another result follows, -1 when none does, and a
        // positive number on error.
        if (mysql_next_result(mysql) > 0) {
            outcome.error = linkError(mysql);
            break;
        }
        if (MYSQL_RES* extra = mysql_store_result(mysql))
            mysql_free_result(extra);
    }
    return outcome;
}

// A statement with values, prepared on the server and its values bound.
StatementOutcome executePrepared(MYSQL* mysql, const QByteArray& text, const QVariantList& values, bool stream,
                                 const std::function<void(const std::vector<ResultColumn>&)>& ran,
                                 const std::function<bool(const StreamedCell*, int)>& row)
{
    StatementOutcome outcome;
    // The handle closes the prepared statement on every return below, the failures through
    // `failed` included.
    StatementHandle handle { mysql_stmt_init(mysql) };
    MYSQL_STMT* stmt = handle.stmt;
    if (!stmt) {
        outcome.error = linkError(mysql);
        return outcome;
    }
    // Records the statement's own error, not the link's, and returns a copy of the outcome.
    const auto failed = [&]() {
        outcome.error = statementError(stmt);
        return outcome;
    };
    if (mysql_stmt_prepare(stmt, text.constData(), static_cast<unsigned long>(text.size())) != 0)
        return failed();
    // The library reads as many values as the statement has markers, whatever it was given.
    if (mysql_stmt_param_count(stmt) != static_cast<unsigned long>(values.size())) {
        // "-1" is not a library or server number; it marks this count mismatch. For example,
        // "SELECT ?, ?" with one value gives "The statement has 2 markers for 1 values".
        outcome.error = DbError { QStringLiteral("-1"),
                                  QStringLiteral("The statement has %1 markers for %2 values")
                                      .arg(mysql_stmt_param_count(stmt))
                                      .arg(values.size()) };
        return outcome;
    }
    BoundValues bound(values);
    // The || evaluates left to right, so execution is never reached when binding fails.
    if ((!bound.params.empty() && mysql_stmt_bind_param(stmt, bound.params.data()) != 0)
        || mysql_stmt_execute(stmt) != 0)
        return failed();

    // The metadata is only needed to copy the columns, so it is freed at once.
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
    const std::vector<ResultColumn> columns = columnsOf(meta);
    if (meta)
        mysql_free_result(meta);
    if (columns.empty()) {
        outcome.ran = true;
        outcome.affected = static_cast<qint64>(mysql_stmt_affected_rows(stmt));
        if (ran)
            ran(columns);
        return outcome;
    }
    // When not streaming, the whole result is read into the client before fetching; streaming
    // leaves the rows on the server until each fetch.
    if (!stream && mysql_stmt_store_result(stmt) != 0)
        return failed();
    outcome.ran = true;
    if (ran)
        ran(columns);

    // Every column comes as text, in a buffer that grows to the longest text seen.
    const auto count = static_cast<unsigned int>(columns.size());
    std::vector<MYSQL_BIND> cells(count);
    // Each column starts with FirstCellBuffer bytes.
    std::vector<std::vector<char>> buffers(count, std::vector<char>(FirstCellBuffer));
    std::vector<unsigned long> sizes(count);
    std::vector<my_bool> nulls(count);
    std::vector<my_bool> truncated(count);
    // Binds every column to its current buffer. It must run again after any buffer grows, because
    // resizing moves the data the bind points at.
    const auto bindCells = [&]() {
        for (unsigned int c = 0; c < count; ++c) {
            std::memset(&cells[c], 0, sizeof cells[c]);
            cells[c].buffer_type = MYSQL_TYPE_STRING;
            cells[c].buffer = buffers[c].data();
            cells[c].buffer_length = static_cast<unsigned long>(buffers[c].size());
            cells[c].length = &sizes[c];
            cells[c].is_null = &nulls[c];
            cells[c].error = &truncated[c];
        }
        return mysql_stmt_bind_result(stmt, cells.data()) == 0;
    };
    if (!bindCells())
        return failed();

    std::vector<StreamedCell> shown(count);
    for (;;) {
        // The fetch returns 0 for a whole row, 1 on error, MYSQL_NO_DATA at the end, and
        // MYSQL_DATA_TRUNCATED when a text did not fit.
        const int status = mysql_stmt_fetch(stmt);
        if (status == MYSQL_NO_DATA)
            break;
        if (status == 1)
            return failed();
        if (status == MYSQL_DATA_TRUNCATED) {
            // A longer text than any before it: its buffer grows and that cell is fetched again, whole,
            // before the cells are bound anew (binding anew forgets where the current row's cells are).
            bool grown = false;
            for (unsigned int c = 0; c < count; ++c) {
                // One more byte than the text: the library ends a text it copies with a zero byte.
                if (!truncated[c] || sizes[c] + 1 <= buffers[c].size())
                    continue;
                buffers[c].resize(sizes[c] + 1);
                MYSQL_BIND whole = cells[c];
                whole.buffer = buffers[c].data();
                whole.buffer_length = static_cast<unsigned long>(buffers[c].size());
                if (mysql_stmt_fetch_column(stmt, &whole, c, 0) != 0)
                    return failed();
                grown = true;
            }
            if (grown && !bindCells())
                return failed();
        }
        for (unsigned int c = 0; c < count; ++c)
            shown[c] = { buffers[c].data(), static_cast<qsizetype>(sizes[c]), static_cast<bool>(nulls[c]) };
        ++outcome.rows;
        if (!row(shown.data(), static_cast<int>(count))) {
            outcome.stopped = true;
            // Only a streamed read needs the cancel; a stored result is freed when the handle
            // closes the statement.
            if (stream)
                mariadb_cancel(mysql);
            return outcome;
        }
    }
    // Further results are read off and freed so the link is free for the next statement.
    while (mysql_stmt_more_results(stmt)) {
        if (mysql_stmt_next_result(stmt) > 0)
            return failed();
        mysql_stmt_free_result(stmt);
    }
    return outcome;
}

} // namespace

Rows::Rows(std::vector<ResultColumn> columns, std::vector<QVariantList> rows, qint64 affected)
    : m_columns(std::move(columns))
    , m_rows(std::move(rows))
    , m_affected(affected)
{
}

// Advances up to one past the last row and stays there. It returns true only while it rests on a
// row, so repeated calls at the end keep returning false.
bool Rows::next()
{
    if (m_at < static_cast<qsizetype>(m_rows.size()))
        ++m_at;
    return m_at < static_cast<qsizetype>(m_rows.size());
}

QVariant Rows::value(int column) const
{
    // Before the first row or past the last, the value is an invalid QVariant, as it is for a
    // column out of range.
    if (m_at < 0 || m_at >= static_cast<qsizetype>(m_rows.size()))
        return {};
    const QVariantList& row = m_rows[static_cast<size_t>(m_at)];
    return column >= 0 && column < row.size() ? row.at(column) : QVariant();
}

// Names are compared without regard to case. The first match wins among duplicate names, and -1
// means no match.
int Rows::indexOf(const QString& column) const
{
    for (size_t c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].name.compare(column, Qt::CaseInsensitive) == 0)
            return static_cast<int>(c);
    }
    return -1;
}

// The column's field type chooses the Qt type and the unsigned flag chooses its sign; unlisted
// types stay text. DECIMAL and NEWDECIMAL are read as double.
QVariant CellValue(const StreamedCell& cell, const ResultColumn& column)
{
    const bool isUnsigned = (column.flags & UNSIGNED_FLAG) != 0;
    const auto type = static_cast<enum_field_types>(column.type);
    QMetaType::Type meta = QMetaType::QString;
    switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
        meta = isUnsigned ? QMetaType::UInt : QMetaType::Int;
        break;
    case MYSQL_TYPE_LONGLONG:
        meta = isUnsigned ? QMetaType::ULongLong : QMetaType::LongLong;
        break;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        meta = QMetaType::Double;
        break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        meta = QMetaType::QDate;
        break;
    case MYSQL_TYPE_TIME:
        meta = QMetaType::QTime;
        break;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        meta = QMetaType::QDateTime;
        break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
        // Character set 63 marks bytes, so such a column becomes a QByteArray and any other
        // becomes UTF-8 text.
        meta = column.charset == BinaryCharset ? QMetaType::QByteArray : QMetaType::QString;
        break;
    default:
        break;
    }
    // A NULL cell gives a null QVariant of the chosen type, so callers still see the column's
    // type.
    if (cell.null)
        return QVariant(QMetaType(meta));
    // No copy is made here; every case below returns a value built from the bytes, not the raw
    // view.
    const QByteArray text = QByteArray::fromRawData(cell.data, cell.size);
    bool ok = true;
    switch (meta) {
    case QMetaType::Int:
        return text.toInt(&ok);
    case QMetaType::UInt:
        return text.toUInt(&ok);
    case QMetaType::LongLong:
        return text.toLongLong(&ok);
    case QMetaType::ULongLong:
        return text.toULongLong(&ok);
    case QMetaType::Double:
        return text.toDouble(&ok);
    case QMetaType::QDate:
        return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
    case QMetaType::QTime:
        // Twelve characters keep hours to milliseconds, so "12:34:56.789123" becomes
        // "12:34:56.789".
        return QTime::fromString(QString::fromLatin1(text.left(12)), Qt::ISODateWithMs);
    case QMetaType::QDateTime: {
        // Twenty-three characters keep the date and time to milliseconds. The space becomes 'T' so
        // the text reads as ISO form.
        QString stamp = QString::fromLatin1(text.left(23));
        stamp.replace(QLatin1Char(' '), QLatin1Char('T'));
        return QDateTime::fromString(stamp, Qt::ISODateWithMs);
    }
    case QMetaType::QByteArray:
        return QByteArray(cell.data, cell.size);
    default:
        return QString::fromUtf8(cell.data, cell.size);
    }
}

StatementOutcome ExecuteOnLink(st_mysql* mysql, const QString& sql, const QVariantList& values, bool stream,
                               const std::function<void(const std::vector<ResultColumn>&)>& ran,
                               const std::function<bool(const StreamedCell* cells, int count)>& row)
{
    // Without a link, the statement fails at once with error 2006 and the client library is never
    // called.
    if (!mysql) {
        StatementOutcome outcome;
        outcome.error = DbError { QStringLiteral("2006"), QStringLiteral("The connection to the server is not open") };
        return outcome;
    }
    const QByteArray text = sql.toUtf8();
    // No values at all take the plain protocol, with the text sent as it is; any value takes the
    // prepared path.
    return values.isEmpty() ? executePlain(mysql, text, stream, ran, row)
                            : executePrepared(mysql, text, values, stream, ran, row);
}

// Reads without streaming, so the whole result is in memory before any row is converted. `ran`
// runs before the first row, which is why `row` can index `columns`. On failure only the error is
// returned, even if some rows were read.
DbResult<Rows> ReadOnLink(st_mysql* mysql, const QString& sql, const QVariantList& values)
{
    std::vector<ResultColumn> columns;
    std::vector<QVariantList> rows;
    const StatementOutcome outcome = ExecuteOnLink(
        mysql, sql, values, false, [&](const std::vector<ResultColumn>& described) { columns = described; },
        [&](const StreamedCell* cells, int count) {
            QVariantList row;
            row.reserve(count);
            for (int c = 0; c < count; ++c)
                row.append(CellValue(cells[c], columns[static_cast<size_t>(c)]));
            rows.push_back(std::move(row));
            return true;
        });
    if (outcome.error)
        return *outcome.error;
    return Rows(std::move(columns), std::move(rows), outcome.affected);
}

} // namespace rovanta
