#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "server/ServerSettings.h"
#include "session/AccountKey.h"
#include "support/TestDatabase.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QtTest>

#include <memory>
#include <vector>

using namespace rovanta;
using rovanta::test::TestDatabase;

// Who may call which server routine is written once, in db/grants.sql's routine_callers. These hold that
// list to the two things it must agree with: the routines the program sends (read off its source, so a
// new CALL without a grant, or a grant nobody sends, fails here), and the grants the server ends up
// holding once the db files are applied. The program's list of reading routines (MayRetryRead) is held
// to what the server says each routine does. And on the server, each caller's own account (the guest,
// each level's member, a shared account) may run exactly the routines the program sends as that caller,
// read off the windows and commands that send each one (SentBy). And a centre's server that an earlier
// version granted more holds exactly the list again once the files are applied again.
class TestRoutineGrants : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyRoutineTheProgramCallsIsGranted_data();
    void everyRoutineTheProgramCallsIsGranted();
    void everyPublicGrantIsOneTheProgramCalls_data();
    void everyPublicGrantIsOneTheProgramCalls();
    void serverGrantsAreTheList_data();
    void serverGrantsAreTheList();
    void readingRoutinesAreTheServersReads_data();
    void readingRoutinesAreTheServersReads();
    void everyCallHasItsSenders();
    void eachCallerRunsWhatItSendsAndNothingElse_data();
    void eachCallerRunsWhatItSendsAndNothingElse();
    // Last: db/upgrade gives the guest the public password again, which it puts back when done.
    void widerGrantsOfAnEarlierVersionAreTakenAway_data();
    void widerGrantsOfAnEarlierVersionAreTakenAway();

private:
    // The account each caller's grants are held by: the guest's, each level's role (whose host is empty),
    // the shared account.
    struct Account
    {
        QString caller;
        QString user;
        QString host;
    };
    QList<Account> accounts();
    // The routines of this database that `account` may run, functions too.
    QSet<QString> held(const Account& account);
    // The routines the list gives `caller` (a column of routine_callers).
    QSet<QString> listed(const QString& caller);
    QSet<QString> column(const QString& sql, const QVariantList& values = {});

    // Signs in as each caller, on a link of its own account, in Callers' order; "" or what failed.
    QString signInEveryCaller();
    // The checksums of what the routines write, and the server's accounts.
    QString stateNow();

    std::unique_ptr<TestDatabase> m_db;
    QSet<QString> m_called;
    const QString m_shared = QStringLiteral("rv_grants_shared");
    const QString m_sharedPassword = QStringLiteral("shared-pass-1");
    // A link as each caller, in Callers' order, and the number of arguments each routine takes.
    std::vector<std::unique_ptr<ServerConnection>> m_links;
    QHash<QString, int> m_arguments;
};

namespace {

const QStringList Callers
    = { QStringLiteral("guest"), QStringLiteral("ghost"), QStringLiteral("member"), QStringLiteral("team"),
        QStringLiteral("admin"), QStringLiteral("top"),   QStringLiteral("shared") };

// Every `CALL rovanta_x(` in the program's source, whichever file sends it.
QSet<QString> routinesCalledIn(const QString& directory)
{
    static const QRegularExpression call(QStringLiteral("\\bCALL\\s+(rovanta_[a-z_]+)\\s*\\("),
                                         QRegularExpression::CaseInsensitiveOption);
    QSet<QString> routines;
    QDirIterator files(directory, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = call.globalMatch(text); it.hasNext();)
            routines.insert(it.next().captured(1).toLower());
    }
    return routines;
}

// The callers, as bits in Callers' order.
enum Caller : unsigned {
    Guest = 1u << 0, // not signed in: the public guest account
    Ghost = 1u << 1, // level 1, "Log In as Ghost"
    Member = 1u << 2, // level 2
    Team = 1u << 3, // level 5
    Admin = 1u << 4, // level 9
    Top = 1u << 5, // level 20
    Shared = 1u << 6, // an older client's shared account, on which a member moves over at sign-in
};
constexpr unsigned SignedIn = Ghost | Member | Team | Admin | Top;
constexpr unsigned TheTeam = Team | Admin | Top;
constexpr unsigned Administrators = Admin | Top;

// The members each level signs in as: the ghost is syid 1, as "Create GHOST" makes it.
struct Level
{
    Caller caller;
    qint64 syid;
    qint16 auth;
};
constexpr Level Levels[]
    = { { Ghost, 1, 1 }, { Member, 2002, 2 }, { Team, 5005, 5 }, { Admin, 9009, 9 }, { Top, 2020, 20 } };
