#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "server/ServerSettings.h"
#include "support/TestDatabase.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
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
// read off the windows and commands that send each one (SentBy).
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

private:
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

const char* const OnlyTheMoveOver
    = "the shared accounts may run it, yet the program sends them only rovanta_adopt (SignIn) and the older "
      "clients work on the tables themselves: no client sends it from them";

// Who sends each routine the program CALLs: the callers whose links carry it, read off the window or
// command that sends it and the levels that reach that window or command. `beyond` are callers the
// server lets run it although the program never sends it from them; `why` says where.
struct Sent
{
    const char* routine;
    unsigned senders;
    unsigned beyond;
    const char* why;
};
const Sent SentBy[] = {
    // LOG IN before signing in (FormMain::runConnectSequence): a signed-in member's LOG IN stops at
    // "You are logged in as".
    { "rovanta_control", Guest, SignedIn | Shared,
      "every role and the shared accounts may read the control row, yet the program reads it only at LOG IN "
      "before signing in, as the guest" },
    { "rovanta_news", Guest, SignedIn | Shared,
      "every role and the shared accounts may read the news, yet the program reads them only at LOG IN "
      "before signing in, as the guest" },
    // The registration window, opened from the sign-in window, which only a link not signed in opens.
    { "rovanta_register", Guest, 0, nullptr },
    { "rovanta_syid_taken", Guest, 0, nullptr },
    // SignIn, on the member's own link, at whatever level the row holds (the ghost too).
    { "rovanta_my_account", SignedIn, 0, nullptr },
    // The search window's and the reports' work links (WorkerLink, KeptLink): the search opens from level 1.
    { "rovanta_claim_link", SignedIn, Shared, OnlyTheMoveOver },
    { "rovanta_end_link", SignedIn, Shared, OnlyTheMoveOver },
    // The search window (FormMain::openSearch, level 1 and up): opening a listed question, the list's
    // lines, the searches by column, in any field, "Me" and "Recent".
    { "rovanta_question", SignedIn, Shared, OnlyTheMoveOver },
    { "rovanta_question_heads", SignedIn, Shared, OnlyTheMoveOver },
    { "rovanta_questions_like", SignedIn, Shared, OnlyTheMoveOver },
    { "rovanta_questions_any", SignedIn, Shared, OnlyTheMoveOver },
    { "rovanta_questions_by_sender", SignedIn, Shared, OnlyTheMoveOver },
    // "Recent" from level 1; "serach between" is the team's.
    { "rovanta_questions_between", SignedIn, Shared, OnlyTheMoveOver },
    // "Unanswered" and "Answer Giver Work", the team's alone (FormSearch::teamMember).
    { "rovanta_questions_by_giver", TheTeam, Ghost | Member | Shared,
      "the ghost and members may list a giver's answers, which the search window keeps for the team "
      "(\"For rovanta team only\"); and the shared accounts, which no client sends it from" },
    // The question viewer's "Delete this question", from the search window: the sender's own question
    // (by name, the ghost's too), any for the team.
    { "rovanta_delete_question", SignedIn, Shared, OnlyTheMoveOver },
    // The ask window (FormMain::openAsk, level 2 and up): the look for an earlier copy, and the question.
    { "rovanta_question_taken", Member | TheTeam, Ghost | Shared,
      "the ghost may look for a question's earlier copy, which only the ask window (level 2 and up) does; "
      "and the shared accounts, which no client sends it from" },
    { "rovanta_ask", Member | TheTeam, Shared, OnlyTheMoveOver },
    // The reports window (Control > Reports, shown and opened from level 5).
    { "rovanta_report_asked", TheTeam, 0, nullptr },
    { "rovanta_report_answered", TheTeam, 0, nullptr },
    { "rovanta_report_backlog", TheTeam, 0, nullptr },
    { "rovanta_report_classes", TheTeam, 0, nullptr },
    { "rovanta_report_givers", TheTeam, 0, nullptr },
    // The control panel (Control > Control Pannel, level 9 and up; each command asks again).
    { "rovanta_set_level", Administrators, 0, nullptr },
    { "rovanta_rename", Administrators, 0, nullptr },
    { "rovanta_delete_account", Administrators, 0, nullptr },
    { "rovanta_create_ghost", Administrators, 0, nullptr },
    // SignIn, on the shared account, for a member without an account of their own yet.
    { "rovanta_adopt", Shared, 0, nullptr },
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

void TestRoutineGrants::serverGrantsAreTheList_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    const QString prefix = m_db->scalar(QStringLiteral("SELECT rovanta_account_prefix()")).toString();
    QVERIFY(!prefix.isEmpty());
    QTest::newRow("guest") << QStringLiteral("guest") << prefix + QStringLiteral("guest") << QStringLiteral("%");
    const QList<std::pair<QString, int>> roles = { { QStringLiteral("ghost"), 1 },
                                                   { QStringLiteral("member"), 2 },
                                                   { QStringLiteral("team"), 5 },
                                                   { QStringLiteral("admin"), 9 },
                                                   { QStringLiteral("top"), 20 } };
    for (const auto& [caller, level] : roles) {
        const QString role = m_db->scalar(QStringLiteral("SELECT rovanta_role_for(?)"), { level }).toString();
        QVERIFY2(!role.isEmpty(), qPrintable(caller));
        QTest::newRow(qPrintable(caller)) << caller << role << QString(); // a role's host is empty
    }
    QTest::newRow("shared") << QStringLiteral("shared") << m_shared << QStringLiteral("127.0.0.1");
}

