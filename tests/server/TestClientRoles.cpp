/*
 * Checks on the server side that each role's shared database account (member, team, admin) can run
 * only the writing statements its role allows. initTestCase creates the three accounts through the
 * account script with one random password, and cleanupTestCase drops them. init seeds one
 * question, four users and one news item before each test. makeContext opens an application
 * context on a role's account while posing as the top administrator, so only the server's
 * privileges decide the outcome. Data-driven rows pair each role with a command or a raw statement
 * and the expected outcome, and two more tests check the script's TLS and role-change options.
 */
#include "accounts/FormMaster.h"
#include "news/Form_Add_News.h"
#include "questions/FormAdd.h"
#include "questions/FormAddQuesFromEnUser.h"
#include "questions/FormShowQuest.h"
#include "questions/QuestionStore.h"
#include "server/QueryHelpers.h"
#include "session/AppContext.h"
#include "shell/FormMain.h"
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

// Ordered from least to most power: a role's index in this list is the rank compared in
// eachRoleAgainstEachWritingCommand_data, so a later role may do everything an earlier one may.
const QStringList Roles = { QStringLiteral("member"), QStringLiteral("team"), QStringLiteral("admin") };

// The least role whose database account may run each command that writes.
struct Command
{
    // Must match a branch of runCommand and a key of the checks table in
    // eachRoleAgainstEachWritingCommand exactly, or that row fails at the contains check.
    const char* name;
    // One of the Roles strings; a string not in Roles gives indexOf -1, and every role would then
    // count as allowed.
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

// Each role's shared database account of older clients, made by db/create-client-account, against every
// command that writes, as those clients send it: what a role may not do, the server refuses.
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
    // Starts from the fixture's admin settings and swaps in the role's account and the shared
    // password, so host, port and database stay those of the suite's test database.
    ServerSettings settingsFor(const QString& role) const;
    void makeContext(const QString& role);
    bool runCommand(const QString& command);
    // Reads through the fixture's own link rather than the role's account, so checks see the
    // effect of a command whatever the role itself may read.
    QVariant value(const QString& sql) { return m_db->scalar(sql); }

    // Made once in initTestCase and kept for the whole suite; init resets its contents before each
    // test.
    std::unique_ptr<TestDatabase> m_db;
    // One random password for all three accounts in this run; the script receives it through
    // ROVANTA_DB_PASSWORD, and settingsFor uses it to connect.
    QString m_password;
    // Cleared in init; cleanup fails the test if it recorded any problems.
    ScriptedPrompter m_prompter;
    RecordingDesktop m_desktop;
    // Handed to each AppContext, so the context's date does not depend on when the suite runs.
    FixedClock m_clock { QDate(2014, 11, 28) };
    // Null between tests: makeContext fills it, and cleanup and cleanupTestCase reset it, so its
    // connection is closed before the accounts are dropped.
    std::unique_ptr<AppContext> m_context;
};

