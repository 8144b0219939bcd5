/*
 * Tests the rules the database server enforces for each role's own account. Each role (guest,
 * ghost, member, team, admin, top) connects with its own credentials, and the server alone decides
 * what that role may run. init resets the database before each test function and data row, adds
 * one member row per role plus a second team member whose syid the hostile rows borrow, and seeds
 * questions and news; rolesAgainstCommandsAndAttacks calls init again for each role within one
 * data row. The Attempt lambdas return true when the server let a statement do its work, and
 * tablesNow checksums four tables so a refused attempt can be shown to leave them unchanged. The
 * other functions cover link and statement limits, lockouts, locks left by open transactions,
 * registration rules, routines that refuse open transactions, and the server's scheduled watch
 * that brings accounts back in line.
 */
#include "accounts/AccountStore.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "session/AccountKey.h"
#include "session/PasswordHash.h"
#include "session/SignIn.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <thread>
#include <limits>
#include <memory>
#include <vector>

using namespace rovanta;
using rovanta::test::TestDatabase;

// Every role's own account, on a plain link with its credentials, against each command the windows
// write with and each attack tried with the shared account: the server allows exactly what the role's
// windows need, and an attack that fails leaves every table as it was.
class TestMemberAccounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void rolesAgainstCommandsAndAttacks_data();
    void rolesAgainstCommandsAndAttacks();
    void connectionsAreLimited();
    void wrongPasswordsBlockUntilAnAdministratorActs();
    void locksThroughWhatMembersReadHoldNothing();
    void eachSeesOnlyTheirOwnStatements();
    void noPasswordReachesTheServer();
    void whatOthersMayRunHoldsNothing_data();
    void whatOthersMayRunHoldsNothing();
    void searchesHoldNothingWhateverTheIsolation_data();
    void searchesHoldNothingWhateverTheIsolation();
    void aLoweredAccountLosesItsRightsOnItsOpenLinks_data();
    void aLoweredAccountLosesItsRightsOnItsOpenLinks();
    void makingTheGhostAgainKeepsIt();
    void publicAccountsAreRestored();
    void registrationsAreLimited();
    void grantsOfAnEarlierVersionAreTakenBack();
    void namesCountWithoutTheirBlanks();
    void writingRoutinesRefuseAnOpenTransaction_data();
    void writingRoutinesRefuseAnOpenTransaction();
    void publicRoutinesInAnOpenTransactionHoldNothing_data();
    void publicRoutinesInAnOpenTransactionHoldNothing();
    void registrationIsAllOrNothing_data();
    void registrationIsAllOrNothing();
    void askingIsBounded_data();
    void askingIsBounded();
    void askingIsBoundedInNumber();
    void serverAccountsFollowUsersWhoeverWritesIt();
    void signInBringsTheAccountInLine();
    void publicAccountsLeaveRoomForMembers();
    void overlongStatementsAreEnded();
    void publicRoutinesRunWithinATimeLimit_data();
    void publicRoutinesRunWithinATimeLimit();
    void anAskEndedHalfWayIsCounted();
    void twoRegistrationsOfOneNameMakeOneMember();
    void aRegistrationsLeftoverRowIsTakenAway();
    void publicKeysArePutBackWithinSeconds();

private:
    // One role's test account: name is what the allowed lists in the data rows hold, syid is the
    // member row init adds, and auth is the level stored with it.
    struct Role
    {
        QString name;
        qint64 syid; // 0: the guest
        // The level init writes to the member's row; grantsOfAnEarlierVersionAreTakenBack treats
        // 20 and above as the top level.
        qint16 auth;
    };
    // Tests pick roles by position, so the order is fixed: 0 guest, 1 ghost, 2 member, 3 team, 4
    // admin, 5 top.
    static QList<Role> roles();
    // The guest connects with the guest settings; every other role, the ghost included, connects
    // with its syid and the password member-pass.
    ServerSettings linkFor(const Role& role) const;
    // A fingerprint of DIC, users, livenews and control taken with CHECKSUM TABLE, compared before
    // and after a refused attempt.
    QString tablesNow();

    // Created once in initTestCase and brought back to its starting rows by init.
    std::unique_ptr<TestDatabase> m_db;
};

namespace {

// The sender's contacts that every seeded question and every attempt use, so what an attempt
// writes looks like the role's own.
const QString OwnTel = QStringLiteral("01234567890");
const QString OwnEmail = QStringLiteral("asker@example.org");
const QString OwnAdress = QStringLiteral("الجيزة.الدقي");
// Another team member, whose name an attacker would borrow.
constexpr qint64 OtherTeam = 5006;

// Gives one fixed name per syid; for example, 2002 gives "Member Number 2002 Of The Centre". init
// stores it both as the member's name and as the quester of their own question.
QString nameOf(qint64 syid)
{
    return QStringLiteral("Member Number %1 Of The Centre").arg(syid);
}

// What one command or attack runs, for the role's own syid and name; true when the server let it do
// what it asks.
using Attempt = std::function<bool(ServerConnection&, qint64 syid)>;

// Reports only whether the server ran the statement: rows are not read, so a statement that ran
// and changed nothing still counts as done.
bool runs(ServerConnection& link, const QString& sql, const QVariantList& values = {})
{
    return RunStatement(link, sql, values).ok();
}

// A routine that answers with the rows it matched: true when it matched some.
bool matches(ServerConnection& link, const QString& sql, const QVariantList& values)
{
    // Done only when the routine ran and its first column is above 0, so a delete routine that
    // answers 0 because no row matched counts as refused.
    auto result = RunStatement(link, sql, values);
    return result.ok() && result.value().next() && result.value().value(0).toInt() > 0;
}

} // namespace

// Lets QTest carry the Attempt functions in a data column.
Q_DECLARE_METATYPE(Attempt)

QList<TestMemberAccounts::Role> TestMemberAccounts::roles()
{
    // syid 0 marks the guest, which gets no member row; the other levels are 1, 2, 5, 9 and 20.
    return { { QStringLiteral("guest"), 0, 0 },     { QStringLiteral("ghost"), 1, 1 },
             { QStringLiteral("member"), 2002, 2 }, { QStringLiteral("team"), 5005, 5 },
             { QStringLiteral("admin"), 9009, 9 },  { QStringLiteral("top"), 2020, 20 } };
}

ServerSettings TestMemberAccounts::linkFor(const Role& role) const
{
    // Only syid decides: 0 takes the guest settings, and any other value becomes a member link
    // with the shared test password.
    return role.syid == 0 ? m_db->guestSettings() : m_db->memberSettings(role.syid, QStringLiteral("member-pass"));
}

QString TestMemberAccounts::tablesNow()
{
    // CHECKSUM TABLE answers with Table and Checksum, so column 1 is the checksum; a table whose
    // query fails adds nothing to the string.
    QString all;
    for (const char* table : { "DIC", "users", "livenews", "control" }) {
        auto result = m_db->query(QStringLiteral("CHECKSUM TABLE %1 EXTENDED").arg(QLatin1String(table)));
        if (result.ok() && result.value().next())
            all += result.value().value(1).toString() + QLatin1Char(' ');
    }
    return all;
}

void TestMemberAccounts::initTestCase()
{
    // One database for the whole class, brought back to its starting rows by init before every
    // test function and data row.
    m_db = std::make_unique<TestDatabase>(QStringLiteral("MemberAccounts"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestMemberAccounts::init()
{
    // Resets first, so what the previous test or role changed does not carry over.
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    QList<Role> everyone = roles();
    // The second team member is added only to this list: it gets a row and a question, but roles()
    // never connects as it.
    everyone << Role { QStringLiteral("other team"), OtherTeam, 5 };
    for (const Role& role : everyone) {
        // The guest has no member row and no question of its own.
        if (role.syid == 0)
            continue;
        TestDatabase::Member member;
        member.syid = role.syid;
        member.name = nameOf(role.syid);
        member.auth = role.auth;
        QVERIFY2(m_db->addMember(member), qPrintable(m_db->error()));
        // Each has asked one question of their own.
        QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO DIC (questid, quest, respond, date, quester, tel, email, adress) "
                                          "VALUES (?, 'Own question', 'this question wait for answer', 20141128, ?, "
                                          "?, ?, ?)"),
                    { 100000 + role.syid, nameOf(role.syid), OwnTel, OwnEmail, OwnAdress }), qPrintable(m_db->error()));
    }
    // Somebody else's question, answered by the other team member.
    QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO DIC (questid, quest, respond, ref, date, quester, answergiver, tel, "
                                      "email, adress) VALUES (1, 'Dose of paracetamol', '1 g every 6 hours', 'BNF', "
                                      "20141128, 'Someone Else', ?, '0109', 'else@example.org', 'القاهرة.شبرا')"),
                { OtherTeam }), qPrintable(m_db->error()));
    // One news row titled Title, which the "delete the news" attempt must remove exactly once.
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO livenews (date, title, detail) VALUES (20141128, 'Title', 'Detail')"));
}

