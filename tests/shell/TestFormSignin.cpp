#include "session/AppContext.h"
#include "shell/FormSignin.h"
#include "session/PasswordHash.h"
#include "support/GuiHelpers.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "ui/Desktop.h"

#include <QLineEdit>
#include <QtTest>

using namespace rovanta;
using namespace rovanta::test;

class TestFormSignin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void layout();
    void emptyBoxDoesNothing_data();
    void emptyBoxDoesNothing();
    void logInOpensTheLinkAndSignsIn();
    void wrongPasswordKeepsTheWindow();
    void ghost_data();
    void ghost();
    void anotherButtonDuringLogInIsIgnored_data();
    void anotherButtonDuringLogInIsIgnored();
    void createNewAccountOpensRegistration();
    void closeButton();

private:
    void type(const QString& syid, const QString& password);
    void addGhost();

    std::unique_ptr<TestDatabase> m_db;
    ScriptedPrompter m_prompter;
    RecordingDesktop m_desktop;
    FixedClock m_clock { QDate(2014, 11, 28) };
    std::unique_ptr<AppContext> m_context;
    ChildWindows m_children;
    std::unique_ptr<FormSignin> m_window;
};

void TestFormSignin::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("FormSignin"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestFormSignin::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    TestDatabase::Member member;
    member.syid = 2002;
    member.name = QStringLiteral("نهى سامي");
    member.password = QStringLiteral("pass word");
    QVERIFY2(m_db->addMember(member), qPrintable(m_db->error()));
    m_prompter.clear();
    // The window opens on the guest's link, as the main window's LOG IN leaves it.
    Settings settings;
    settings.server = m_db->guestSettings();
    settings.accountPrefix = m_db->accountPrefix();
    m_context = std::make_unique<AppContext>(settings, m_prompter, m_desktop, m_clock);
    m_children = {};
    m_window = std::make_unique<FormSignin>(*m_context, m_children);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestFormSignin::addGhost()
{
    TestDatabase::Member ghost;
    ghost.syid = 1;
    ghost.name = QStringLiteral("GHOST USER");
    ghost.auth = 1;
    ghost.password = m_context->settings.ghostPassword;
    QVERIFY2(m_db->addMember(ghost), qPrintable(m_db->error()));
}

void TestFormSignin::cleanup()
{
    m_window.reset();
    QVERIFY2(m_prompter.problems().isEmpty(), qPrintable(m_prompter.problems()));
}

void TestFormSignin::type(const QString& syid, const QString& password)
{
    m_window->findChild<QLineEdit*>(QStringLiteral("TtttUID"))->setText(syid);
    m_window->findChild<QLineEdit*>(QStringLiteral("tttPassWord"))->setText(password);
}

void TestFormSignin::layout()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Sign In"));
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("Syndicate ID"));
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("Label3"))->text(), QStringLiteral("PassWord"));
    QCOMPARE(m_window->findChild<QLineEdit*>(QStringLiteral("tttPassWord"))->echoMode(), QLineEdit::Password);
    const QList<QPair<const char*, QString>> buttons = { { "QuilButton3", QStringLiteral("Log IN") },
                                                         { "QuilButton1", QStringLiteral("Log In as Ghost") },
                                                         { "QuilButton2", QStringLiteral("Create New Account") },
                                                         { "QuilButton4", QStringLiteral("Close") } };
    for (const auto& [name, caption] : buttons) {
        auto* button = m_window->findChild<QuilButton*>(QLatin1String(name));
        QVERIFY2(button, name);
        QCOMPARE(button->caption(), caption);
    }
}

void TestFormSignin::emptyBoxDoesNothing_data()
{
    QTest::addColumn<QString>("syid");
    QTest::addColumn<QString>("password");
    QTest::newRow("no password") << "2002"
                                 << "";
    QTest::newRow("no syid") << ""
                             << "pass word";
}

void TestFormSignin::emptyBoxDoesNothing()
{
    QFETCH(QString, syid);
    QFETCH(QString, password);
    type(syid, password);
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    QVERIFY(m_prompter.messages().isEmpty());
    QVERIFY(!m_context->server.IsConnected());
    QVERIFY(m_window->isVisible());
}

