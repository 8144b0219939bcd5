#include "accounts/FormMaster.h"
#include "news/Form_Add_News.h"
#include "questions/FormAdd.h"
#include "questions/FormAddQuesFromEnUser.h"
#include "questions/FormShowQuest.h"
#include "questions/QuestionStore.h"
#include "session/AppContext.h"
#include "session/FormMain.h"
#include "session/PasswordHash.h"
#include "session/SignIn.h"
#include "support/GuiHelpers.h"
#include "support/PlainLink.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "ui/Desktop.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

using namespace rovanta;
using namespace rovanta::test;

namespace {

const QStringList Roles = { QStringLiteral("member"), QStringLiteral("team"), QStringLiteral("admin") };

// The least role whose database account may run each command that writes.
struct Command
{
    const char* name;
    const char* leastRole;
};
const Command Commands[] = {
    { "ask a question", "member" },
    { "upgrade a password at sign-in", "member" },
    { "create the ghost account", "member" },
    { "delete a question", "member" },
    { "answer a question", "team" },
    { "change an account's level", "admin" },
    { "rename an account", "admin" },
    { "delete an account", "admin" },
    { "add a news item", "admin" },
    { "delete a news item", "admin" },
    { "set the version", "admin" },
};

} // namespace

// Each role's database account, made by db/create-client-account, against every command that writes,
// driven through its window: what a role may not do ends in the window's own failure outcome.
class TestClientRoles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void eachRoleAgainstEachWritingCommand_data();
    void eachRoleAgainstEachWritingCommand();
    void serverRulesHoldForEveryWriter_data();
    void serverRulesHoldForEveryWriter();
    void accountCanBeHeldToEncryptedLinks();
    void roleIsChangedOnlyOnPurpose();

private:
    QString account(const QString& role) const { return QStringLiteral("rv_roles_") + role; }
    // Runs db/create-client-account as the test account; "" on success, else its output.
    QString createAccount(const QString& role, const QStringList& extra = {}, const QString& name = {});
    ServerSettings settingsFor(const QString& role) const;
    void makeContext(const QString& role);
    QString runCommand(const QString& command);
    QVariant value(const QString& sql) { return m_db->scalar(sql); }

    std::unique_ptr<TestDatabase> m_db;
    QString m_password;
    ScriptedPrompter m_prompter;
    RecordingDesktop m_desktop;
    FixedClock m_clock { QDate(2014, 11, 28) };
    std::unique_ptr<AppContext> m_context;
};

