/*
 * Drives the FormMaster account window through Qt Test against a test database. A scripted
 * prompter answers its input boxes and date pickers and records every prompt and message, and a
 * fixed clock makes the date-based listings repeatable. init resets the database, seeds four
 * members and an authority-9 administrator, opens the server connection as that administrator and
 * shows a fresh window. Each test presses buttons by object name, then reads the grid through
 * column and checks the database with scalar queries. cleanup destroys the window and fails the
 * test if the prompter recorded any problem.
 */
#include "accounts/FormMaster.h"
#include "accounts/UserGridModel.h"
#include "session/AppContext.h"
#include "shell/FormSignin.h"
#include "session/PasswordHash.h"
#include "support/GuiHelpers.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "ui/Desktop.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace rovanta;
using namespace rovanta::test;

namespace {

// The message the window gives when the between-dates pair is refused. betweenDates uses it to
// pick out the failing rows, and on those rows it also expects the search box to hold the example
// range.
const QString BadPair = QStringLiteral("Ypur search must be like this  20140608-20140916");

} // namespace

// Qt Test calls each slot in turn, with init before it and cleanup after it; each `_data` slot
// feeds rows to the slot of the same name.
class TestFormMaster : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startState();
    void gridShowsTheLastRowFirst();
    void clickedRowLabels();
    void lastWeek_data();
    void lastWeek();
    void betweenDates_data();
    void betweenDates();
    void fragments_data();
    void fragments();
    void oddRowsShowAsText();
    void listingFailureKeepsTheGrid();
    void deleteAccounts_data();
    void deleteAccounts();
    void changeAuth_data();
    void changeAuth();
    void changeName_data();
    void changeName();
    void ghostOnceThenSignsIn();
    void commandsAskForAuthorityThemselves();

    void controlsWaitForTheRunningCommand();
    void closingTheWindowEndsTheListing();

private:
    void addUser(const QString& name, qint64 syid, qint64 date, const QString& adress = QString(),
                 const QString& password = QStringLiteral("x"));
    // Reads the cells of one grid column from the top row down, in the order the grid shows them.
    QStringList column(int column) const;
    // Builds the SQL by substituting the arguments; callers pass only fixed column names and
    // numeric syids.
    QVariant userValue(const QString& column, qint64 syid);
    // If the object name is missing, QVERIFY2 records the failure and returns from press only, so
    // the calling test goes on.
    void press(const char* name);

    // Created once in initTestCase and reset before every test, so each test starts from the same
    // rows.
    std::unique_ptr<TestDatabase> m_db;
    // Serves queued answers in order and records prompts, messages and modal windows; init clears
    // it between tests.
    ScriptedPrompter m_prompter;
    RecordingDesktop m_desktop;
    // Pinned so "last week" and the ghost's date stamp do not depend on the real date.
    FixedClock m_clock { QDate(2014, 11, 15) };
    // Declared before m_window, so when the fixture is destroyed the window goes first and never
    // outlives the context it was built from.
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<FormMaster> m_window;
};

// Runs once per run; the database is only reset, never recreated, per test.
void TestFormMaster::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("FormMaster"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestFormMaster::addUser(const QString& name, qint64 syid, qint64 date, const QString& adress,
                             const QString& password)
{
    // The failure text names the member being added, so a failed seed shows which row broke.
    QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO users (name, syid, adress, password, auth, tel, email, date) "
                                       "VALUES (?, ?, ?, ?, 2, ?, ?, ?)"),
                        { QVariant(name), QVariant(syid), QVariant(adress), QVariant(password),
                          QVariant(QStringLiteral("tel-%1").arg(syid)),
                          QVariant(QStringLiteral("m%1@example.org").arg(syid)), QVariant(date) }),
             qPrintable(name + QStringLiteral(": ") + m_db->error()));
}

