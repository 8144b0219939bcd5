/*
 * Checks the question store functions directly, over a real ServerConnection, against a freshly
 * reset sample database: the six searches, fetching the text a list shows, loading, deleting,
 * saving an answer and inserting a new question. init reloads the sample rows and opens a new
 * connection before every test, so tests that close the connection or change rows stay
 * independent. Search results are compared as sorted id lists. textOf follows the two steps the
 * search list takes: a search yields ids plus an item-text mode, then FetchHeads fetches the text
 * for a listed id.
 */
#include "questions/QuestionStore.h"
#include "server/ServerConnection.h"
#include "support/TestDatabase.h"

#include "QuestionFixture.h"

#include <QtTest>

#include <algorithm>

using namespace rovanta;
using namespace rovanta::test;

namespace {

// Sorted because the order a search returns is not part of what these tests check.
QList<qint64> idsOf(const QuestionIds& rows)
{
    QList<qint64> ids(rows.begin(), rows.end());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The text a search's list shows for question `id`: the start the list fetches, as the search lists it.
QString textOf(ServerConnection& server, const SearchResult& result, qint64 id)
{
    // Marker strings instead of failures make a QCOMPARE mismatch show which step went wrong.
    if (std::find(result.rows.begin(), result.rows.end(), id) == result.rows.end())
        return QStringLiteral("<not listed>");
    // 1000 is the longest start FetchHeads returns, as headsAreAsLongAsAsked shows.
    const auto heads = FetchHeads(server, { id }, 1000, result.itemText);
    if (!heads.ok())
        return QStringLiteral("<failed: %1>").arg(heads.error().text);
    // An id the fetch did not return gives the marker rather than an empty string, telling it
    // apart from a null text.
    return heads.value().value(id, QStringLiteral("<not fetched>"));
}

} // namespace

class TestQuestionStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void searches_data();
    void searches();
    void itemTextTrimmedOrAsStored();
    void headsAreAsLongAsAsked();
    void searchFailureKeepsTheError();
    void loadQuestionByItsKey();
    void loadQuestionGoneOrBroken();
    void deleteCountsRows();
    void saveAnswerRewritesTheRow();
    void insertRetriesATakenId();

private:
    std::unique_ptr<TestDatabase> m_db;
    // Replaced in every init, since some tests close it.
    std::unique_ptr<ServerConnection> m_server;
};

void TestQuestionStore::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("QuestionStore"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestQuestionStore::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    QVERIFY2(insertSampleQuestions(*m_db), "sample questions");
    m_server = std::make_unique<ServerConnection>(m_db->settings());
    // An empty string means the connection opened.
    QCOMPARE(m_server->OpenServerConnection(), QString());
}

