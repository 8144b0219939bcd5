/*
 * Drives the main window through its four buttons, its news ticker and its timer against a test
 * database made once per suite, while a scripted prompter records messages, prompts, modal windows
 * and program exits instead of showing them. For each test, init resets the database, adds three
 * news rows and builds a new context and window on the guest account. cleanup destroys the window
 * and fails the test if the prompter recorded any problems. A test that expects a modal window
 * must queue how it is handled before the click, because the click runs that window to its end.
 * Widgets are found by object name, so the names checked here are part of the window's contract.
 */
#include "session/AppContext.h"
#include "shell/FormMain.h"
#include "session/PasswordHash.h"
#include "support/GuiHelpers.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "ui/Desktop.h"

#include <QAction>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

using namespace rovanta;
using namespace rovanta::test;

namespace {

// Compared word for word with what the ASK US and DIC SPACE buttons show when the user's level is
// too low, so any change to the window's text must be made here too.
const QString NoAuthority = QStringLiteral("You Can not Log into this window it need auth code above 1");
// What DIC SPACE shows while no server link is open, for example before any LOG IN or after
// signing out.
const QString LostConnection = QStringLiteral("You Lost the Connection To sevrer try to reconnect");

} // namespace

class TestFormMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startState();
    void unreachableServer();
    void serverCertificateFromAnotherAuthority();
    void buttonsBeforeLogIn();
    void authorityChecks_data();
    void authorityChecks();
    void logInOpensSignInAfterNewsAndVersion();
    void oneCommandAtATime();
    void versionMismatchEndsTheProgram_data();
    void versionMismatchEndsTheProgram();
    void logInWhileSignedInNamesTheUser();
    void fullSignInThroughTheWindows();
    void tickerAndReader();
    void timerTicksByItself();

private:
    // Replaces the context and window with new ones that use the given server settings; the
    // prompter, desktop and clock are kept.
    void makeWindow(const ServerSettings& server);

    // Made once in initTestCase and reset before every test, so rows added by one test never reach
    // the next.
    std::unique_ptr<TestDatabase> m_db;
    ScriptedPrompter m_prompter;
    RecordingDesktop m_desktop;
    // A fixed day, so any text the window builds from the clock is the same on every run.
    FixedClock m_clock { QDate(2014, 11, 28) };
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<FormMain> m_window;
};