// The order matters. The reset runs before seeding, and the clock is restored because lastWeek
// moves it.
void TestFormMaster::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    m_clock.setToday(QDate(2014, 11, 15));
    // Dates are set against 2014-11-15: 101 is months back, 102 is seven days back, 103 is the day
    // before and 104 is today. Addresses take the form governorate.centre, which the address
    // search matches against.
    addUser(QStringLiteral("Alaa Old Member"), 101, 20140301, QStringLiteral("الغربية.طنطا"));
    // The only member with a hashed password, so it is the only "hash" cell in the grid.
    addUser(QStringLiteral("Basma Mid Member"), 102, 20141108, QStringLiteral("كفرالشيخ.دسوق"),
            HashPassword(QStringLiteral("pw")));
    addUser(QStringLiteral("Camelia New Member"), 103, 20141114, QStringLiteral("القاهرة.شبرا"));
    addUser(QStringLiteral("Dalia Newest Member"), 104, 20141115, QStringLiteral("الغربية.كفر الزيات"));
    // Drops answers and records left over from the last test so they cannot feed this one.
    m_prompter.clear();
    // The old window was built from the old context, so it is destroyed before that context is
    // replaced.
    m_window.reset();
    // The administrator's own account, dated before every listing the tests make.
    TestDatabase::Member administrator;
    administrator.syid = 1009;
    administrator.name = QStringLiteral("Zz Administrator Of The Centre");
    // Authority 9 passes the window's own checks; commandsAskForAuthorityThemselves shows that 8
    // does not.
    administrator.auth = 9;
    administrator.date = 19990101;
    QVERIFY2(m_db->addMember(administrator), qPrintable(m_db->error()));
    Settings settings;
    // The server connection signs in as the administrator's own member account and password.
    settings.server = m_db->memberSettings(1009, administrator.password);
    settings.accountPrefix = m_db->accountPrefix();
    // The telephone and contact email set here are what the ghost row is later expected to carry.
    settings.ghostPassword = QStringLiteral("7");
    settings.telephone1 = QStringLiteral("0225000001");
    settings.contactEmail = QStringLiteral("dic@centre.example");
    m_context = std::make_unique<AppContext>(settings, m_prompter, m_desktop, m_clock);
    // An empty error string means the connection opened.
    QCOMPARE(m_context->server.OpenServerConnection(), QString());
    // The signed-in user is set by hand as the administrator, which is what the commands check
    // before acting.
    m_context->user.syid = 1009;
    m_context->user.auth = 9;
    m_window = std::make_unique<FormMaster>(*m_context);
    m_window->show();
    // Waiting for exposure lets later mouse clicks and visualRect work on real geometry.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The window is destroyed before the prompter is checked, so anything it reports while closing is
// counted too.
void TestFormMaster::cleanup()
{
    m_window.reset();
    QVERIFY2(m_prompter.problems().isEmpty(), qPrintable(m_prompter.problems()));
}

QStringList TestFormMaster::column(int column) const
{
    QStringList cells;
    for (int row = 0; row < m_window->grid()->rowCount(); ++row)
        cells << m_window->grid()->cell(row, column);
    return cells;
}

QVariant TestFormMaster::userValue(const QString& column, qint64 syid)
{
    return m_db->scalar(QStringLiteral("SELECT %1 FROM users WHERE syid = %2").arg(column).arg(syid));
}

void TestFormMaster::press(const char* name)
{
    auto* button = m_window->findChild<QPushButton*>(QLatin1String(name));
    QVERIFY2(button, name);
    button->click();
}

void TestFormMaster::startState()
{
    // Captions, labels, headers and widths are compared exactly as the window sets them.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("DIC Control Pannel"));
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("Label1"))->text(),
             QStringLiteral("Be Carefull,this window  will reach and alter all users informaion"));
    const QList<QPair<const char*, QString>> buttons
        = { { "Command1", QStringLiteral("Last week") },   { "Command6", QStringLiteral("ما بين تاريخين") },
            { "Command7", QStringLiteral("في الاسم") },    { "Command8", QStringLiteral("في المحافظة") },
            { "Command3", QStringLiteral("Delete") },      { "Command4", QStringLiteral("Change AUTH") },
            { "Command5", QStringLiteral("Change Name") }, { "Command2", QStringLiteral("Create GHOST") } };
    for (const auto& [name, caption] : buttons)
        QCOMPARE(m_window->findChild<QPushButton*>(QLatin1String(name))->text(), caption);
    // The grid view is found by its object name; the header and alignment checks go through its
    // model.
    auto* grid = m_window->findChild<QTableView*>(QStringLiteral("xxx"));
    QStringList headers;
    for (int c = 0; c < 7; ++c)
        headers << grid->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList { "User Name", "Syid", "PassWord", "Date", "Auth", "Tel", "E-Mail" }));
    QList<int> widths;
    for (int c = 0; c < 7; ++c)
        widths << grid->columnWidth(c);
    QCOMPARE(widths, (QList<int> { 200, 87, 87, 87, 40, 133, 133 }));
    // One empty row before any listing; every column centred at the top.
    QCOMPARE(m_window->grid()->rowCount(), 1);
    QCOMPARE(m_window->grid()->cell(0, 0), QString());
    QCOMPARE(grid->model()->data(grid->model()->index(0, 3), Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignHCenter | Qt::AlignTop);
}