void TestFormSignin::logInOpensTheLinkAndSignsIn()
{
    // Blanks around both entries are trimmed; the blank inside the password is kept.
    type(QStringLiteral("  2002 "), QStringLiteral(" pass word "));
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("welcome\r\nنهى سامي") });
    QVERIFY(m_context->server.IsConnected());
    QCOMPARE(m_context->user.syid, 2002.0);
    QCOMPARE(m_context->user.auth, qint16(2));
    QCOMPARE(m_window->result(), int(QDialog::Accepted));
    QVERIFY(!m_window->isVisible());
}

void TestFormSignin::wrongPasswordKeepsTheWindow()
{
    type(QStringLiteral("2002"), QStringLiteral("' OR '1'='1"));
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("Can not accsee server") });
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->findChild<QLineEdit*>(QStringLiteral("TtttUID"))->text(), QStringLiteral("2002"));
    QVERIFY(!m_context->user.signedIn());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr); // the busy cursor is gone on the failure path too
}

void TestFormSignin::ghost_data()
{
    QTest::addColumn<bool>("accountExists");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("expected");
    QTest::newRow("present") << true << true << "welcome\r\nGHOST USER";
    QTest::newRow("absent") << false << true << "Can not accsee server";
    // The link is made again as the ghost's own account, whether LOG IN left one open or not.
    QTest::newRow("link not open") << true << false << "welcome\r\nGHOST USER";
}

void TestFormSignin::ghost()
{
    QFETCH(bool, accountExists);
    QFETCH(bool, connected);
    QFETCH(QString, expected);
    if (accountExists) {
        addGhost();
    }
    if (connected)
        QCOMPARE(m_context->server.OpenServerConnection(), QString());
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton1"));
    QCOMPARE(m_prompter.messages(), QStringList { expected });
    const bool signedIn = accountExists;
    QCOMPARE(m_context->user.signedIn(), signedIn);
    QCOMPARE(m_context->user.auth, qint16(signedIn ? 1 : 0));
    QCOMPARE(m_window->isVisible(), !signedIn);
}

void TestFormSignin::anotherButtonDuringLogInIsIgnored_data()
{
    QTest::addColumn<QString>("other");
    QTest::newRow("Log In as Ghost") << "QuilButton1";
    QTest::newRow("Create New Account") << "QuilButton2";
}

void TestFormSignin::anotherButtonDuringLogInIsIgnored()
{
    QFETCH(QString, other);
    addGhost();
    m_children.registration = standInWindow("FormAddUser");
    m_window = std::make_unique<FormSignin>(*m_context, m_children);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    // Pressed while Log IN lets events run: dropped, as a second press of the same button is.
    bool pressed = false;
    QTimer::singleShot(0, m_window.get(), [&]() { pressed = clickQuilButton(m_window.get(), qPrintable(other)); });
    type(QStringLiteral("2002"), QStringLiteral("pass word"));
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton3"));
    QVERIFY(pressed);
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("welcome\r\nنهى سامي") });
    QVERIFY(m_prompter.modalWindows().isEmpty());
    QCOMPARE(m_context->user.syid, 2002.0);
    QCOMPARE(m_window->result(), int(QDialog::Accepted));
}

void TestFormSignin::createNewAccountOpensRegistration()
{
    // Without a registration window nothing opens; with one, it opens modally over the sign-in window.
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton2"));
    QVERIFY(m_prompter.modalWindows().isEmpty());

    m_children.registration = [](AppContext&, QWidget* parent) {
        auto window = std::make_unique<QDialog>(parent);
        window->setObjectName(QStringLiteral("FormAddUser"));
        return window;
    };
    QWidget* parentSeen = nullptr;
    m_prompter.queueModal([&parentSeen](QDialog* window) {
        parentSeen = window->parentWidget();
        window->reject();
    });
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton2"));
    QCOMPARE(m_prompter.modalWindows(), QStringList { QStringLiteral("FormAddUser") });
    QCOMPARE(parentSeen, m_window.get());
    QVERIFY(m_window->isVisible());
}

void TestFormSignin::closeButton()
{
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton4"));
    QVERIFY(!m_window->isVisible());
    QVERIFY(m_prompter.messages().isEmpty());
}

QTEST_MAIN(TestFormSignin)
#include "TestFormSignin.moc"