void TestFormMain::initTestCase()
{
    // The suite's name gives it its own database, apart from the other suites.
    m_db = std::make_unique<TestDatabase>(QStringLiteral("FormMain"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestFormMain::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    // Three rows in date order. The ticker tests expect this order, and the sign-in test expects a
    // count of three.
    QVERIFY_SQL(*m_db,
                QStringLiteral("INSERT INTO livenews (date, title, detail) VALUES "
                               "(20140106, 'أخبار المركز', 'تفاصيل'), (20140107, 'Second', 'Two'), "
                               "(20140108, 'Third', 'Three')"));
    m_prompter.clear();
    // Each test starts on the guest account; a test that needs other server settings calls
    // makeWindow again.
    makeWindow(m_db->guestSettings());
}

void TestFormMain::makeWindow(const ServerSettings& server)
{
    // The old window goes first: it was built on a reference to the old context, which is replaced
    // on the next lines.
    m_window.reset();
    Settings settings;
    settings.server = server;
    settings.accountPrefix = m_db->accountPrefix();
    m_context = std::make_unique<AppContext>(settings, m_prompter, m_desktop, m_clock);
    ChildWindows children;
    children.search = standInWindow("FormSearch");
    children.ask = standInWindow("FormAddQuesFromEnUser");
    m_window = std::make_unique<FormMain>(*m_context, children);
    m_window->show();
    // Waits until the window is shown, so the clicks in the tests reach real widgets.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestFormMain::cleanup()
{
    m_window.reset();
    // Any problem the prompter noted during the test fails it here, after the window is gone.
    QVERIFY2(m_prompter.problems().isEmpty(), qPrintable(m_prompter.problems()));
}

void TestFormMain::startState()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Rovanta"));
    // Object name and caption of each button; the tests below click the buttons by these names.
    const QList<QPair<const char*, QString>> buttons = { { "QuilButton3", QStringLiteral("LOG IN") },
                                                         { "QuilButton2", QStringLiteral("DIC SPACE") },
                                                         { "QuilButton1", QStringLiteral("ASK US") },
                                                         { "QuilButton4", QStringLiteral("DDI") } };
    for (const auto& [name, caption] : buttons) {
        auto* button = m_window->findChild<QuilButton*>(QLatin1String(name));
        QVERIFY2(button, name);
        QCOMPARE(button->caption(), caption);
    }
    auto* title = m_window->findChild<QLabel*>(QStringLiteral("lll_livenews_title"));
    QCOMPARE(title->text(), QStringLiteral("شريط الاخبار"));
    auto* timer = m_window->findChild<QTimer*>(QStringLiteral("Timer1"));
    QVERIFY(timer->isActive());
    // The ticker steps every five seconds until a test shortens the interval.
    QCOMPARE(timer->interval(), 5000);
    // Nothing reaches the server before LOG IN, and a click on the title before the first tick does nothing.
    QVERIFY(!m_context->server.IsConnected());
    QVERIFY(clickLabel(m_window.get(), "lll_livenews_title"));
    QVERIFY(m_prompter.modalWindows().isEmpty());
}

void TestFormMain::unreachableServer()
{
    ServerSettings server = m_db->guestSettings();
    // A closed local port, so the connection is refused quickly and the wait does not run out.
    server.host = QStringLiteral("127.0.0.1");
    server.port = TestDatabase::closedPort();
    makeWindow(server);
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    QCOMPARE(m_prompter.messages().size(), 1);
    const QString prefix = QStringLiteral("Can not Connect To Server Message No.");
    QVERIFY2(m_prompter.lastMessage().startsWith(prefix), qPrintable(m_prompter.lastMessage()));
    bool numeric = false;
    // Only the text after the prefix is checked, and only that it parses as a whole number; its
    // value is not fixed here.
    m_prompter.lastMessage().mid(prefix.size()).toInt(&numeric);
    QVERIFY(numeric);
    QVERIFY(m_prompter.modalWindows().isEmpty());
    QVERIFY(!m_prompter.exited());
    // The wait cursor set during the connect attempt must be taken off again on this path too.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    // The window stays usable.
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton4"));
    QCOMPARE(m_prompter.lastMessage(), QStringLiteral("Drug-Drug Interaction Comming soon..."));
}

void TestFormMain::serverCertificateFromAnotherAuthority()
{
    // The test command's server shows a certificate that the unrelated authority never issued.
    const QString tlsDir = qEnvironmentVariable("ROVANTA_TEST_TLS_DIR");
    // Without this variable the certificate files cannot be found, so the test stops here.
    QVERIFY2(!tlsDir.isEmpty(), "run the suites through scripts/test");
    ServerSettings server = m_db->guestSettings();
    // Verify mode makes the link check the server's certificate against the authority file named
    // on the next line.
    server.tls = ServerSettings::Tls::Verify;
    server.tlsCa = QDir(tlsDir).filePath(QStringLiteral("wrong-ca.pem"));
    makeWindow(server);
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    // The failure gives exactly one message and no sign-in window, and the link stays closed.
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("Can not Connect To Server Message No.2026") });
    QVERIFY(m_prompter.modalWindows().isEmpty());
    QVERIFY(!m_context->server.IsConnected());

    // With the centre's own authority the same server is taken, and LOG IN goes on to the sign-in window.
    server.tlsCa = QDir(tlsDir).filePath(QStringLiteral("ca.pem"));
    m_prompter.clear();
    makeWindow(server);
    // Closing is queued before the click, because the sign-in window opens and ends inside that
    // click.
    m_prompter.queueModalClosed();
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    QVERIFY(m_context->server.IsConnected());
    QCOMPARE(m_prompter.modalWindows(), QStringList { QStringLiteral("FormSignin") });
}

void TestFormMain::buttonsBeforeLogIn()
{
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton2"));
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton1"));
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton4"));
    QCOMPARE(m_prompter.messages(),
             (QStringList { LostConnection, NoAuthority, QStringLiteral("Drug-Drug Interaction Comming soon...") }));
    QVERIFY(m_prompter.modalWindows().isEmpty());
}

