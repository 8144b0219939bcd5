#include "server/ControlRecord.h"
#include "session/AppContext.h"
#include "shell/FormMain.h"
#include "session/PasswordHash.h"
#include "support/GuiHelpers.h"
#include "support/Quitting.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "ui/Desktop.h"

#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include "session/AccountKey.h"

#include <QtTest>

using namespace rovanta;
using namespace rovanta::test;

namespace {

// Messages compared word for word: the export refusal, the export success, and the control panel
// refusal.
const QString ExportRefused = QStringLiteral("صلاحياتك غير كافية لتجميل  قاعدة بيانات مركز المعلومات");
const QString Saved = QStringLiteral("saved to program path/dic.csv");
const QString PanelRefused = QStringLiteral("You Can not Log into this window it need auth code above 9");

} // namespace

class TestFormMainMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void menuTree();
    void authority_data();
    void authority();
    void exportWritesTheFileAndRestoresTheWindow();
    void exportFailureKeepsTheOldFile();
    void exportCancelledFromTheProgressWindow();
    void quittingDuringTheExportKeepsTheOldFile();
    void setVersion_data();
    void setVersion();
    void setVersionWithoutTheControlRowDoesNothing();
    void signOutThenInAgain();
    void negativeIdentifierSignsOut();
    void contactAndAbout();
    void reportsEntryFollowsTheLevel_data();
    void reportsEntryFollowsTheLevel();

private:
    // Signs in at the given level. Identifier 1005 is used unless a test passes another.
    void signIn(qint16 auth, double syid = 1005);
    void trigger(const char* name);
    QByteArray exported() const;

    std::unique_ptr<TestDatabase> m_db;
    ScriptedPrompter m_prompter;
    RecordingDesktop m_desktop;
    FixedClock m_clock { QDate(2014, 11, 28) };
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<FormMain> m_window;
    QTemporaryDir m_dir;
};

void TestFormMainMenu::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("FormMainMenu"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(m_dir.isValid());
}

void TestFormMainMenu::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO DIC (questid, quest, respond, answergiver) VALUES "
                                      "(1, 'Dose, please', 'Two\\r\\nlines', 5), (2, 'ما الجرعة؟', NULL, 0)"));
    m_prompter.clear();
    m_window.reset();
    Settings settings;
    settings.server = m_db->guestSettings();
    settings.accountPrefix = m_db->accountPrefix();
    settings.website = QStringLiteral("https://dic.centre.example");
    settings.telephone1 = QStringLiteral("0225000001");
    settings.telephone2 = QStringLiteral("0225000002");
    m_context = std::make_unique<AppContext>(settings, m_prompter, m_desktop, m_clock);
    ChildWindows children;
    children.search = standInWindow("FormSearch");
    children.administration = standInWindow("FormMaster");
    children.reports = standInWindow("FormReports");
    m_window = std::make_unique<FormMain>(*m_context, children);
    m_window->setExportPath(m_dir.filePath(QStringLiteral("DIC.csv")));
    QFile::remove(m_dir.filePath(QStringLiteral("DIC.csv")));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestFormMainMenu::cleanup()
{
    m_window.reset();
    QVERIFY2(m_prompter.problems().isEmpty(), qPrintable(m_prompter.problems()));
}

void TestFormMainMenu::signIn(qint16 auth, double syid)
{
    // The member's own server account, as a sign-in leaves the link; an identifier no account can have
    // keeps the guest's.
    if (syid >= 1) {
        TestDatabase::Member member;
        // The cast drops any fractional part of the identifier to give the account's integer
        // number.
        member.syid = static_cast<qint64>(syid);
        member.name = QStringLiteral("Dr. Amr");
        member.auth = auth;
        member.tel = QStringLiteral("0100");
        QVERIFY2(m_db->addMember(member), qPrintable(m_db->error()));
        // The link is closed before the settings change, so the open below uses the member's own
        // account.
        m_context->server.close();
        m_context->server.setSettings(m_db->memberSettings(syid, member.password));
    }
    // An empty string means the link opened.
    QCOMPARE(m_context->server.OpenServerConnection(), QString());
    m_context->user.syid = syid;
    m_context->user.auth = auth;
    m_context->user.name = QStringLiteral("Dr. Amr");
}

