/*
 * Tests NewsList stepping and LoadLiveNews against a test database. The ticker wraps around from
 * count back to 1, while the reader stops at 1 and at count. A load keeps the server's row order
 * and keeps at most twenty rows. A load that finds no rows, or runs on a link that was never
 * opened, leaves the list as it was. A shorter load lowers the count but leaves the old slots
 * beyond it filled, and a NULL field keeps the slot's earlier value.
 */
#include "news/NewsList.h"
#include "server/ServerConnection.h"
#include "support/TestDatabase.h"

#include <QtTest>

using namespace rovanta;
using rovanta::test::TestDatabase;

class TestNewsList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void tickerCycles_data();
    void tickerCycles();
    void readerStopsAtBothEnds();
    void loadsInServerOrder();
    void keepsOnlyTwenty();
    void emptyTableKeepsTheList();
    void shorterReloadKeepsOldSlots();
    void nullFieldsKeepTheSlot();
    void closedConnectionKeepsTheList();

private:
    void addNews(int count, const QString& prefix = QStringLiteral("News "));

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ServerConnection> m_server;
};

// One connection serves every test, and init only resets the tables, so rows added through m_db
// are visible to it.
void TestNewsList::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("NewsList"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_server = std::make_unique<ServerConnection>(m_db->settings());
    QCOMPARE(m_server->OpenServerConnection(), QString());
}

void TestNewsList::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
}

// Row i gets date 20140100+i, title prefix+i and detail "Detail i"; addNews(2) inserts (20140101,
// 'News 1') and (20140102, 'News 2'). The prefix goes into the SQL text as written, so callers
// pass no apostrophes.
void TestNewsList::addNews(int count, const QString& prefix)
{
    for (int i = 1; i <= count; ++i) {
        QVERIFY_SQL(*m_db,
                    QStringLiteral("INSERT INTO livenews (date, title, detail) VALUES (%1, '%2%3', 'Detail %3')")
                        .arg(20140100 + i)
                        .arg(prefix)
                        .arg(i));
    }
}

void TestNewsList::tickerCycles_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("positions");
    // Three items step 1, 2, 3 and then wrap to 1. One item, or none, stays on 1.
    QTest::newRow("three items") << 3 << QList<int> { 1, 2, 3, 1, 2, 3, 1 };
    QTest::newRow("one item") << 1 << QList<int> { 1, 1, 1 };
    QTest::newRow("empty list stays on slot 1") << 0 << QList<int> { 1, 1, 1 };
}

void TestNewsList::tickerCycles()
{
    QFETCH(int, count);
    QFETCH(QList<int>, positions);
    NewsList news;
    news.count = qint16(count);
    for (int expected : positions)
        QCOMPARE(int(StepNewsTicker(news)), expected);
}

void TestNewsList::readerStopsAtBothEnds()
{
    NewsList news;
    news.count = 3;
    news.readerPosition = 2;
    news.readerNext();
    QCOMPARE(news.readerPosition, qint16(3));
    news.readerNext();
    QCOMPARE(news.readerPosition, qint16(3));
    news.readerPrevious();
    news.readerPrevious();
    QCOMPARE(news.readerPosition, qint16(1));
    news.readerPrevious();
    QCOMPARE(news.readerPosition, qint16(1));

    // An empty list holds the reader at 1, and items 0, 1 and 21 all return an empty title instead
    // of failing on an out-of-range index.
    NewsList empty;
    empty.readerPosition = 1;
    empty.readerNext();
    empty.readerPrevious();
    QCOMPARE(empty.readerPosition, qint16(1));
    QVERIFY(empty.item(1).title.isEmpty());
    QVERIFY(empty.item(0).title.isEmpty());
    QVERIFY(empty.item(21).title.isEmpty());
}

void TestNewsList::loadsInServerOrder()
{
    addNews(3);
    QVERIFY_SQL(*m_db,
                QStringLiteral("INSERT INTO livenews (date, title, detail) VALUES "
                               "(20141128, 'اجتماع المركز', 'سطر أول\r\nسطر ثان')"));
    NewsList news;
    LoadLiveNews(*m_server, news);
    QCOMPARE(news.count, qint16(4));
    QCOMPARE(news.item(1).title, QStringLiteral("News 1"));
    QCOMPARE(news.item(1).detail, QStringLiteral("Detail 1"));
    // Dates are held as doubles in yyyymmdd form.
    QCOMPARE(news.item(1).date, 20140101.0);
    QCOMPARE(news.item(4).title, QStringLiteral("اجتماع المركز"));
    QCOMPARE(news.item(4).detail, QStringLiteral("سطر أول\r\nسطر ثان"));
}

void TestNewsList::keepsOnlyTwenty()
{
    // Of 25 rows, only the first twenty in server order are kept. 45 ticks go through the ticker
    // more than twice and must never step past 20.
    addNews(25);
    NewsList news;
    LoadLiveNews(*m_server, news);
    QCOMPARE(news.count, qint16(20));
    QCOMPARE(news.item(20).title, QStringLiteral("News 20"));
    for (int tick = 0; tick < 45; ++tick)
        QVERIFY(news.stepTicker() <= 20);
}

void TestNewsList::emptyTableKeepsTheList()
{
    NewsList news;
    LoadLiveNews(*m_server, news);
    QCOMPARE(news.count, qint16(0));
    addNews(2);
    // The second load fills two slots. After the table is emptied, the third load must leave both
    // in place.
    LoadLiveNews(*m_server, news);
    QVERIFY_SQL(*m_db, QStringLiteral("DELETE FROM livenews"));
    LoadLiveNews(*m_server, news);
    QCOMPARE(news.count, qint16(2));
    QCOMPARE(news.item(2).title, QStringLiteral("News 2"));
}

void TestNewsList::shorterReloadKeepsOldSlots()
{
    addNews(3, QStringLiteral("Old "));
    NewsList news;
    LoadLiveNews(*m_server, news);
    QVERIFY_SQL(*m_db, QStringLiteral("DELETE FROM livenews"));
    addNews(1, QStringLiteral("New "));
    // Only the count drops to 1: slot 3 still holds the earlier load's "Old 3".
    LoadLiveNews(*m_server, news);
    QCOMPARE(news.count, qint16(1));
    QCOMPARE(news.item(1).title, QStringLiteral("New 1"));
    QCOMPARE(news.item(3).title, QStringLiteral("Old 3"));
}

void TestNewsList::nullFieldsKeepTheSlot()
{
    addNews(1, QStringLiteral("Old "));
    NewsList news;
    LoadLiveNews(*m_server, news);
    // NULL detail and date leave the slot's earlier values, while the title is replaced.
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE livenews SET title = 'Fresh', detail = NULL, date = NULL"));
    LoadLiveNews(*m_server, news);
    QCOMPARE(news.item(1).title, QStringLiteral("Fresh"));
    QCOMPARE(news.item(1).detail, QStringLiteral("Detail 1"));
    QCOMPARE(news.item(1).date, 20140101.0);
}

void TestNewsList::closedConnectionKeepsTheList()
{
    addNews(2);
    NewsList news;
    news.count = 1;
    news.slot(1).title = QStringLiteral("kept");
    // This connection is never opened, so the load must leave the count and the slot untouched.
    ServerConnection closed(m_db->settings());
    LoadLiveNews(closed, news);
    QCOMPARE(news.count, qint16(1));
    QCOMPARE(news.item(1).title, QStringLiteral("kept"));
}

QTEST_GUILESS_MAIN(TestNewsList)
#include "TestNewsList.moc"
