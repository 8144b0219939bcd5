#include "server/StreamedStatement.h"

#include "log/Log.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"

#include <QElapsedTimer>

namespace rovanta {

namespace {

StreamOutcome StreamOnce(ServerConnection& server, const QString& sql, const QVariantList& values,
                         const std::function<void()>& ran,
                         const std::function<bool(const StreamedCell* cells, int count)>& row)
{
    QElapsedTimer timer;
    timer.start();
    StreamOutcome outcome;
    auto link = server.linkForStatement();
    if (!link.ok()) {
        outcome.error = link.error();
    } else {
        // Each row goes on as it comes off the link: a search that lists most of the base never holds it.
        outcome = ExecuteOnLink(
            link.value(), sql, values, true,
            [&](const std::vector<ResultColumn>&) {
                if (ran)
                    ran();
            },
            row);
        // The link is told of the failure, and closes itself when it is the link that failed. A link cut
        // to leave the rows early is given up the same way.
        if (outcome.error)
            server.noteFailure(*outcome.error);
        else if (outcome.stopped)
            server.noteFailure(DbError { QStringLiteral("2013"), QStringLiteral("Rows left early") });
    }
    if (outcome.error)
        LogStatementFailure(*outcome.error, sql);
    else if (Log::debug())
        Log::write(QStringLiteral("statement %1 ms, %2 rows: [%3]").arg(timer.elapsed()).arg(outcome.rows).arg(sql.simplified()));
    return outcome;
}

} // namespace

StreamOutcome StreamStatement(ServerConnection& server, const QString& sql, const QVariantList& values,
                              const std::function<void()>& ran,
                              const std::function<void(const StreamedCell* cells, int count)>& row)
{
    return StreamStatementUntil(server, sql, values, ran, [&row](const StreamedCell* cells, int count) {
        row(cells, count);
        return true;
    });
}

StreamOutcome StreamStatementUntil(ServerConnection& server, const QString& sql, const QVariantList& values,
                                   const std::function<void()>& ran,
                                   const std::function<bool(const StreamedCell* cells, int count)>& row)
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

} // namespace rovanta
