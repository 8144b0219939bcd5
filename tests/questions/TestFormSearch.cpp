#include "questions/FormSearch.h"
#include "questions/FormShowQuest.h"
#include "questions/QuestionListModel.h"
#include "server/QueryHelpers.h"
#include "support/FlakyForwarder.h"
#include "support/GuiHelpers.h"

#include "QuestionFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace rovanta;
using namespace rovanta::test;

namespace {

const QString TeamOnly = QStringLiteral("For rovanta team only");
const QString OpenFailed = QStringLiteral("Failed to get data from DIC server,Try again");

} // namespace

class TestFormSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void controls();
    void searchesAndTheirPreconditions_data();
    void searchesAndTheirPreconditions();
    void itemTexts();
    void recentIsTheLastSevenDays_data();
    void recentIsTheLastSevenDays();
    void teamOnlySearches_data();
    void teamOnlySearches();
    void answerGiverInput_data();
    void answerGiverInput();
    void betweenDates_data();
    void betweenDates();
    void failedSearchKeepsTheList();
    void giverSearchFailureShowsWithTheNormalCursor();
    void opensExactlyTheClickedRow();
    void arrowKeysOpenToo();
    void rowGoneSinceListed();
    void secondClickWhileOpeningOpensNothing();
    void readingOrderSwitch();
    void listedLinesComeWhenTheLinkIsBack();
    void listHoldsOnlyThePagesShownLately();
    void listShowsLinesCutForItsWidth_data();
    void listShowsLinesCutForItsWidth();
    void linesAskedForWhileAFetchFailsStillCome();
    void typingInTheListFetchesOnlyWhatItShows();
    void aListsLinesComeOverOneLink();
    void aLinkTheServerEndedIsMadeAgainQuietly_data();
    void aLinkTheServerEndedIsMadeAgainQuietly();
    void closingTheWindowEndsTheFetchOfLines();
    void aNewListEndsTheFetchOfTheOldOnesLines();

    void controlsWaitForTheRunningCommand();
    void windowKeepsRunningDuringASearch();
    void closingTheWindowEndsTheSearch_data();
    void closingTheWindowEndsTheSearch();

private:
    void makeWindow(const QString& name, qint16 auth);
    void type(const QString& text);
    bool clickSearchLabel(int index);
    QList<qint64> listedIds() const;
    QStringList listedTexts() const;
    QString listedText(int row) const;
    void listManyQuestions(int count);
    // Links the member's own account has made on the server so far (its statistics, which the suite turns
    // on), and the numbers of those open now.
    qlonglong linksMade();
    QList<qulonglong> openLinks();
    // The number of the list's own link: the member's open link that is not the window's.
    qulonglong listLink();
    // Whether the server's link `number` runs a statement now.
    bool linkBusy(qulonglong number);

    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<FormSearch> m_window;
};

void TestFormSearch::initTestCase()
{
    m_fixture = std::make_unique<WindowFixture>(QStringLiteral("FormSearch"));
    QVERIFY2(m_fixture->db.ok(), qPrintable(m_fixture->db.error()));
    // Counts each account's links (information_schema.USER_STATISTICS); it changes nothing else.
    QVERIFY_SQL(m_fixture->db, QStringLiteral("SET GLOBAL userstat = 1"));
}

void TestFormSearch::init()
{
    QVERIFY2(m_fixture->db.reset(), qPrintable(m_fixture->db.error()));
    QVERIFY(insertSampleQuestions(m_fixture->db));
    m_fixture->prompter.clear();
    m_fixture->clock.setToday(QDate(2014, 11, 28));
    makeWindow(QStringLiteral("Ahmed Ali"), 1);
}

void TestFormSearch::makeWindow(const QString& name, qint16 auth)
{
    m_window.reset();
    m_fixture->signIn(name, auth);
    m_window = std::make_unique<FormSearch>(*m_fixture->context);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestFormSearch::cleanup()
{
    m_window.reset();
    const ScriptedPrompter& prompter = m_fixture->prompter;
    QVERIFY2(prompter.problems().isEmpty(), qPrintable(prompter.problems()));
}

void TestFormSearch::type(const QString& text)
{
    m_window->findChild<QLineEdit*>(QStringLiteral("tttSearchQuest"))->setText(text);
}

bool TestFormSearch::clickSearchLabel(int index)
{
    for (QLabel* label : m_window->findChildren<QLabel*>(QStringLiteral("LLLSearch"))) {
        if (label->property("index").toInt() == index) {
            QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, label->rect().center());
            return true;
        }
    }
    return false;
}

QList<qint64> TestFormSearch::listedIds() const
{
    QList<qint64> ids;
    const QuestionListModel* model = m_window->results();
    for (int row = 0; row < model->rowCount(); ++row)
        ids << model->questionId(row);
    std::sort(ids.begin(), ids.end());
    return ids;
}

QString TestFormSearch::listedText(int row) const
{
    const QuestionListModel* model = m_window->results();
    // The list fetches the start of a question when it is first shown; the window fetches it meanwhile.
    model->data(model->index(row), QuestionListModel::ItemTextRole);
    if (!QTest::qWaitFor([model]() { return !model->headsPending(); }, 5000))
        return QStringLiteral("<not fetched>");
    return model->data(model->index(row), QuestionListModel::ItemTextRole).toString();
}