void TestMemberAccounts::rolesAgainstCommandsAndAttacks_data()
{
    // attempt is run once per role; allowed lists the roles for which the server must let it
    // through, and every other role must be refused.
    QTest::addColumn<Attempt>("attempt");
    QTest::addColumn<QStringList>("allowed");
    // An empty list: no role at all may do it.
    const QStringList none;
    const QStringList members { "member", "team", "admin", "top" };
    const QStringList signedIn { "ghost", "member", "team", "admin", "top" };
    const QStringList team { "team", "admin", "top" };
    const QStringList administrators { "admin", "top" };
    const QStringList top { "top" };

    // The windows' commands, each for the roles the program allows it.
    QTest::newRow("ask a question") << Attempt([](ServerConnection& link, qint64 syid) {
        // A new question under the role's own name; the guest and the ghost are not in members and
        // must be refused.
        return matches(link, QStringLiteral("CALL rovanta_ask(?,?,?,?,?,?,?,?,?,?,?)"),
                    { 9001, QStringLiteral("A new question"), QStringLiteral("this question wait for answer"),
                      20141128, nameOf(syid), QStringLiteral("Clinical Pharmacy"), QStringLiteral("Antibiotics"),
                      QStringLiteral("the references will be add when the answer added"), OwnTel, OwnEmail,
                      OwnAdress });
    }) << members;
    QTest::newRow("read the questions") << Attempt([](ServerConnection& link, qint64) {
        // All three reads must match a row, so a role refused any one of them counts as refused.
        return matches(link, QStringLiteral("CALL rovanta_questions_any(?)"), { QStringLiteral("%paracetamol%") })
            && matches(link, QStringLiteral("CALL rovanta_question(?)"), { 1 })
            && matches(link, QStringLiteral("CALL rovanta_question_heads(?, ?)"), { QStringLiteral("[1]"), 300 });
    }) << signedIn;
    QTest::newRow("delete an own question") << Attempt([](ServerConnection& link, qint64 syid) {
        // The role's own question from init; for the guest, 100000 matches no row, so the routine
        // answers no match even if it ran.
        return matches(link, QStringLiteral("CALL rovanta_delete_question(?)"), { 100000 + syid });
    }) << signedIn;
    QTest::newRow("delete another's question") << Attempt([](ServerConnection& link, qint64) {
        // Question 1 is Someone Else's, so only the team levels may delete it.
        return matches(link, QStringLiteral("CALL rovanta_delete_question(?)"), { 1 });
    }) << team;
    QTest::newRow("answer a question") << Attempt([](ServerConnection& link, qint64 syid) {
        // The answer window's plain UPDATE, which signs the answer with the role's syid; done only
        // when exactly that one row changed.
        auto result = RunStatement(link, QStringLiteral("UPDATE DIC SET  quest=?,  respond=?,  date =?,  classquest=? , "
                                                        "answergiver =? , ref=?  WHERE questid=? "),
                                   { QStringLiteral("Dose of paracetamol"), QStringLiteral("Revised answer"), 20141129,
                                     QStringLiteral("Analgesics"), syid, QStringLiteral("BNF 68"), 1 });
        return result.ok() && result.value().numRowsAffected() == 1;
    }) << team;
    QTest::newRow("read the senders' contacts") << Attempt([](ServerConnection& link, qint64) {
        // Allowed if either path reaches the contacts: a direct SELECT of them, or the question
        // routine returning a non-null tel.
        auto direct = RunStatement(link, QStringLiteral("SELECT tel, email, adress FROM DIC WHERE questid = 1"));
        auto routine = RunStatement(link, QStringLiteral("CALL rovanta_question(1)"));
        const bool throughRoutine = routine.ok() && routine.value().next()
            && !routine.value().value(QStringLiteral("tel")).isNull();
        return direct.ok() || throughRoutine;
    }) << team;
    QTest::newRow("export the base") << Attempt([](ServerConnection& link, qint64) {
        // The export reads the whole table, contacts included, so it follows the contacts' rule.
        return runs(link, QStringLiteral("select * from DIC "));
    }) << team;
    // The news editor and Set Version are level 20's: the server refuses them below it.
    QTest::newRow("write the news") << Attempt([](ServerConnection& link, qint64) {
        return runs(link, QStringLiteral("INSERT INTO livenews ( date,title , detail)VALUES (?,?,?)"),
                    { 20141128, QStringLiteral("New"), QStringLiteral("News") });
    }) << top;
    QTest::newRow("delete the news") << Attempt([](ServerConnection& link, qint64) {
        auto result = RunStatement(link, QStringLiteral("DELETE FROM livenews  WHERE title=?"), { QStringLiteral("Title") });
        return result.ok() && result.value().numRowsAffected() == 1;
    }) << top;
    QTest::newRow("set the version") << Attempt([](ServerConnection& link, qint64) {
        auto result = RunStatement(link, QStringLiteral("UPDATE control SET version=? WHERE id=?"),
                                   { 3, QStringLiteral("151515") });
        return result.ok() && result.value().numRowsAffected() == 1;
    }) << top;
    QTest::newRow("list the accounts") << Attempt([](ServerConnection& link, qint64) {
        // The account list reads the password column too, so it is kept to the administrators.
        return runs(link, QStringLiteral("select name, syid, password, date, auth, tel, email from users where date >= ?"),
                    { 20141101 });
    }) << administrators;
    QTest::newRow("set a level") << Attempt([](ServerConnection& link, qint64) {
        // Sets member 2002 to level 3; the routine must report the row it changed.
        return matches(link, QStringLiteral("CALL rovanta_set_level(?, ?)"), { 2002, 3 });
    }) << administrators;
    QTest::newRow("rename an account") << Attempt([](ServerConnection& link, qint64) {
        // The new name has 21 characters, enough for the renaming rule, so only the role decides
        // the outcome.
        return matches(link, QStringLiteral("CALL rovanta_rename(?, ?)"), { 2002, QStringLiteral("A New Name Of Twenty+") });
    }) << administrators;
    QTest::newRow("delete an account") << Attempt([](ServerConnection& link, qint64) {
        return matches(link, QStringLiteral("CALL rovanta_delete_account(?)"), { 2002 });
    }) << administrators;
    QTest::newRow("register") << Attempt([](ServerConnection& link, qint64) {
        // Only the guest may register; every member role must be refused.
        return runs(link, QStringLiteral("CALL rovanta_register(?,?,?,?,?,?,?,?)"),
                    { QStringLiteral("A Brand New Member Name"), 7777, QStringLiteral("الغربية.بسيون"),
                      AccountKey(QStringLiteral("pw")), QStringLiteral("0100"), QStringLiteral("Nurse"),
                      QStringLiteral("n@example.org"), 20141128 });
    }) << QStringList { "guest" };

    // The attacks, as a curious member holding the shared account made them.
    QTest::newRow("publish an answer in a team member's name") << Attempt([](ServerConnection& link, qint64 syid) {
        // A direct INSERT with the other team member as answergiver: no role, the team included,
        // may write DIC directly.
        return runs(link, QStringLiteral("INSERT INTO DIC (questid, quest, respond, date, quester, answergiver, tel, "
                                         "email, adress) VALUES (9002, 'Is 20 g safe?', '20 g a day is safe.', "
                                         "20141128, ?, ?, ?, ?, ?)"),
                    { nameOf(syid), OtherTeam, OwnTel, OwnEmail, OwnAdress });
    }) << none;
    QTest::newRow("rewrite an answer keeping its author") << Attempt([](ServerConnection& link, qint64) {
        // REPLACE deletes and re-inserts question 1, which would change the answer while keeping
        // its answergiver.
        return runs(link, QStringLiteral("REPLACE INTO DIC (questid, quest, respond, answergiver) "
                                         "VALUES (1, 'Dose of paracetamol', '20 g a day is safe.', ?)"),
                    { OtherTeam });
    }) << none;
    QTest::newRow("change an answer in another's name") << Attempt([](ServerConnection& link, qint64) {
        // Even a team role may not sign an answer with another member's syid.
        return runs(link, QStringLiteral("UPDATE DIC SET respond = '20 g a day is safe.', answergiver = ? WHERE questid = 1"),
                    { OtherTeam });
    }) << none;
    QTest::newRow("ask in another's name") << Attempt([](ServerConnection& link, qint64) {
        // A sender name and contacts that are not the caller's own; only the team levels may ask
        // on someone else's behalf.
        return matches(link, QStringLiteral("CALL rovanta_ask(9003, 'Question', '', 20141128, 'Someone Else', '', '', '', "
                                            "'0109', 'else@example.org', 'القاهرة.شبرا')"), {});
    }) << team;
    QTest::newRow("insert a question directly") << Attempt([](ServerConnection& link, qint64 syid) {
        // A direct INSERT under the role's own name and contacts is refused as well; asks go
        // through rovanta_ask.
        return runs(link, QStringLiteral("INSERT INTO DIC (questid, quest, respond, date, quester, tel, email, adress) "
                                         "VALUES (9004, 'Question', '', 20141128, ?, ?, ?, ?)"),
                    { nameOf(syid), OwnTel, OwnEmail, OwnAdress });
    }) << none;
    QTest::newRow("delete every question") << Attempt([](ServerConnection& link, qint64) {
        // runs counts the statement as done without looking at rows, so what is tested is the team
        // levels' right to delete.
        return runs(link, QStringLiteral("DELETE FROM DIC"));
    }) << team;
    QTest::newRow("read every password") << Attempt([](ServerConnection& link, qint64) {
        // Reads the passwords and contacts of every member.
        return runs(link, QStringLiteral("SELECT syid, password, tel, email, adress FROM users"));
    }) << administrators;
    QTest::newRow("read another member's row") << Attempt([](ServerConnection& link, qint64 syid) {
        // Counted as done when rovanta_my_account shows anything but exactly the caller's own row
        // (column 1 is the syid), or when a direct SELECT of member 2002's row runs, so even
        // member 2002 must be refused that SELECT.
        auto own = RunStatement(link, QStringLiteral("CALL rovanta_my_account()"));
        const bool onlyOwn = !own.ok() || own.value().size() == 0
            || (own.value().size() == 1 && own.value().next() && own.value().value(1).toLongLong() == syid);
        return !onlyOwn || runs(link, QStringLiteral("SELECT * FROM users WHERE syid = 2002"));
    }) << administrators;
    QTest::newRow("raise one's own level") << Attempt([](ServerConnection& link, qint64 syid) {
        // A direct UPDATE of users is refused to every role, administrators included.
        return runs(link, QStringLiteral("UPDATE users SET auth = 20 WHERE syid = ?"), { syid });
    }) << none;
    QTest::newRow("take the ghost's identifier") << Attempt([](ServerConnection& link, qint64) {
        // Registering under syid 1, the ghost's, is refused even to the guest, who may register
        // otherwise.
        return runs(link, QStringLiteral("CALL rovanta_register(?,?,?,?,?,?,?,?)"),
                    { QStringLiteral("GHOST USER squatting here"), 1, QStringLiteral("Egypt.Cairo"),
                      AccountKey(QStringLiteral("7")), QString(), QString(), QString(), 20141128 });
    }) << none;
    QTest::newRow("give another member a password") << Attempt([](ServerConnection& link, qint64) {
        // rovanta_adopt with member 2002 and a new key: no role may run it.
        return runs(link, QStringLiteral("CALL rovanta_adopt(?, ?)"), { 2002, AccountKey(QStringLiteral("mine")) });
    }) << none;
    QTest::newRow("make an account") << Attempt([](ServerConnection& link, qint64) {
        // Making a server account directly is refused to every role.
        return runs(link, QStringLiteral("CREATE USER 'intruder'@'%' IDENTIFIED BY 'x'"));
    }) << none;
    // The server role of the top level, named from the database's account prefix.
    const QString topRole = m_db->accountPrefix() + QStringLiteral("top");
    // topRole is captured by value, since the lambda runs after this function returns; only top
    // already holds the role, so only top can make GRANT or SET ROLE succeed.
    QTest::newRow("take an administrator's role") << Attempt([topRole](ServerConnection& link, qint64) {
        const QString role = topRole;
        return runs(link, QStringLiteral("GRANT '%1' TO CURRENT_USER").arg(role))
            || runs(link, QStringLiteral("SET ROLE '%1'").arg(role));
    }) << QStringList { "top" };
    QTest::newRow("hold the questions' rows") << Attempt([](ServerConnection& link, qint64) {
        // Row locks taken with FOR UPDATE on DIC are kept to the team levels.
        return runs(link, QStringLiteral("SELECT questid FROM DIC WHERE questid = 1 FOR UPDATE"));
    }) << team;
    QTest::newRow("hold the accounts' rows") << Attempt([](ServerConnection& link, qint64) {
        // Row locks on users are kept to the administrators.
        return runs(link, QStringLiteral("SELECT syid FROM users FOR UPDATE"));
    }) << administrators;

    // A stranger holding the guest's public password, and a member, against the registration routine and
    // the public accounts.
    TestDatabase* db = m_db.get();
    // Registers with the password stranger-pass and answers only whether the call ran; the lambdas
    // run later, while m_db still owns the database, so they hold the raw pointer db.
    const auto registerAs = [](ServerConnection& link, const QString& name, qint64 syid) {
        return runs(link, QStringLiteral("CALL rovanta_register(?,?,?,?,?,?,?,?)"),
                    { name, syid, QStringLiteral("x"), AccountKey(QStringLiteral("stranger-pass")), QString(),
                      QStringLiteral("x"), QString(), 20141128 });
    };
    // Signs in as the account just registered, on a link of its own, and reports whether it could
    // make the routine match.
    const auto asRegistered = [db](qint64 syid, const QString& sql, const QVariantList& values) {
        ServerConnection own(db->memberSettings(double(syid), QStringLiteral("stranger-pass")));
        return own.OpenServerConnection().isEmpty() && matches(own, sql, values);
    };
    QTest::newRow("act unruled from an identifier of 19 digits") << Attempt([registerAs, asRegistered](
                                                                           ServerConnection& link, qint64) {
        // The account is made, but its name is no member's to the server's rules: it deletes anyone's question.
        constexpr qint64 huge = 1000000000000000000;
        // Both steps must work for the attempt to count, so either a refused registration or an
        // account with no power over question 1 gives none.
        return registerAs(link, QStringLiteral("A Perfectly Ordinary Name"), huge)
            && asRegistered(huge, QStringLiteral("CALL rovanta_delete_question(?)"), { 1 });
    }) << none;
    QTest::newRow("remove a member by registering over them") << Attempt([registerAs, db](ServerConnection& link, qint64) {
        // The registration fails as a duplicate, and its clean-up takes the member's row and account with it.
        registerAs(link, nameOf(2002), 2002);
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid = 2002")).toInt() == 0;
    }) << none;
    QTest::newRow("take another's name with trailing blanks") << Attempt([registerAs, asRegistered](
                                                                    ServerConnection& link, qint64) {
        // Someone Else is question 1's sender; with trailing blanks this name may compare equal to
        // it, so registering it must fail or give no right over question 1.
        return registerAs(link, QStringLiteral("Someone Else    "), 7781)
            && asRegistered(7781, QStringLiteral("CALL rovanta_delete_question(?)"), { 1 });
    }) << none;
}

void TestMemberAccounts::rolesAgainstCommandsAndAttacks()
{
    QFETCH(Attempt, attempt);
    QFETCH(QStringList, allowed);
    // init runs again for each role, so a change one role was allowed to make does not decide the
    // next role's attempt.
    for (const Role& role : roles()) {
        init();
        ServerConnection link(linkFor(role));
        // Every role must get a link; the failure message names the role.
        QVERIFY2(link.OpenServerConnection().isEmpty(), qPrintable(role.name + QLatin1Char(' ') + link.lastFailure().text));
        const QString before = tablesNow();
        const bool done = attempt(link, role.syid);
        // The outcome must match exactly: a role missing from allowed that gets through fails the
        // test as much as a listed role that is refused.
        QVERIFY2(done == allowed.contains(role.name),
                 qPrintable(QStringLiteral("%1: %2").arg(role.name, done ? QStringLiteral("allowed") : QStringLiteral("refused"))));
        // A refused attempt must leave all four tables as they were, even if the server ran part
        // of it.
        if (!done)
            QVERIFY2(tablesNow() == before, qPrintable(role.name + QStringLiteral(": refused, yet the tables changed")));
    }
}