QString TestClientRoles::createAccount(const QString& role, const QStringList& extra, const QString& name)
{
    const ServerSettings admin = m_db->settings();
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ROVANTA_DB_PASSWORD"), m_password);
    // The mariadb client takes its own password from here, so that it is on no command line.
    env.insert(QStringLiteral("MYSQL_PWD"), admin.password);
    script.setProcessEnvironment(env);
    script.start(QStringLiteral(ROVANTA_SOURCE_DIR "/db/create-client-account"),
                 QStringList { QStringLiteral("--role"), role, QStringLiteral("--db"), admin.database,
                               QStringLiteral("--account"), name.isEmpty() ? account(role) : name,
                               QStringLiteral("--from"),
                               QStringLiteral("127.0.0.1") }
                     + extra
                     + QStringList { QStringLiteral("--"), QStringLiteral("--no-defaults"), QStringLiteral("-h"),
                                     admin.host, QStringLiteral("-P"), QString::number(admin.port),
                                     QStringLiteral("-u"), admin.user });
    if (!script.waitForFinished(60000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return QString::fromLocal8Bit(script.readAll()) + script.errorString();
    return {};
}

ServerSettings TestClientRoles::settingsFor(const QString& role) const
{
    ServerSettings settings = m_db->settings();
    settings.user = account(role);
    settings.password = m_password;
    return settings;
}

void TestClientRoles::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("TestClientRoles"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_password = QStringLiteral("role-pw-") + QString::number(QRandomGenerator::global()->generate());
    for (const QString& role : Roles) {
        const QString failure = createAccount(role);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
}

void TestClientRoles::cleanupTestCase()
{
    m_context.reset();
    for (const QString& role : Roles)
        m_db->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1'").arg(account(role)));
}

void TestClientRoles::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    QVERIFY_SQL(
        *m_db,
        QStringLiteral(
            "INSERT INTO DIC (questid, quest, respond, ref, date, quester, classrequester, classquest, answergiver) "
            "VALUES (1, 'Dose of amoxicillin in children', NULL, NULL, 20141125, 'Ahmed Ali', 'Pediatrics', "
            "'Antibiotics', 0)"));
    const QVariantList people[] = {
        { QStringLiteral("Hoda Old Password Member"), 1002, QStringLiteral("old-pass"), 2 },
        { QStringLiteral("Basma Hashed Member Account"), 102, HashPassword(QStringLiteral("pw")), 2 },
        { QStringLiteral("Top Administrator Of Centre"), 1020, HashPassword(QStringLiteral("top")), 20 },
        { QStringLiteral("Administrator Not Yet Upgraded"), 1009, QStringLiteral("admin-old"), 9 },
    };
    for (const QVariantList& person : people) {
        QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO users (name, syid, password, auth, date) "
                                           "VALUES (?, ?, ?, ?, 20141101)"),
                            person),
                 qPrintable(m_db->error()));
    }
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO livenews (date, title, detail) VALUES (20141101, 'Guideline', 'x')"));
    m_prompter.clear();
}

void TestClientRoles::cleanup()
{
    m_context.reset();
    QVERIFY2(m_prompter.problems().isEmpty(), qPrintable(m_prompter.problems()));
}

void TestClientRoles::makeContext(const QString& role)
{
    Settings settings;
    settings.server = settingsFor(role);
    m_context = std::make_unique<AppContext>(settings, m_prompter, m_desktop, m_clock);
    QCOMPARE(m_context->server.OpenServerConnection(), QString());
    // The client's own checks let the top administrator do everything: only the database account differs.
    m_context->user.syid = 1020;
    m_context->user.auth = 20;
    m_context->user.name = QStringLiteral("Top Administrator Of Centre");
}