QStringList TestFormSearch::listedTexts() const
{
    QStringList texts;
    const QuestionListModel* model = m_window->results();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << listedText(row);
    texts.sort();
    return texts;
}

void TestFormSearch::controls()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("DIC Space"));
    struct Expected
    {
        const char* name;
        int index;
        const char* caption;
        const char* tip;
    };
    const Expected labels[] = { { "LLLSearch", 1, "questions", "Search In Quastions" },
                                { "LLLSearch", 2, "Answers", "Search In Answers" },
                                { "LLLSearch", 3, "References", "Search In References" },
                                { "LLLSearch", 5, "Q.Class", "Search In Catigories of questions" },
                                { "LLLSearch", 6, "Speciality", "Search In Specialities of requesters" },
                                { "Label6", 0, "In Any", "Search In all feilds" },
                                { "Label1", 0, "Me", "Search In all feilds" },
                                { "LLLRecent", 0, "Recent", "show last add questions" },
                                { "Label2", 0, "<>", "show last add questions" } };
    for (const Expected& expected : labels) {
        QLabel* found = nullptr;
        for (QLabel* label : m_window->findChildren<QLabel*>(QLatin1String(expected.name))) {
            if (label->property("index").toInt() == expected.index)
                found = label;
        }
        QVERIFY2(found, expected.caption);
        QCOMPARE(found->text(), QLatin1String(expected.caption));
        QCOMPARE(found->toolTip(), QLatin1String(expected.tip));
    }
    QVERIFY(m_window->findChildren<QLabel*>(QStringLiteral("LLLSearch")).size() == 5);
    const QList<QPair<const char*, const char*>> items = { { "mnubetween", "serach between" },
                                                           { "mnu345734534", "Unanswered" },
                                                           { "mnu_Answer_Giver_Work", "Answer Giver Work" } };
    for (const auto& [name, caption] : items) {
        auto* action = m_window->findChild<QAction*>(QLatin1String(name));
        QVERIFY2(action, name);
        QCOMPARE(action->text(), QLatin1String(caption));
    }
    QCOMPARE(m_window->findChild<QMenuBar*>()->actions().first()->text(), QStringLiteral("Control"));
    // The window opens empty.
    QCOMPARE(m_window->results()->rowCount(), 0);
}

void TestFormSearch::searchesAndTheirPreconditions_data()
{
    QTest::addColumn<QString>("label"); // "1".."6" for the field labels, else the label's name
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QList<qint64>>("ids");

    QTest::newRow("field, one character") << "1" << "D" << false << QList<qint64>();
    QTest::newRow("field, two characters") << "1" << "Do" << true << QList<qint64> { 1, 4 };
    QTest::newRow("field, a blank and a letter") << "1" << " i" << true << QList<qint64> { 1, 5 };
    QTest::newRow("field, one Arabic letter") << "1" << "ج" << false << QList<qint64>();
    QTest::newRow("field, one letter outside the basic plane") << "1" << "𝛂" << false << QList<qint64>();
    QTest::newRow("answers") << "2" << "mg" << true << QList<qint64> { 1, 3, 4 };
    QTest::newRow("references") << "3" << "Brig" << true << QList<qint64> { 5 };
    QTest::newRow("class") << "5" << "Antibio" << true << QList<qint64> { 1, 4 };
    QTest::newRow("speciality") << "6" << "Gyne" << true << QList<qint64> { 5 };
    QTest::newRow("field, blanks kept inside the pattern") << "1" << "  Warfarin" << true << QList<qint64> { 2 };
    QTest::newRow("field, trailing blank kept") << "1" << "amoxicillin " << true << QList<qint64> { 1 };
    QTest::newRow("field, apostrophe") << "1" << "It's" << true << QList<qint64> { 5 };
    QTest::newRow("in any, two characters") << "Label6"
                                            << "Do" << false << QList<qint64>();
    QTest::newRow("in any, three characters") << "Label6"
                                              << "Sar" << true << QList<qint64> { 4, 5 };
    QTest::newRow("in any, references") << "Label6"
                                        << "Martin" << true << QList<qint64> { 3 };
    QTest::newRow("in any, nothing found empties the list") << "Label6"
                                                            << "zzz" << true << QList<qint64>();
    QTest::newRow("me, by the signed-in name") << "Label1"
                                               << "" << true << QList<qint64> { 1, 3 };
}

void TestFormSearch::searchesAndTheirPreconditions()
{
    QFETCH(QString, label);
    QFETCH(QString, text);
    QFETCH(bool, runs);
    QFETCH(QList<qint64>, ids);

    // Something listed first, so a search that does not run shows by leaving it.
    type(QStringLiteral("Warfarin"));
    QVERIFY(clickSearchLabel(1));
    QCOMPARE(listedIds(), (QList<qint64> { 2 }));

    type(text);
    bool ok = false;
    const int index = label.toInt(&ok);
    if (ok)
        QVERIFY(clickSearchLabel(index));
    else
        QVERIFY(clickLabel(m_window.get(), qPrintable(label)));
    QCOMPARE(listedIds(), runs ? ids : (QList<qint64> { 2 }));
    QCOMPARE(m_fixture->prompter.messages(), QStringList());
}