void TestFormMaster::gridShowsTheLastRowFirst()
{
    // "Member" is in all four seeded names but not in the administrator's, so exactly four rows
    // come back.
    m_window->findChild<QLineEdit*>(QStringLiteral("TttSearch"))->setText(QStringLiteral("Member"));
    press("Command7");
    // The server gives them in key order; the grid shows the last first.
    QCOMPARE(column(1), (QStringList { "104", "103", "102", "101" }));
    QCOMPARE(column(0).first(), QStringLiteral("Dalia Newest Member"));
    QCOMPARE(column(3).first(), QStringLiteral("20141115"));
    QCOMPARE(column(4).first(), QStringLiteral("2"));
    QCOMPARE(column(5).first(), QStringLiteral("tel-104"));
    QCOMPARE(column(6).first(), QStringLiteral("m104@example.org"));
    // The password column tells hash from old clear text, and shows neither.
    QCOMPARE(column(2), (QStringList { "clear text", "clear text", "hash", "clear text" }));
    QCOMPARE(m_prompter.messages(), QStringList());
}

void TestFormMaster::clickedRowLabels()
{
    m_window->findChild<QLineEdit*>(QStringLiteral("TttSearch"))->setText(QStringLiteral("Member"));
    press("Command7");
    auto* grid = m_window->findChild<QTableView*>(QStringLiteral("xxx"));
    // Row 2 in the order shown is syid 102. Any cell selects its row, and column 4 is used here.
    const QRect cell = grid->visualRect(grid->model()->index(2, 4));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("LLLSyId"))->text(), QStringLiteral("102"));
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("LLLName"))->text(), QStringLiteral("Basma Mid Member"));
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("LLLTel"))->text(), QStringLiteral("tel-102"));
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("LLLEmail"))->text(), QStringLiteral("m102@example.org"));
}

void TestFormMaster::lastWeek_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QStringList>("syids");
    // Today and the six days before it.
    QTest::newRow("mid month: the seventh day back is out") << QDate(2014, 11, 15) << QStringList { "103", "104", "106" };
    // Today 2014-11-14 reaches back to 11-08, which takes in 102.
    QTest::newRow("the sixth day back is in") << QDate(2014, 11, 14) << QStringList { "102", "103", "104", "106" };
    // The stamp minus 7 would ask for 20141196 and list nobody.
    QTest::newRow("early in the next month") << QDate(2014, 12, 3) << QStringList { "106" };
}

void TestFormMaster::lastWeek()
{
    QFETCH(QDate, today);
    QFETCH(QStringList, syids);
    // 106 is added only here, dated late in November, so the month-crossing row has a member to
    // find.
    addUser(QStringLiteral("Farida Month End"), 106, 20141127);
    m_clock.setToday(today);
    press("Command1");
    QStringList listed = column(1);
    // Which index the server walks decides the order; the set is what counts here.
    listed.sort();
    QCOMPARE(listed, syids);
    QCOMPARE(m_prompter.messages(), QStringList());
}

void TestFormMaster::betweenDates_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("syids");
    // One empty cell is the grid's starting state; the failing rows expect it unchanged.
    const QStringList untouched { QString() };
    // On success the only message is the two dates joined by five spaces.
    QTest::newRow("a week") << "20141108" << "20141114" << QStringList { "20141108     20141114" }
                            << QStringList { "102", "103" };
    QTest::newRow("the same day twice") << "20141115" << "20141115" << QStringList { "20141115     20141115" }
                                        << QStringList { "104" };
    // A reversed pair, or either picker cancelled (an empty answer), gives BadPair and lists
    // nothing.
    QTest::newRow("second before first") << "20141114" << "20141108" << QStringList { BadPair } << untouched;
    QTest::newRow("first cancelled") << "" << "20141114" << QStringList { BadPair } << untouched;
    QTest::newRow("second cancelled") << "20141108" << "" << QStringList { BadPair } << untouched;
}