void TestQuestionStore::searches_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QList<qint64>>("ids");

    // Adds one data row: a search kind, its arguments and the ids it must find, in any order.
    const auto row = [](const char* name, const char* search, QVariantList arguments, QList<qint64> ids) {
        QTest::newRow(name) << QString::fromLatin1(search) << arguments << ids;
    };
    // The column search matches contained text; a pattern is neither trimmed nor escaped, so
    // blanks count and % and _ stay wildcards.
    row("quest: contained text", "column", { QStringLiteral("quest"), QStringLiteral("amoxicillin") }, { 1, 4 });
    row("respond", "column", { QStringLiteral("respond"), QStringLiteral("mg") }, { 1, 3, 4 });
    row("ref", "column", { QStringLiteral("ref"), QStringLiteral("Stock") }, { 2 });
    row("classquest", "column", { QStringLiteral("classquest"), QStringLiteral("Analg") }, { 3 });
    row("classrequester", "column", { QStringLiteral("classrequester"), QStringLiteral("Pedia") }, { 1, 3 });
    row("leading blanks are part of the pattern", "column", { QStringLiteral("quest"), QStringLiteral("  Warfarin") },
        { 2 });
    row("a doubled blank finds nothing", "column", { QStringLiteral("quest"), QStringLiteral("amoxicillin  in") }, {});
    row("% keeps its wildcard meaning", "column", { QStringLiteral("quest"), QStringLiteral("Dose%children") }, { 1 });
    row("_ keeps its wildcard meaning", "column", { QStringLiteral("quest"), QStringLiteral("D_se of") }, { 1, 4 });
    // The apostrophe is passed as data, so it finds question 5 instead of breaking the statement.
    row("an apostrophe searches normally", "column", { QStringLiteral("quest"), QStringLiteral("It's") }, { 5 });
    row("Arabic", "column", { QStringLiteral("quest"), QStringLiteral("الباراسيتامول") }, { 3 });
    // Matching ignores letter case only because the server's comparison does.
    row("letter case follows the server", "column", { QStringLiteral("quest"), QStringLiteral("WARFARIN") }, { 2 });
    // The any-field search also covers the sender's name.
    row("any: quester", "any", { QStringLiteral("sara") }, { 4, 5 });
    row("any: respond", "any", { QStringLiteral("Avoid") }, { 2 });
    row("any: ref", "any", { QStringLiteral("Martin") }, { 3 });
    row("any: nothing", "any", { QStringLiteral("zzz") }, {});
    row("quester: same name, any case", "quester", { QStringLiteral("Sara Adel") }, { 4, 5 });
    row("quester: nobody", "quester", { QStringLiteral("Nobody") }, {});
    row("since", "since", { 20141125.0 }, { 1, 2 });
    // An answer giver of 0 marks an unanswered question.
    row("answer giver 0 is unanswered", "giver", { 0.0 }, { 2, 3 });
    row("answer giver", "giver", { 1005.0 }, { 1, 5 });
    // Both bounds are inclusive: the one-day row finds question 4, dated 20141031; reversed bounds
    // find nothing.
    row("between", "between", { 20141101.0, 20141125.0 }, { 1, 3, 5 });
    row("between, dates reversed", "between", { 20141125.0, 20141101.0 }, {});
    row("between one day", "between", { 20141031.0, 20141031.0 }, { 4 });
}

void TestQuestionStore::searches()
{
    QFETCH(QString, search);
    QFETCH(QVariantList, arguments);
    QFETCH(QList<qint64>, ids);
    SearchResult result;
    // Dispatch by kind; dates and giver ids go in as doubles, as these functions take them.
    if (search == QLatin1String("column"))
        result = SearchInColumn(*m_server, arguments.at(0).toString(), arguments.at(1).toString());
    else if (search == QLatin1String("any"))
        result = SearchInAnyField(*m_server, arguments.at(0).toString());
    else if (search == QLatin1String("quester"))
        result = SearchByQuester(*m_server, arguments.at(0).toString());
    else if (search == QLatin1String("since"))
        result = SearchSince(*m_server, arguments.at(0).toDouble());
    else if (search == QLatin1String("giver"))
        result = SearchByAnswerGiver(*m_server, arguments.at(0).toDouble());
    else
        result = SearchBetween(*m_server, arguments.at(0).toDouble(), arguments.at(1).toDouble());
    QVERIFY2(result.ok(), qPrintable(result.error().text));
    QCOMPARE(idsOf(result.value()), ids);
}

void TestQuestionStore::itemTextTrimmedOrAsStored()
{
    const QString stored = QStringLiteral("  Warfarin and aspirin together  ");
    const QString trimmed = QStringLiteral("Warfarin and aspirin together");
    // The column, any-field and date-since searches list the text as stored, with its blanks; the
    // sender, answer-giver and between searches list it trimmed.
    QCOMPARE(textOf(*m_server, SearchInColumn(*m_server, QStringLiteral("quest"), QStringLiteral("Warf")), 2), stored);
    QCOMPARE(textOf(*m_server, SearchInAnyField(*m_server, QStringLiteral("Warf")), 2), stored);
    QCOMPARE(textOf(*m_server, SearchSince(*m_server, 20141128), 2), stored);
    QCOMPARE(textOf(*m_server, SearchByQuester(*m_server, QStringLiteral("Mona Samir")), 2), trimmed);
    QCOMPARE(textOf(*m_server, SearchByAnswerGiver(*m_server, 0), 2), trimmed);
    QCOMPARE(textOf(*m_server, SearchBetween(*m_server, 20141128, 20141128), 2), trimmed);

    // A null question text lists as an empty item, not as a failure.
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE DIC SET quest = NULL WHERE questid = 3"));
    // A null question text lists as an empty item, not as a failure.
    QCOMPARE(textOf(*m_server, SearchByAnswerGiver(*m_server, 0), 3), QString());
}