void TestFormSearch::itemTexts()
{
    type(QStringLiteral("Warfarin"));
    QVERIFY(clickSearchLabel(1));
    QCOMPARE(listedTexts(), QStringList { QStringLiteral("  Warfarin and aspirin together  ") });

    makeWindow(QStringLiteral("Mona Samir"), 1);
    QVERIFY(clickLabel(m_window.get(), "Label1"));
    QCOMPARE(listedTexts(), QStringList { QStringLiteral("Warfarin and aspirin together") });

    // A member who has asked nothing gets an empty list.
    makeWindow(QStringLiteral("Nobody Yet"), 2);
    QVERIFY(clickLabel(m_window.get(), "Label1"));
    QCOMPARE(m_window->results()->rowCount(), 0);
}

void TestFormSearch::recentIsTheLastSevenDays_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QList<qint64>>("ids");
    // Question 6 is dated 20141228, later than every other.
    QTest::newRow("late in the month") << QDate(2014, 11, 28) << QList<qint64> { 1, 2, 6 };
    QTest::newRow("seventh day back is in") << QDate(2014, 11, 26) << QList<qint64> { 1, 2, 5, 6 };
    // Plain subtraction on the stamp would ask for 20141195 and later.
    QTest::newRow("first of the month reaches back") << QDate(2014, 12, 1) << QList<qint64> { 1, 2, 6 };
    QTest::newRow("new year reaches back") << QDate(2015, 1, 3) << QList<qint64> { 6 };
}

void TestFormSearch::recentIsTheLastSevenDays()
{
    QFETCH(QDate, today);
    QFETCH(QList<qint64>, ids);
    m_fixture->clock.setToday(today);
    QVERIFY(insertQuestion(m_fixture->db, { 6, QStringLiteral("New year question"), QString(), QString(), 20141228,
                                            QStringLiteral("x"), QString(), QString(), 0 }));
    QVERIFY(clickLabel(m_window.get(), "LLLRecent"));
    QCOMPARE(listedIds(), ids);
}

void TestFormSearch::teamOnlySearches_data()
{
    QTest::addColumn<int>("auth");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("member 4") << 4 << false;
    QTest::newRow("ghost 1") << 1 << false;
    QTest::newRow("team 5") << 5 << true;
    QTest::newRow("administrator 20") << 20 << true;
}

void TestFormSearch::teamOnlySearches()
{
    QFETCH(int, auth);
    QFETCH(bool, allowed);
    makeWindow(QStringLiteral("Team Member"), static_cast<qint16>(auth));
    ScriptedPrompter& prompter = m_fixture->prompter;

    m_window->findChild<QAction*>(QStringLiteral("mnu345734534"))->trigger();
    QCOMPARE(prompter.messages(), allowed ? QStringList() : QStringList { TeamOnly });
    QCOMPARE(listedIds(), allowed ? (QList<qint64> { 2, 3 }) : QList<qint64>());

    // Refused before the giver is asked for.
    prompter.clear();
    if (allowed)
        prompter.queueAnswer(QStringLiteral("1009"));
    m_window->findChild<QAction*>(QStringLiteral("mnu_Answer_Giver_Work"))->trigger();
    QCOMPARE(prompter.prompts(), allowed ? QStringList { QStringLiteral("Insert Giver ID") } : QStringList());
    QCOMPARE(prompter.messages(), allowed ? QStringList() : QStringList { TeamOnly });
    if (allowed)
        QCOMPARE(listedIds(), QList<qint64> { 4 });
}

void TestFormSearch::answerGiverInput_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::newRow("a number") << "1005" << true << QList<qint64> { 1, 5 };
    QTest::newRow("a number then letters") << "1005xyz" << true << QList<qint64> { 1, 5 };
    QTest::newRow("12abc searches 12") << "12abc" << true << QList<qint64>();
    QTest::newRow("letters only") << "abc" << false << QList<qint64>();
    QTest::newRow("cancelled") << "" << false << QList<qint64>();
    QTest::newRow("zero") << "0" << false << QList<qint64>();
}

void TestFormSearch::answerGiverInput()
{
    QFETCH(QString, answer);
    QFETCH(bool, runs);
    QFETCH(QList<qint64>, ids);
    makeWindow(QStringLiteral("Team Member"), 5);
    type(QStringLiteral("Warfarin"));
    QVERIFY(clickSearchLabel(1));

    m_fixture->prompter.queueAnswer(answer);
    m_window->searchAnswerGiverWork();
    QCOMPARE(listedIds(), runs ? ids : (QList<qint64> { 2 }));
    QCOMPARE(m_fixture->prompter.messages(), QStringList());
    // The busy cursor the question was asked under is gone on every path.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestFormSearch::betweenDates_data()
{
    QTest::addColumn<int>("auth");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QList<qint64>>("ids");
    const QList<qint64> untouched { 2 };
    QTest::newRow("team") << 5 << "20141101" << "20141125" << QStringList() << QList<qint64> { 1, 3, 5 };
    QTest::newRow("second before first finds nothing")
        << 5 << "20141125" << "20141101" << QStringList() << QList<qint64>();
    QTest::newRow("member refused after picking both") << 4 << "20141101" << "20141125" << QStringList { TeamOnly }
                                                       << untouched;
    QTest::newRow("first cancelled, silent") << 4 << "" << "20141125" << QStringList() << untouched;
    QTest::newRow("second cancelled, silent") << 5 << "20141101" << "" << QStringList() << untouched;
}

void TestFormSearch::betweenDates()
{
    QFETCH(int, auth);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, messages);
    QFETCH(QList<qint64>, ids);
    makeWindow(QStringLiteral("Someone"), static_cast<qint16>(auth));
    type(QStringLiteral("Warfarin"));
    QVERIFY(clickSearchLabel(1));

    ScriptedPrompter& prompter = m_fixture->prompter;
    prompter.queueModal(pickDateHandler(first));
    prompter.queueModal(pickDateHandler(second));
    m_window->findChild<QAction*>(QStringLiteral("mnubetween"))->trigger();
    QCOMPARE(prompter.modalWindows(), (QStringList { QStringLiteral("FFFDay"), QStringLiteral("FFFDay") }));
    QCOMPARE(prompter.messages(), messages);
    QCOMPARE(listedIds(), ids);
}