void TestFormMain::authorityChecks_data()
{
    // One row per case: the user's level, the button pressed, and the window name expected to
    // open, or empty when the level is refused.
    QTest::addColumn<int>("auth");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("opened");
    // Level 0 cannot search, level 1 can search but cannot ask, level 2 can ask, and level 5 can
    // search.
    QTest::newRow("nobody, search") << 0 << "QuilButton2"
                                    << "";
    QTest::newRow("ghost, search") << 1 << "QuilButton2"
                                   << "FormSearch";
    QTest::newRow("ghost, ask") << 1 << "QuilButton1"
                                << "";
    QTest::newRow("member, ask") << 2 << "QuilButton1"
                                 << "FormAddQuesFromEnUser";
    QTest::newRow("team, search") << 5 << "QuilButton2"
                                  << "FormSearch";
}

void TestFormMain::authorityChecks()
{
    QFETCH(int, auth);
    QFETCH(QString, button);
    QFETCH(QString, opened);
    // Opens the link first, so the button gets as far as the level check rather than the
    // lost-connection message; an empty string means the link opened.
    QCOMPARE(m_context->server.OpenServerConnection(), QString());
    m_context->user.auth = qint16(auth);
    // A close is queued only for rows where a window should open.
    if (!opened.isEmpty())
        m_prompter.queueModalClosed();
    QVERIFY(clickQuilButton(m_window.get(), qPrintable(button)));
    if (opened.isEmpty()) {
        // A refused level gives one message and opens nothing.
        QCOMPARE(m_prompter.messages(), QStringList { NoAuthority });
        QVERIFY(m_prompter.modalWindows().isEmpty());
    } else {
        QVERIFY(m_prompter.messages().isEmpty());
        QCOMPARE(m_prompter.modalWindows(), QStringList { opened });
    }
}

void TestFormMain::logInOpensSignInAfterNewsAndVersion()
{
    m_prompter.queueModalClosed();
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    QCOMPARE(m_prompter.modalWindows(), QStringList { QStringLiteral("FormSignin") });
    QVERIFY(m_prompter.messages().isEmpty());
    QVERIFY(m_context->server.IsConnected());
    // After LOG IN the window has read all three seeded news rows and the server's version, which
    // matches the client's.
    QCOMPARE(m_window->news().count, qint16(3));
    QCOMPARE(m_context->control.version, ClientVersion);
    QVERIFY(!m_prompter.exited());
}

void TestFormMain::oneCommandAtATime()
{
    // The connect sequence lets events run before it opens the link; a menu entry chosen then must not
    // start a second sequence and a second sign-in window.
    auto* entry = m_window->findChild<QAction*>(QStringLiteral("mnu7845636"));
    QVERIFY(entry);
    bool triggered = false;
    // Posted before the click with no delay, so it runs while the click's connect sequence is
    // letting events through; triggered proves that it ran then.
    QTimer::singleShot(0, m_window.get(), [&]() {
        triggered = true;
        entry->trigger();
    });
    m_prompter.queueModalClosed();
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    QVERIFY(triggered);
    // Only one sign-in window was opened, although two commands asked for one.
    QCOMPARE(m_prompter.modalWindows(), QStringList { QStringLiteral("FormSignin") });
    QVERIFY(m_prompter.messages().isEmpty());

    // Once it has ended, the same entry works again.
    m_prompter.queueModalClosed();
    entry->trigger();
    // The second trigger ran the sequence alone and added a second sign-in window.
    QCOMPARE(m_prompter.modalWindows(), (QStringList { QStringLiteral("FormSignin"), QStringLiteral("FormSignin") }));
}

void TestFormMain::versionMismatchEndsTheProgram_data()
{
    QTest::addColumn<QString>("arrange");
    // A version other than the client's and a missing control row must both end the program in the
    // same way.
    QTest::newRow("server wants version 3") << "UPDATE control SET version = 3";
    QTest::newRow("control row missing") << "DELETE FROM control";
}

void TestFormMain::versionMismatchEndsTheProgram()
{
    QFETCH(QString, arrange);
    // Applies the row's change to the control table before LOG IN reads it.
    QVERIFY_SQL(*m_db, arrange);
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    QCOMPARE(m_prompter.messages(),
             QStringList { QStringLiteral("اصدار البرنامج الحالي غير متوافق مع السيرفر برجاء تحميل الاصدار الجديد") });
    // The program exits with code 0 after the message, and no sign-in window opens.
    QVERIFY(m_prompter.exited());
    QCOMPARE(m_prompter.exitCode(), 0);
    QVERIFY(m_prompter.modalWindows().isEmpty());
}