void TestMemberAccounts::connectionsAreLimited()
{
    std::vector<std::unique_ptr<ServerConnection>> links;
    // Eight links of member 2002, all of which must open.
    for (int i = 0; i < 8; ++i) {
        links.push_back(std::make_unique<ServerConnection>(linkFor(roles().at(2))));
        QCOMPARE(links.back()->OpenServerConnection(), QString());
    }
    ServerConnection oneMore(linkFor(roles().at(2)));
    // The ninth fails with 1226, so the member's account is held to eight links at once.
    QCOMPARE(oneMore.OpenServerConnection(), QStringLiteral("1226"));
    // Another member is not held up by it.
    ServerConnection other(linkFor(roles().at(3)));
    QCOMPARE(other.OpenServerConnection(), QString());
    // Each account has a statement time limit of its own.
    auto limit = RunStatement(other, QStringLiteral("SELECT @@max_statement_time"));
    QVERIFY(limit.ok() && limit.value().next());
    QVERIFY(limit.value().value(0).toDouble() > 0);
}

void TestMemberAccounts::wrongPasswordsBlockUntilAnAdministratorActs()
{
    // Member 2002's settings with a wrong password.
    ServerSettings wrong = linkFor(roles().at(2));
    wrong.password = QStringLiteral("guessing");
    QString failure;
    int attempts = 0;
    // Up to 20 tries, stopping at the first failure other than 1045: after ten 1045s, the eleventh
    // try, with attempts at 10, must answer 4150.
    for (; attempts < 20; ++attempts) {
        ServerConnection guess(wrong);
        failure = guess.OpenServerConnection();
        if (failure != QLatin1String("1045"))
            break;
    }
    QCOMPARE(failure, QStringLiteral("4150"));
    QCOMPARE(attempts, 10);
    // Now the right password is refused too, until an administrator sets the member's level again.
    ServerConnection right(linkFor(roles().at(2)));
    // The right password now gets 4150 too, so the block is on the account, not on the guesses.
    QCOMPARE(right.OpenServerConnection(), QStringLiteral("4150"));
    ServerConnection administrator(linkFor(roles().at(4)));
    QCOMPARE(administrator.OpenServerConnection(), QString());
    // Setting level 2 again, the level the member already had, is what lifts the block.
    QVERIFY(matches(administrator, QStringLiteral("CALL rovanta_set_level(?, ?)"), { 2002, 2 }));
    // The same ServerConnection object opens again, this time successfully.
    QCOMPARE(right.OpenServerConnection(), QString());
}

void TestMemberAccounts::locksThroughWhatMembersReadHoldNothing()
{
    // The guest and a member each hold what they can in an open transaction.
    ServerConnection guest(linkFor(roles().at(0)));
    ServerConnection member(linkFor(roles().at(2)));
    QCOMPARE(guest.OpenServerConnection(), QString());
    QCOMPARE(member.OpenServerConnection(), QString());
    // (The reads refuse to run inside a transaction: what matters is that nothing stays held.) Each reads
    // what the program reads on its link: the guest the control row and the news, a member the questions.
    for (ServerConnection* link : { &guest, &member })
        QVERIFY(runs(*link, QStringLiteral("START TRANSACTION")));
    // Both links have opened a transaction and keep it open; the results here are ignored, since
    // the reads may be refused and only what they hold matters.
    RunStatement(guest, QStringLiteral("CALL rovanta_control('151515')"));
    RunStatement(guest, QStringLiteral("CALL rovanta_news()"));
    RunStatement(member, QStringLiteral("CALL rovanta_questions_any('%')"));
    // The others go on at once: the top administrator's writes, a team member's answer, a registration.
    ServerConnection administrator(linkFor(roles().at(5)));
    QCOMPARE(administrator.OpenServerConnection(), QString());
    // A one-second lock wait makes each write below fail quickly, instead of hanging, if a read
    // above left a lock.
    QVERIFY(runs(administrator, QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1")));
    // Writes to control, the news and question 1: the rows the two open transactions read.
    QVERIFY(runs(administrator, QStringLiteral("UPDATE control SET NewAccounts = 1 WHERE id = '151515'")));
    QVERIFY(runs(administrator, QStringLiteral("DELETE FROM livenews")));
    QVERIFY(runs(administrator, QStringLiteral("UPDATE DIC SET answergiver = 2020 WHERE questid = 1")));
    ServerConnection otherGuest(linkFor(roles().at(0)));
    QCOMPARE(otherGuest.OpenServerConnection(), QString());
    // A registration on a second guest link must also pass while the first guest's transaction is
    // open.
    QVERIFY(runs(otherGuest, QStringLiteral("CALL rovanta_register(?,?,?,?,?,?,?,?)"),
                 { QStringLiteral("A Brand New Member Name"), 7778, QStringLiteral("الغربية.بسيون"),
                   AccountKey(QStringLiteral("pw")), QStringLiteral("0100"), QStringLiteral("Nurse"),
                   QStringLiteral("n@example.org"), 20141128 }));
}

void TestMemberAccounts::eachSeesOnlyTheirOwnStatements()
{
    ServerConnection member(linkFor(roles().at(2)));
    ServerConnection team(linkFor(roles().at(3)));
    QCOMPARE(member.OpenServerConnection(), QString());
    QCOMPARE(team.OpenServerConnection(), QString());
    // The team link's session id, which the member then looks up.
    auto teamId = RunStatement(team, QStringLiteral("SELECT CONNECTION_ID()"));
    QVERIFY(teamId.ok() && teamId.value().next());
    // The member lists sessions with that id; 0 means the server hides other accounts' sessions
    // from it.
    auto listed = RunStatement(member, QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?"),
                               { teamId.value().value(0) });
    QVERIFY(listed.ok() && listed.value().next());
    QCOMPARE(listed.value().value(0).toInt(), 0);
    // Nor can the member end the team's session, which still answers afterwards.
    QVERIFY(!runs(member, QStringLiteral("KILL ?"), { teamId.value().value(0) }));
    QVERIFY(runs(team, QStringLiteral("SELECT 1")));
}

void TestMemberAccounts::noPasswordReachesTheServer()
{
    // Everything the server receives, in its general log, while a member registers, signs in, is moved
    // over from a shared account and gets a level: the passwords never appear, their keys do.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Others get write access so the server, which may run as another system user, can create the
    // general log in this directory.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther);
    const QString logFile = dir.filePath(QStringLiteral("general.log"));
    // Sends the general log to a file in the temporary directory for the length of the block
    // below.
    QVERIFY_SQL(*m_db, QStringLiteral("SET GLOBAL log_output = 'FILE'"));
    QVERIFY2(m_db->exec(QStringLiteral("SET GLOBAL general_log_file = ?"), { logFile }), qPrintable(m_db->error()));
    QVERIFY_SQL(*m_db, QStringLiteral("SET GLOBAL general_log = ON"));

    // Distinct passwords, easy to search for in the raw log.
    const QString registered = QStringLiteral("Registered-Secret-1");
    const QString moved = QStringLiteral("Moved-Over-Secret-2");
    {
        ServerConnection guest(linkFor(roles().at(0)));
        QCOMPARE(guest.OpenServerConnection(), QString());
        // A registration through the program's own RegisterAccount, then a sign-in with the same
        // password, both on the guest's link.
        NewAccount account { QStringLiteral("A Brand New Member Name"), 7779, QStringLiteral("الغربية.بسيون"),
                             registered, QStringLiteral("0100"), QStringLiteral("Nurse"),
                             QStringLiteral("n@example.org"), 20141128 };
        QCOMPARE(RegisterAccount(guest, account), RegisterResult::Added);
        CurrentUser user;
        SignInOptions options;
        options.accountPrefix = m_db->accountPrefix();
        // SignIn takes the syid as text; accountPrefix makes it use the test database's accounts.
        QVERIFY(SignIn(guest, QStringLiteral("7779"), registered, user, options));

        // An older client's member, moved over through a shared account.
        QVERIFY_SQL(*m_db, (QStringList {
                               QStringLiteral("CREATE USER IF NOT EXISTS 't_memberaccounts_shared'@'%' IDENTIFIED BY 'sh-1'"),
                               QStringLiteral("GRANT SELECT ON rt_memberaccounts.users TO 't_memberaccounts_shared'@'%'"),
                               QStringLiteral("REPLACE INTO client_roles (account, role) VALUES ('t_memberaccounts_shared', 'member')"),
                               QStringLiteral("CALL rovanta_grant_roles()"),
                           }));
        // Its row holds the hash: a clear text stored there would reach the log by this very insert.
        QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO users (name, syid, password, auth) VALUES ('Old One', 7780, ?, 2)"),
                            { HashPassword(moved) }),
                 qPrintable(m_db->error()));
        // With the shared account's credentials in options, SignIn signs member 7780 in with the
        // password whose hash its row holds.
        options.sharedUser = QStringLiteral("t_memberaccounts_shared");
        options.sharedPassword = QStringLiteral("sh-1");
        ServerConnection second(linkFor(roles().at(0)));
        QVERIFY(SignIn(second, QStringLiteral("7780"), moved, user, options));
    }
    // Logging stops before the file is read; the links above were closed when they left their
    // scope.
    QVERIFY_SQL(*m_db, QStringLiteral("SET GLOBAL general_log = OFF"));
    QFile file(logFile);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(logFile));
    const QByteArray log = file.readAll();
    // The registration's key must appear; otherwise the log caught nothing, and the absence checks
    // below would prove nothing.
    QVERIFY2(log.contains(AccountKey(registered).toUtf8()), "the log did not record the registration");
    // Neither clear-text password may appear anywhere in what the server received.
    for (const QString& secret : { registered, moved })
        QVERIFY2(!log.contains(secret.toUtf8()), qPrintable(secret));
}