void TestFormSearch::failedSearchKeepsTheList()
{
    type(QStringLiteral("amoxicillin"));
    QVERIFY(clickSearchLabel(1));
    QCOMPARE(listedIds(), (QList<qint64> { 1, 4 }));

    // Signed out underneath the window: every search fails with the error's own words.
    m_fixture->context->server.close();
    for (const char* label : { "Label6", "Label1", "LLLRecent" }) {
        m_fixture->prompter.clear();
        QVERIFY(clickLabel(m_window.get(), label));
        QCOMPARE(m_fixture->prompter.messages().size(), 1);
        QVERIFY(!m_fixture->prompter.lastMessage().isEmpty());
        QCOMPARE(listedIds(), (QList<qint64> { 1, 4 }));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }
}

void TestFormSearch::giverSearchFailureShowsWithTheNormalCursor()
{
    makeWindow(QStringLiteral("Team Member"), 5);
    m_fixture->context->server.close();
    m_fixture->prompter.queueAnswer(QStringLiteral("1005"));
    m_window->searchAnswerGiverWork();
    QCOMPARE(m_fixture->prompter.messages().size(), 1);
    QCOMPARE(m_fixture->prompter.messagesUnderBusyCursor(), QStringList());
}

void TestFormSearch::opensExactlyTheClickedRow()
{
    type(QStringLiteral("amoxicillin"));
    QVERIFY(clickSearchLabel(1));
    auto* list = m_window->findChild<QListView*>(QStringLiteral("List1"));
    const QuestionListModel* model = m_window->results();

    // "Dose of amoxicillin" is contained in "Dose of amoxicillin in children": each opens its own answer.
    for (int row = 0; row < model->rowCount(); ++row) {
        const qint64 id = model->questionId(row);
        QString answer;
        m_fixture->prompter.queueModal([&answer](QDialog* viewer) {
            answer = viewer->findChild<QPlainTextEdit*>(QStringLiteral("TtAnswer"))->toPlainText();
            viewer->reject();
        });
        const QRect item = list->visualRect(model->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
        QCOMPARE(answer, id == 4 ? QStringLiteral("500 mg three times daily") : QStringLiteral("250 mg every 8 hours"));
        QCOMPARE(m_fixture->context->selected.questid, double(id));
        QCOMPARE(m_fixture->context->selected.quest, listedText(row));
    }

    // A question holding an apostrophe opens too.
    type(QStringLiteral("It's"));
    QVERIFY(clickSearchLabel(1));
    m_fixture->prompter.queueModalClosed();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(model->index(0)).center());
    QCOMPARE(m_fixture->context->selected.respond, QStringLiteral("Category B"));
    QCOMPARE(m_fixture->prompter.messages(), QStringList());
}

void TestFormSearch::arrowKeysOpenToo()
{
    type(QStringLiteral("mg"));
    QVERIFY(clickSearchLabel(2));
    auto* list = m_window->findChild<QListView*>(QStringLiteral("List1"));
    const QuestionListModel* model = m_window->results();
    QCOMPARE(model->rowCount(), 3);
    list->setFocus();
    m_fixture->prompter.queueModalClosed();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(model->index(0)).center());
    m_fixture->prompter.queueModalClosed();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(m_fixture->prompter.modalWindows().size(), 2);
    QCOMPARE(m_fixture->context->selected.questid, double(model->questionId(1)));
    // At the end of the list the key moves nowhere and opens nothing.
    m_fixture->prompter.queueModalClosed();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(m_fixture->prompter.modalWindows().size(), 3);
}

void TestFormSearch::rowGoneSinceListed()
{
    type(QStringLiteral("Warfarin"));
    QVERIFY(clickSearchLabel(1));
    QVERIFY_SQL(m_fixture->db, QStringLiteral("DELETE FROM DIC WHERE questid = 2"));
    m_window->openListed(0);
    QCOMPARE(m_fixture->prompter.messages(), QStringList { OpenFailed });
    QCOMPARE(m_fixture->prompter.modalWindows(), QStringList());

    m_fixture->prompter.clear();
    QVERIFY(clickSearchLabel(1)); // lists nothing now; the list is emptied
    QVERIFY_SQL(m_fixture->db, QStringLiteral("UPDATE DIC SET quest = 'Warfarin again' WHERE questid = 1"));
    QVERIFY(clickSearchLabel(1));
    m_fixture->context->server.close();
    m_window->openListed(0);
    QCOMPARE(m_fixture->prompter.messages(), QStringList { OpenFailed });
}