void TestFormMaster::betweenDates()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, syids);
    // Each queued handler answers one date picker in turn; an empty string cancels that picker.
    m_prompter.queueModal(pickDateHandler(first));
    m_prompter.queueModal(pickDateHandler(second));
    press("Command6");
    // Both pickers open even when the first is cancelled; the check comes only after both answers.
    QCOMPARE(m_prompter.modalWindows(), (QStringList { QStringLiteral("FFFDay"), QStringLiteral("FFFDay") }));
    QCOMPARE(m_prompter.messages(), messages);
    QStringList listed = column(1);
    listed.sort();
    QCOMPARE(listed, syids);
    // After a refusal the search box is filled with the example range.
    if (messages == QStringList { BadPair })
        QCOMPARE(m_window->findChild<QLineEdit*>(QStringLiteral("TttSearch"))->text(),
                 QStringLiteral("20140608 - 20140916"));
}

void TestFormMaster::fragments_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<QStringList>("syids");
    // A one-character search is refused with a message, and the grid keeps its single empty row.
    // The name search empties the box, while the address search replaces it with a fixed text.
    QTest::newRow("name, one character") << "Command7" << "B" << QStringList { "ضع حرفين علي الاقل من اسم الصيدلي" }
                                         << "" << QStringList { QString() };
    QTest::newRow("name, two") << "Command7" << "Ca" << QStringList() << "Ca" << QStringList { "103" };
    // An apostrophe in the search runs without a message and lists no rows at all, not even the
    // empty row.
    QTest::newRow("name with an apostrophe") << "Command7" << "O'N" << QStringList() << "O'N" << QStringList();
    QTest::newRow("address, one character")
        << "Command8" << "ك" << QStringList { "ضع حرفين علي الاقل من اسم المحافظة او المركز" } << "كفر"
        << QStringList { QString() };
    // Only 101 and 104 carry this governorate, and they are shown highest syid first.
    QTest::newRow("address, a governorate") << "Command8" << "الغربية" << QStringList() << "الغربية"
                                            << QStringList { "104", "101" };
    // The fragment matches 102 in its governorate part and 104 in its centre part, so both halves
    // of the address are searched.
    QTest::newRow("address, a centre or a governorate") << "Command8" << "كفر" << QStringList() << "كفر"
                                                        << QStringList { "104", "102" };
}

void TestFormMaster::fragments()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(QStringList, messages);
    QFETCH(QString, textAfter);
    QFETCH(QStringList, syids);
    auto* search = m_window->findChild<QLineEdit*>(QStringLiteral("TttSearch"));
    search->setText(text);
    press(qPrintable(button));
    QCOMPARE(m_prompter.messages(), messages);
    QCOMPARE(search->text(), textAfter);
    QCOMPARE(column(1), syids);
}

void TestFormMaster::oddRowsShowAsText()
{
    // Name, password, date, tel and email are all NULL in this row.
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO users (name, syid, adress, password, auth, date) VALUES "
                                      "(NULL, 105, 'odd.row', NULL, 2, NULL)"));
    m_window->findChild<QLineEdit*>(QStringLiteral("TttSearch"))->setText(QStringLiteral("odd"));
    press("Command8");
    // Each NULL is shown as empty text instead of breaking the listing.
    QCOMPARE(m_window->grid()->rowCount(), 1);
    QCOMPARE(m_window->grid()->cell(0, 0), QString());
    QCOMPARE(m_window->grid()->cell(0, 1), QStringLiteral("105"));
    QCOMPARE(m_window->grid()->cell(0, 2), QString());
    // showRow is called directly, which fills the labels as a click would; a NULL name leaves the
    // name label empty.
    m_window->showRow(0);
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("LLLName"))->text(), QString());
}

void TestFormMaster::listingFailureKeepsTheGrid()
{
    // The first listing fills the grid, and that content is the baseline.
    press("Command1");
    const QStringList before = column(1);
    // With the server closed, the second listing fails and gives exactly one message, and the grid
    // keeps its earlier rows.
    m_context->server.close();
    press("Command1");
    QCOMPARE(m_prompter.messages().size(), 1);
    QCOMPARE(column(1), before);
}

void TestFormMaster::deleteAccounts_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("left");
    // Leading zeros still name 103. Four members remain when nothing is deleted, and the
    // administrator is not counted.
    QTest::newRow("leading zeros") << "00103" << QStringList { "We Deleted 1 User" } << 3;
    QTest::newRow("no such account, silent") << "999" << QStringList() << 4;
    QTest::newRow("zero, silent") << "0" << QStringList() << 4;
    QTest::newRow("cancelled, silent") << "" << QStringList() << 4;
    QTest::newRow("letters, silent") << "abc" << QStringList() << 4;
}