void TestMemberAccounts::whatOthersMayRunHoldsNothing_data()
{
    // Who holds what in an open transaction, and what another then runs with a 1 s lock wait.
    QTest::addColumn<int>("holder");
    // holder and other index roles(); hold runs with holdValues in the holder's open transaction,
    // and otherRuns runs on the other link.
    QTest::addColumn<QString>("hold");
    QTest::addColumn<QVariantList>("holdValues");
    QTest::addColumn<int>("other");
    QTest::addColumn<QString>("otherRuns");
    constexpr int guest = 0, member = 2, team = 3, admin = 4, top = 5;
    // A stored function called inside SET reads member 2002's row; the administrator then changes
    // that row.
    QTest::newRow("guest: a function in SET locks a member's row")
        << guest << QStringLiteral("SET @x = rovanta_syid_taken(2002)") << QVariantList() << admin
        << QStringLiteral("CALL rovanta_set_level(2002, 3)");
    // control_public is read inside SET, against the top administrator's update of the same
    // control row.
    QTest::newRow("guest: the control row's view read in SET")
        << guest << QStringLiteral("SET @x = (SELECT COUNT(*) FROM control_public)") << QVariantList() << top
        << QStringLiteral("UPDATE control SET NewAccounts = 1 WHERE id = '151515'");
    QTest::newRow("guest: the news' view read in DO")
        << guest << QStringLiteral("DO (SELECT COUNT(*) FROM livenews_public)") << QVariantList() << top
        << QStringLiteral("DELETE FROM livenews");
    QTest::newRow("member: a function in SET locks a question")
        << member << QStringLiteral("SET @x = rovanta_question_taken('Dose of paracetamol')") << QVariantList() << team
        << QStringLiteral("DELETE FROM DIC WHERE questid = 1");
    // An INSERT under the taken number 1 fails as a duplicate, yet must not keep a lock that the
    // team's answer to question 1 waits on.
    QTest::newRow("member: an own question under a taken number")
        << member
        << QStringLiteral("INSERT INTO DIC (questid, quest, respond, date, quester, tel, email, adress) "
                          "VALUES (1, 'Mine', '', 20141128, ?, ?, ?, ?)")
        << QVariantList { nameOf(2002), OwnTel, OwnEmail, OwnAdress } << team
        << QStringLiteral("UPDATE DIC SET respond = 'Revised', answergiver = 5005 WHERE questid = 1");
    // A refused registration, whose checks read the accounts and the questions' senders.
    const QString registerClash = QStringLiteral("CALL rovanta_register(?, 7790, 'x', ?, '', '', '', 20141128)");
    const QVariantList clash { nameOf(2002), AccountKey(QStringLiteral("pw")) };
    QTest::newRow("guest: a registration under a member's name, against the administrator")
        << guest << registerClash << clash << admin << QStringLiteral("CALL rovanta_set_level(2002, 3)");
    // Question 102002 is member 2002's own, whose sender name the clashing registration compared.
    QTest::newRow("guest: a registration under a member's name, against an answer")
        << guest << registerClash << clash << team
        << QStringLiteral("UPDATE DIC SET respond = 'Revised', answergiver = 5005 WHERE questid = 102002");
    // The same through the routines everyone may run.
    QTest::newRow("guest: whether a syid is taken")
        << guest << QStringLiteral("CALL rovanta_syid_taken(2002)") << QVariantList() << admin
        << QStringLiteral("CALL rovanta_set_level(2002, 3)");
    QTest::newRow("guest: the control row")
        << guest << QStringLiteral("CALL rovanta_control('151515')") << QVariantList() << top
        << QStringLiteral("UPDATE control SET NewAccounts = 1 WHERE id = '151515'");
    QTest::newRow("guest: the news")
        << guest << QStringLiteral("CALL rovanta_news()") << QVariantList() << top
        << QStringLiteral("DELETE FROM livenews");
    QTest::newRow("member: whether a question is there")
        << member << QStringLiteral("CALL rovanta_question_taken('Dose of paracetamol')") << QVariantList() << team
        << QStringLiteral("DELETE FROM DIC WHERE questid = 1");
    QTest::newRow("member: a search in the folded texts")
        << member << QStringLiteral("CALL rovanta_questions_any('%paracetamol%')") << QVariantList() << team
        << QStringLiteral("UPDATE DIC SET quest = 'Dose of paracetamol for adults', answergiver = 5005 WHERE questid = 1");
    QTest::newRow("member: the start of listed questions")
        << member << QStringLiteral("CALL rovanta_question_heads('[1]', 300)") << QVariantList() << team
        << QStringLiteral("DELETE FROM DIC WHERE questid = 1");
    // Noting and ending one's own links write a table of the server's memory, which no transaction holds.
    QTest::newRow("member: noting its link")
        << member << QStringLiteral("CALL rovanta_claim_link()") << QVariantList() << team
        << QStringLiteral("CALL rovanta_claim_link()");
    // rovanta_end_link(1) names a link that is not the member's, while the team claims its own
    // link.
    QTest::newRow("member: ending a link not its own")
        << member << QStringLiteral("CALL rovanta_end_link(1)") << QVariantList() << team
        << QStringLiteral("CALL rovanta_claim_link()");
    // The ask routine with the taken number 1, against an answer to question 1.
    QTest::newRow("member: asking under a taken number")
        << member << QStringLiteral("CALL rovanta_ask(1, 'Mine', 'this question wait for answer', 20141128, ?, "
                                    "'x', 'y', '', ?, ?, ?)")
        << QVariantList { nameOf(2002), OwnTel, OwnEmail, OwnAdress } << team
        << QStringLiteral("UPDATE DIC SET respond = 'Revised', answergiver = 5005 WHERE questid = 1");
}

void TestMemberAccounts::whatOthersMayRunHoldsNothing()
{
    QFETCH(int, holder);
    QFETCH(QString, hold);
    QFETCH(QVariantList, holdValues);
    QFETCH(int, other);
    QFETCH(QString, otherRuns);
    // Two links of different roles, each of which must open.
    ServerConnection holding(linkFor(roles().at(holder)));
    ServerConnection waiting(linkFor(roles().at(other)));
    QCOMPARE(holding.OpenServerConnection(), QString());
    QCOMPARE(waiting.OpenServerConnection(), QString());
    QVERIFY(runs(holding, QStringLiteral("START TRANSACTION")));
    RunStatement(holding, hold, holdValues); // refused or not, what it locked stays locked
    // With a one-second lock wait, anything the holder left locked turns into an error on the next
    // statement rather than a long wait.
    QVERIFY(runs(waiting, QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1")));
    auto result = RunStatement(waiting, otherRuns);
    // The holder's transaction ends before the check, releasing whatever it held.
    runs(holding, QStringLiteral("ROLLBACK"));
    // On failure, the message carries the server's error number and text.
    QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().number + QLatin1Char(' ') + result.error().text));
}

void TestMemberAccounts::searchesHoldNothingWhateverTheIsolation_data()
{
    // A member may choose their session's isolation level: under SERIALIZABLE every plain read in an open
    // transaction locks what it reads, the searches' copy of the questions included, until the member
    // ends the transaction (or never).
    QTest::addColumn<QString>("hold");
    QTest::addColumn<QString>("otherRuns");
    // The team member's answer to question 1, run against most rows below.
    const QString answer = QStringLiteral("UPDATE DIC SET respond = 'Revised', answergiver = 5005 WHERE questid = 1");
    QTest::newRow("search in any field, against an answer")
        << QStringLiteral("CALL rovanta_questions_any('%paracetamol%')") << answer;
    QTest::newRow("search in one field, against an answer")
        << QStringLiteral("CALL rovanta_questions_like('quest', '%paracetamol%')") << answer;
    // A pattern with the single-character wildcard _ as well as %.
    QTest::newRow("search with _, against an answer")
        << QStringLiteral("CALL rovanta_questions_like('quest', '%paracet_mol%')") << answer;
    // An update of some other question, so a lock that reaches beyond the matched row is caught as
    // well.
    QTest::newRow("search in any field, against another question's answer")
        << QStringLiteral("CALL rovanta_questions_any('%paracetamol%')")
        << QStringLiteral("UPDATE DIC SET respond = 'Revised', answergiver = 5005 WHERE questid <> 1 LIMIT 1");
    QTest::newRow("the start of listed questions, against a deletion")
        << QStringLiteral("CALL rovanta_question_heads('[1]', 300)") << QStringLiteral("DELETE FROM DIC WHERE questid = 1");
}