void TestFormSearch::secondClickWhileOpeningOpensNothing()
{
    type(QStringLiteral("amoxicillin"));
    QVERIFY(clickSearchLabel(1));
    // While the viewer is open, the list is asked to open another question (a click that slipped through).
    int nested = 0;
    m_fixture->prompter.queueModal([this, &nested](QDialog* viewer) {
        m_window->openListed(1);
        nested = m_fixture->prompter.modalWindows().size();
        viewer->reject();
    });
    m_window->openListed(0);
    QCOMPARE(nested, 1);
    QCOMPARE(m_fixture->prompter.modalWindows(), QStringList { QStringLiteral("FormShowQuest") });
}

void TestFormSearch::readingOrderSwitch()
{
    auto* list = m_window->findChild<QListView*>(QStringLiteral("List1"));
    QCOMPARE(list->layoutDirection(), Qt::LeftToRight);
    QVERIFY(clickLabel(m_window.get(), "Label2"));
    QCOMPARE(list->layoutDirection(), Qt::RightToLeft);
    QVERIFY(clickLabel(m_window.get(), "Label2"));
    QCOMPARE(list->layoutDirection(), Qt::LeftToRight);
}

void TestFormSearch::listedLinesComeWhenTheLinkIsBack()
{
    type(QStringLiteral("amoxicillin"));
    QVERIFY(clickSearchLabel(1));
    QCOMPARE(listedIds(), (QList<qint64> { 1, 4 }));
    // Lost before the lines came: they stay blank, and only opening one would say what failed.
    m_fixture->context->server.close();
    QCOMPARE(listedText(0), QString());
    QCOMPARE(m_fixture->prompter.messages(), QStringList());
    // Signed in again, the list fetches them when it next shows them.
    QCOMPARE(m_fixture->context->server.OpenServerConnection(), QString());
    QCOMPARE(listedTexts(), (QStringList { QStringLiteral("Dose of amoxicillin"),
                                           QStringLiteral("Dose of amoxicillin in children") }));
}

void TestFormSearch::listHoldsOnlyThePagesShownLately()
{
    // A list of most of a large base holds its keys and a bounded number of fetched pages.
    QuestionListModel model;
    QuestionIds ids(100000);
    std::iota(ids.begin(), ids.end(), qint64(1));
    model.setRows(ids, ItemText::AsStored);
    const auto show = [&model](int page) {
        model.data(model.index(page * QuestionListModel::PageRows));
        for (const QuestionListModel::Wanted& wanted : model.takeWanted()) {
            QHash<qint64, QString> heads;
            for (const qint64 id : wanted.ids)
                heads.insert(id, QStringLiteral("question %1").arg(id));
            model.setHeads(wanted.generation, wanted.page, heads);
        }
    };
    for (int page = 0; page < 3 * QuestionListModel::KeptPages; ++page)
        show(page);
    QCOMPARE(model.heldPages(), QuestionListModel::KeptPages);
    // The page shown last is held; one shown long ago is fetched again.
    QCOMPARE(model.data(model.index(3 * QuestionListModel::KeptPages * QuestionListModel::PageRows - 1)).toString(),
             QStringLiteral("question %1").arg(3 * QuestionListModel::KeptPages * QuestionListModel::PageRows));
    QCOMPARE(model.data(model.index(5)).toString(), QString());
    QVERIFY(model.headsPending());
    // Pages of an earlier list are dropped when they come.
    const auto old = model.takeWanted();
    model.setRows({ 7, 8 }, ItemText::Trimmed);
    model.setHeads(old.first().generation, old.first().page, { { 6, QStringLiteral("stale") } });
    QCOMPARE(model.heldPages(), 0);
}

void TestFormSearch::listShowsLinesCutForItsWidth_data()
{
    // The width the list has when the page is shown, against the one its lines were cut for (200).
    QTest::addColumn<int>("listWidth");
    QTest::addColumn<bool>("lineCut");
    QTest::addColumn<QString>("shown");
    QTest::newRow("cut for this width") << 200 << true << "First line…";
    QTest::newRow("cut for another width") << 300 << true << "First line second line";
    QTest::newRow("not cut") << 200 << false << "First line second line";
}

void TestFormSearch::listShowsLinesCutForItsWidth()
{
    QFETCH(int, listWidth);
    QFETCH(bool, lineCut);
    QFETCH(QString, shown);
    QuestionListModel model;
    model.setRows({ 7 }, ItemText::AsStored);
    model.data(model.index(0));
    const auto wanted = model.takeWanted();
    QCOMPARE(wanted.size(), 1);
    const QString text = QStringLiteral("First line\r\nsecond line");
    model.setLineWidth(listWidth);
    model.setHeads(wanted.first().generation, wanted.first().page, { { 7, text } },
                   lineCut ? QHash<qint64, QString> { { 7, QStringLiteral("First line…") } } : QHash<qint64, QString>(),
                   200);
    QCOMPARE(model.data(model.index(0)).toString(), shown);
    // The question's own start stays as it came, for the viewer.
    QCOMPARE(model.data(model.index(0), QuestionListModel::ItemTextRole).toString(), text);
}