void TestFormMaster::deleteAccounts()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, messages);
    QFETCH(int, left);
    m_window->findChild<QLineEdit*>(QStringLiteral("TttSearch"))->setText(QStringLiteral("Alaa"));
    // Listing "Alaa" first leaves 101 in the grid, so a refresh after a deletion can be told
    // apart.
    press("Command7");
    m_prompter.queueAnswer(answer);
    press("Command3");
    QCOMPARE(m_prompter.prompts(), QStringList { QStringLiteral("Inter User Id (Syid) to be deleted") });
    QCOMPARE(m_prompter.messages(), messages);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid <> 1009")).toInt(), left);
    // After a deletion the grid shows the last week; otherwise what it showed.
    QStringList listed = column(1);
    listed.sort();
    // After 103 is deleted, the last-week listing from 11-15 holds only 104, since 102 (11-08) is
    // out. Otherwise the grid still shows 101.
    QCOMPARE(listed, left == 3 ? (QStringList { "104" }) : (QStringList { "101" }));
}

void TestFormMaster::changeAuth_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("auth");
    QTest::newRow("9") << QStringList { "102", "9" } << QStringList { "Done" } << 9;
    // A fractional level is rounded half to even: 3.5 gives 4 and 2.5 gives 2.
    QTest::newRow("3.5 gives 4") << QStringList { "102", "3.5" } << QStringList { "Done" } << 4;
    QTest::newRow("2.5 gives 2") << QStringList { "102", "2.5" } << QStringList { "Done" } << 2;
    QTest::newRow("level 0, silent") << QStringList { "102", "0" } << QStringList() << 2;
    QTest::newRow("level cancelled, silent") << QStringList { "102", "" } << QStringList() << 2;
    // A syid of 0 ends the command before the level prompt, so only one answer is queued.
    QTest::newRow("syid 0, silent") << QStringList { "0" } << QStringList() << 2;
    QTest::newRow("no such account") << QStringList { "999", "5" } << QStringList { "Failed" } << 2;
    // 40000 does not fit a 16-bit auth, so the update fails and 102 keeps level 2.
    QTest::newRow("beyond 16 bits") << QStringList { "102", "40000" } << QStringList { "Failed" } << 2;
}

void TestFormMaster::changeAuth()
{
    QFETCH(QStringList, answers);
    QFETCH(QStringList, messages);
    QFETCH(int, auth);
    for (const QString& answer : answers)
        m_prompter.queueAnswer(answer);
    press("Command4");
    QStringList prompts { QStringLiteral("Inter User Id (Syid)") };
    // The level prompt is expected only when a second answer was queued, which matches the silent
    // syid-0 row.
    if (answers.size() > 1)
        prompts << QStringLiteral("Inter New AUTH");
    QCOMPARE(m_prompter.prompts(), prompts);
    QCOMPARE(m_prompter.messages(), messages);
    QCOMPARE(userValue(QStringLiteral("auth"), 102).toInt(), auth);
}

void TestFormMaster::changeName_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("stored");
    const QString old = QStringLiteral("Basma Mid Member");
    // Names are trimmed and must then be at least 20 characters. "Basma Adel Mahmoud " is 19, and
    // the padded one trims to 18, so both are refused silently.
    QTest::newRow("20 characters") << "Basma Adel Mahmoud A" << QStringList { "Done" } << "Basma Adel Mahmoud A";
    QTest::newRow("19 characters, silent") << "Basma Adel Mahmoud " << QStringList() << old;
    QTest::newRow("blanks at the ends do not count") << "  Basma Adel Mahmoud  " << QStringList() << old;
    // The apostrophe is stored as a blank, keeping the length at 20.
    QTest::newRow("an apostrophe counts as a blank")
        << "Basma O'Neil Mahmoud" << QStringList { "Done" } << "Basma O Neil Mahmoud";
    // This name is 24 characters, so it is accepted.
    QTest::newRow("Arabic") << "بسمة عادل محمود عبد الله" << QStringList { "Done" } << "بسمة عادل محمود عبد الله";
}

void TestFormMaster::changeName()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, messages);
    QFETCH(QString, stored);
    m_prompter.queueAnswer(QStringLiteral("102"));
    m_prompter.queueAnswer(answer);
    press("Command5");
    QCOMPARE(m_prompter.prompts(), (QStringList { "Inter User Id (Syid)", "Inter New name" }));
    QCOMPARE(m_prompter.messages(), messages);
    QCOMPARE(userValue(QStringLiteral("name"), 102).toString(), stored);

    // An account that is not there.
    m_prompter.clear();
    m_prompter.queueAnswer(QStringLiteral("999"));
    m_prompter.queueAnswer(QStringLiteral("A name long enough to be one"));
    press("Command5");
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("Failed") });
}

