#pragma once

#include "time/Clock.h"
#include "server/DbResult.h"
#include "server/Statement.h"

#include <QString>
#include <QVariantList>

namespace rovanta {

class ServerConnection;

// Status codes of the shared helpers.
enum UpdateStatus : qint16 {
    RowsCounted = 2011, // the statement ran and the server counted at least one (matched) row
    NoRowCounted = 2013, // the statement ran and the server counted no row
    StatementFailed = 2014, // no connection, rejected SQL, server error
};

// Text LookupField gives when the statement failed.
inline const QString LookupFailed = QStringLiteral("2014");

// Runs one statement with its values bound, never joined into the text. Table and column names in
// `sql` must be the program's own constants. A statement the server refused as a deadlock (rolled back
// whole) runs again, up to three more times; a read whose node went away runs once more on the next
// node of a cluster (MayRetryRead). Anything else fails as it came.
DbResult<Rows> RunStatement(ServerConnection& server, const QString& sql, const QVariantList& values = {});

// The log line of a failed statement. The statement's own text carries no values (they are bound); the
// server's words may quote one, so quoted parts are blanked.
void LogStatementFailure(const DbError& error, const QString& sql);

// Whether a statement that failed with `errorNumber` may be run again on a new link: a read (SELECT,
// SHOW) whose link was lost (by its number, or given up by the link after the failure), when the
// settings list more than one node to turn to.
bool MayRetryRead(const ServerConnection& server, const QString& sql, const QString& errorNumber);

// The first matching row's `wanted` column through TrimText; "" when no row matches; "2014" on failure.
// LookupValue tells a failure apart from a stored "2014".
DbResult<QString> LookupValue(ServerConnection& server, const QString& table, const QString& column,
                              const QVariant& value, const QString& wanted);
QString LookupField(ServerConnection& server, const QString& table, const QString& column, const QVariant& value,
                    const QString& wanted);

// The rows a server routine matched: the routines that change rows answer with their count as a one-row
// result. A routine that answered with no row fails.
DbResult<int> MatchedRows(DbResult<Rows> result);

// Whether a question with this exact text (under the server's comparison rules) is stored already.
DbResult<bool> QuestionExists(ServerConnection& server, const QString& question);

// Sets one column of the rows whose key column holds keyValue: 2011, 2013 or 2014.
qint16 UpdateField(ServerConnection& server, const QString& table, const QString& column, const QVariant& value,
                   const QString& keyColumn, const QVariant& keyValue);

// The date as the eight-digit number YYYYMMDD (28 November 2014 gives 20141128).
double TodayStamp(const QDate& day);
double TodayStamp(const Clock& clock = Clock());

// A date stamp as the eight digits it is written with into SQL.
QString StampText(double stamp);

// A number as a SQL value: whole numbers go as integers (so keys and stamps compare exactly), others as
// they are.
QVariant NumberValue(double number);

// True for a plain SQL identifier; guards the places where the program's own names are joined into text.
bool IsSqlIdentifier(const QString& name);

} // namespace rovanta
