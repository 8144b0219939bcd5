#pragma once

#include "server/DbResult.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

struct st_mysql;

namespace rovanta {

// One cell of a row as it arrives: the column's text as the server sent it (UTF-8), or null.
struct StreamedCell
{
    const char* data = nullptr;
    qsizetype size = 0;
    bool null = true;
};

// What a result's column is, enough to turn its text back into the value it stands for.
struct ResultColumn
{
    QString name;
    int type = 0; // the client library's field type
    unsigned int flags = 0;
    unsigned int charset = 0;
};

// A whole result, read at once: for the small reads (one account, one question, a page of news, a
// count) and for the row counts of the statements that change rows.
class Rows
{
public:
    Rows() = default;
    Rows(std::vector<ResultColumn> columns, std::vector<QVariantList> rows, qint64 affected);

    // Moves to the next row; false past the last. The first call moves to the first row.
    bool next();
    // A cell of the current row: integers as integers, floating and decimal numbers as doubles, dates
    // and times as such, binary texts as bytes, the rest as text; a null cell is a null QVariant.
    QVariant value(int column) const;
    QVariant value(const QString& column) const { return value(indexOf(column)); }
    bool isNull(int column) const { return value(column).isNull(); }
    // The column's place by its name (as the server names it, letter case aside); -1 when absent.
    int indexOf(const QString& column) const;
    int columnCount() const { return static_cast<int>(m_columns.size()); }

    // Rows the result holds; 0 for a statement without a result.
    int size() const { return static_cast<int>(m_rows.size()); }
    bool isSelect() const { return !m_columns.empty(); }
    // Rows the statement matched (the link counts found rows, not changed ones); -1 for a read.
    qint64 numRowsAffected() const { return m_affected; }

private:
    std::vector<ResultColumn> m_columns;
    std::vector<QVariantList> m_rows;
    qint64 m_affected = -1;
    qsizetype m_at = -1;
};

// What one run of a statement on one link came to.
struct StatementOutcome
{
    bool ran = false; // the statement ran (its rows may still have failed to arrive)
    qint64 rows = 0;
    qint64 affected = -1;
    std::optional<DbError> error;
    // The caller stopped the rows early; the link was cut to do so and must not be used again.
    bool stopped = false;
};

// Runs one statement on an open link of the client library, with its values bound, never joined into
// the text; a statement without values goes as it is (one round trip instead of three). `ran` is called
// with the result's columns once the statement has run, before the first row; `row` with each row as
// it arrives, and says whether to go on. With `stream`, rows are handed on as they come off the link and
// never held; otherwise the whole result is read first, so that the link is free again before the first
// row is looked at. A streamed result left early cuts the link (reading the rest would take as long).
// Nothing here logs or retries: the callers (RunStatement, StreamStatement, Transaction) do.
StatementOutcome ExecuteOnLink(st_mysql* mysql, const QString& sql, const QVariantList& values, bool stream,
                               const std::function<void(const std::vector<ResultColumn>&)>& ran,
                               const std::function<bool(const StreamedCell* cells, int count)>& row);

// The same, gathering the whole result.
DbResult<Rows> ReadOnLink(st_mysql* mysql, const QString& sql, const QVariantList& values);

// A cell's text as the value the column holds (see Rows::value).
QVariant CellValue(const StreamedCell& cell, const ResultColumn& column);

} // namespace rovanta