void TestFormMainMenu::trigger(const char* name)
{
    auto* action = m_window->findChild<QAction*>(QLatin1String(name));
    QVERIFY2(action, name);
    action->trigger();
}

QByteArray TestFormMainMenu::exported() const
{
    QFile file(m_dir.filePath(QStringLiteral("DIC.csv")));
    // A value that no export can produce, so a test can tell that no file is there.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TestFormMainMenu::menuTree()
{
    struct Expected
    {
        const char* top;
        const char* topCaption;
        QList<QPair<const char*, const char*>> entries;
    };
    // Top menus and their entries in menu-bar order, each given by object name and caption.
    const QList<Expected> tree = {
        { "mnu834533", "File", { { "mnu83456346", "Download Tarvel database to yourhard disk" } } },
        { "mnu83453",
          "Control",
          { { "mnu834534", "Control Pannel" }, { "mnu84636", "News" }, { "mnuReports", "Reports" } } },
        { "mnu73453", "Access", { { "mnu45645", "Set Version" } } },
        { "mnu83453453", "MyAcount", { { "mnu7845636", "Sign IN/Out" } } },
        { "mnu456745", "Contact", { { "mnu45764564", "Website" }, { "mnu4564564", "Telephones" } } },
        { "mnuerteter", "About", { { "mnuwewer", "Subversion" }, { "mn8353", "Upgrade" } } },
    };
    const QList<QAction*> bar = m_window->menuBar()->actions();
    QCOMPARE(bar.size(), tree.size());
    for (int i = 0; i < tree.size(); ++i) {
        QMenu* menu = bar.at(i)->menu();
        QCOMPARE(menu->objectName(), QLatin1String(tree.at(i).top));
        QCOMPARE(menu->title(), QLatin1String(tree.at(i).topCaption));
        const QList<QAction*> entries = menu->actions();
        QCOMPARE(entries.size(), tree.at(i).entries.size());
        for (int j = 0; j < entries.size(); ++j) {
            QCOMPARE(entries.at(j)->objectName(), QLatin1String(tree.at(i).entries.at(j).first));
            QCOMPARE(entries.at(j)->text(), QLatin1String(tree.at(i).entries.at(j).second));
            // The team's reports show only to the team; nobody is signed in here.
            const bool shown = entries.at(j)->objectName() != QLatin1String("mnuReports");
            QCOMPARE(entries.at(j)->isVisible(), shown);
            // A hidden entry answers no shortcut either.
            QCOMPARE(entries.at(j)->isEnabled(), shown);
        }
    }
    // The menu bar takes nothing from the picture area.
    QCOMPARE(m_window->centralWidget()->height(), 480);
}

void TestFormMainMenu::authority_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("auth");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("windows");
    QTest::addColumn<QStringList>("prompts");

    const QStringList none;
    // Levels needed: export needs 5, the control panel 9, and news and set version 20. Below 20,
    // news and set version show nothing at all.
    QTest::newRow("export, 4") << "mnu83456346" << 4 << QStringList { ExportRefused } << none << none;
    QTest::newRow("export, 5") << "mnu83456346" << 5 << QStringList { Saved } << none << none;
    QTest::newRow("control panel, 8") << "mnu834534" << 8 << QStringList { PanelRefused } << none << none;
    QTest::newRow("control panel, 9") << "mnu834534" << 9 << none << QStringList { "FormMaster" } << none;
    QTest::newRow("news, 19") << "mnu84636" << 19 << none << none << none;
    QTest::newRow("news, 20") << "mnu84636" << 20 << none << QStringList { "Form_Add_News" } << none;
    QTest::newRow("set version, 19") << "mnu45645" << 19 << none << none << none;
    // At level 20 the version prompt appears; the empty answer queued in the test cancels it, so
    // nothing else happens.
    QTest::newRow("set version, 20, cancelled") << "mnu45645" << 20 << none << none
                                                << QStringList { "Enter New Version No for database" };
    // The website entry needs no level beyond a guest's, and shows the address as a message.
    QTest::newRow("website, ghost") << "mnu45764564" << 1 << QStringList { "https://dic.centre.example" } << none
                                    << none;
}