// `count` questions besides the samples, all found by the field search that this lists them with.
void TestFormSearch::listManyQuestions(int count)
{
    QVERIFY_SQL(m_fixture->db, QStringLiteral("INSERT INTO DIC (questid, quest, date, quester, answergiver) "
                                              "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n "
                                              "WHERE i < %1) SELECT i, CONCAT('Paging question ', i), 20141128, "
                                              "'Sender', 0 FROM n")
                                   .arg(99 + count));
    type(QStringLiteral("Paging question"));
    QVERIFY(clickSearchLabel(1));
    QCOMPARE(m_window->results()->rowCount(), count);
    const qint64 first = m_window->results()->questionId(0);
    QCOMPARE(listedText(0), QStringLiteral("Paging question %1").arg(first));
}

void TestFormSearch::linesAskedForWhileAFetchFailsStillCome()
{
    listManyQuestions(5 * QuestionListModel::PageRows);
    const QuestionListModel* model = m_window->results();
    // Lines of two pages that the view has not shown yet (it may have looked at the last one).
    const int waiting = QuestionListModel::PageRows + 10;
    const int later = 3 * QuestionListModel::PageRows + 10;
    QVERIFY(model->heldPages() < 5);
    // The first page's fetch waits on the server behind a table lock; meanwhile the list shows a line of
    // the other page; then the waiting fetch fails (its link is ended) and the lock goes.
    QVERIFY_SQL(m_fixture->db, QStringLiteral("LOCK TABLES DIC WRITE"));
    QTimer::singleShot(200, this, [model, later]() { model->data(model->index(later)); });
    QTimer::singleShot(500, this, [this]() {
        const QVariant fetching = m_fixture->db.scalar(
            QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() "
                           "AND (INFO LIKE 'CALL rovanta_question_heads%' OR INFO LIKE '%JSON_TABLE%')"));
        QVERIFY2(fetching.isValid() && !fetching.isNull(), "no fetch waits behind the lock");
        QVERIFY_SQL(m_fixture->db, QStringLiteral("KILL CONNECTION ") + fetching.toString());
        QVERIFY_SQL(m_fixture->db, QStringLiteral("UNLOCK TABLES"));
    });
    model->data(model->index(waiting));
    QTest::qWait(1500);
    // Shown again, the lines of both pages come: nothing is left waiting for a fetch that never starts.
    QCOMPARE(listedText(later), QStringLiteral("Paging question %1").arg(model->questionId(later)));
    QCOMPARE(listedText(waiting), QStringLiteral("Paging question %1").arg(model->questionId(waiting)));
    QCOMPARE(m_fixture->prompter.messages(), QStringList());
}

void TestFormSearch::typingInTheListFetchesOnlyWhatItShows()
{
    // A letter typed in the list looks for a line starting with it (the view's keyboard search): that must
    // not fetch the start of every question of a long list.
    listManyQuestions(5 * QuestionListModel::PageRows);
    const QuestionListModel* model = m_window->results();
    auto* list = m_window->findChild<QListView*>(QStringLiteral("List1"));
    QVERIFY(list);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Z);
    QTest::qWait(300);
    QVERIFY(QTest::qWaitFor([model]() { return !model->headsPending(); }, 5000));
    QVERIFY2(model->heldPages() <= 2, qPrintable(QStringLiteral("%1 pages fetched for a view showing one")
                                                     .arg(model->heldPages())));
}

qlonglong TestFormSearch::linksMade()
{
    return m_fixture->db
        .scalar(QStringLiteral("SELECT COALESCE(SUM(TOTAL_CONNECTIONS), 0) FROM information_schema.USER_STATISTICS "
                               "WHERE USER = ?"),
                { m_fixture->context->server.settings().user })
        .toLongLong();
}

QList<qulonglong> TestFormSearch::openLinks()
{
    QList<qulonglong> links;
    auto rows = m_fixture->db.query(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE USER = ?"),
                                    { m_fixture->context->server.settings().user });
    if (rows.ok()) {
        while (rows.value().next())
            links << rows.value().value(0).toULongLong();
    }
    std::sort(links.begin(), links.end());
    return links;
}

qulonglong TestFormSearch::listLink()
{
    auto own = RunStatement(m_fixture->context->server, QStringLiteral("SELECT CONNECTION_ID()"));
    if (!own.ok() || !own.value().next())
        return 0;
    const qulonglong window = own.value().value(0).toULongLong();
    QList<qulonglong> others = openLinks();
    others.removeAll(window);
    return others.size() == 1 ? others.first() : 0;
}

bool TestFormSearch::linkBusy(qulonglong number)
{
    return m_fixture->db
               .scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ? AND INFO IS NOT NULL"),
                       { number })
               .toInt()
        == 1;
}

void TestFormSearch::aListsLinesComeOverOneLink()
{
    const qlonglong before = linksMade();
    listManyQuestions(10 * QuestionListModel::PageRows);
    const QuestionListModel* model = m_window->results();
    for (int page = 1; page < 10; ++page) {
        const int row = page * QuestionListModel::PageRows + 7;
        QCOMPARE(listedText(row), QStringLiteral("Paging question %1").arg(model->questionId(row)));
    }
    // The search's own link, and the list's, made once for ten pages.
    QCOMPARE(linksMade() - before, 2);
    // The list's is kept open beside the window's, until the window closes.
    QTRY_COMPARE(openLinks().size(), 2);
    m_window->reject();
    QTRY_COMPARE(openLinks().size(), 1);
    QCOMPARE(m_fixture->prompter.messages(), QStringList());
}

void TestFormSearch::aLinkTheServerEndedIsMadeAgainQuietly_data()
{
    // Ended between two pages (an idle time-out, an administrator), or under a page's statement.
    QTest::addColumn<bool>("underAStatement");
    QTest::newRow("ended between pages") << false;
    QTest::newRow("ended under a page") << true;
}