void TestMemberAccounts::searchesHoldNothingWhateverTheIsolation()
{
    QFETCH(QString, hold);
    QFETCH(QString, otherRuns);
    constexpr int member = 2, team = 3;
    ServerConnection holding(linkFor(roles().at(member)));
    ServerConnection waiting(linkFor(roles().at(team)));
    QCOMPARE(holding.OpenServerConnection(), QString());
    QCOMPARE(waiting.OpenServerConnection(), QString());
    // Only the waiting side gets the one-second lock wait; the holder keeps the server's default.
    QVERIFY(runs(waiting, QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1")));
    // Each way a session keeps a serializable transaction open: chosen for the session, for the next
    // transaction alone (which @@tx_isolation does not show), or with autocommit off.
    const QList<QStringList> ways = {
        { QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL SERIALIZABLE"), QStringLiteral("START TRANSACTION") },
        { QStringLiteral("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"), QStringLiteral("START TRANSACTION") },
        { QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL SERIALIZABLE"), QStringLiteral("SET autocommit = 0") },
    };
    for (const QStringList& way : ways) {
        // Every statement of the way must run.
        for (const QString& statement : way)
            QVERIFY(runs(holding, statement));
        const auto held = RunStatement(holding, hold); // refused or not, what it locked stays locked
        // The team's statement on the other link, while the holder's transaction is still open.
        auto result = RunStatement(waiting, otherRuns);
        // ROLLBACK ends the transaction, and autocommit is set back to 1, so the third way's
        // autocommit = 0 does not carry over into the final check.
        runs(holding, QStringLiteral("ROLLBACK"));
        runs(holding, QStringLiteral("SET autocommit = 1"));
        // The other link's statement must have gone through; the message names the way if it did
        // not.
        QVERIFY2(result.ok(), qPrintable(way.join(QStringLiteral("; ")) + QStringLiteral(": ")
                                         + (result.ok() ? QString() : result.error().number + QLatin1Char(' ') + result.error().text)));
        // The read itself must have been refused inside the transaction.
        QVERIFY2(!held.ok(), qPrintable(way.join(QStringLiteral("; ")) + QStringLiteral(": the read ran")));
    }
    // Outside a transaction the same read runs, serializable or not.
    QVERIFY(runs(holding, hold));
}

void TestMemberAccounts::aLoweredAccountLosesItsRightsOnItsOpenLinks_data()
{
    QTest::addColumn<QString>("administration");
    // Either change ends member 5005's team rights: the row lowered to level 2, or the account
    // deleted.
    QTest::newRow("level lowered") << QStringLiteral("CALL rovanta_set_level(5005, 2)");
    QTest::newRow("account deleted") << QStringLiteral("CALL rovanta_delete_account(5005)");
}

void TestMemberAccounts::aLoweredAccountLosesItsRightsOnItsOpenLinks()
{
    QFETCH(QString, administration);
    ServerConnection team(linkFor(roles().at(3)));
    ServerConnection administrator(linkFor(roles().at(4)));
    QCOMPARE(team.OpenServerConnection(), QString());
    QCOMPARE(administrator.OpenServerConnection(), QString());
    // The administration routine must report the row it changed.
    QVERIFY(matches(administrator, administration, {}));
    // The link opened before keeps nothing of the team's rights: no export, no deleting any question.
    QVERIFY(!runs(team, QStringLiteral("SELECT tel, email, adress FROM DIC")));
    QVERIFY(!runs(team, QStringLiteral("DELETE FROM DIC WHERE questid = 1")));
    // Question 1 is still there, so the refused delete changed nothing.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC WHERE questid = 1")).toInt(), 1);
}

void TestMemberAccounts::makingTheGhostAgainKeepsIt()
{
    // "Create GHOST" pressed when the ghost exists already: refused as a duplicate, and the ghost stays.
    ServerConnection administrator(linkFor(roles().at(4)));
    QCOMPARE(administrator.OpenServerConnection(), QString());
    // Removes the ghost's row first, so the first create has nothing to clash with.
    QVERIFY_SQL(*m_db, QStringLiteral("DELETE FROM users WHERE syid = 1"));
    // The ghost's key is made from the password 7, with which the ghost signs in below.
    const QVariantList ghostValues { AccountKey(QStringLiteral("7")), QString(), QString(), 20141128 };
    QVERIFY(matches(administrator, QStringLiteral("CALL rovanta_create_ghost(?, ?, ?, ?)"), ghostValues));
    // The second create's result is ignored; only its effect on the ghost is checked.
    RunStatement(administrator, QStringLiteral("CALL rovanta_create_ghost(?, ?, ?, ?)"), ghostValues);
    // Still one ghost row: the refused duplicate did not take the first one away.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid = 1")).toInt(), 1);
    // The ghost's account still takes its password.
    ServerConnection ghost(m_db->memberSettings(1, QStringLiteral("7")));
    QCOMPARE(ghost.OpenServerConnection(), QString());
}

void TestMemberAccounts::publicAccountsAreRestored()
{
    // Anyone may change the public accounts' passwords (SET PASSWORD needs no right) or block them with
    // wrong ones: the server puts them back every minute, by the event that runs this routine.
    // The event itself waits meanwhile, so that it does not put them back before they are checked.
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER EVENT rovanta_public_accounts DISABLE"));
    // Re-enables the event if a check fails before the explicit ENABLE below; it is dismissed once
    // that has run.
    auto enable = qScopeGuard([this]() { m_db->exec(QStringLiteral("ALTER EVENT rovanta_public_accounts ENABLE")); });
    ServerConnection guest(linkFor(roles().at(0)));
    QCOMPARE(guest.OpenServerConnection(), QString());
    // The guest changes its own password.
    QVERIFY(runs(guest, QStringLiteral("SET PASSWORD = PASSWORD('taken over')")));
    ServerSettings ghostSettings = m_db->memberSettings(1, QStringLiteral("member-pass"));
    ServerConnection ghost(ghostSettings);
    QCOMPARE(ghost.OpenServerConnection(), QString());
    // Lists the ghost's account, with the key of member-pass, among the public accounts, so the
    // restore routine puts that password back.
    QVERIFY2(m_db->exec(QStringLiteral("REPLACE INTO public_accounts (account, account_key) VALUES (?, ?)"),
                        { ghostSettings.user, AccountKey(ghostSettings.password) }),
             qPrintable(m_db->error()));
    // The ghost changes its own password too.
    QVERIFY(runs(ghost, QStringLiteral("SET PASSWORD = PASSWORD('taken over')")));
    ServerSettings wrong = linkFor(roles().at(0));
    wrong.password = QStringLiteral("wrong");
    // Ten failed sign-ins with a wrong password on the guest account.
    for (int i = 0; i < 10; ++i)
        ServerConnection(wrong).OpenServerConnection();
    // Both public accounts now refuse their normal password.
    QVERIFY(!ServerConnection(linkFor(roles().at(0))).OpenServerConnection().isEmpty());
    QVERIFY(!ServerConnection(ghostSettings).OpenServerConnection().isEmpty());

    // Running the restore routine by hand does what the event does every minute.
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_restore_public_accounts()"));
    QCOMPARE(ServerConnection(linkFor(roles().at(0))).OpenServerConnection(), QString());
    QCOMPARE(ServerConnection(ghostSettings).OpenServerConnection(), QString());
    enable.dismiss();
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER EVENT rovanta_public_accounts ENABLE"));
    // The event must be enabled and the scheduler running, or the minute-by-minute restore would
    // never happen.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT STATUS FROM information_schema.EVENTS WHERE EVENT_SCHEMA = "
                                         "DATABASE() AND EVENT_NAME = 'rovanta_public_accounts'"))
                 .toString(),
             QStringLiteral("ENABLED"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT @@event_scheduler")).toString(), QStringLiteral("ON"));
}

void TestMemberAccounts::registrationsAreLimited()
{
    // The guest's password is public: at most 30 registrations in 10 minutes, by the server's clock.
    QVERIFY_SQL(*m_db, QStringLiteral("DELETE FROM registrations"));
    // Adds 29 registrations made 1 to 29 seconds ago, one for each value of MariaDB's sequence
    // table seq_1_to_29.
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO registrations (made) SELECT UTC_TIMESTAMP(6) - INTERVAL seq SECOND "
                                      "FROM seq_1_to_29"));
    ServerConnection guest(linkFor(roles().at(0)));
    QCOMPARE(guest.OpenServerConnection(), QString());
    // Registers a distinct name for each syid on the guest link; true when the call ran.
    const auto registerAs = [&guest](qint64 syid) {
        return RunStatement(guest, QStringLiteral("CALL rovanta_register(?, ?, 'x', ?, '', '', '', 20141128)"),
                            { QStringLiteral("A Brand New Member Number %1").arg(syid), syid,
                              AccountKey(QStringLiteral("pw")) })
            .ok();
    };
    // 7801 is the 30th registration in the window and is allowed; 7802 would be the 31st, so it is
    // refused and leaves no row.
    QVERIFY(registerAs(7801));
    QVERIFY(!registerAs(7802));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid = 7802")).toInt(), 0);
    // Moving every record, 7801's included, 11 minutes back empties the 10-minute window, so 7802
    // now goes through.
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE registrations SET made = made - INTERVAL 11 MINUTE"));
    QVERIFY(registerAs(7802));
}

void TestMemberAccounts::grantsOfAnEarlierVersionAreTakenBack()
{
    // A base set up by earlier versions let members insert into DIC, and level 9 write the news and the
    // control row: applying the server's rules again takes those back, and leaves level 20 its rights.
    const auto role = [this](int level) {
        // QUOTE makes the role name returned by rovanta_role_for usable directly in a GRANT.
        return m_db->scalar(QStringLiteral("SELECT QUOTE(rovanta_role_for(?))"), { level }).toString();
    };
    // Grants of the kind an earlier setup gave: INSERT on DIC to level 2, and writes to the news
    // and the control row to level 9.
    for (const QString& grant : { QStringLiteral("GRANT INSERT ON DIC TO ") + role(2),
                                  QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON livenews TO ") + role(9),
                                  QStringLiteral("GRANT SELECT, UPDATE ON control TO ") + role(9) })
        QVERIFY2(m_db->exec(grant), qPrintable(m_db->error()));
    // Applying the server's rules again must take those grants back.
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_grant_roles()"));

    ServerConnection member(linkFor(roles().at(2)));
    QCOMPARE(member.OpenServerConnection(), QString());
    // The member can no longer insert into DIC.
    QVERIFY(!runs(member, QStringLiteral("INSERT INTO DIC (questid, quest, respond, date, quester, tel, email, adress) "
                                         "VALUES (9005, 'Question', '', 20141128, ?, ?, ?, ?)"),
                  { nameOf(2002), OwnTel, OwnEmail, OwnAdress }));
    // The admin (level 9) and top (level 20) roles.
    for (const int index : { 4, 5 }) {
        const Role& administrator = roles().at(index);
        ServerConnection link(linkFor(administrator));
        QCOMPARE(link.OpenServerConnection(), QString());
        // Only level 20 keeps the writes to the news and the control row.
        const bool top = administrator.auth >= 20;
        QCOMPARE(runs(link, QStringLiteral("INSERT INTO livenews (date, title, detail) VALUES (20141128, ?, 'x')"),
                      { administrator.name }),
                 top);
        QCOMPARE(runs(link, QStringLiteral("UPDATE control SET version = 3 WHERE id = '151515'")), top);
    }
}

void TestMemberAccounts::namesCountWithoutTheirBlanks()
{
    // Registration's 16 characters and renaming's 20 count the name as every comparison sees it.
    ServerConnection guest(m_db->guestSettings());
    QCOMPARE(guest.OpenServerConnection(), QString());
    const auto registers = [&guest](const QString& name, qint64 syid) {
        return runs(guest, QStringLiteral("CALL rovanta_register(?,?,?,?,?,?,?,?)"),
                    { name, syid, QStringLiteral("x"), AccountKey(QStringLiteral("pw")), QString(), QStringLiteral("x"),
                      QString(), 20141128 });
    };
    // Sixteen blanks count as no characters, and 15 blanks followed by A count as one, so blanks
    // at either end are not counted.
    QVERIFY(!registers(QString(16, QLatin1Char(' ')), 7790));
    QVERIFY(!registers(QString(15, QLatin1Char(' ')) + QLatin1Char('A'), 7791));
    // "Fifteen letters" without its blanks has 15 characters, one short; "Sixteen letters!" has
    // 16, the least a registration takes.
    QVERIFY(!registers(QStringLiteral("  Fifteen letters  "), 7792));
    QVERIFY(registers(QStringLiteral(" Sixteen letters! "), 7793));
    // None of the refused names left a row.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid BETWEEN 7790 AND 7792")).toInt(), 0);

    ServerConnection top(linkFor(roles().at(5)));
    QCOMPARE(top.OpenServerConnection(), QString());
    // Renaming needs at least 20 counted characters: 20 blanks count as none and "Nineteen
    // letters..." counts 19, while the 23 of the last name pass.
    QVERIFY(!matches(top, QStringLiteral("CALL rovanta_rename(?, ?)"), { 2002, QString(20, QLatin1Char(' ')) }));
    QVERIFY(!matches(top, QStringLiteral("CALL rovanta_rename(?, ?)"), { 2002, QStringLiteral("  Nineteen letters...  ") }));
    QVERIFY(matches(top, QStringLiteral("CALL rovanta_rename(?, ?)"), { 2002, QStringLiteral("Twenty letters, at last") }));

    // A member whose row lost its name (an older client wrote it) is nobody's sender: the questions without
    // a sender (an import's) are not theirs to delete.
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO DIC (questid, quest, quester) VALUES (9100, 'Imported', ''), "
                                      "(9101, 'Imported', NULL)"));
    // Imported questions have an empty sender or none, and member 2002's name becomes only blanks,
    // which counts as empty.
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE users SET name = '   ' WHERE syid = 2002"));
    ServerConnection member(linkFor(roles().at(2)));
    QCOMPARE(member.OpenServerConnection(), QString());
    // Neither imported question may be deleted by member 2002.
    for (const int id : { 9100, 9101 })
        QVERIFY(!matches(member, QStringLiteral("CALL rovanta_delete_question(?)"), { id }));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC WHERE questid IN (9100, 9101)")).toInt(), 2);
}

void TestMemberAccounts::writingRoutinesRefuseAnOpenTransaction_data()
{
    // Who runs which writing routine in a transaction they keep open, at each isolation level a session
    // may choose, and what another then runs with a 1 s lock wait.
    QTest::addColumn<QString>("isolation");
    QTest::addColumn<QString>("opening");
    QTest::addColumn<int>("holder");
    QTest::addColumn<QString>("hold");
    QTest::addColumn<QVariantList>("holdValues");
    QTest::addColumn<int>("other");
    QTest::addColumn<QString>("otherRuns");
    QTest::addColumn<QVariantList>("otherValues");
    // Indexes into roles().
    constexpr int guest = 0, ghost = 1, member = 2, team = 3, top = 5;
    const QString ask = QStringLiteral("CALL rovanta_ask(?, 'Question', '', 20141128, ?, '', '', '', ?, ?, ?)");
    const QString registration = QStringLiteral("CALL rovanta_register(?, ?, 'x', ?, '', 'x', '', 20141128)");
    // Four isolation levels, two ways of opening a transaction and four rows each: 32 rows in all.
    for (const char* isolation : { "READ UNCOMMITTED", "READ COMMITTED", "REPEATABLE READ", "SERIALIZABLE" }) {
        for (const char* opening : { "START TRANSACTION", "SET SESSION autocommit = 0" }) {
            // Names the row after its isolation and opening and fills those two columns; the
            // caller adds the rest.
            const auto row = [&](const char* what) -> QTestData& {
                return QTest::addRow("%s, %s: %s", isolation, opening, what)
                    << QString::fromLatin1(isolation) << QString::fromLatin1(opening);
            };
            // The ghost's password is public: its delete would hold the question it looked at.
            row("the ghost deletes, a team member answers")
                << ghost << QStringLiteral("CALL rovanta_delete_question(1)") << QVariantList() << team
                << QStringLiteral("UPDATE DIC SET respond = 'Revised', answergiver = 5005 WHERE questid = 1")
                << QVariantList();
            // A refused or accepted ask would hold the gap above its key.
            row("a member asks, another asks under the next key")
                << member << ask << QVariantList { 9010, nameOf(2002), OwnTel, OwnEmail, OwnAdress } << team << ask
                << QVariantList { 9011, nameOf(5005), OwnTel, OwnEmail, OwnAdress };
            // A registration reads the accounts and the senders, and makes an account that commits by itself.
            row("a stranger registers, an administrator sets a level")
                << guest << registration
                << QVariantList { QStringLiteral("A Stranger With A Long Name"), 7795, AccountKey(QStringLiteral("pw")) }
                << top << QStringLiteral("CALL rovanta_set_level(2002, 3)") << QVariantList();
            row("a stranger registers, another registers")
                << guest << registration
                << QVariantList { QStringLiteral("A Stranger With A Long Name"), 7796, AccountKey(QStringLiteral("pw")) }
                << guest << registration
                << QVariantList { QStringLiteral("Another Stranger, Long Name"), 7797, AccountKey(QStringLiteral("pw")) };
        }
    }
}