void TestFormMainMenu::authority()
{
    QFETCH(QString, entry);
    QFETCH(int, auth);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, windows);
    QFETCH(QStringList, prompts);
    signIn(static_cast<qint16>(auth));
    // One close is queued for each expected window and one empty answer for each expected prompt,
    // so the handled steps match what the row expects.
    for (int i = 0; i < windows.size(); ++i)
        m_prompter.queueModalClosed();
    for (int i = 0; i < prompts.size(); ++i)
        m_prompter.queueAnswer(QString());
    trigger(qPrintable(entry));
    QCOMPARE(m_prompter.messages(), messages);
    QCOMPARE(m_prompter.modalWindows(), windows);
    QCOMPARE(m_prompter.prompts(), prompts);
    QVERIFY(!m_prompter.exited());
}

void TestFormMainMenu::exportWritesTheFileAndRestoresTheWindow()
{
    signIn(5);
    trigger("mnu83456346");
    QCOMPARE(m_prompter.messages(), QStringList { Saved });
    // Trace: the comma in the first question becomes a semicolon, the line break in its answer
    // becomes three bars, and NULL gives an empty field. Each row has twelve fields and ends with
    // CR LF.
    QCOMPARE(exported(), QStringLiteral("1,Dose; please,Two|||lines,,,,,,5,,,\r\n2,ما الجرعة؟,,,,,,,0,,,\r\n").toUtf8());
    QVERIFY(m_window->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestFormMainMenu::exportFailureKeepsTheOldFile()
{
    {
        QFile old(m_dir.filePath(QStringLiteral("DIC.csv")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Contents that must still be there after the export fails.
        old.write("previous export\r\n");
    }
    signIn(5);
    // The port is changed after signIn, so the sign-in itself works and only the export's
    // connection fails.
    ServerSettings gone = m_context->server.settings();
    gone.port = TestDatabase::closedPort();
    m_context->server.setSettings(gone);
    trigger("mnu83456346");
    QCOMPARE(m_prompter.messages().size(), 1);
    QVERIFY(m_prompter.lastMessage().startsWith(QStringLiteral("The export failed: ")));
    // The earlier file is left unchanged byte for byte.
    QCOMPARE(exported(), QByteArray("previous export\r\n"));
    QVERIFY(m_window->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestFormMainMenu::exportCancelledFromTheProgressWindow()
{
    // Five thousand more rows, so the export runs long enough for the progress window to show a
    // value above zero.
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO DIC (questid, quest) SELECT seq + 10, 'q' FROM seq_1_to_5000"));
    signIn(5);
    bool disabledMeanwhile = false;
    QTimer canceller;
    canceller.setInterval(0);
    // Runs on every pass of the event loop, and cancels only once a visible progress window has
    // moved past zero. It also notes whether the main window was disabled at that moment.
    connect(&canceller, &QTimer::timeout, this, [&]() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(widget);
            if (progress && progress->isVisible() && progress->value() > 0) {
                disabledMeanwhile = !m_window->isEnabled();
                progress->cancel();
            }
        }
    });
    canceller.start();
    trigger("mnu83456346");
    canceller.stop();
    // The window was disabled during the export. Cancelling gives no message, leaves no file
    // behind, and enables the window again.
    QVERIFY(disabledMeanwhile);
    QCOMPARE(m_prompter.messages(), QStringList());
    QCOMPARE(exported(), QByteArray("<missing>"));
    QVERIFY(m_window->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestFormMainMenu::quittingDuringTheExportKeepsTheOldFile()
{
    // Twenty thousand rows with long answers, so the export is still running when the quit
    // arrives.
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO DIC (questid, quest, respond) SELECT seq + 10, 'q', REPEAT('answer ', 50) "
                                      "FROM seq_1_to_20000"));
    {
        QFile old(m_dir.filePath(QStringLiteral("DIC.csv")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous export\r\n");
    }
    signIn(5);
    // The program quits (as its Exit does) once the export is under way: every event loop ends, the
    // export's own waiting one among them, while the export waits for its progress to be shown.
    bool quit = false;
    QTimer quitter;
    quitter.setInterval(0);
    connect(&quitter, &QTimer::timeout, this, [&]() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(widget);
            // The quit flag makes sure the exit is requested only once, however many more times
            // the timer fires.
            if (!quit && progress && progress->isVisible() && progress->value() > 0) {
                quit = true;
                QCoreApplication::exit(0);
            }
        }
    });
    quitter.start();
    QElapsedTimer clock;
    clock.start();
    trigger("mnu83456346");
    const qint64 took = clock.elapsed();
    quitter.stop();
    recoverFromQuitting();
    QVERIFY(quit);
    // Given up at the next row, not waited out, and the file that was there stays.
    QVERIFY2(took < 5000, qPrintable(QStringLiteral("the export went on %1 ms").arg(took)));
    QCOMPARE(m_prompter.messages(), QStringList());
    QCOMPARE(exported(), QByteArray("previous export\r\n"));
    // Only the earlier file is left in the directory; no partly written file remains.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("DIC.csv") });
    QVERIFY(m_window->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestFormMainMenu::setVersion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("done");
    // Answers from 1 to 100 are stored after rounding, where a half goes to the even number: 2.5
    // gives 2 and 3.5 gives 4. A stored version ends the program.
    QTest::newRow("2.5 writes 2") << "2.5" << 2 << true;
    QTest::newRow("3") << "3" << 3 << true;
    QTest::newRow("3.5 writes 4") << "3.5" << 4 << true;
    QTest::newRow("100") << "100" << 100 << true;
    // Zero, numbers above 100, numbers too large, text and negative numbers all leave the stored 2
    // in place, give no message and do not exit.
    QTest::newRow("0") << "0" << 2 << false;
    QTest::newRow("101") << "101" << 2 << false;
    QTest::newRow("huge") << "99999999999" << 2 << false;
    QTest::newRow("text") << "new" << 2 << false;
    QTest::newRow("negative") << "-3" << 2 << false;
}

void TestFormMainMenu::setVersion()
{
    QFETCH(QString, answer);
    QFETCH(int, stored);
    QFETCH(bool, done);
    signIn(20);
    m_prompter.queueAnswer(answer);
    trigger("mnu45645");
    // Reads back the version in the control row.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT version FROM control WHERE id = '151515'")).toInt(), stored);
    QCOMPARE(m_prompter.messages(), done ? QStringList { QStringLiteral("Done") } : QStringList());
    QCOMPARE(m_prompter.exited(), done);
}

void TestFormMainMenu::setVersionWithoutTheControlRowDoesNothing()
{
    // With no control row, the entry writes nothing, shows nothing and does not exit, and no row
    // is created.
    QVERIFY_SQL(*m_db, QStringLiteral("DELETE FROM control"));
    signIn(20);
    m_prompter.queueAnswer(QStringLiteral("3"));
    trigger("mnu45645");
    QCOMPARE(m_prompter.messages(), QStringList());
    QVERIFY(!m_prompter.exited());
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM control")).toInt(), 0);
}

void TestFormMainMenu::signOutThenInAgain()
{
    signIn(5, 5005);
    // A second member, 5006, whose account key is made from the password typed below.
    QVERIFY2(m_db->exec(QStringLiteral("CALL rovanta_add_member('Dr. Amr', 5006, '', ?, '0100', '', '', 20141128, 5)"),
                { AccountKey(QStringLiteral("team-pass")) }), qPrintable(m_db->error()));
    // Set so the test can show that the telephone survives signing out.
    m_context->user.tel = QStringLiteral("0100");

    trigger("mnu7845636");
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("Bye!") });
    // Signing out closes the link and clears the identifier, level and name.
    QVERIFY(!m_context->server.IsConnected());
    QCOMPARE(m_context->user.syid, 0.0);
    QCOMPARE(m_context->user.auth, qint16(0));
    QCOMPARE(m_context->user.name, QString());
    QCOMPARE(m_context->user.tel, QStringLiteral("0100")); // kept until the next sign-in

    // The link stays closed until LOG IN: DIC SPACE says so.
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton2"));
    QCOMPARE(m_prompter.lastMessage(), QStringLiteral("You Lost the Connection To sevrer try to reconnect"));

    // Signed out, the same entry runs the whole connect sequence and the sign-in window.
    m_prompter.clear();
    m_prompter.queueModal([](QDialog* signin) {
        signin->findChild<QLineEdit*>(QStringLiteral("TtttUID"))->setText(QStringLiteral("5006"));
        signin->findChild<QLineEdit*>(QStringLiteral("tttPassWord"))->setText(QStringLiteral("team-pass"));
        clickQuilButton(signin, "QuilButton3");
    });
    trigger("mnu7845636");
    QCOMPARE(m_prompter.modalWindows(), QStringList { QStringLiteral("FormSignin") });
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("welcome\r\nDr. Amr") });
    QCOMPARE(m_context->user.syid, 5006.0);
    // The link now uses the new member's own account: the account prefix followed by the
    // identifier.
    QCOMPARE(m_context->server.settings().user, m_db->accountPrefix() + QStringLiteral("5006"));
    m_prompter.queueModalClosed();
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton2"));
    QCOMPARE(m_prompter.modalWindows().last(), QStringLiteral("FormSearch"));
}

void TestFormMainMenu::negativeIdentifierSignsOut()
{
    // signIn adds no member for a negative identifier but still records it as the user's. The
    // entry treats that user as signed in and signs them out.
    signIn(2, -42);
    trigger("mnu7845636");
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("Bye!") });
    QCOMPARE(m_context->user.syid, 0.0);
}