const QString MemberPassword = QStringLiteral("grants-pass");

// Who sends each routine the program CALLs: the callers whose links carry it, read off the window or
// command that sends it and the levels that reach that window or command.
struct Sent
{
    const char* routine;
    unsigned senders;
};
const Sent SentBy[] = {
    // LOG IN before signing in (FormMain::runConnectSequence), on the guest's link: a signed-in member's
    // LOG IN stops at "You are logged in as", and signing out goes back to the guest's link first. Signed
    // in, nothing reads them through these: the news editor reads livenews itself, Set Version writes the
    // control row itself, and the version is checked at LOG IN alone.
    { "rovanta_control", Guest },
    { "rovanta_news", Guest },
    // The registration window, opened from the sign-in window, which only a link not signed in opens.
    { "rovanta_register", Guest },
    { "rovanta_syid_taken", Guest },
    // SignIn, on the member's own link, at whatever level the row holds (the ghost too).
    { "rovanta_my_account", SignedIn },
    // The search window's and the reports' work links (WorkerLink, KeptLink): the search opens from level 1.
    { "rovanta_claim_link", SignedIn },
    { "rovanta_end_link", SignedIn },
    // The search window (FormMain::openSearch, level 1 and up): opening a listed question, the list's
    // lines, the searches by column, in any field, "Me" and "Recent".
    { "rovanta_question", SignedIn },
    { "rovanta_question_heads", SignedIn },
    { "rovanta_questions_like", SignedIn },
    { "rovanta_questions_any", SignedIn },
    { "rovanta_questions_by_sender", SignedIn },
    // "Recent" from level 1; "serach between" is the team's.
    { "rovanta_questions_between", SignedIn },
    // "Unanswered" and "Answer Giver Work", the team's alone (FormSearch::teamMember).
    { "rovanta_questions_by_giver", TheTeam },
    // The question viewer's "Delete this question", from the search window: the sender's own question
    // (by name, the ghost's too), any for the team.
    { "rovanta_delete_question", SignedIn },
    // The ask window (FormMain::openAsk, level 2 and up): the look for an earlier copy, and the question.
    { "rovanta_question_taken", Member | TheTeam },
    { "rovanta_ask", Member | TheTeam },
    // The reports window (Control > Reports, shown and opened from level 5).
    { "rovanta_report_asked", TheTeam },
    { "rovanta_report_answered", TheTeam },
    { "rovanta_report_backlog", TheTeam },
    { "rovanta_report_classes", TheTeam },
    { "rovanta_report_givers", TheTeam },
    // The control panel (Control > Control Pannel, level 9 and up; each command asks again).
    { "rovanta_set_level", Administrators },
    { "rovanta_rename", Administrators },
    { "rovanta_delete_account", Administrators },
    { "rovanta_create_ghost", Administrators },
    // SignIn, on the shared account, for a member without an account of their own yet: the only routine
    // any client sends from a shared account (the older clients work on the tables themselves).
    { "rovanta_adopt", Shared },
};

QString callerNames(unsigned callers)
{
    QStringList names;
    for (int i = 0; i < Callers.size(); ++i) {
        if (callers & (1u << i))
            names << Callers.at(i);
    }
    return names.isEmpty() ? QStringLiteral("nobody") : names.join(u' ');
}

QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

} // namespace

QSet<QString> TestRoutineGrants::column(const QString& sql, const QVariantList& values)
{
    QSet<QString> result;
    auto rows = m_db->query(sql, values);
    if (!rows.ok())
        return { QStringLiteral("(failed: %1)").arg(m_db->error()) };
    while (rows.value().next())
        result.insert(rows.value().value(0).toString());
    return result;
}

QSet<QString> TestRoutineGrants::listed(const QString& caller)
{
    Q_ASSERT(Callers.contains(caller));
    return column(QStringLiteral("SELECT routine FROM routine_callers WHERE `%1`").arg(caller));
}