void TestQuestionStore::headsAreAsLongAsAsked()
{
    // A long question's start, as the list asks for it (300 characters), and at most 1000 however many
    // are asked for.
    QString question;
    // Builds over 1500 characters, mixing Arabic and Latin text, so each cut is compared with the
    // first N characters of the string.
    for (int i = 0; question.size() < 1500; ++i)
        question += QStringLiteral("سؤال %1 about dose; ").arg(i);
    QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO DIC (questid, quest) VALUES (77, ?)"), { question }),
             qPrintable(m_db->error()));
    // Asking for 300 or 1000 gives exactly that many; asking for 5000 is capped at 1000.
    for (const auto& [asked, expected] : { std::pair { 300, 300 }, std::pair { 1000, 1000 }, std::pair { 5000, 1000 } }) {
        const auto heads = FetchHeads(*m_server, { 77 }, asked, ItemText::AsStored);
        QVERIFY2(heads.ok(), qPrintable(heads.error().text));
        QCOMPARE(heads.value().value(77), question.left(expected));
    }
}

void TestQuestionStore::searchFailureKeepsTheError()
{
    // With the connection closed, the search must fail and carry a non-empty error text.
    m_server->close();
    const auto result = SearchInAnyField(*m_server, QStringLiteral("amox"));
    QVERIFY(!result.ok());
    QVERIFY(!result.error().text.isEmpty());
    // Only the program's own names may go into the text.
    QVERIFY(!SearchInColumn(*m_server, QStringLiteral("quest like '%' OR 1=1 --"), QStringLiteral("x")).ok());
}

void TestQuestionStore::loadQuestionByItsKey()
{
    // Question 4's text is contained in question 1's: a containment match would have found 1 first.
    SelectedQuestion question;
    // The question is loaded by its id; the shown text is passed separately.
    const auto loaded = LoadQuestion(*m_server, 4, QStringLiteral("Dose of amoxicillin"), question);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error().text));
    QVERIFY(loaded.value());
    QCOMPARE(question.questid, 4.0);
    QCOMPARE(question.quest, QStringLiteral("Dose of amoxicillin"));
    QCOMPARE(question.respond, QStringLiteral("500 mg three times daily"));
    // A null column reads back as a null QString, which compares equal to QString().
    QCOMPARE(question.ref, QString()); // null
    QCOMPARE(question.date, 20141031.0);
    QCOMPARE(question.answergiver, 1009.0);
    QCOMPARE(question.quester, QStringLiteral("Sara Adel"));
    QCOMPARE(question.classrequester, QStringLiteral("Internal Medicine"));
    QCOMPARE(question.classquest, QStringLiteral("Antibiotics"));
    QCOMPARE(question.tel, QStringLiteral("0100000000"));
    QCOMPARE(question.email, QStringLiteral("member@example.org"));
    QCOMPARE(question.adress, QStringLiteral("القاهرة.مدينة نصر"));

    // The shown text becomes the question, whatever the column holds.
    QVERIFY(LoadQuestion(*m_server, 2, QStringLiteral("Warfarin and aspirin together"), question).value());
    QCOMPARE(question.quest, QStringLiteral("Warfarin and aspirin together"));
    QCOMPARE(question.answergiver, 0.0);
}

void TestQuestionStore::loadQuestionGoneOrBroken()
{
    SelectedQuestion question;
    question.quest = QStringLiteral("kept");
    // A missing id is not an error: ok() holds, value() is false and the selection is left
    // untouched.
    const auto gone = LoadQuestion(*m_server, 999, QStringLiteral("x"), question);
    QVERIFY(gone.ok());
    QVERIFY(!gone.value());
    QCOMPARE(question.quest, QStringLiteral("kept"));

    m_server->close();
    // A closed connection, unlike a missing row, is reported as an error.
    QVERIFY(!LoadQuestion(*m_server, 1, QStringLiteral("x"), question).ok());
}