void TestRoutineGrants::serverGrantsAreTheList()
{
    QFETCH(QString, caller);
    QFETCH(QString, user);
    QFETCH(QString, host);
    const QSet<QString> held
        = column(QStringLiteral(
                     "SELECT LOWER(Routine_name) FROM mysql.procs_priv WHERE Db = DATABASE() AND User = ? "
                     "AND Host = COALESCE(?, '') AND Routine_type = 'PROCEDURE' AND FIND_IN_SET('Execute', Proc_priv)"),
                 { user, host });
    const QSet<QString> list = listed(caller);
    QVERIFY2(!list.isEmpty(), qPrintable(caller));
    QVERIFY2(held == list,
             qPrintable(QStringLiteral("%1 holds %2 beyond the list and lacks %3")
                            .arg(caller, sorted(held - list).join(u','), sorted(list - held).join(u','))));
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
        // A wider grant is always said where it is.
        QCOMPARE(row.beyond != 0, row.why != nullptr);
        QCOMPARE(row.senders & row.beyond, 0u);
    }
    QVERIFY2(rows == m_called,
             qPrintable(QStringLiteral("sent but without senders: %1; senders of what is not sent: %2")
                            .arg(sorted(m_called - rows).join(u','), sorted(rows - m_called).join(u','))));
}

void TestRoutineGrants::eachCallerRunsWhatItSendsAndNothingElse_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<unsigned>("senders");
    QTest::addColumn<unsigned>("beyond");
    QTest::addColumn<QString>("why");
    for (const Sent& row : SentBy)
        QTest::newRow(row.routine) << QString::fromLatin1(row.routine) << row.senders << row.beyond
                                   << QString::fromLatin1(row.why);
}

// Each caller, on its own account, calls the routine with nothing in it (every argument NULL, which no
// routine takes for a key, so nothing changes but a work link noted): the server refuses exactly the
// callers the program does not send it from. A routine granted to a role that never sends it is a way in
// for whoever holds that role's password; one missing for a role that sends it breaks that window.
void TestRoutineGrants::eachCallerRunsWhatItSendsAndNothingElse()
{
    QFETCH(QString, routine);
    QFETCH(unsigned, senders);
    QFETCH(unsigned, beyond);
    QFETCH(QString, why);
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
    const QByteArray reason = QStringLiteral("granted wider than sent: %1 (%2)").arg(why, callerNames(beyond)).toUtf8();
    if (beyond != 0)
        QEXPECT_FAIL("", reason.constData(), Continue);
    QCOMPARE(callerNames(runs), callerNames(senders));
    // The wider grant and nothing more: a sender refused, or another caller let in, still fails.
    if (beyond != 0)
        QCOMPARE(callerNames(runs), callerNames(senders | beyond));
}

QTEST_GUILESS_MAIN(TestRoutineGrants)
#include "TestRoutineGrants.moc"