void TestFormSearch::aLinkTheServerEndedIsMadeAgainQuietly()
{
    QFETCH(bool, underAStatement);
    listManyQuestions(5 * QuestionListModel::PageRows);
    const QuestionListModel* model = m_window->results();
    QTRY_VERIFY(listLink() != 0);
    const qulonglong ended = listLink();
    const qlonglong before = linksMade();
    const int row = 3 * QuestionListModel::PageRows + 5;
    const QString expected = QStringLiteral("Paging question %1").arg(model->questionId(row));
    if (!underAStatement) {
        QVERIFY_SQL(m_fixture->db, QStringLiteral("KILL CONNECTION ") + QString::number(ended));
        QCOMPARE(listedText(row), expected);
    } else {
        // The page waits behind a table lock when its link is ended; the lock then goes.
        QVERIFY_SQL(m_fixture->db, QStringLiteral("LOCK TABLES DIC WRITE"));
        model->data(model->index(row), QuestionListModel::ItemTextRole);
        QTRY_VERIFY(linkBusy(ended));
        QVERIFY_SQL(m_fixture->db, QStringLiteral("KILL CONNECTION ") + QString::number(ended));
        QVERIFY_SQL(m_fixture->db, QStringLiteral("UNLOCK TABLES"));
        // The page comes by itself: its lines need not be shown again.
        QVERIFY(QTest::qWaitFor([model]() { return !model->headsPending(); }, 5000));
        QCOMPARE(model->data(model->index(row), QuestionListModel::ItemTextRole).toString(), expected);
    }
    // One link made again, and the next page comes over it too.
    const int next = 4 * QuestionListModel::PageRows + 5;
    QCOMPARE(listedText(next), QStringLiteral("Paging question %1").arg(model->questionId(next)));
    QCOMPARE(linksMade() - before, 1);
    QVERIFY(listLink() != ended);
    QCOMPARE(m_fixture->prompter.messages(), QStringList());
}

void TestFormSearch::closingTheWindowEndsTheFetchOfLines()
{
    listManyQuestions(5 * QuestionListModel::PageRows);
    const QuestionListModel* model = m_window->results();
    QTRY_VERIFY(listLink() != 0);
    const qulonglong link = listLink();
    // A page waits behind a table lock, which would hold it for the lock wait's seconds.
    QVERIFY(m_fixture->context->server.settings().lockWaitTimeout >= 4);
    QVERIFY_SQL(m_fixture->db, QStringLiteral("LOCK TABLES DIC WRITE"));
    const int row = 3 * QuestionListModel::PageRows + 5;
    model->data(model->index(row), QuestionListModel::ItemTextRole);
    QTRY_VERIFY(linkBusy(link));
    QElapsedTimer closing;
    closing.start();
    m_window->reject();
    QVERIFY2(closing.elapsed() < 1000, qPrintable(QStringLiteral("closing took %1 ms").arg(closing.elapsed())));
    // Ended on the server as the window closed, and the list's link is not made again for a closed window.
    QTRY_VERIFY_WITH_TIMEOUT(!openLinks().contains(link), 1000);
    QTest::qWait(200);
    QCOMPARE(openLinks().size(), 1);
    QVERIFY_SQL(m_fixture->db, QStringLiteral("UNLOCK TABLES"));
    QCOMPARE(m_fixture->prompter.messages(), QStringList());
    // Opened again, the window shows the page's lines when it next shows them.
    m_window->show();
    QCOMPARE(listedText(row), QStringLiteral("Paging question %1").arg(model->questionId(row)));
}

void TestFormSearch::aNewListEndsTheFetchOfTheOldOnesLines()
{
    // The window's links pass a forwarder that can hold back the answer to a page's statement.
    ServerConnection& server = m_fixture->context->server;
    FlakyForwarder forwarder(server.settings().port);
    QVERIFY(forwarder.port() > 0);
    ServerSettings forwarded = server.settings();
    forwarded.host = QStringLiteral("127.0.0.1");
    forwarded.port = forwarder.port();
    server.close();
    server.setSettings(forwarded);
    QCOMPARE(server.OpenServerConnection(), QString());

    QVERIFY_SQL(m_fixture->db, QStringLiteral("INSERT INTO DIC (questid, quest, date, quester, answergiver) "
                                              "SELECT seq, CONCAT('Paging question ', seq), 20141128, 'Sender', 0 "
                                              "FROM seq_100_to_599"));
    type(QStringLiteral("Paging question"));
    QVERIFY(clickSearchLabel(1));
    const QuestionListModel* model = m_window->results();
    QCOMPARE(model->rowCount(), 500);
    // The answer with the first page's lines is held back: the page's ids are what its statement sends.
    forwarder.holdAnswerTo(("[" + QByteArray::number(model->questionId(0)) + ",").toStdString());
    QTRY_VERIFY(forwarder.holding());
    QTRY_VERIFY(listLink() != 0);
    const qulonglong old = listLink();

    // Another search lists other questions, their lines in the same rows, while that answer is on its way.
    type(QStringLiteral("amoxicillin"));
    QVERIFY(clickSearchLabel(1));
    QCOMPARE(listedIds(), (QList<qint64> { 1, 4 }));
    // The old list's fetch was ended as the new list came (its answer then came too late, and was dropped),
    // and the new list's lines come on a link made again, without waiting for it.
    QTRY_VERIFY_WITH_TIMEOUT(!openLinks().contains(old), 1000);
    QVERIFY(forwarder.letThrough());
    QCOMPARE(listedTexts(), (QStringList { QStringLiteral("Dose of amoxicillin"),
                                           QStringLiteral("Dose of amoxicillin in children") }));
    QCOMPARE(m_fixture->prompter.messages(), QStringList());
}