// Runs one command through its window; returns what the member was told, joined by " | ".
QString TestClientRoles::runCommand(const QString& command)
{
    AppContext& context = *m_context;
    if (command == QLatin1String("ask a question")) {
        FormAddQuesFromEnUser form(context);
        form.findChild<QPlainTextEdit*>(QStringLiteral("tttQuest"))->setPlainText(QStringLiteral("Is it safe?"));
        form.findChild<QComboBox*>(QStringLiteral("tttClassRequest"))->setEditText(QStringLiteral("Pharmacology"));
        form.send();
    } else if (command == QLatin1String("upgrade a password at sign-in")) {
        CurrentUser user;
        if (!SignIn(context.server, QStringLiteral("1002"), QStringLiteral("old-pass"), user))
            return QStringLiteral("<not signed in>");
    } else if (command == QLatin1String("create the ghost account")) {
        FormMaster master(context);
        master.createGhost();
    } else if (command == QLatin1String("delete a question") || command == QLatin1String("answer a question")) {
        const auto loaded = LoadQuestion(context.server, 1, QStringLiteral("Dose of amoxicillin in children"),
                                         context.selected);
        if (!loaded.ok() || !loaded.value())
            return QStringLiteral("<not loaded>");
        FormShowQuest viewer(context);
        if (command == QLatin1String("delete a question")) {
            m_prompter.queueAnswer(QStringLiteral("7263"));
            viewer.deleteQuestion();
        } else {
            m_prompter.queueModal([](QDialog* window) {
                auto* editor = qobject_cast<FormAdd*>(window);
                QVERIFY(editor);
                editor->findChild<QPlainTextEdit*>(QStringLiteral("tttAnsower"))->setPlainText(QStringLiteral("250 mg"));
                editor->findChild<QPlainTextEdit*>(QStringLiteral("tttRef"))->setPlainText(QStringLiteral("BNF"));
                editor->save();
                if (editor->isVisible())
                    editor->reject();
            });
            viewer.openAnswerEditor();
        }
    } else if (command == QLatin1String("change an account's level") || command == QLatin1String("rename an account")
               || command == QLatin1String("delete an account")) {
        FormMaster master(context);
        m_prompter.queueAnswer(QStringLiteral("102"));
        if (command == QLatin1String("change an account's level")) {
            m_prompter.queueAnswer(QStringLiteral("9"));
            master.changeAuth();
        } else if (command == QLatin1String("rename an account")) {
            m_prompter.queueAnswer(QStringLiteral("Basma Renamed Member Account"));
            master.changeName();
        } else {
            master.deleteAccounts();
        }
    } else if (command == QLatin1String("add a news item") || command == QLatin1String("delete a news item")) {
        Form_Add_News editor(context);
        if (command == QLatin1String("add a news item")) {
            editor.findChild<QLineEdit*>(QStringLiteral("tttTitle"))->setText(QStringLiteral("New guideline"));
            editor.save();
        } else {
            editor.findChild<QComboBox*>(QStringLiteral("CCCLastNews"))->setEditText(QStringLiteral("Guideline"));
            editor.deleteTitle();
        }
    } else if (command == QLatin1String("set the version")) {
        ChildWindows children;
        FormMain main(context, children);
        m_prompter.queueAnswer(QStringLiteral("3"));
        main.setVersion();
        if (m_prompter.exited())
            return m_prompter.messages().join(QStringLiteral(" | ")) + QStringLiteral(" | <exit>");
    } else {
        return QStringLiteral("<no such command>");
    }
    return m_prompter.messages().join(QStringLiteral(" | "));
}

void TestClientRoles::eachRoleAgainstEachWritingCommand_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("allowed");
    for (const QString& role : Roles) {
        for (const Command& command : Commands) {
            const bool allowed = Roles.indexOf(role) >= Roles.indexOf(QLatin1String(command.leastRole));
            QTest::addRow("%s: %s", qPrintable(role), command.name) << role << QString::fromLatin1(command.name)
                                                                    << allowed;
        }
    }
}