void TestQuestionStore::deleteCountsRows()
{
    const auto first = DeleteQuestion(*m_server, 4);
    QVERIFY(first.ok());
    QCOMPARE(first.value(), 1);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC")).toInt(), 4);
    // Question 1, whose text contains 4's, is still there.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC WHERE questid = 1")).toInt(), 1);
    // A second delete of the same id succeeds but counts 0 rows.
    const auto again = DeleteQuestion(*m_server, 4);
    QVERIFY(again.ok());
    QCOMPARE(again.value(), 0);
}

void TestQuestionStore::saveAnswerRewritesTheRow()
{
    const AnswerFields fields { QStringLiteral("Warfarin with aspirin?"),
                                QStringLiteral("Raises the bleeding risk\r\nMonitor INR"),
                                20141128,
                                QStringLiteral("Interactions"),
                                1005,
                                QStringLiteral("Stockley 11th ed.") };
    // SaveAnswer rewrites six columns and leaves the others, such as the sender, as they were.
    const auto saved = SaveAnswer(*m_server, 2, fields);
    QVERIFY2(saved.ok(), qPrintable(saved.error().text));
    QCOMPARE(saved.value(), 1);
    auto found
        = m_db->query(QStringLiteral("SELECT quest, respond, date, classquest, answergiver, ref, quester FROM DIC "
                                     "WHERE questid = 2"));
    QVERIFY2(found.ok(), qPrintable(m_db->error()));
    Rows& row = found.value();
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), fields.quest);
    QCOMPARE(row.value(1).toString(), fields.respond);
    QCOMPARE(row.value(2).toLongLong(), 20141128LL);
    QCOMPARE(row.value(3).toString(), fields.classquest);
    QCOMPARE(row.value(4).toLongLong(), 1005LL);
    QCOMPARE(row.value(5).toString(), fields.ref);
    QCOMPARE(row.value(6).toString(), QStringLiteral("Mona Samir"));

    // The same values again still count the row (matched, not changed).
    QCOMPARE(SaveAnswer(*m_server, 2, fields).value(), 1);
    // An id with no row saves nothing and counts 0.
    QCOMPARE(SaveAnswer(*m_server, 999, fields).value(), 0);
}

void TestQuestionStore::insertRetriesATakenId()
{
    const NewQuestion question { QStringLiteral("New question text"), QStringLiteral("wait"), 20141128,
                                 QStringLiteral("Asker"),             QStringLiteral("Pediatrics"),
                                 QStringLiteral("Antibiotics"),       QStringLiteral("refs"),
                                 QStringLiteral("0123"),              QStringLiteral("a@example.org"),
                                 QStringLiteral("الجيزة.الدقي") };
    // Ids 1 and 3 are taken, so the insert must draw three times and land on 777; the empty list
    // afterwards proves each draw was used.
    QList<double> draws = { 1, 3, 777 };
    const auto inserted = InsertQuestion(*m_server, question, [&draws]() { return draws.takeFirst(); });
    QVERIFY2(inserted.ok(), qPrintable(inserted.error().text));
    QCOMPARE(inserted.value(), 1);
    QVERIFY(draws.isEmpty());
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC")).toInt(), 6);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT quest FROM DIC WHERE questid = 777")).toString(), question.quest);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT answergiver FROM DIC WHERE questid = 777")).toInt(), 0);
    // The rows that held the taken ids are untouched.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT quest FROM DIC WHERE questid = 1")).toString(),
             QStringLiteral("Dose of amoxicillin in children"));

    // An id source that only ever gives taken ids ends in the server's error, after a bounded number of tries.
    int tries = 0;
    const auto refused = InsertQuestion(*m_server, question, [&tries]() {
        ++tries;
        return 1.0;
    });
    QVERIFY(!refused.ok());
    QCOMPARE(refused.error().number, QStringLiteral("1062"));
    QVERIFY(tries > 1 && tries <= 10);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC")).toInt(), 6);
}

QTEST_MAIN(TestQuestionStore)
#include "TestQuestionStore.moc"