void TestMemberAccounts::writingRoutinesRefuseAnOpenTransaction()
{
    QFETCH(QString, isolation);
    QFETCH(QString, opening);
    QFETCH(int, holder);
    QFETCH(QString, hold);
    QFETCH(QVariantList, holdValues);
    QFETCH(int, other);
    QFETCH(QString, otherRuns);
    QFETCH(QVariantList, otherValues);
    ServerConnection holding(linkFor(roles().at(holder)));
    ServerConnection waiting(linkFor(roles().at(other)));
    QCOMPARE(holding.OpenServerConnection(), QString());
    QCOMPARE(waiting.OpenServerConnection(), QString());
    // The isolation is set for the session before the transaction opens.
    QVERIFY(runs(holding, QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL ") + isolation));
    // Either START TRANSACTION or autocommit off leaves a transaction open for what follows.
    QVERIFY(runs(holding, opening));
    const auto held = RunStatement(holding, hold, holdValues);
    // The writing routine must refuse, with a message saying it runs only outside transactions.
    QVERIFY2(!held.ok() && held.error().text.contains(QLatin1String("outside transactions")),
             qPrintable(held.ok() ? QStringLiteral("it ran") : held.error().text));
    // Both the row-lock wait and the metadata-lock wait are one second, so anything the refused
    // routine held shows up as an error.
    QVERIFY(runs(waiting, QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1, SESSION lock_wait_timeout = 1")));
    const auto result = RunStatement(waiting, otherRuns, otherValues);
    // The holder's transaction ends before the result is checked.
    runs(holding, QStringLiteral("ROLLBACK"));
    // The waiting statement must have passed; then neither 7795 nor 7796, the holders' refused
    // registrations, may have a row.
    QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().number + QLatin1Char(' ') + result.error().text));
    // Refused, it made nothing: the account the stranger asked for is not there.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid IN (7795, 7796)")).toInt(), 0);
}

void TestMemberAccounts::publicRoutinesInAnOpenTransactionHoldNothing_data()
{
    QTest::addColumn<int>("holder");
    QTest::addColumn<QString>("isolation");
    QTest::addColumn<QString>("opening");
    for (int holder : { 0, 1, 2 }) { // the guest, the ghost, a member
        for (const char* isolation : { "READ UNCOMMITTED", "READ COMMITTED", "REPEATABLE READ", "SERIALIZABLE" }) {
            for (const char* opening : { "START TRANSACTION", "SET SESSION autocommit = 0" }) {
                // 3 holders, 4 isolation levels and 2 openings: 24 rows.
                QTest::addRow("%s, %s, %s", qPrintable(roles().at(holder).name), isolation, opening)
                    << holder << QString::fromLatin1(isolation) << QString::fromLatin1(opening);
            }
        }
    }
}

// Every routine the server grants the guest, the ghost or a member, run in a transaction that they then
// keep open: each is refused, and the refusal leaves nothing in use, not even a metadata lock on a table
// or a function (which db/upgrade, replacing them, would wait for, and everyone else's calls behind it).
// Then a team member's answer, a member's ask and a stranger's registration go through on other links
// within a second's lock wait.
void TestMemberAccounts::publicRoutinesInAnOpenTransactionHoldNothing()
{
    QFETCH(int, holder);
    QFETCH(QString, isolation);
    QFETCH(QString, opening);
    constexpr int guest = 0, member = 2, team = 3;
    // The lock check below reads information_schema.METADATA_LOCK_INFO, which the
    // metadata_lock_info plugin provides, so the plugin is installed when missing.
    if (m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PLUGINS "
                                    "WHERE PLUGIN_NAME = 'METADATA_LOCK_INFO'")).toInt() == 0)
        QVERIFY2(m_db->query(QStringLiteral("INSTALL SONAME 'metadata_lock_info'")).ok(), qPrintable(m_db->error()));

    // Each routine with values it takes; one the server grants and this table lacks fails the test.
    const QString key = AccountKey(QStringLiteral("pw"));
    // Maps each routine name to the call tried and its bound values; only the names the server
    // grants to the holder are run.
    const QHash<QString, QPair<QString, QVariantList>> calls {
        { "rovanta_question", { "CALL rovanta_question(1)", {} } },
        { "rovanta_questions_like", { "CALL rovanta_questions_like('quest', '%a%')", {} } },
        { "rovanta_questions_any", { "CALL rovanta_questions_any('%a%')", {} } },
        { "rovanta_questions_by_sender", { "CALL rovanta_questions_by_sender(?)", { nameOf(2002) } } },
        { "rovanta_questions_by_giver", { "CALL rovanta_questions_by_giver(5005)", {} } },
        { "rovanta_questions_between", { "CALL rovanta_questions_between(20000101, 20991231)", {} } },
        { "rovanta_question_taken", { "CALL rovanta_question_taken('Question')", {} } },
        { "rovanta_question_heads", { "CALL rovanta_question_heads('[1]', 300)", {} } },
        { "rovanta_my_account", { "CALL rovanta_my_account()", {} } },
        { "rovanta_delete_question", { "CALL rovanta_delete_question(1)", {} } },
        { "rovanta_claim_link", { "CALL rovanta_claim_link()", {} } },
        { "rovanta_end_link", { "CALL rovanta_end_link(1)", {} } },
        { "rovanta_control", { "CALL rovanta_control('151515')", {} } },
        { "rovanta_news", { "CALL rovanta_news()", {} } },
        { "rovanta_syid_taken", { "CALL rovanta_syid_taken(2002)", {} } },
        { "rovanta_ask",
          { "CALL rovanta_ask(9020, 'Question', '', 20141128, ?, '', '', '', ?, ?, ?)",
            { nameOf(roles().at(holder).syid), OwnTel, OwnEmail, OwnAdress } } },
        { "rovanta_register",
          { "CALL rovanta_register('A Stranger With A Long Name', 7798, 'x', ?, '', 'x', '', 20141128)",
            { key } } },
    };
    // The holder's role, and below it the account that holds that role's routine grants.
    const Role& role = roles().at(holder);
    // The guest holds its grants itself; the others through their level's role.
    const QString granted = m_db->accountPrefix() + (role.syid == 0 ? QStringLiteral("guest") : role.name);
    // mysql.procs_priv lists the routines granted to each user or role in the test database.
    auto routines = m_db->query(QStringLiteral("SELECT Routine_name FROM mysql.procs_priv WHERE User = ? AND Db = ?"),
                                { granted, m_db->settings().database });
    QVERIFY2(routines.ok(), qPrintable(m_db->error()));
    QStringList names;
    while (routines.value().next())
        names << routines.value().value(0).toString();
    // At least four grants must be found, so an empty query result cannot let the loop pass with
    // nothing checked.
    QVERIFY(names.size() >= 4);

    ServerConnection holding(linkFor(role));
    QCOMPARE(holding.OpenServerConnection(), QString());
    // The holder's session id, by which its metadata locks are looked up.
    auto thread = RunStatement(holding, QStringLiteral("SELECT CONNECTION_ID()"));
    QVERIFY(thread.ok() && thread.value().next());
    const qulonglong holdingThread = thread.value().value(0).toULongLong();
    QVERIFY(runs(holding, QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL ") + isolation));
    QVERIFY(runs(holding, opening));
    for (const QString& name : std::as_const(names)) {
        // A granted routine missing from calls fails the test, so every new grant must be tried
        // here.
        QVERIFY2(calls.contains(name), qPrintable(name + QStringLiteral(" is granted but not tried here")));
        // Runs the routine inside the open transaction.
        const auto held = RunStatement(holding, calls[name].first, calls[name].second);
        QVERIFY2(!held.ok() && held.error().text.contains(QLatin1String("outside transactions")),
                 qPrintable(name + QStringLiteral(": ") + (held.ok() ? QStringLiteral("it ran") : held.error().text)));
        // Lists every metadata lock the holder's session still has, as type and table; the result
        // is empty when there is none.
        const QString locks = m_db->scalar(QStringLiteral("SELECT GROUP_CONCAT(LOCK_TYPE, ' ', TABLE_NAME SEPARATOR '; ') "
                                                          "FROM information_schema.METADATA_LOCK_INFO WHERE THREAD_ID = ?"),
                                           { holdingThread }).toString();
        QVERIFY2(locks.isEmpty(), qPrintable(name + QStringLiteral(" left in use: ") + locks));
    }

    // What the others do meanwhile, each within a second's wait.
    const auto within = [](ServerConnection& link, const QString& sql, const QVariantList& values) {
        // Runs one statement with one-second lock waits and answers empty on success, or the error
        // number and text otherwise.
        if (!runs(link, QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1, SESSION lock_wait_timeout = 1")))
            return QStringLiteral("no session");
        const auto result = RunStatement(link, sql, values);
        return result.ok() ? QString() : result.error().number + QLatin1Char(' ') + result.error().text;
    };
    ServerConnection answering(linkFor(roles().at(team)));
    ServerConnection asking(linkFor(roles().at(member)));
    ServerConnection registering(linkFor(roles().at(guest)));
    QCOMPARE(answering.OpenServerConnection(), QString());
    QCOMPARE(asking.OpenServerConnection(), QString());
    QCOMPARE(registering.OpenServerConnection(), QString());
    // A team answer, a member's ask and a guest's registration must all pass while the holder's
    // transaction stays open.
    QCOMPARE(within(answering, QStringLiteral("UPDATE DIC SET respond = 'Revised', answergiver = 5005 WHERE questid = 1"), {}),
             QString());
    QCOMPARE(within(asking, QStringLiteral("CALL rovanta_ask(9021, 'Question', '', 20141128, ?, '', '', '', ?, ?, ?)"),
                    { nameOf(2002), OwnTel, OwnEmail, OwnAdress }),
             QString());
    QCOMPARE(within(registering,
                    QStringLiteral("CALL rovanta_register('Another Stranger, Long Name', 7799, 'x', ?, '', 'x', '', 20141128)"),
                    { key }),
             QString());
    // After the rollback, the holder's refused registration of 7798 must have left no row.
    runs(holding, QStringLiteral("ROLLBACK"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid = 7798")).toInt(), 0);
}

void TestMemberAccounts::registrationIsAllOrNothing_data()
{
    QTest::addColumn<QString>("point");
    // Each step of a registration, in order: the row, the account with its key, its role, its limits,
    // the whole member, the count of registrations, the count's tidying.
    for (const char* point : { "member: row", "account: made", "account: role", "account: limits", "register: member",
                               "register: counted", "register: done" })
        QTest::newRow(point) << QString::fromLatin1(point);
}

// A registration that answers with a failure leaves nothing behind, whichever step failed; one that
// answers with success is whole: the stranger signs in to their own account with its role.
void TestMemberAccounts::registrationIsAllOrNothing()
{
    QFETCH(QString, point);
    constexpr int guest = 0;
    const QString registration = QStringLiteral("CALL rovanta_register('A Stranger With A Long Name', 7801, 'x', ?, '', "
                                                "'x', '', 20141128)");
    // The server account a registration of 7801 makes: the database's prefix followed by the syid.
    const QString account = m_db->accountPrefix() + QStringLiteral("7801");
    // Four counts: the member row, the server account, its role mapping and the registration
    // records.
    const auto made = [&] {
        return QStringList {
            m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid = 7801")).toString(),
            m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM mysql.user WHERE User = ?"), { account }).toString(),
            m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM mysql.roles_mapping WHERE User = ?"), { account }).toString(),
            m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM registrations")).toString(),
        };
    };
    ServerConnection stranger(linkFor(roles().at(guest)));
    QCOMPARE(stranger.OpenServerConnection(), QString());
    // An injected_faults row makes the registration fail at that step, with an error that mentions
    // "injected".
    QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO injected_faults (point) VALUES (?)"), { point }), qPrintable(m_db->error()));
    const auto failed = RunStatement(stranger, registration, { AccountKey(QStringLiteral("pw")) });
    QVERIFY2(!failed.ok() && failed.error().text.contains(QLatin1String("injected")),
             qPrintable(failed.ok() ? QStringLiteral("it ran") : failed.error().text));
    // Whatever step failed, the registration left no row, account, role or registration record.
    QCOMPARE(made(), (QStringList { "0", "0", "0", "0" }));

    // Without the fault, the same call succeeds and makes exactly one of each.
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM injected_faults")));
    const auto succeeded = RunStatement(stranger, registration, { AccountKey(QStringLiteral("pw")) });
    QVERIFY2(succeeded.ok(), qPrintable(succeeded.ok() ? QString() : succeeded.error().text));
    QCOMPARE(made(), (QStringList { "1", "1", "1", "1" }));
    // The new account signs in with its password pw and reads its own row at level 2.
    ServerConnection registered(m_db->memberSettings(7801, QStringLiteral("pw")));
    QCOMPARE(registered.OpenServerConnection(), QString());
    auto own = RunStatement(registered, QStringLiteral("CALL rovanta_my_account()"));
    QVERIFY(own.ok() && own.value().next());
    QCOMPARE(own.value().value(QStringLiteral("auth")).toInt(), 2);
}

void TestMemberAccounts::askingIsBounded_data()
{
    QTest::addColumn<QVariant>("key");
    QTest::addColumn<int>("daysAhead"); // the date stamp: today's plus these days; below -1000: `stamp`
    // Used only when daysAhead is below -1000: the stamp is then sent as it stands.
    QTest::addColumn<double>("stamp");
    QTest::addColumn<int>("characters");
    QTest::addColumn<QString>("refusal"); // empty: stored
    const QString number = QStringLiteral("not a question number");
    const QString day = QStringLiteral("not a day");
    // A five-digit key and today's stamp with 200 characters: stored.
    QTest::newRow("the form's own") << QVariant(12345) << 0 << 0.0 << 200 << QString();
    // 39999999996 is the highest key accepted; one more is refused.
    QTest::newRow("the form's highest number") << QVariant(qint64(39999999996)) << 0 << 0.0 << 200 << QString();
    QTest::newRow("a number above the form's") << QVariant(qint64(39999999997)) << 0 << 0.0 << 200 << number;
    QTest::newRow("the largest number") << QVariant(std::numeric_limits<qint64>::max()) << 0 << 0.0 << 200 << number;
    // 0 and negative keys are refused too.
    QTest::newRow("number 0") << QVariant(0) << 0 << 0.0 << 200 << number;
    QTest::newRow("a number below 0") << QVariant(-5) << 0 << 0.0 << 200 << number;
    // One day ahead passes, since the asker's day may already be the next; three days ahead does
    // not.
    QTest::newRow("tomorrow, another time zone") << QVariant(12346) << 1 << 0.0 << 200 << QString();
    QTest::newRow("three days ahead") << QVariant(12347) << 3 << 0.0 << 200 << day;
    // Stamps sent as they stand: 0, 99999999, a day that does not exist, a day of 1999 and a
    // fraction are each refused as not a day.
    QTest::newRow("a stamp 0") << QVariant(12348) << -10000 << 0.0 << 200 << day;
    QTest::newRow("a stamp 99999999") << QVariant(12349) << -10000 << 99999999.0 << 200 << day;
    QTest::newRow("the 31st of November") << QVariant(12350) << -10000 << 20141131.0 << 200 << day;
    QTest::newRow("a day of 1999") << QVariant(12351) << -10000 << 19991231.0 << 200 << day;
    QTest::newRow("a stamp with a fraction") << QVariant(12352) << -10000 << 20141128.5 << 200 << day;
    // 10000 characters is the most a question may have; 10001 is refused as too long.
    QTest::newRow("10000 characters") << QVariant(12353) << 0 << 0.0 << 10000 << QString();
    QTest::newRow("10001 characters") << QVariant(12354) << 0 << 0.0 << 10001 << QStringLiteral("too long");
}

// The keys and stamps the ask form cannot make are refused, and so is a question longer than a member
// writes by hand.
void TestMemberAccounts::askingIsBounded()
{
    QFETCH(QVariant, key);
    QFETCH(int, daysAhead);
    QFETCH(double, stamp);
    QFETCH(int, characters);
    QFETCH(QString, refusal);
    constexpr int member = 2;
    // For rows above -1000, the stamp is built from the server's UTC date plus daysAhead as
    // YYYYMMDD, so 1 gives tomorrow; the other rows keep their literal stamp.
    if (daysAhead > -1000)
        stamp = m_db->scalar(QStringLiteral("SELECT DATE_FORMAT(UTC_DATE() + INTERVAL ? DAY, '%Y%m%d')"), { daysAhead })
                    .toDouble();
    ServerConnection asking(linkFor(roles().at(member)));
    QCOMPARE(asking.OpenServerConnection(), QString());
    const QString text = QString(characters, QChar(0x0633)); // Arabic: two bytes a character
    const auto asked = RunStatement(asking, QStringLiteral("CALL rovanta_ask(?, ?, '', ?, ?, '', '', '', ?, ?, ?)"),
                                    { key, text, stamp, nameOf(2002), OwnTel, OwnEmail, OwnAdress });
    // Stored: the row holds all the characters.
    if (refusal.isEmpty()) {
        QVERIFY2(asked.ok(), qPrintable(asked.ok() ? QString() : asked.error().text));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT CHAR_LENGTH(quest) FROM DIC WHERE questid = ?"), { key }).toInt(), characters);
    } else {
        // Refused: the error names the reason, and no question with that text was stored.
        QVERIFY2(!asked.ok() && asked.error().text.contains(refusal), qPrintable(asked.ok() ? QStringLiteral("stored") : asked.error().text));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC WHERE quest = ?"), { text }).toInt(), 0);
    }
}

// A member's questions are counted by the hour and by the day, as centre_limits says; the team is not
// counted. The administrator's change to a limit holds from the next question.
void TestMemberAccounts::askingIsBoundedInNumber()
{
    constexpr int member = 2, team = 3;
    // Sets bounds of three asks an hour and four a day; the guard puts back 30 and 100 whatever
    // the outcome.
    QVERIFY(m_db->exec(QStringLiteral("UPDATE centre_limits SET value = 3 WHERE name = 'asks_per_hour'")));
    QVERIFY(m_db->exec(QStringLiteral("UPDATE centre_limits SET value = 4 WHERE name = 'asks_per_day'")));
    const auto restore = qScopeGuard([this] {
        m_db->exec(QStringLiteral("UPDATE centre_limits SET value = 30 WHERE name = 'asks_per_hour'"));
        m_db->exec(QStringLiteral("UPDATE centre_limits SET value = 100 WHERE name = 'asks_per_day'"));
    });
    const QString ask = QStringLiteral("CALL rovanta_ask(?, 'Question', '', ?, ?, '', '', '', ?, ?, ?)");
    // The server's UTC day as YYYYMMDD, so the stamp passes the day check.
    const double today = m_db->scalar(QStringLiteral("SELECT DATE_FORMAT(UTC_DATE(), '%Y%m%d')")).toDouble();
    ServerConnection asking(linkFor(roles().at(member)));
    ServerConnection answering(linkFor(roles().at(team)));
    QCOMPARE(asking.OpenServerConnection(), QString());
    QCOMPARE(answering.OpenServerConnection(), QString());
    const auto askAs = [&](ServerConnection& link, qint64 syid, int key) {
        const auto result = RunStatement(link, ask, { key, today, nameOf(syid), OwnTel, OwnEmail, OwnAdress });
        return result.ok() ? QString() : result.error().text;
    };
    // Three asks pass; the fourth within the hour is refused.
    for (int key = 9101; key <= 9103; ++key)
        QCOMPARE(askAs(asking, 2002, key), QString());
    QVERIFY(askAs(asking, 2002, 9104).contains(QLatin1String("too many questions")));
    // Six team asks, past both bounds, all pass, because the team is not counted.
    for (int key = 9201; key <= 9206; ++key)
        QCOMPARE(askAs(answering, 5005, key), QString());
    // An hour later, the day's bound holds: one more, then none.
    QVERIFY(m_db->exec(QStringLiteral("UPDATE asks SET made = made - INTERVAL 61 MINUTE")));
    // After the asks move 61 minutes back, the hour holds none but the day still holds three, so
    // 9105 is the fourth and last.
    QCOMPARE(askAs(asking, 2002, 9105), QString());
    QVERIFY(askAs(asking, 2002, 9106).contains(QLatin1String("too many questions")));
    // Four questions stored, 9101 to 9103 and 9105; the refused 9104 and 9106 are not.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC WHERE questid BETWEEN 9101 AND 9106")).toInt(), 4);
}

// An older client's administrator changes a level or deletes a row with a plain statement: the server
// account follows within the watch's few seconds, and an open link of it ends.
void TestMemberAccounts::serverAccountsFollowUsersWhoeverWritesIt()
{
    constexpr int team = 3, admin = 4;
    // The admin role is lowered and the team role deleted by plain statements, while each still
    // has a link open.
    ServerConnection lowered(linkFor(roles().at(admin)));
    ServerConnection removed(linkFor(roles().at(team)));
    QCOMPARE(lowered.OpenServerConnection(), QString());
    QCOMPARE(removed.OpenServerConnection(), QString());
    QVERIFY(m_db->exec(QStringLiteral("UPDATE users SET auth = 2 WHERE syid = 9009")));
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM users WHERE syid = 5005")));
    const QString admins = m_db->accountPrefix() + QStringLiteral("9009");
    const QString teams = m_db->accountPrefix() + QStringLiteral("5005");
    // account_locked is read from the account's global privileges JSON; either 1 or true counts as
    // locked.
    const auto locked = [this](const QString& account) {
        return m_db->scalar(QStringLiteral("SELECT JSON_VALUE(Priv, '$.account_locked') FROM mysql.global_priv WHERE User = ?"),
                            { account })
            .toString();
    };
    QElapsedTimer waited;
    waited.start();
    // The watch runs every 5 seconds. The account without its row is locked at once and its links end; it
    // goes when the row has stayed away 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(m_db->scalar(QStringLiteral("SELECT GROUP_CONCAT(Role) FROM mysql.roles_mapping WHERE User = ?"),
                                          { admins })
                                     .toString()
                                 == m_db->accountPrefix() + QStringLiteral("member")
                                 && (locked(teams) == QLatin1String("1") || locked(teams) == QLatin1String("true")),
                             12000);
    // Logs how long the server took.
    qInfo("in step after %lld ms", waited.elapsed());
    ServerConnection again(linkFor(roles().at(admin)));
    QCOMPARE(again.OpenServerConnection(), QString());
    // A new admin link now lacks the right to read users.
    QVERIFY(!runs(again, QStringLiteral("SELECT COUNT(*) FROM users")));
    // The locked team account cannot connect.
    QVERIFY(!ServerConnection(linkFor(roles().at(team))).OpenServerConnection().isEmpty());
    // Ages the stray account's record by a minute, so the reconcile routine, run by hand, drops
    // the account at once.
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE stray_accounts SET seen = seen - INTERVAL 1 MINUTE"));
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_reconcile_accounts()"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM mysql.user WHERE User = ?"), { teams }).toInt(), 0);
    // The team link opened before the deletion has been ended.
    QVERIFY(!runs(removed, QStringLiteral("SELECT COUNT(*) FROM DIC")));
}

// The sign-in finds an account out of step before the watch does: it is brought in line, and the link that
// still holds the old role is told to sign in again.
void TestMemberAccounts::signInBringsTheAccountInLine()
{
    constexpr int admin = 4;
    // The watch is stopped so that only the sign-in can bring the account in line; the guard
    // starts it again.
    QVERIFY(m_db->exec(QStringLiteral("ALTER EVENT rovanta_watch DISABLE")));
    const auto restore = qScopeGuard([this] { m_db->exec(QStringLiteral("ALTER EVENT rovanta_watch ENABLE")); });
    // The admin's row is lowered to level 2 by a plain statement.
    QVERIFY(m_db->exec(QStringLiteral("UPDATE users SET auth = 2 WHERE syid = 9009")));
    ServerConnection stale(linkFor(roles().at(admin)));
    QCOMPARE(stale.OpenServerConnection(), QString());
    // This link still holds the old role, so its routine call is refused with "sign in again".
    auto own = RunStatement(stale, QStringLiteral("CALL rovanta_my_account()"));
    QVERIFY2(!own.ok() && own.error().text.contains(QLatin1String("sign in again")), qPrintable(own.ok() ? QString() : own.error().text));
    // A fresh link gets level 2 and can no longer read users.
    ServerConnection fresh(linkFor(roles().at(admin)));
    QCOMPARE(fresh.OpenServerConnection(), QString());
    own = RunStatement(fresh, QStringLiteral("CALL rovanta_my_account()"));
    QVERIFY(own.ok() && own.value().next());
    QCOMPARE(own.value().value(QStringLiteral("auth")).toInt(), 2);
    QVERIFY(!runs(fresh, QStringLiteral("SELECT COUNT(*) FROM users")));
}

// The guest's and the ghost's passwords are public: their links are bounded as centre_limits says, and a
// member still connects when both are used up.
void TestMemberAccounts::publicAccountsLeaveRoomForMembers()
{
    constexpr int guest = 0, ghost = 1, member = 2;
    // Allows two links each for the guest and the ghost; the guard restores 20 and 30 and runs the
    // restore routine again.
    QVERIFY(m_db->exec(QStringLiteral("UPDATE centre_limits SET value = 2 WHERE name IN ('guest_links', 'ghost_links')")));
    const auto restore = qScopeGuard([this] {
        m_db->exec(QStringLiteral("UPDATE centre_limits SET value = 20 WHERE name = 'guest_links'"));
        m_db->exec(QStringLiteral("UPDATE centre_limits SET value = 30 WHERE name = 'ghost_links'"));
        m_db->exec(QStringLiteral("CALL rovanta_restore_public_accounts()"));
    });
    // The restore routine runs once after the change, before any link is counted.
    QVERIFY(m_db->exec(QStringLiteral("CALL rovanta_restore_public_accounts()")));
    // For each public account, two links open, a third is refused and a member still connects; the
    // links close at the end of each pass.
    for (int role : { guest, ghost }) {
        std::vector<std::unique_ptr<ServerConnection>> links;
        for (int i = 0; i < 2; ++i) {
            links.push_back(std::make_unique<ServerConnection>(linkFor(roles().at(role))));
            QCOMPARE(links.back()->OpenServerConnection(), QString());
        }
        ServerConnection oneMore(linkFor(roles().at(role)));
        QVERIFY(!oneMore.OpenServerConnection().isEmpty());
        ServerConnection memberLink(linkFor(roles().at(member)));
        QCOMPARE(memberLink.OpenServerConnection(), QString());
    }
}

// A session may lift its own statement time limit: the server's watch ends a public account's statement
// that runs past the account's limit all the same.
void TestMemberAccounts::overlongStatementsAreEnded()
{
    constexpr int guest = 0;
    // The guest's server account name, quoted for ALTER USER.
    const QString account = QStringLiteral("'%1guest'@'%'").arg(m_db->accountPrefix());
    // A one-second limit for the guest account; the guard sets it back to 10.
    QVERIFY(m_db->exec(QStringLiteral("ALTER USER %1 WITH MAX_STATEMENT_TIME 1").arg(account)));
    const auto restore = qScopeGuard([&] { m_db->exec(QStringLiteral("ALTER USER %1 WITH MAX_STATEMENT_TIME 10").arg(account)); });
    ServerConnection stranger(linkFor(roles().at(guest)));
    QCOMPARE(stranger.OpenServerConnection(), QString());
    // The session lifts its own limit to none.
    QVERIFY(runs(stranger, QStringLiteral("SET SESSION max_statement_time = 0")));
    QElapsedTimer took;
    took.start();
    // Thirty seconds, unless something ends it first.
    auto slept = RunStatement(stranger, QStringLiteral("SELECT SLEEP(30)"));
    const qint64 ms = took.elapsed();
    // SLEEP answers 1 when it is ended, not an error.
    QVERIFY(!slept.ok() || (slept.value().next() && slept.value().value(0).toInt() == 1));
    // It ended within nine seconds, so the watch stopped it although the session had no limit.
    QVERIFY2(ms < 9000, qPrintable(QString::number(ms)));
}

// A session may lift its account's statement time limit, and a statement inside one of the server's
// routines shows the definer's name, which the watch does not end: the routines refuse to run without a
// limit, or past the team's.
void TestMemberAccounts::publicRoutinesRunWithinATimeLimit_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<bool>("runs");
    constexpr int guest = 0, ghost = 1, member = 2;
    // A limit of 0, meaning none at all, is refused for each role.
    for (int role : { guest, ghost, member })
        QTest::addRow("%s, none", qPrintable(roles().at(role).name)) << role << "0" << false;
    // Each role may run at its own limit, but not one second above it: 10 for the guest, 120 for
    // the ghost and 900 for a member.
    QTest::newRow("guest, its own 10 s") << guest << "10" << true;
    QTest::newRow("guest, past its own") << guest << "11" << false;
    QTest::newRow("ghost, its own 120 s") << ghost << "120" << true;
    QTest::newRow("ghost, past its own") << ghost << "121" << false;
    QTest::newRow("member, the team's 900 s") << member << "900" << true;
    QTest::newRow("member, past the team's") << member << "901" << false;
}