void TestFormMainMenu::contactAndAbout()
{
    // The telephone numbers are joined with a dash, and the version line takes its date from the
    // fixed clock.
    trigger("mnu45764564");
    trigger("mnu4564564");
    trigger("mnuwewer");
    QCOMPARE(m_prompter.messages(),
             (QStringList { QStringLiteral("https://dic.centre.example"), QStringLiteral("0225000001-0225000002"),
                            QStringLiteral("Version is  : 2     Subversion is :  0.3    Date = 28-11-2014") }));
    // Upgrade opens an address built on the configured website, through the desktop, and shows no
    // message.
    trigger("mn8353");
    QCOMPARE(m_desktop.lastOpened(), QStringLiteral("https://dic.centre.example/1251"));
}

void TestFormMainMenu::reportsEntryFollowsTheLevel_data()
{
    QTest::addColumn<int>("auth");
    QTest::addColumn<bool>("team");
    // The reports entry shows from level 5 upward.
    QTest::newRow("ghost") << 1 << false;
    QTest::newRow("member") << 2 << false;
    QTest::newRow("level 4") << 4 << false;
    QTest::newRow("team") << 5 << true;
    QTest::newRow("administrator") << 9 << true;
    QTest::newRow("top") << 20 << true;
}

void TestFormMainMenu::reportsEntryFollowsTheLevel()
{
    QFETCH(int, auth);
    QFETCH(bool, team);
    auto* entry = m_window->findChild<QAction*>(QStringLiteral("mnuReports"));
    auto* control = m_window->findChild<QMenu*>(QStringLiteral("mnu83453"));
    QVERIFY(entry && control);
    signIn(static_cast<qint16>(auth));
    // The level is read when the menu opens, whatever changed it.
    emit control->aboutToShow();
    QCOMPARE(entry->isVisible(), team);
    if (team)
        m_prompter.queueModalClosed();
    // Triggered all the same (a shortcut, a stale menu), it opens nothing below the team.
    entry->trigger();
    // Below level 5 the trigger opens nothing and shows no message.
    QCOMPARE(m_prompter.modalWindows(), team ? QStringList { QStringLiteral("FormReports") } : QStringList());
    QCOMPARE(m_prompter.messages(), QStringList());

    // Signing out hides it again at once.
    trigger("mnu7845636");
    QCOMPARE(m_prompter.lastMessage(), QStringLiteral("Bye!"));
    QVERIFY(!entry->isVisible());
}

QTEST_MAIN(TestFormMainMenu)
#include "TestFormMainMenu.moc"