void TestRoutineGrants::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("TestRoutineGrants"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_called = routinesCalledIn(QStringLiteral(ROVANTA_SOURCE_DIR "/src"));
    // The reading of the source itself: a pattern that found nothing would pass every check below.
    QVERIFY2(m_called.size() >= 20, qPrintable(sorted(m_called).join(u' ')));
    QVERIFY(m_called.contains(QStringLiteral("rovanta_register")));
    QVERIFY(m_called.contains(QStringLiteral("rovanta_report_answered")));

    // An older client's shared account, granted as the files grant every one of them.
    m_db->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1'").arg(m_shared));
    QVERIFY_SQL(*m_db,
                QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY '%2'").arg(m_shared, m_sharedPassword));
    QVERIFY_SQL(*m_db,
                QStringLiteral("REPLACE INTO client_roles (account, role) VALUES ('%1', 'member')").arg(m_shared));
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_grant_roles()"));

    const QString failure = signInEveryCaller();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    auto parameters = m_db->query(QStringLiteral("SELECT SPECIFIC_NAME, COUNT(*) FROM information_schema.PARAMETERS "
                                                 "WHERE SPECIFIC_SCHEMA = DATABASE() AND ROUTINE_TYPE = 'PROCEDURE' "
                                                 "GROUP BY SPECIFIC_NAME"));
    QVERIFY2(parameters.ok(), qPrintable(m_db->error()));
    while (parameters.value().next())
        m_arguments.insert(parameters.value().value(0).toString(), parameters.value().value(1).toInt());
}

void TestRoutineGrants::cleanupTestCase()
{
    m_links.clear();
    if (!m_db)
        return;
    m_db->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1'").arg(m_shared));
    m_db->exec(QStringLiteral("DELETE FROM client_roles WHERE account = '%1'").arg(m_shared));
    // The members go with their server accounts, and the links rovanta_claim_link noted.
    for (const Level& level : Levels) {
        m_db->exec(QStringLiteral("DELETE FROM users WHERE syid = ?"), { level.syid });
        m_db->exec(QStringLiteral("CALL rovanta_sync_account(?, NULL)"), { level.syid });
    }
    m_db->exec(QStringLiteral("DELETE FROM member_links"));
}

QString TestRoutineGrants::stateNow()
{
    QString state;
    auto sums
        = m_db->query(QStringLiteral("CHECKSUM TABLE DIC, users, livenews, control, registrations, asks EXTENDED"));
    if (!sums.ok())
        return m_db->error();
    while (sums.value().next())
        state += sums.value().value(1).toString() + QLatin1Char(' ');
    return state + m_db->scalar(QStringLiteral("SELECT GROUP_CONCAT(User ORDER BY User) FROM mysql.user")).toString();
}

QString TestRoutineGrants::signInEveryCaller()
{
    for (const Level& level : Levels) {
        TestDatabase::Member member;
        member.syid = level.syid;
        member.auth = level.auth;
        member.name = QStringLiteral("Caller At Level %1 Of The Centre").arg(level.auth);
        member.password = MemberPassword;
        if (!m_db->addMember(member))
            return m_db->error();
    }
    m_links.clear();
    for (int i = 0; i < Callers.size(); ++i) {
        const unsigned caller = 1u << i;
        ServerSettings settings = m_db->guestSettings();
        if (caller == Shared) {
            settings = m_db->settings();
            settings.user = m_shared;
            settings.password = m_sharedPassword;
        }
        for (const Level& level : Levels) {
            if (level.caller == caller)
                settings = m_db->memberSettings(level.syid, MemberPassword);
        }
        auto link = std::make_unique<ServerConnection>(settings);
        if (const QString failure = link->OpenServerConnection(); !failure.isEmpty())
            return Callers.at(i) + QStringLiteral(" cannot sign in: ") + failure + QLatin1Char(' ')
                + link->lastFailure().text;
        // The routines refuse a link without a statement time limit or past its account's (the guest's
        // 10 s the least), and one in a transaction: autocommit stays on.
        const auto limited = RunStatement(*link, QStringLiteral("SET SESSION max_statement_time = 10"));
        if (!limited.ok())
            return Callers.at(i) + QStringLiteral(": ") + limited.error().text;
        m_links.push_back(std::move(link));
    }
    return {};
}

void TestRoutineGrants::everyRoutineTheProgramCallsIsGranted_data()
{
    QTest::addColumn<QString>("routine");
    for (const QString& routine : sorted(m_called))
        QTest::newRow(qPrintable(routine)) << routine;
}

void TestRoutineGrants::everyRoutineTheProgramCallsIsGranted()
{
    QFETCH(QString, routine);
    QStringList callers;
    for (const QString& caller : Callers)
        if (listed(caller).contains(routine))
            callers << caller;
    QVERIFY2(!callers.isEmpty(), qPrintable(routine + QStringLiteral(" is sent by the program but granted to nobody")));
}

void TestRoutineGrants::everyPublicGrantIsOneTheProgramCalls_data()
{
    QTest::addColumn<QString>("caller");
    for (const QString& caller : { QStringLiteral("guest"), QStringLiteral("ghost"), QStringLiteral("member") })
        QTest::newRow(qPrintable(caller)) << caller;
}

// The guest's, the ghost's and a member's passwords are in strangers' hands (public, or one sign-up
// away): a routine they may call that the program never sends is only a way in.
void TestRoutineGrants::everyPublicGrantIsOneTheProgramCalls()
{
    QFETCH(QString, caller);
    const QSet<QString> granted = listed(caller);
    QVERIFY2(!granted.isEmpty(), qPrintable(caller));
    const QSet<QString> unsent = granted - m_called;
    QVERIFY2(unsent.isEmpty(),
             qPrintable(caller + QStringLiteral(" may call what the program never sends: ")
                        + sorted(unsent).join(QStringLiteral(", "))));
}

QList<TestRoutineGrants::Account> TestRoutineGrants::accounts()
{
    const QString prefix = m_db->scalar(QStringLiteral("SELECT rovanta_account_prefix()")).toString();
    QList<Account> all { { QStringLiteral("guest"), prefix + QStringLiteral("guest"), QStringLiteral("%") } };
    const QList<std::pair<QString, int>> roles = { { QStringLiteral("ghost"), 1 },
                                                   { QStringLiteral("member"), 2 },
                                                   { QStringLiteral("team"), 5 },
                                                   { QStringLiteral("admin"), 9 },
                                                   { QStringLiteral("top"), 20 } };
    for (const auto& [caller, level] : roles)
        all << Account { caller, m_db->scalar(QStringLiteral("SELECT rovanta_role_for(?)"), { level }).toString(), QString() };
    all << Account { QStringLiteral("shared"), m_shared, QStringLiteral("127.0.0.1") };
    return all;
}

QSet<QString> TestRoutineGrants::held(const Account& account)
{
    return column(QStringLiteral("SELECT LOWER(Routine_name) FROM mysql.procs_priv WHERE Db = DATABASE() AND User = ? "
                                 "AND Host = COALESCE(?, '') AND FIND_IN_SET('Execute', Proc_priv)"),
                  { account.user, account.host });
}

void TestRoutineGrants::serverGrantsAreTheList_data()
{
    QTest::addColumn<int>("account");
    QVERIFY(!m_db->accountPrefix().isEmpty());
    const QList<Account> all = accounts();
    for (int i = 0; i < all.size(); ++i) {
        QVERIFY2(!all.at(i).user.isEmpty(), qPrintable(all.at(i).caller));
        QTest::newRow(qPrintable(all.at(i).caller)) << i;
    }
}

void TestRoutineGrants::serverGrantsAreTheList()
{
    QFETCH(int, account);
    const Account who = accounts().at(account);
    const QSet<QString> routines = held(who);
    const QSet<QString> list = listed(who.caller);
    QVERIFY2(!list.isEmpty(), qPrintable(who.caller));
    QVERIFY2(routines == list,
             qPrintable(QStringLiteral("%1 holds %2 beyond the list and lacks %3")
                            .arg(who.caller, sorted(routines - list).join(u','), sorted(list - routines).join(u','))));
}

void TestRoutineGrants::readingRoutinesAreTheServersReads_data()
{
    QTest::addColumn<QString>("routine");
    for (const QString& routine : sorted(m_called))
        QTest::newRow(qPrintable(routine)) << routine;
}

// Sent again on another node after a lost link only when it changes nothing: the server's own word on
// each routine, but rovanta_my_account, whose one write (its account brought in line) may be made twice.
void TestRoutineGrants::readingRoutinesAreTheServersReads()
{
    QFETCH(QString, routine);
    const QString access = m_db->scalar(QStringLiteral("SELECT SQL_DATA_ACCESS FROM information_schema.ROUTINES "
                                                       "WHERE ROUTINE_SCHEMA = DATABASE() AND ROUTINE_NAME = ?"),
                                        { routine })
                               .toString();
    QVERIFY2(!access.isEmpty(), qPrintable(routine + QStringLiteral(" is not on the server")));
    const bool reads = access == QLatin1String("READS SQL DATA") || routine == QLatin1String("rovanta_my_account");
    ServerSettings settings = m_db->settings();
    settings.hosts = { { QStringLiteral("127.0.0.1"), 1 }, { QStringLiteral("127.0.0.1"), 2 } };
    const ServerConnection twoNodes(settings);
    QCOMPARE(MayRetryRead(twoNodes, QStringLiteral("CALL %1(?)").arg(routine), QStringLiteral("2013")), reads);
}

// The table of senders names every routine the program sends, and only those: a new CALL needs its row.
void TestRoutineGrants::everyCallHasItsSenders()
{
    QSet<QString> rows;
    for (const Sent& row : SentBy) {
        QVERIFY2(!rows.contains(QLatin1String(row.routine)), row.routine);
        rows.insert(QLatin1String(row.routine));
        QVERIFY2(row.senders != 0, row.routine);
    }
    QVERIFY2(rows == m_called,
             qPrintable(QStringLiteral("sent but without senders: %1; senders of what is not sent: %2")
                            .arg(sorted(m_called - rows).join(u','), sorted(rows - m_called).join(u','))));
}

void TestRoutineGrants::eachCallerRunsWhatItSendsAndNothingElse_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<unsigned>("senders");
    for (const Sent& row : SentBy)
        QTest::newRow(row.routine) << QString::fromLatin1(row.routine) << row.senders;
}