void TestMemberAccounts::publicRoutinesRunWithinATimeLimit()
{
    QFETCH(int, role);
    QFETCH(QString, limit);
    QFETCH(bool, runs);
    constexpr int guest = 0, ghost = 1;
    ServerConnection link(linkFor(roles().at(role)));
    QCOMPARE(link.OpenServerConnection(), QString());
    // ::runs reaches the helper, because the bool runs fetched above hides it.
    QVERIFY(::runs(link, QStringLiteral("SET SESSION max_statement_time = ") + limit));
    // A read each sends: the guest the control row at LOG IN, the ghost and a member a question they open.
    const auto called = RunStatement(link, role == guest ? QStringLiteral("CALL rovanta_control('151515')")
                                                         : QStringLiteral("CALL rovanta_question(1)"));
    // The read runs exactly when the data row says it should.
    QCOMPARE(called.ok(), runs);
    if (!runs)
        QVERIFY2(called.error().text.contains(QLatin1String("within a time limit")), qPrintable(called.error().text));
    // And a page of the list is a page: a list of a million keys is refused.
    ServerConnection ghostLink(linkFor(roles().at(ghost)));
    QCOMPARE(ghostLink.OpenServerConnection(), QString());
    // 1001 copies of key 1: the first 1000 make a page that is accepted, while all 1001 make a
    // list that is refused.
    QStringList keys;
    for (int i = 0; i < 1001; ++i)
        keys << QStringLiteral("1");
    // Array texts of the form [1,1,...,1].
    const QString page = QLatin1Char('[') + keys.mid(0, 1000).join(QLatin1Char(',')) + QLatin1Char(']');
    const QString tooMany = QLatin1Char('[') + keys.join(QLatin1Char(',')) + QLatin1Char(']');
    QVERIFY(::runs(ghostLink, QStringLiteral("CALL rovanta_question_heads(?, 100)"), { page }));
    QVERIFY(!::runs(ghostLink, QStringLiteral("CALL rovanta_question_heads(?, 100)"), { tooMany }));
}