void TestClientRoles::eachRoleAgainstEachWritingCommand()
{
    QFETCH(QString, role);
    QFETCH(QString, command);
    QFETCH(bool, allowed);

    // What each command tells on success, and what it leaves in the database either way.
    struct Outcome
    {
        QString told;
        QString check; // a query whose first value is 1 after success and 0 after a refusal
        QString refusedTold; // "" : silence; "*": any message but the success one
    };
    const QHash<QString, Outcome> outcomes = {
        { QStringLiteral("ask a question"),
          { QStringLiteral("This question has sent successfully"),
            QStringLiteral("SELECT COUNT(*) FROM DIC WHERE quest = 'Is it safe?'"), QStringLiteral("*") } },
        { QStringLiteral("upgrade a password at sign-in"),
          { QString(), QStringLiteral("SELECT password LIKE '$argon2id$%' FROM users WHERE syid = 1002"), QString() } },
        { QStringLiteral("create the ghost account"),
          { QStringLiteral("Ghost User is created Successfully"), QStringLiteral("SELECT COUNT(*) FROM users WHERE syid = 1"),
            QStringLiteral("this user can not be add ,Try again") } },
        { QStringLiteral("delete a question"),
          { QStringLiteral("We Deleted (  Dose of amoxicillin in children  )"),
            QStringLiteral("SELECT COUNT(*) = 0 FROM DIC WHERE questid = 1"), QStringLiteral("*") } },
        { QStringLiteral("answer a question"),
          { QStringLiteral("Updated sucessfully"), QStringLiteral("SELECT respond = '250 mg' FROM DIC WHERE questid = 1"),
            QStringLiteral("Failed!") } },
        { QStringLiteral("change an account's level"),
          { QStringLiteral("Done"), QStringLiteral("SELECT auth = 9 FROM users WHERE syid = 102"),
            QStringLiteral("Failed") } },
        { QStringLiteral("rename an account"),
          { QStringLiteral("Done"),
            QStringLiteral("SELECT name = 'Basma Renamed Member Account' FROM users WHERE syid = 102"),
            QStringLiteral("Failed") } },
        { QStringLiteral("delete an account"),
          { QStringLiteral("We Deleted 1 User"), QStringLiteral("SELECT COUNT(*) = 0 FROM users WHERE syid = 102"),
            QStringLiteral("*") } },
        { QStringLiteral("add a news item"),
          { QStringLiteral("This question is added successfully"),
            QStringLiteral("SELECT COUNT(*) FROM livenews WHERE title = 'New guideline'"), QStringLiteral("*") } },
        { QStringLiteral("delete a news item"),
          { QString(), QStringLiteral("SELECT COUNT(*) = 0 FROM livenews WHERE title = 'Guideline'"),
            QStringLiteral("*") } },
        { QStringLiteral("set the version"),
          { QStringLiteral("Done | <exit>"), QStringLiteral("SELECT version = 3 FROM control"), QString() } },
    };
    QVERIFY(outcomes.contains(command));
    const Outcome outcome = outcomes.value(command);

    makeContext(role);
    const QString told = runCommand(command);
    QCOMPARE(value(outcome.check).toInt(), allowed ? 1 : 0);
    if (allowed) {
        if (command != QLatin1String("delete a news item"))
            QCOMPARE(told, outcome.told);
    } else if (outcome.refusedTold == QLatin1String("*")) {
        QVERIFY2(!told.isEmpty() && told != outcome.told, qPrintable(told));
    } else {
        QCOMPARE(told, outcome.refusedTold);
    }
    QVERIFY(!m_prompter.exited() || allowed);
    // The link survives a refusal: the same window goes on working.
    QVERIFY(m_context->server.IsConnected());
}

void TestClientRoles::serverRulesHoldForEveryWriter_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("allowed");

    const QString addAdministrator = QStringLiteral("INSERT INTO users (name, syid, password, auth) VALUES "
                                                    "('Intruder', 666, 'x', 20)");
    const QString addMember = QStringLiteral("INSERT INTO users (name, syid, password, auth) VALUES "
                                             "('Newcomer', 667, 'x', 2)");
    const QString takeOverHashed = QStringLiteral("UPDATE users SET password = '$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$"
                                                  "ZGlnZXN0' WHERE syid = 1020");
    const QString hashToClearText = QStringLiteral("UPDATE users SET password = 'mine' WHERE syid = 102");
    // Equal under the column's own comparison, yet no longer the hash (and then no longer taken for one).
    const QString hashInCapitals = QStringLiteral("UPDATE users SET password = UPPER(password) WHERE syid = 1020");
    const QString hashWithABlank = QStringLiteral("UPDATE users SET password = CONCAT(password, ' ') WHERE syid = 1020");
    const QString upgradeAnAdministrator = QStringLiteral("UPDATE users SET password = '$argon2id$v=19$m=65536,t=2,"
                                                          "p=1$c2FsdA$ZGlnZXN0' WHERE syid = 1009");
    const QString clearToClear = QStringLiteral("UPDATE users SET password = 'other' WHERE syid = 1002");
    const QString raiseOwnLevel = QStringLiteral("UPDATE users SET auth = 20 WHERE syid = 1002");
    const QString stopEveryClient = QStringLiteral("UPDATE control SET version = 99");
    const QString grantRole = QStringLiteral("UPDATE client_roles SET role = 'admin'");
    for (const QString& role : Roles) {
        const bool admin = role == QLatin1String("admin");
        QTest::addRow("%s adds an account at level 20", qPrintable(role)) << role << addAdministrator << admin;
        QTest::addRow("%s adds an account at level 2", qPrintable(role)) << role << addMember << true;
        QTest::addRow("%s overwrites a hashed password", qPrintable(role)) << role << takeOverHashed << admin;
        QTest::addRow("%s turns a hash into clear text", qPrintable(role)) << role << hashToClearText << admin;
        QTest::addRow("%s changes a hash's letter case", qPrintable(role)) << role << hashInCapitals << admin;
        QTest::addRow("%s adds a blank to a hash", qPrintable(role)) << role << hashWithABlank << admin;
        QTest::addRow("%s hashes an administrator's clear text", qPrintable(role))
            << role << upgradeAnAdministrator << admin;
        QTest::addRow("%s replaces clear text by clear text", qPrintable(role)) << role << clearToClear << admin;
        QTest::addRow("%s raises a level", qPrintable(role)) << role << raiseOwnLevel << admin;
        QTest::addRow("%s sets the version", qPrintable(role)) << role << stopEveryClient << admin;
        QTest::addRow("%s changes the roles", qPrintable(role)) << role << grantRole << false;
    }
}