// Each caller, on its own account, calls the routine with nothing in it (every argument NULL, which no
// routine takes for a key, so nothing changes but a work link noted): the server refuses exactly the
// callers the program does not send it from. A routine granted to a role that never sends it is a way in
// for whoever holds that role's password; one missing for a role that sends it breaks that window.
void TestRoutineGrants::eachCallerRunsWhatItSendsAndNothingElse()
{
    QFETCH(QString, routine);
    QFETCH(unsigned, senders);
    QCOMPARE(m_links.size(), size_t(Callers.size()));

    QStringList nulls;
    for (int i = 0; i < m_arguments.value(routine); ++i)
        nulls << QStringLiteral("NULL");
    const QString call = QStringLiteral("CALL %1(%2)").arg(routine, nulls.join(u','));
    const QString before = stateNow();
    unsigned runs = 0;
    for (int i = 0; i < Callers.size(); ++i) {
        const auto result = RunStatement(*m_links.at(size_t(i)), call);
        const QString number = result.ok() ? QString() : result.error().number.trimmed();
        if (number == QLatin1String("1370")) // execute command denied
            continue;
        // Anything else must be the routine's own answer: rows, or one of its refusals (SIGNAL, 1644; a
        // taken key, 1062; not the caller's link, 1095). A lost link, or a call that never reached the
        // routine, must not pass for a caller let in.
        QVERIFY2(number.isEmpty() || number == QLatin1String("1644") || number == QLatin1String("1062")
                     || number == QLatin1String("1095"),
                 qPrintable(Callers.at(i) + QStringLiteral(": ") + call + QStringLiteral(" -> ") + number
                            + QLatin1Char(' ') + result.error().text));
        runs |= 1u << i;
    }
    QCOMPARE(stateNow(), before);
    QCOMPARE(callerNames(runs), callerNames(senders));
}