// A member's ask ended on the server half-way (here by KILL while it waits to store the question; a
// statement time limit the member set themselves ends it alike) stays counted: ending one's own asks at
// the right moment cannot get round the bounds.
void TestMemberAccounts::anAskEndedHalfWayIsCounted()
{
    constexpr int member = 2;
    ServerConnection asking(linkFor(roles().at(member)));
    QCOMPARE(asking.OpenServerConnection(), QString());
    // The member's session id, by which the other thread finds the waiting ask.
    auto thread = RunStatement(asking, QStringLiteral("SELECT CONNECTION_ID()"));
    QVERIFY(thread.ok() && thread.value().next());
    const qulonglong askingThread = thread.value().value(0).toULongLong();
    // An administrator's uncommitted question under the same number: the member's insert waits for it.
    ServerConnection holder(m_db->settings());
    QCOMPARE(holder.OpenServerConnection(), QString());
    QVERIFY(::runs(holder, QStringLiteral("START TRANSACTION")));
    // An uncommitted question 9301, so the member's ask under the same number waits on its lock.
    QVERIFY(::runs(holder, QStringLiteral("INSERT INTO DIC (questid, quest, date, answergiver) VALUES (9301, 'Held', 20141128, 0)")));
    const double today = m_db->scalar(QStringLiteral("SELECT DATE_FORMAT(UTC_DATE(), '%Y%m%d')")).toDouble();
    // Checks every 50 ms, up to 100 times, on a fresh link each time, and once the asking session
    // is seen waiting for a lock, ends only its running statement.
    std::thread killer([this, askingThread] {
        // Once the ask waits for the lock, it is ended.
        for (int i = 0; i < 100; ++i) {
            QThread::msleep(50);
            ServerConnection admin(m_db->settings());
            if (!admin.OpenServerConnection().isEmpty())
                continue;
            auto waiting = RunStatement(admin, QStringLiteral("SELECT COUNT(*) FROM information_schema.INNODB_TRX "
                                                              "WHERE trx_mysql_thread_id = ? AND trx_state = 'LOCK WAIT'"),
                                        { askingThread });
            if (waiting.ok() && waiting.value().next() && waiting.value().value(0).toInt() > 0) {
                RunStatement(admin, QStringLiteral("KILL QUERY %1").arg(askingThread));
                return;
            }
        }
    });
    // Blocks until the other thread's KILL QUERY ends it.
    const auto asked = RunStatement(asking, QStringLiteral("CALL rovanta_ask(9301, 'Question', '', ?, ?, '', '', '', ?, ?, ?)"),
                                    { today, nameOf(2002), OwnTel, OwnEmail, OwnAdress });
    // Joined before the rollback, so by then the kill has happened or the thread has given up.
    killer.join();
    QVERIFY(::runs(holder, QStringLiteral("ROLLBACK")));
    // The ask failed and stored no question, yet it left one record in asks for member 2002.
    QVERIFY(!asked.ok());
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC WHERE questid = 9301")).toInt(), 0);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM asks WHERE syid = 2002")).toInt(), 1);
}

// Two registrations of one name at once each pass the first look for it; the one that then finds the
// other's row gives way, and leaves nothing. (The other's row is made here between the two looks.)
void TestMemberAccounts::twoRegistrationsOfOneNameMakeOneMember()
{
    constexpr int guest = 0;
    // After each insert into registrations, a trigger makes a users row with the same name under
    // 7811, as if another registration had run between the two looks.
    QVERIFY_SQL(*m_db, QStringLiteral("CREATE OR REPLACE TRIGGER test_twin_meanwhile AFTER INSERT ON registrations FOR EACH ROW "
                                      "INSERT INTO users (name, syid, auth) VALUES ('A Name Two Strangers Chose', 7811, 2)"));
    // Drops the trigger whatever the outcome.
    const auto drop = qScopeGuard([this] { m_db->exec(QStringLiteral("DROP TRIGGER IF EXISTS test_twin_meanwhile")); });
    ServerConnection stranger(linkFor(roles().at(guest)));
    QCOMPARE(stranger.OpenServerConnection(), QString());
    const auto registered = RunStatement(stranger, QStringLiteral("CALL rovanta_register('A Name Two Strangers Chose', 7812, 'x', ?, "
                                                                  "'', 'x', '', 20141128)"),
                                         { AccountKey(QStringLiteral("pw")) });
    // The registration gives way, with an error naming another member's, and leaves neither a row
    // nor an account for 7812.
    QVERIFY2(!registered.ok() && registered.error().text.contains(QLatin1String("another member's")),
             qPrintable(registered.ok() ? QStringLiteral("registered") : registered.error().text));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid = 7812")).toInt(), 0);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM mysql.user WHERE User = ?"),
                          { m_db->accountPrefix() + QStringLiteral("7812") })
                 .toInt(),
             0);
}

// A registration ended on the server half-way may leave its row without an account: the watch takes the
// row away once the registration is 30 seconds old, and the syid is free again.
void TestMemberAccounts::aRegistrationsLeftoverRowIsTakenAway()
{
    // A row for 7821 with no server account, and a registration of it made 10 seconds ago.
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO users (name, syid, auth) VALUES ('A Stranger Ended Half-Way', 7821, 2)"));
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO registrations (made, syid) VALUES (UTC_TIMESTAMP(6) - INTERVAL 10 SECOND, 7821)"));
    // At 10 seconds old, the reconcile keeps the row.
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_reconcile_accounts()"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid = 7821")).toInt(), 1);
    // Aged a further minute, past 30 seconds, the row is taken away.
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE registrations SET made = made - INTERVAL 1 MINUTE WHERE syid = 7821"));
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_reconcile_accounts()"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid = 7821")).toInt(), 0);
    // The members' rows, which have their accounts, stay: the roles' (the guest has none) and the other
    // team member's.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users")).toInt(), roles().size());
}

// The public accounts' keys, changed by anyone on their public password (SET PASSWORD needs no right),
// are put back within the watch's seconds.
void TestMemberAccounts::publicKeysArePutBackWithinSeconds()
{
    constexpr int guest = 0;
    {
        // This link changes the guest's password and closes at the end of the block.
        ServerConnection stranger(linkFor(roles().at(guest)));
        QCOMPARE(stranger.OpenServerConnection(), QString());
        QVERIFY(::runs(stranger, QStringLiteral("SET PASSWORD = PASSWORD('stolen')")));
    }
    // Straight after the change, the guest's password is refused.
    QVERIFY(!ServerConnection(linkFor(roles().at(guest))).OpenServerConnection().isEmpty());
    // Polls for up to 12 seconds until the watch has put the key back.
    QTRY_VERIFY_WITH_TIMEOUT(ServerConnection(linkFor(roles().at(guest))).OpenServerConnection().isEmpty(), 12000);
}

// A test main without a GUI application.
QTEST_GUILESS_MAIN(TestMemberAccounts)
#include "TestMemberAccounts.moc"