QString TestClientRoles::createAccount(const QString& role, const QStringList& extra, const QString& name)
{
    // The script runs as the fixture's admin user; the arguments after "--" are passed on to the
    // database client with this host, port and user.
    const ServerSettings admin = m_db->settings();
    QProcess script;
    // Merges the error stream into standard output, so the returned failure text holds both.
    script.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ROVANTA_DB_PASSWORD"), m_password);
    // The mariadb client takes its own password from here, so that it is on no command line.
    env.insert(QStringLiteral("MYSQL_PWD"), admin.password);
    script.setProcessEnvironment(env);
    // The account name defaults to the role's own, but a test may pass another name; options in
    // extra, such as --require-tls or --change-role, come before the "--".
    script.start(QStringLiteral(ROVANTA_SOURCE_DIR "/db/create-client-account"),
                 QStringList { QStringLiteral("--role"), role, QStringLiteral("--db"), admin.database,
                               QStringLiteral("--account"), name.isEmpty() ? account(role) : name,
                               QStringLiteral("--from"),
                               QStringLiteral("127.0.0.1") }
                     + extra
                     + QStringList { QStringLiteral("--"), QStringLiteral("--no-defaults"), QStringLiteral("-h"),
                                     admin.host, QStringLiteral("-P"), QString::number(admin.port),
                                     QStringLiteral("-u"), admin.user });
    // A timeout after 60 seconds, a crash or a nonzero exit each return the output plus QProcess's
    // error text, so callers treat any non-empty result as failure.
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
    // A fresh password each run; the script is run again on existing accounts elsewhere in this
    // file, which the suite relies on.
    m_password = QStringLiteral("role-pw-") + QString::number(QRandomGenerator::global()->generate());
    // The first role whose account cannot be made aborts initTestCase, and with it the whole
    // suite.
    for (const QString& role : Roles) {
        const QString failure = createAccount(role);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
}

void TestClientRoles::cleanupTestCase()
{
    // The context holds a connection on one of the accounts, so it is closed before the accounts
    // are dropped.
    m_context.reset();
    // IF EXISTS lets cleanup run after a partly failed initTestCase; the result is not checked.
    for (const QString& role : Roles)
        m_db->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1'").arg(account(role)));
}

void TestClientRoles::init()
{
    // Every row starts from the same state, so one command's effect cannot leak into the next
    // row's check.
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    // Question 1 is unanswered (respond NULL, answergiver 0); it is the target of "delete a
    // question" and "answer a question".
    QVERIFY_SQL(
        *m_db,
        QStringLiteral(
            "INSERT INTO DIC (questid, quest, respond, ref, date, quester, classrequester, classquest, answergiver) "
            "VALUES (1, 'Dose of amoxicillin in children', NULL, NULL, 20141125, 'Ahmed Ali', 'Pediatrics', "
            "'Antibiotics', 0)"));
    // Each row binds name, syid, password and auth in order. 1002 holds clear text at level 2, 102
    // a hash at level 2, 1020 a hash at level 20, and 1009 clear text at level 9; the statements
    // below aim at each of these cases.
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
    // The 'Guideline' item is what "delete a news item" removes and what its check then counts.
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO livenews (date, title, detail) VALUES (20141101, 'Guideline', 'x')"));
    m_prompter.clear();
}

void TestClientRoles::cleanup()
{
    // The context goes first, so whatever it prompts while closing is still checked below.
    m_context.reset();
    QVERIFY2(m_prompter.problems().isEmpty(), qPrintable(m_prompter.problems()));
}

void TestClientRoles::makeContext(const QString& role)
{
    Settings settings;
    settings.server = settingsFor(role);
    m_context = std::make_unique<AppContext>(settings, m_prompter, m_desktop, m_clock);
    // An empty string means the connection opened on the role's account; any other text is the
    // reason it failed.
    QCOMPARE(m_context->server.OpenServerConnection(), QString());
    // The client's own checks let the top administrator do everything: only the database account differs.
    m_context->user.syid = 1020;
    m_context->user.auth = 20;
    m_context->user.name = QStringLiteral("Top Administrator Of Centre");
}

// Runs one command as an older client sends it, on the role's shared account; true when the server took it.
// (This program's own windows run on members' own accounts: the shared accounts serve older clients.)
bool TestClientRoles::runCommand(const QString& command)
{
    ServerConnection& link = m_context->server;
    // A statement counts as taken only if it succeeds and changes at least one row, so a refusal
    // and a statement that matches nothing both return false.
    const auto runs = [&link](const QString& sql, const QVariantList& values = {}) {
        auto result = RunStatement(link, sql, values);
        return result.ok() && result.value().numRowsAffected() > 0;
    };
    // Each branch sends fixed SQL text with quoted numbers and odd spacing, as the older clients
    // send it, rather than this program's own helpers.
    if (command == QLatin1String("ask a question"))
        return runs(QStringLiteral("INSERT INTO DIC ( questid,quest , respond , date , quester , classrequester,"
                                   "classquest,ref,tel,email,adress)VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
                    { 77, QStringLiteral("Is it safe?"), QStringLiteral("this question wait for answer"), 20141128,
                      QStringLiteral("Top Administrator Of Centre"), QString(), QStringLiteral("Pharmacology"),
                      QStringLiteral("the references will be add when the answer added"), QString(), QString(),
                      QString() });
    // BINARY compares the stored password byte for byte, so the update matches only while user
    // 1002 still holds exactly 'old-pass'; init restores that before each row.
    if (command == QLatin1String("upgrade a password at sign-in"))
        return runs(QStringLiteral("UPDATE users SET password = ? WHERE syid = 1002 AND password = BINARY 'old-pass'"),
                    { HashPassword(QStringLiteral("old-pass")) });
    // No user with syid 1 is seeded, so a taken insert adds exactly one row and its check counts
    // 1.
    if (command == QLatin1String("create the ghost account"))
        return runs(QStringLiteral("INSERT INTO users (name,syid,adress,password,auth,tel,speciality,email,date)"
                                   "VALUES ('GHOST USER','1','Egypt.Cairo','7','1','0225000001','GHOST USER',"
                                   "'dic@rovanta.example','20141128')"));
    if (command == QLatin1String("delete a question"))
        return runs(QStringLiteral("DELETE FROM DIC  WHERE questid='1'"));
    if (command == QLatin1String("answer a question"))
        return runs(QStringLiteral("UPDATE DIC SET  quest='Dose of amoxicillin in children',  respond='250 mg',  "
                                   "date ='20141128',  classquest='Antibiotics' , answergiver ='1020' , ref='BNF'  "
                                   "WHERE questid='1' "));
    if (command == QLatin1String("change an account's level"))
        return runs(QStringLiteral("UPDATE users SET  auth = '9'  WHERE syid = '102' "));
    if (command == QLatin1String("rename an account"))
        return runs(QStringLiteral("UPDATE users SET  name = 'Basma Renamed Member Account'  WHERE syid = '102' "));
    if (command == QLatin1String("delete an account"))
        return runs(QStringLiteral("DELETE FROM users  WHERE syid='102'"));
    if (command == QLatin1String("add a news item"))
        return runs(QStringLiteral("INSERT INTO livenews ( date,title , detail)VALUES ('20141128','New guideline','x')"));
    if (command == QLatin1String("delete a news item"))
        return runs(QStringLiteral("DELETE FROM livenews  WHERE title='Guideline'"));
    if (command == QLatin1String("set the version"))
        return runs(QStringLiteral("UPDATE control SET version = '3' WHERE id = '151515'"));
    // An unknown name is neither sent nor counted as taken.
    return false;
}

void TestClientRoles::eachRoleAgainstEachWritingCommand_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("allowed");
    for (const QString& role : Roles) {
        for (const Command& command : Commands) {
            // Example: member (index 0) against "answer a question" (least role team, index 1)
            // gives 0 >= 1, so false and refused; admin (2) passes every command.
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

    // What each command leaves in the database: 1 after success, 0 after a refusal.
    const QHash<QString, QString> checks = {
        { QStringLiteral("ask a question"), QStringLiteral("SELECT COUNT(*) FROM DIC WHERE quest = 'Is it safe?'") },
        { QStringLiteral("upgrade a password at sign-in"),
          QStringLiteral("SELECT password LIKE '$argon2id$%' FROM users WHERE syid = 1002") },
        { QStringLiteral("create the ghost account"), QStringLiteral("SELECT COUNT(*) FROM users WHERE syid = 1") },
        { QStringLiteral("delete a question"), QStringLiteral("SELECT COUNT(*) = 0 FROM DIC WHERE questid = 1") },
        { QStringLiteral("answer a question"), QStringLiteral("SELECT respond = '250 mg' FROM DIC WHERE questid = 1") },
        { QStringLiteral("change an account's level"), QStringLiteral("SELECT auth = 9 FROM users WHERE syid = 102") },
        { QStringLiteral("rename an account"),
          QStringLiteral("SELECT name = 'Basma Renamed Member Account' FROM users WHERE syid = 102") },
        { QStringLiteral("delete an account"), QStringLiteral("SELECT COUNT(*) = 0 FROM users WHERE syid = 102") },
        { QStringLiteral("add a news item"), QStringLiteral("SELECT COUNT(*) FROM livenews WHERE title = 'New guideline'") },
        { QStringLiteral("delete a news item"), QStringLiteral("SELECT COUNT(*) = 0 FROM livenews WHERE title = 'Guideline'") },
        { QStringLiteral("set the version"), QStringLiteral("SELECT version = 3 FROM control") },
    };
    // A command without a check fails here, before any connection is made.
    QVERIFY(checks.contains(command));

    makeContext(role);
    // Both the server's answer and the database's state are compared, so a refusal that still
    // wrote, or an acceptance that wrote nothing, fails the row.
    QCOMPARE(runCommand(command), allowed);
    // Each check yields 1 or 0: a count of rows added, or a comparison such as LIKE or = read as a
    // number.
    QCOMPARE(value(checks.value(command)).toInt(), allowed ? 1 : 0);
}

void TestClientRoles::serverRulesHoldForEveryWriter_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("allowed");

    // Members and the team may add accounts at level 2 (the row below), but only the admin account
    // may add one at level 20.
    const QString addAdministrator = QStringLiteral("INSERT INTO users (name, syid, password, auth) VALUES "
                                                    "('Intruder', 666, 'x', 20)");
    const QString addMember = QStringLiteral("INSERT INTO users (name, syid, password, auth) VALUES "
                                             "('Newcomer', 667, 'x', 2)");
    // Replaces the top administrator's hash with another string in hash form, which only the admin
    // account may do.
    const QString takeOverHashed = QStringLiteral("UPDATE users SET password = '$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$"
                                                  "ZGlnZXN0' WHERE syid = 1020");
    const QString hashToClearText = QStringLiteral("UPDATE users SET password = 'mine' WHERE syid = 102");
    // Equal under the column's own comparison, yet no longer the hash (and then no longer taken for one).
    const QString hashInCapitals = QStringLiteral("UPDATE users SET password = UPPER(password) WHERE syid = 1020");
    const QString hashWithABlank = QStringLiteral("UPDATE users SET password = CONCAT(password, ' ') WHERE syid = 1020");
    // User 1009 holds clear text at level 9: writing a hash over it is refused below admin, unlike
    // the member-level upgrade of user 1002 in runCommand.
    const QString upgradeAnAdministrator = QStringLiteral("UPDATE users SET password = '$argon2id$v=19$m=65536,t=2,"
                                                          "p=1$c2FsdA$ZGlnZXN0' WHERE syid = 1009");
    // Even for user 1002, only a change from clear text to a hash is open to every role; another
    // clear text is admin-only.
    const QString clearToClear = QStringLiteral("UPDATE users SET password = 'other' WHERE syid = 1002");
    const QString raiseOwnLevel = QStringLiteral("UPDATE users SET auth = 20 WHERE syid = 1002");
    // Has no WHERE, so it writes every control row.
    const QString stopEveryClient = QStringLiteral("UPDATE control SET version = 99");
    // Expected refused for every role, admin included.
    const QString grantRole = QStringLiteral("UPDATE client_roles SET role = 'admin'");
    // A question stored already answered carries a team member's name: the members' account only asks.
    const QString storeAnAnswer = QStringLiteral("INSERT INTO DIC (questid, quest, respond, date, quester, answergiver) "
                                                 "VALUES (880001, 'Asked', 'Answered by the team', 20141128, 'x', 5005)");
    const QString storeReferences = QStringLiteral("INSERT INTO DIC (questid, quest, ref, date, quester, answergiver) "
                                                   "VALUES (880003, 'Asked', 'ANSWER: give 500 mg', 20141128, 'x', 0)");
    const QString ask = QStringLiteral("INSERT INTO DIC (questid, quest, respond, date, quester, answergiver) "
                                       "VALUES (880002, 'Asked', 'this question wait for answer', 20141128, 'x', 0)");
    // Fourteen rows per role, forty-two in all.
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
        // Refused only for members: the team and admin accounts may store a question that is
        // already answered.
        QTest::addRow("%s stores an answered question", qPrintable(role))
            << role << storeAnAnswer << (role != QLatin1String("member"));
        QTest::addRow("%s stores a question with references", qPrintable(role))
            << role << storeReferences << (role != QLatin1String("member"));
        QTest::addRow("%s asks a question", qPrintable(role)) << role << ask << true;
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
    // A link that cannot open fails the row with the link's own error text.
    QVERIFY2(raw.isOpen(), qPrintable(raw.error()));
    const auto ran = raw.run(statement);
    // Logs the server's refusal text, so an unexpected refusal shows its reason in the test
    // output.
    if (!ran.ok())
        qInfo("%s", qPrintable(raw.error()));
    QCOMPARE(ran.ok(), allowed);
    // An allowed statement must also change a row, so one that the server accepts but that matches
    // nothing does not pass.
    if (allowed)
        QVERIFY(ran.value().numRowsAffected() > 0);
}

void TestClientRoles::accountCanBeHeldToEncryptedLinks()
{
    // The script is run again on the existing member account, this time with --require-tls.
    QVERIFY2(createAccount(QStringLiteral("member"), { QStringLiteral("--require-tls") }).isEmpty(), "script failed");
    ServerSettings settings = settingsFor(QStringLiteral("member"));
    ServerConnection clear(settings);
    // The link in the clear must now fail, with exactly the error number that OpenServerConnection
    // returns here.
    QCOMPARE(clear.OpenServerConnection(), QStringLiteral("1045"));
    settings.tls = ServerSettings::Tls::On;
    ServerConnection encrypted(settings);
    // The same account and password over an encrypted link opens.
    QCOMPARE(encrypted.OpenServerConnection(), QString());
    // Run again without the option, the account takes links in the clear again.
    QVERIFY2(createAccount(QStringLiteral("member")).isEmpty(), "script failed");
    // settings still carries Tls::On from above, so it is switched back to test the link in the
    // clear.
    settings.tls = ServerSettings::Tls::Off;
    ServerConnection again(settings);
    QCOMPARE(again.OpenServerConnection(), QString());
}

void TestClientRoles::roleIsChangedOnlyOnPurpose()
{
    // The members' account run through the script for another role, its name given by mistake.
    const QString members = account(QStringLiteral("member"));
    // Reads the role recorded for the members' account through the fixture's link, not the account
    // itself.
    const auto roleOf = [&]() {
        return value(QStringLiteral("SELECT role FROM client_roles WHERE account = '%1'").arg(members)).toString();
    };
    // Without --change-role, the script must refuse to give an existing account another role.
    QVERIFY(!createAccount(QStringLiteral("admin"), {}, members).isEmpty());
    QCOMPARE(roleOf(), QStringLiteral("member"));
    // The refused run must also have left no UPDATE grant on control behind: the pattern matches
    // the account at any host.
    QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLE_PRIVILEGES WHERE GRANTEE LIKE "
                                  "'''%1''@%%' AND TABLE_NAME = 'control' AND PRIVILEGE_TYPE = 'UPDATE'")
                       .arg(members))
                 .toInt(),
             0);
    // On purpose, it changes; and back.
    QVERIFY2(createAccount(QStringLiteral("team"), { QStringLiteral("--change-role") }, members).isEmpty(), "refused");
    // With --change-role the same call succeeds, and the recorded role follows.
    QCOMPARE(roleOf(), QStringLiteral("team"));
    QVERIFY2(createAccount(QStringLiteral("member"), { QStringLiteral("--change-role") }, members).isEmpty(), "refused");
    // Restored to member, so the account is left with the role initTestCase gave it.
    QCOMPARE(roleOf(), QStringLiteral("member"));
}

QTEST_MAIN(TestClientRoles)
#include "TestClientRoles.moc"