void TestFormMain::logInWhileSignedInNamesTheUser()
{
    // Acts as if a sign-in had already happened; LOG IN then only names the user.
    m_context->user.syid = 2002;
    m_context->user.auth = 2;
    m_context->user.name = QStringLiteral("نهى سامي");
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("You are logged in as \r\nنهى سامي") });
    QVERIFY(m_prompter.modalWindows().isEmpty());
    QVERIFY(m_context->server.IsConnected());
    // The sequence stopped before the news.
    QCOMPARE(m_window->news().count, qint16(0));
}

void TestFormMain::fullSignInThroughTheWindows()
{
    {
        // A level-5 member whose password the sign-in window below will type.
        TestDatabase::Member member;
        member.syid = 5005;
        member.name = QStringLiteral("Dr. Amr");
        member.auth = 5;
        member.password = QStringLiteral("team-pass");
        QVERIFY2(m_db->addMember(member), qPrintable(m_db->error()));
    }

    // Fills the sign-in window's identifier and password fields and presses its own third button,
    // as a user would.
    m_prompter.queueModal([](QDialog* signin) {
        signin->findChild<QLineEdit*>(QStringLiteral("TtttUID"))->setText(QStringLiteral("5005"));
        signin->findChild<QLineEdit*>(QStringLiteral("tttPassWord"))->setText(QStringLiteral("team-pass"));
        clickQuilButton(signin, "QuilButton3");
    });
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("welcome\r\nDr. Amr") });
    // The member's level is taken from the database into the session.
    QCOMPARE(m_context->user.auth, qint16(5));

    // Pressed again: names the member and does not open the sign-in window.
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    QCOMPARE(m_prompter.lastMessage(), QStringLiteral("You are logged in as \r\nDr. Amr"));
    // Still only the first sign-in window; the second press opened nothing.
    QCOMPARE(m_prompter.modalWindows().size(), 1);
}

void TestFormMain::tickerAndReader()
{
    m_prompter.queueModalClosed();
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    auto* title = m_window->findChild<QLabel*>(QStringLiteral("lll_livenews_title"));

    // The timer's tick runs one ticker step: items 1, 2, 3, then from 1 again.
    const QStringList expected = { QStringLiteral("أخبار المركز"), QStringLiteral("Second"), QStringLiteral("Third"),
                                   QStringLiteral("أخبار المركز"), QStringLiteral("Second") };
    // Trace: at i = 3 the expected tag is 3 % 3 + 1 = 1, so the fourth step wraps back to the
    // first item.
    for (int i = 0; i < expected.size(); ++i) {
        m_window->stepTicker();
        QCOMPARE(title->text(), expected.at(i));
        QCOMPARE(title->property("tag").toString(), QString::number(i % 3 + 1));
    }

    // A click opens the reader on the item shown; its arrows move the reader, not the ticker.
    QString shown;
    // Records the title the reader opens with, clicks its Label2 twice, and records the title
    // again before closing.
    m_prompter.queueModal([&shown](QDialog* reader) {
        shown = reader->findChild<QLabel*>(QStringLiteral("lllTitle"))->text();
        clickLabel(reader, "Label2");
        clickLabel(reader, "Label2");
        shown += QLatin1Char('|') + reader->findChild<QLabel*>(QStringLiteral("lllTitle"))->text();
        reader->close();
    });
    // After five steps the ticker stands on item 2, so the reader opens on Second. Its two clicks
    // leave it on Third at position 3, while the ticker stays at 2.
    QVERIFY(clickLabel(m_window.get(), "lll_livenews_title"));
    QCOMPARE(m_prompter.modalWindows().last(), QStringLiteral("FormLiveNews"));
    QCOMPARE(shown, QStringLiteral("Second|Third"));
    QCOMPARE(m_window->news().readerPosition, qint16(3));
    QCOMPARE(m_window->news().tickerPosition, qint16(2));
}

void TestFormMain::timerTicksByItself()
{
    auto* title = m_window->findChild<QLabel*>(QStringLiteral("lll_livenews_title"));
    auto* timer = m_window->findChild<QTimer*>(QStringLiteral("Timer1"));
    // Before any news the first tick shows the empty first slot.
    timer->setInterval(10);
    QTRY_COMPARE(title->property("tag").toString(), QStringLiteral("1"));
    QCOMPARE(title->text(), QString());
}

QTEST_MAIN(TestFormMain)
#include "TestFormMain.moc"