void TestFormSearch::controlsWaitForTheRunningCommand()
{
    // While one command runs (and lets events run), no control of the window starts another.
    const QString happened = controlsRunDuringACommand(m_window.get(), m_window->commands(), m_fixture->prompter);
    QVERIFY2(happened.isEmpty(), qPrintable(happened));
}

void TestFormSearch::windowKeepsRunningDuringASearch()
{
    // The search waits on the server behind a table lock the fixture holds; only the window's own timers
    // can let it go. A search on the window's thread would stop them, wait out the lock and fail.
    QVERIFY_SQL(m_fixture->db, QStringLiteral("LOCK TABLES DIC WRITE, DIC_search WRITE"));
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks]() { ++ticks; });
    ticker.start(10);
    QTimer::singleShot(400, this, [this]() { QVERIFY_SQL(m_fixture->db, QStringLiteral("UNLOCK TABLES")); });
    type(QStringLiteral("amoxicillin"));
    QVERIFY(clickSearchLabel(1));
    ticker.stop();
    QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("the window's timer ran %1 times during the search").arg(ticks)));
    QCOMPARE(listedIds(), (QList<qint64> { 1, 4 }));
    QVERIFY(m_fixture->prompter.messages().isEmpty());
}

void TestFormSearch::closingTheWindowEndsTheSearch_data()
{
    // The search's link is made afresh by its first statement when its first connect failed (a server
    // restarting, a network that blinked): that link must be ended too.
    QTest::addColumn<bool>("firstConnectFails");
    QTest::newRow("the search's link made at once") << false;
    QTest::newRow("the search's first connect failed") << true;
}

void TestFormSearch::closingTheWindowEndsTheSearch()
{
    QFETCH(bool, firstConnectFails);
    // The window's links go through a forwarder that can drop one.
    ServerConnection& server = m_fixture->context->server;
    FlakyForwarder forwarder(server.settings().port);
    QVERIFY(forwarder.port() > 0);
    ServerSettings forwarded = server.settings();
    forwarded.host = QStringLiteral("127.0.0.1");
    forwarded.port = forwarder.port();
    server.close();
    server.setSettings(forwarded);
    QCOMPARE(server.OpenServerConnection(), QString());

    type(QStringLiteral("amoxicillin"));
    QVERIFY(clickSearchLabel(1));
    QCOMPARE(listedIds(), (QList<qint64> { 1, 4 }));
    QVERIFY2(m_fixture->context->server.settings().lockWaitTimeout >= 4, "the lock wait must outlast the check below");

    QVERIFY_SQL(m_fixture->db, QStringLiteral("LOCK TABLES DIC WRITE, DIC_search WRITE"));
    if (firstConnectFails)
        forwarder.dropNext(1);
    // The search's statement waits behind the lock before the window closes.
    int waitingBefore = -1;
    QTimer::singleShot(200, m_window.get(), [this, &waitingBefore]() {
        waitingBefore = m_fixture->db
                            .scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                                   "WHERE INFO LIKE 'SELECT s.questid FROM DIC_search%'"))
                            .toInt();
    });
    QElapsedTimer searching;
    qint64 closedAt = -1;
    QTimer::singleShot(300, m_window.get(), [&]() {
        closedAt = searching.elapsed();
        m_window->reject();
    });
    searching.start();
    QVERIFY(clickSearchLabel(2));
    const qint64 took = searching.elapsed();
    QCOMPARE(forwarder.dropped(), firstConnectFails ? 1 : 0);
    // Ended on the server when the window closed, not when the lock wait ran out; nothing shown about it.
    qInfo("the search ended %lld ms after its window closed", took - closedAt);
    QVERIFY(closedAt >= 0);
    QVERIFY2(took - closedAt < 1000, qPrintable(QStringLiteral("the search ended %1 ms after its window closed")
                                                    .arg(took - closedAt)));
    QVERIFY(!m_window->isVisible());
    QCOMPARE(waitingBefore, 1);
    QVERIFY(m_fixture->prompter.messages().isEmpty());
    QCOMPARE(listedIds(), (QList<qint64> { 1, 4 }));
    // The server ends a killed statement on its own time (the statement runs inside a routine, which the
    // server's routine ended): soon, and long before the lock would have let it go.
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->db
                                  .scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                                         "WHERE INFO LIKE 'SELECT s.questid FROM DIC_search%'"))
                                  .toInt(),
                              0, 1500);
    QVERIFY_SQL(m_fixture->db, QStringLiteral("UNLOCK TABLES"));

    // Opened again, the window searches as before.
    m_window->show();
    QVERIFY(clickSearchLabel(1));
    QCOMPARE(listedIds(), (QList<qint64> { 1, 4 }));
    QVERIFY(m_fixture->prompter.messages().isEmpty());
}

QTEST_MAIN(TestFormSearch)
#include "TestFormSearch.moc"
