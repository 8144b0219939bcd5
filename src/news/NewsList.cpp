/*
 * Keeps the news loaded at sign-in in a fixed array of twenty 1-based slots, and moves the ticker
 * and reader positions over the first `count` of them. LoadLiveNews sets `count` from the number
 * of rows the server returned, capped at the capacity, before it reads any row. It then fills
 * slots 1, 2, … in row order, so slots past `count` keep whatever an earlier load left there.
 */
#include "news/NewsList.h"

#include "values/Conventions.h"
#include "server/QueryHelpers.h"


#include <algorithm>

namespace rovanta {

const NewsItem& NewsList::item(int n) const
{
    // One static item answers every out-of-range number, so callers never get a reference into the
    // array for a bad n.
    static const NewsItem empty;
    if (n < 1 || n > Capacity)
        return empty;
    return m_slots.at(static_cast<size_t>(n - 1));
}

qint16 NewsList::stepTicker()
{
    // Position 0 (never stepped) and the last item both lead to 1. For example, with count 3 the
    // steps return 1, 2, 3, 1. With count 0 every step returns 1.
    if (tickerPosition >= count)
        tickerPosition = 0;
    ++tickerPosition;
    return tickerPosition;
}

void NewsList::readerNext()
{
    // With count 0 the reader stays where it is; readerPrevious never goes below 1, but leaves a
    // position of 0 alone.
    if (readerPosition < count)
        ++readerPosition;
}

void NewsList::readerPrevious()
{
    if (readerPosition > 1)
        --readerPosition;
}

void LoadLiveNews(ServerConnection& server, NewsList& news)
{
    auto result = RunStatement(server, QStringLiteral("CALL rovanta_news()"));
    if (!result.ok())
        return;
    Rows& query = result.value();
    const int rows = query.size();
    if (rows <= 0)
        return;
    // The count is fixed before the loop: a 25-row result gives 20, and only 20 rows are read.
    news.count = static_cast<qint16>(std::min(rows, NewsList::Capacity));

    const int title = query.indexOf(QStringLiteral("title"));
    const int detail = query.indexOf(QStringLiteral("detail"));
    const int date = query.indexOf(QStringLiteral("date"));
    for (int k = 1; k <= NewsList::Capacity && query.next(); ++k) {
        NewsItem& item = news.slot(k);
        // A null or missing field leaves that part of the slot as it was.
        if (title >= 0 && !query.isNull(title))
            item.title = query.value(title).toString();
        if (detail >= 0 && !query.isNull(detail))
            item.detail = query.value(detail).toString();
        if (date >= 0 && !query.isNull(date)) {
            bool ok = false;
            const double stamp = query.value(date).toDouble(&ok);
            if (ok)
                item.date = stamp;
        }
    }
}

} // namespace rovanta
