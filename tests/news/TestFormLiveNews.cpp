/*
 * Tests the news reader window and OpenNewsReader on a NewsList built in memory, with no database.
 * The reader shows the item at the list's readerPosition. Clicking Label2 (">") steps forward and
 * Label3 ("<") steps back, and each step is written back into the NewsList passed in, as the
 * checks on news.readerPosition show. OpenNewsReader reads a tag value to choose the item; only a
 * tag naming an item opens a modal reader through the prompter.
 */
#include "news/FormLiveNews.h"
#include "news/NewsList.h"
#include "support/GuiHelpers.h"
#include "support/ScriptedPrompter.h"

#include <QTextEdit>
#include <QtTest>

using namespace rovanta;
using namespace rovanta::test;

class TestFormLiveNews : public QObject
{
    Q_OBJECT

private slots:
    void showsTheItemAndSteps();
    void arrowsStopAtTheEnds_data();
    void arrowsStopAtTheEnds();
    void openNewsReaderReadsTheTag_data();
    void openNewsReaderReadsTheTag();

private:
    static NewsList threeItems();
};

// Fills slots 1 to 3 under a count of 3 and also fills slot 4, so tests can prove a loaded slot
// past the count is never shown.
NewsList TestFormLiveNews::threeItems()
{
    NewsList news;
    news.count = 3;
    news.slot(1)
        = { QStringLiteral("ندوة عن المضادات الحيوية"), QStringLiteral("تفاصيل الندوة\r\nالسطر الثاني"), 20140106 };
    news.slot(2) = { QStringLiteral("New guideline"), QStringLiteral("Detail two"), 20141128 };
    news.slot(3) = { QStringLiteral("Third"), QStringLiteral("Detail three"), 20150101 };
    // A slot beyond the count is never offered.
    news.slot(4) = { QStringLiteral("Stale"), QStringLiteral("old"), 20130101 };
    return news;
}

void TestFormLiveNews::showsTheItemAndSteps()
{
    NewsList news = threeItems();
    news.readerPosition = 1;
    FormLiveNews reader(news);
    reader.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reader));
    auto* title = reader.findChild<QLabel*>(QStringLiteral("lllTitle"));
    auto* date = reader.findChild<QLabel*>(QStringLiteral("LLLDate"));
    auto* detail = reader.findChild<QTextEdit*>(QStringLiteral("tttDetail"));
    QCOMPARE(reader.windowTitle(), QStringLiteral("شاشة الاخبار"));
    // Titles are shown as plain text, so markup in a title coming from the server is never
    // rendered.
    QCOMPARE(title->textFormat(), Qt::PlainText); // titles come from the server, never as markup
    QCOMPARE(title->text(), QStringLiteral("ندوة عن المضادات الحيوية"));
    // The stored date 20140106 is shown as 2014-01-06.
    QCOMPARE(date->text(), QStringLiteral("2014-01-06"));
    QCOMPARE(detail->toPlainText(), QStringLiteral("تفاصيل الندوة\nالسطر الثاني"));
    QCOMPARE(reader.findChild<QLabel*>(QStringLiteral("Label3"))->text(), QStringLiteral("<"));
    QCOMPARE(reader.findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral(">"));

    // Starting at 1, "<" stays on 1, then ">" goes to 2 and to 3, a further ">" stays on 3, and
    // "<" returns to 2. The final checks confirm position 2 and a ticker left at 0.
    const QList<QPair<const char*, QString>> steps = { { "Label3", QStringLiteral("ندوة عن المضادات الحيوية") },
                                                       { "Label2", QStringLiteral("New guideline") },
                                                       { "Label2", QStringLiteral("Third") },
                                                       { "Label2", QStringLiteral("Third") },
                                                       { "Label3", QStringLiteral("New guideline") } };
    for (const auto& [arrow, expected] : steps) {
        QVERIFY(clickLabel(&reader, arrow));
        QCOMPARE(title->text(), expected);
    }
    QCOMPARE(news.readerPosition, qint16(2));
    QCOMPARE(news.tickerPosition, qint16(0));
    QCOMPARE(date->text(), QStringLiteral("2014-11-28"));
}

void TestFormLiveNews::arrowsStopAtTheEnds_data()
{
    // How many items are loaded (none: a list never loaded; else the first of threeItems()), the arrows
    // pressed in turn and the reader's position after each press.
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("arrows");
    QTest::addColumn<QList<int>>("positions");

    // For a list never loaded, every press leaves the position at 1.
    QTest::newRow("empty list") << 0 << ">><" << QList<int> { 1, 1, 1 };
    QTest::newRow("one item") << 1 << "><<" << QList<int> { 1, 1, 1 };
    QTest::newRow("two items") << 2 << ">>><<" << QList<int> { 2, 2, 2, 1, 1 };
}

void TestFormLiveNews::arrowsStopAtTheEnds()
{
    QFETCH(int, count);
    QFETCH(QString, arrows);
    QFETCH(QList<int>, positions);

    NewsList news;
    if (count > 0) {
        news = threeItems();
        // Lowering the count leaves the later slots filled, so each step checks the arrows stop at
        // the count, not at the last filled slot.
        news.count = qint16(count);
    }
    news.readerPosition = 1;
    FormLiveNews reader(news);
    reader.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reader));
    auto* title = reader.findChild<QLabel*>(QStringLiteral("lllTitle"));
    QCOMPARE(title->text(), news.item(1).title);
    if (count == 0)
        QCOMPARE(reader.findChild<QLabel*>(QStringLiteral("LLLDate"))->text(), QStringLiteral("0--"));

    for (int i = 0; i < arrows.size(); ++i) {
        QVERIFY(clickLabel(&reader, arrows.at(i) == QLatin1Char('>') ? "Label2" : "Label3"));
        QCOMPARE(int(news.readerPosition), positions.at(i));
        // The item shown follows the position, never a loaded slot past the count.
        QCOMPARE(title->text(), news.item(positions.at(i)).title);
    }
}

// Only a tag naming an item opens the reader and moves readerPosition to it. An empty string, "0"
// and a non-number open nothing and leave the position at 0.
void TestFormLiveNews::openNewsReaderReadsTheTag_data()
{
    QTest::addColumn<QVariant>("tag");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("position");
    QTest::newRow("empty before the first tick") << QVariant(QString()) << false << 0;
    QTest::newRow("zero") << QVariant(QStringLiteral("0")) << false << 0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("x")) << false << 0;
    QTest::newRow("item 2") << QVariant(QStringLiteral("2")) << true << 2;
}

void TestFormLiveNews::openNewsReaderReadsTheTag()
{
    QFETCH(QVariant, tag);
    QFETCH(bool, opens);
    QFETCH(int, position);
    NewsList news = threeItems();
    ScriptedPrompter prompter;
    QString shown;
    if (opens) {
        // Records the title shown and closes the dialog, so the modal call returns and the test
        // can go on.
        prompter.queueModal([&shown](QDialog* reader) {
            shown = reader->findChild<QLabel*>(QStringLiteral("lllTitle"))->text();
            reader->close();
        });
    }
    OpenNewsReader(news, prompter, tag, nullptr);
    QCOMPARE(prompter.modalWindows().size(), opens ? 1 : 0);
    QCOMPARE(int(news.readerPosition), position);
    if (opens)
        QCOMPARE(shown, news.item(position).title);
    // Any modal window the script did not expect shows up here.
    QVERIFY(prompter.unexpected().isEmpty());
}

QTEST_MAIN(TestFormLiveNews)
#include "TestFormLiveNews.moc"