void TestFormMaster::ghostOnceThenSignsIn()
{
    // The ghost row gets syid 1. Its phone and email come from the settings and its date from the
    // clock, 20141115.
    press("Command2");
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("Ghost User is created Successfully") });
    auto found
        = m_db->query(QStringLiteral("SELECT name, adress, password, auth, tel, speciality, email, date FROM users "
                                     "WHERE syid = 1"));
    QVERIFY2(found.ok(), qPrintable(m_db->error()));
    Rows& row = found.value();
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), QStringLiteral("GHOST USER"));
    QCOMPARE(row.value(1).toString(), QStringLiteral("Egypt.Cairo"));
    // No password in the row: the ghost's own server account holds its key.
    QVERIFY(row.value(2).isNull());
    QCOMPARE(row.value(3).toInt(), 1);
    QCOMPARE(row.value(4).toString(), QStringLiteral("0225000001"));
    QCOMPARE(row.value(5).toString(), QStringLiteral("GHOST USER"));
    QCOMPARE(row.value(6).toString(), QStringLiteral("dic@centre.example"));
    QCOMPARE(row.value(7).toLongLong(), 20141115LL);

    // A second press reports the ghost as present and adds no second row.
    press("Command2");
    QCOMPARE(m_prompter.lastMessage(), QStringLiteral("Ghost User Is Present"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid = 1")).toInt(), 1);

    // The ghost button of the sign-in window gets in with it.
    m_prompter.clear();
    // Resetting the user signs out, so the sign-in window starts with nobody signed in.
    m_context->user = CurrentUser();
    FormSignin signin(*m_context, ChildWindows());
    signin.show();
    QVERIFY(clickQuilButton(&signin, "QuilButton1"));
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("welcome\r\nGHOST USER") });
    // Signing in through the ghost button leaves the context at the ghost's level 1.
    QCOMPARE(m_context->user.auth, qint16(1));
}

void TestFormMaster::commandsAskForAuthorityThemselves()
{
    // Signed out, or lowered, while the window stayed open.
    m_context->user.auth = 8;
    for (const char* button : { "Command3", "Command4", "Command5", "Command2", "Command1" }) {
        m_prompter.clear();
        press(button);
        QCOMPARE(m_prompter.prompts(), QStringList());
        QCOMPARE(m_prompter.messages(),
                 QStringList { QStringLiteral("You Can not Log into this window it need auth code above 9") });
    }
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid <> 1009")).toInt(), 4);
}

void TestFormMaster::controlsWaitForTheRunningCommand()
{
    // While one command runs (and lets events run), no control of the window starts another.
    const QString happened = controlsRunDuringACommand(m_window.get(), m_window->commands(), m_prompter);
    QVERIFY2(happened.isEmpty(), qPrintable(happened));
}

void TestFormMaster::closingTheWindowEndsTheListing()
{
    // The listing waits on the server behind a lock the fixture holds; closing the window ends it there,
    // long before the lock wait would, and nothing is said about it.
    QVERIFY(m_context->server.settings().lockWaitTimeout >= 4);
    // The fixture's own connection holds the lock, so the window's listing blocks on the server.
    QVERIFY_SQL(*m_db, QStringLiteral("LOCK TABLES users WRITE"));
    // The window is rejected 300 ms into the blocked listing.
    QTimer::singleShot(300, m_window.get(), [this]() { m_window->reject(); });
    m_window->findChild<QLineEdit*>(QStringLiteral("TttSearch"))->setText(QStringLiteral("Member"));
    QElapsedTimer listing;
    listing.start();
    press("Command7");
    const qint64 took = listing.elapsed();
    // The lock is released before any further check, so a failing check cannot leave the table
    // locked for later tests.
    QVERIFY_SQL(*m_db, QStringLiteral("UNLOCK TABLES"));
    QVERIFY2(took < 3000, qPrintable(QStringLiteral("the listing took %1 ms").arg(took)));
    QCOMPARE(m_window->grid()->rowCount(), 1);
    QCOMPARE(m_prompter.messages(), QStringList());

    // Opened again, the window lists as before.
    m_window->show();
    press("Command7");
    QCOMPARE(column(1), (QStringList { "104", "103", "102", "101" }));
}

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TestFormMaster)
#include "TestFormMaster.moc"