void TestRoutineGrants::widerGrantsOfAnEarlierVersionAreTakenAway_data()
{
    QTest::addColumn<bool>("throughUpgrade");
    QTest::newRow("the files applied again") << false;
    QTest::newRow("db/upgrade") << true;
}

// A centre's server keeps what an earlier version granted: every routine to the shared accounts, the news
// and the control row to every role, and so on (here wider still: every routine the program sends to
// every caller, a routine it never sends, a function). Once the files are applied again, each caller holds
// exactly its list, and its open link is refused the rest at once. What is not the list's stays: another
// account's grant on these routines, and a role's on another database's routine of the same name.
void TestRoutineGrants::widerGrantsOfAnEarlierVersionAreTakenAway()
{
    QFETCH(bool, throughUpgrade);
    const QString database = m_db->settings().database;
    const QString other = database + QStringLiteral("_other");
    const QString stranger = QStringLiteral("'rv_grants_stranger'@'127.0.0.1'");
    const QList<Account> all = accounts();
    const auto grantee = [](const Account& account) {
        return QStringLiteral("'%1'").arg(account.user)
            + (account.host.isEmpty() ? QString() : QStringLiteral("@'%1'").arg(account.host));
    };
    const Account& guest = all.at(0);
    const Account& ghost = all.at(1);
    QCOMPARE(guest.caller, QStringLiteral("guest"));
    QCOMPARE(ghost.caller, QStringLiteral("ghost"));
    bool upgraded = false;
    const auto cleanup = qScopeGuard([&] {
        // The upgrade gives the guest the public password again (no @rovanta_guest_key on its link): the
        // suite's is put back, after the checks, so that they see the upgrade's grants alone.
        if (upgraded) {
            m_db->exec(QStringLiteral("REPLACE INTO public_accounts (account, account_key) VALUES (?, ?)"),
                       { guest.user, AccountKey(TestDatabase::GuestPassword) });
            m_db->exec(QStringLiteral("CALL rovanta_restore_public_accounts()"));
        }
        m_db->exec(QStringLiteral("DROP USER IF EXISTS ") + stranger);
        m_db->exec(QStringLiteral("REVOKE EXECUTE ON PROCEDURE `%1`.rovanta_news FROM %2").arg(other, grantee(ghost)));
        m_db->exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(other));
    });

    QStringList wide;
    for (const Account& account : all) {
        for (const QString& routine : sorted(m_called))
            wide << QStringLiteral("GRANT EXECUTE ON PROCEDURE %1 TO %2").arg(routine, grantee(account));
    }
    wide << QStringLiteral("GRANT EXECUTE ON PROCEDURE rovanta_add_member TO ") + grantee(ghost)
         << QStringLiteral("GRANT EXECUTE ON FUNCTION rovanta_caller_auth TO ") + grantee(guest)
         << QStringLiteral("DROP USER IF EXISTS ") + stranger
         << QStringLiteral("CREATE USER %1 IDENTIFIED BY 'stranger-pass-1'").arg(stranger)
         << QStringLiteral("GRANT EXECUTE ON PROCEDURE rovanta_news TO ") + stranger
         << QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(other)
         << QStringLiteral("CREATE DATABASE `%1`").arg(other)
         << QStringLiteral("CREATE PROCEDURE `%1`.rovanta_news() SELECT 1").arg(other)
         << QStringLiteral("GRANT EXECUTE ON PROCEDURE `%1`.rovanta_news TO %2").arg(other, grantee(ghost));
    QVERIFY_SQL(*m_db, wide);
    // The server holds the wide grants now: the check below would otherwise pass on any server.
    QVERIFY(held(guest).contains(QStringLiteral("rovanta_adopt")));
    QVERIFY(held(guest).contains(QStringLiteral("rovanta_caller_auth")));
    QVERIFY(held(all.last()).contains(QStringLiteral("rovanta_questions_any")));

    if (throughUpgrade) {
        QProcess upgrade;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The client reads the password from here, so that it is on no command line.
        env.insert(QStringLiteral("MYSQL_PWD"), m_db->settings().password);
        upgrade.setProcessEnvironment(env);
        upgrade.start(QStringLiteral(ROVANTA_SOURCE_DIR "/db/upgrade"),
                      { QStringLiteral("--db"), database, QStringLiteral("--"), QStringLiteral("--no-defaults"),
                        QStringLiteral("--protocol=TCP"), QStringLiteral("-h") + m_db->settings().host,
                        QStringLiteral("-P") + QString::number(m_db->settings().port),
                        QStringLiteral("-u") + m_db->settings().user });
        upgraded = true;
        QVERIFY2(upgrade.waitForFinished(120000), "db/upgrade did not finish");
        QVERIFY2(upgrade.exitStatus() == QProcess::NormalExit && upgrade.exitCode() == 0,
                 upgrade.readAllStandardError().constData());
    } else {
        QVERIFY_SQL(*m_db, TestDatabase::accountStatements());
    }

    for (const Account& account : all) {
        const QSet<QString> routines = held(account);
        const QSet<QString> list = listed(account.caller);
        QVERIFY2(routines == list,
                 qPrintable(QStringLiteral("%1 still holds %2 and lacks %3")
                                .arg(account.caller, sorted(routines - list).join(u','), sorted(list - routines).join(u','))));
    }
    // The ghost's link, open since before, is refused what the ghost no longer holds.
    const auto news = RunStatement(*m_links.at(1), QStringLiteral("CALL rovanta_news()"));
    QVERIFY(!news.ok());
    QCOMPARE(news.error().number.trimmed(), QStringLiteral("1370"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM mysql.procs_priv WHERE User = 'rv_grants_stranger' "
                                         "AND Db = DATABASE() AND Routine_name = 'rovanta_news'"))
                 .toInt(),
             1);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM mysql.procs_priv WHERE User = ? AND Host = '' "
                                         "AND Db = ? AND Routine_name = 'rovanta_news'"),
                          { ghost.user, other })
                 .toInt(),
             1);
}

QTEST_GUILESS_MAIN(TestRoutineGrants)
#include "TestRoutineGrants.moc"
