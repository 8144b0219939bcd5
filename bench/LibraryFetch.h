#pragma once

#include "server/ServerSettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <mysql.h>

namespace rovanta::bench {

struct LibraryFetch
{
    long long rows = -1; // -1 when the statement could not run
    long long bytes = 0; // the rows' text, all columns
    double ms = 0;
    QString error;
};

// The rows through the client library on a link of its own, as the command-line client reads them
// with --quick: text protocol, one row at a time, nothing kept. The time runs from sending the
// statement to the last row, as a click's does on a link already open.
inline LibraryFetch FetchThroughLibrary(const ServerSettings& s, const QString& statement)
{
    LibraryFetch fetch;
    MYSQL* link = mysql_init(nullptr);
    mysql_options(link, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray host = s.host.toUtf8(), user = s.user.toUtf8(), password = s.password.toUtf8(),
                     database = s.database.toUtf8();
    if (!mysql_real_connect(link, host.constData(), user.constData(), password.constData(), database.constData(),
                            static_cast<unsigned>(s.port), nullptr, 0)) {
        fetch.error = QStringLiteral("connect: ") + QString::fromUtf8(mysql_error(link));
        mysql_close(link);
        return fetch;
    }
    const QByteArray sql = statement.toUtf8();
    QElapsedTimer t;
    t.start();
    if (mysql_real_query(link, sql.constData(), static_cast<unsigned long>(sql.size())) == 0) {
        if (MYSQL_RES* result = mysql_use_result(link)) {
            const unsigned int columns = mysql_num_fields(result);
            fetch.rows = 0;
            while (mysql_fetch_row(result)) {
                const unsigned long* lengths = mysql_fetch_lengths(result);
                for (unsigned int c = 0; c < columns; ++c)
                    fetch.bytes += static_cast<long long>(lengths[c]);
                ++fetch.rows;
            }
            mysql_free_result(result);
        }
    }
    fetch.ms = t.nsecsElapsed() / 1e6;
    if (fetch.rows < 0)
        fetch.error = QStringLiteral("query: ") + QString::fromUtf8(mysql_error(link));
    mysql_close(link);
    return fetch;
}

} // namespace rovanta::bench
