/*
 * Writes and deletes news rows in the livenews table through bound statement parameters. Each call
 * returns either the server's error or the number of rows the server counted.
 */
#include "news/NewsStore.h"

#include "server/QueryHelpers.h"

namespace rovanta {

DbResult<int> AddNews(ServerConnection& server, double stamp, const QString& title, const QString& detail)
{
    // The three values bind in the order of the column list: date, then title, then detail.
    auto result = RunStatement(server,
                               QStringLiteral("INSERT INTO livenews ( date,title , detail)")
                                   + QStringLiteral("VALUES (?,?,?)"),
                               { NumberValue(stamp), title, detail });
    if (!result.ok())
        return result.error();
    // A statement that ran but inserted nothing comes back as 0, not as an error.
    return result.value().numRowsAffected();
}

DbResult<int> DeleteNews(ServerConnection& server, const QString& title)
{
    // With no matching title the result is 0, not an error.
    auto result
        = RunStatement(server, QStringLiteral("DELETE FROM livenews  WHERE ") + QStringLiteral("title=?"), { title });
    if (!result.ok())
        return result.error();
    return result.value().numRowsAffected();
}

} // namespace rovanta