void TestClientRoles::serverRulesHoldForEveryWriter()
{
    QFETCH(QString, role);
    QFETCH(QString, statement);
    QFETCH(bool, allowed);
    // The rules stand on the server: the statements come from no client at all, as anyone holding the
    // shared credentials could send them.
    PlainLink raw(settingsFor(role));
    QVERIFY2(raw.isOpen(), qPrintable(raw.error()));
    const auto ran = raw.run(statement);
    if (!ran.ok())
        qInfo("%s", qPrintable(raw.error()));
    QCOMPARE(ran.ok(), allowed);
    if (allowed)
        QVERIFY(ran.value().numRowsAffected() > 0);
}

void TestClientRoles::accountCanBeHeldToEncryptedLinks()
{
    QVERIFY2(createAccount(QStringLiteral("member"), { QStringLiteral("--require-tls") }).isEmpty(), "script failed");
    ServerSettings settings = settingsFor(QStringLiteral("member"));
    ServerConnection clear(settings);
    QCOMPARE(clear.OpenServerConnection(), QStringLiteral("1045"));
    settings.tls = ServerSettings::Tls::On;
    ServerConnection encrypted(settings);
    QCOMPARE(encrypted.OpenServerConnection(), QString());
    // Run again without the option, the account takes links in the clear again.
    QVERIFY2(createAccount(QStringLiteral("member")).isEmpty(), "script failed");
    settings.tls = ServerSettings::Tls::Off;
    ServerConnection again(settings);
    QCOMPARE(again.OpenServerConnection(), QString());
}

void TestClientRoles::roleIsChangedOnlyOnPurpose()
{
    // The members' account run through the script for another role, its name given by mistake.
    const QString members = account(QStringLiteral("member"));
    const auto roleOf = [&]() {
        return value(QStringLiteral("SELECT role FROM client_roles WHERE account = '%1'").arg(members)).toString();
    };
    QVERIFY(!createAccount(QStringLiteral("admin"), {}, members).isEmpty());
    QCOMPARE(roleOf(), QStringLiteral("member"));
    QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLE_PRIVILEGES WHERE GRANTEE LIKE "
                                  "'''%1''@%%' AND TABLE_NAME = 'control' AND PRIVILEGE_TYPE = 'UPDATE'")
                       .arg(members))
                 .toInt(),
             0);
    // On purpose, it changes; and back.
    QVERIFY2(createAccount(QStringLiteral("team"), { QStringLiteral("--change-role") }, members).isEmpty(), "refused");
    QCOMPARE(roleOf(), QStringLiteral("team"));
    QVERIFY2(createAccount(QStringLiteral("member"), { QStringLiteral("--change-role") }, members).isEmpty(), "refused");
    QCOMPARE(roleOf(), QStringLiteral("member"));
}

QTEST_MAIN(TestClientRoles)
#include "TestClientRoles.moc"
