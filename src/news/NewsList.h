#pragma once

#include <QString>

#include <array>

namespace rovanta {

class ServerConnection;

struct NewsItem
{
    QString title;
    QString detail;
    double date = 0; // YYYYMMDD
};

// The news as loaded at the last sign-in, with the main window's ticker and the reader's positions.
// Slots are numbered 1 to 20 and never cleared: a reload overwrites the first ones.
class NewsList
{
public:
    static constexpr int Capacity = 20;

    // Slot n (1-based); an empty item outside 1..Capacity.
    const NewsItem& item(int n) const;
    NewsItem& slot(int n) { return m_slots.at(static_cast<size_t>(n - 1)); }

    qint16 count = 0;
    qint16 tickerPosition = 0;
    qint16 readerPosition = 0;

    // One step of the ticker: the next item, wrapping after the last; returns the new position.
    qint16 stepTicker();
    // The reader's arrows: stop at the last item and at item 1, never wrap.
    void readerNext();
    void readerPrevious();

private:
    std::array<NewsItem, Capacity> m_slots;
};

// Reads the server's news in server order into the list; the first 20 count. When the server has
// none, or the query fails, the list keeps what it had.
void LoadLiveNews(ServerConnection& server, NewsList& news);

// The step the main window's timer runs every tick.
inline qint16 StepNewsTicker(NewsList& news)
{
    return news.stepTicker();
}

} // namespace rovanta
