// The team's answers and the search while strangers do their worst with the public accounts (bench/run-siege
// runs it on a loaded question base and sets the server in ROVANTA_DB_*).
//
//   bench_siege answers SECONDS warm|quiet|siege TEAM ASKER ATTACKER
//   bench_siege search SECONDS quiet|stranger SEARCHER ASKER
//
// answers: the team member TEAM, on their own account, saves answers one after another for SECONDS, as the
//   answer editor saves them (SaveAnswer: the UPDATE of the question's row), to a spread of the base's
//   questions that takes in every question of the member ATTACKER and of the ghost. Beside it, on links
//   of their own, the member ASKER asks (InsertQuestion) and a stranger registers through the guest
//   account (RegisterAccount), both at a steady pace. "warm" does the answers alone and prints nothing
//   but the samples. "siege" adds, before the clock starts, the strangers: the guest and the ghost (their
//   passwords are public) and ATTACKER (a plain member's own password), each on links that open a
//   transaction under every isolation level and in every way a session may (SET SESSION TRANSACTION
//   ISOLATION LEVEL and START TRANSACTION, SET TRANSACTION for the next one alone and START TRANSACTION,
//   SET autocommit=0), keep it open, and call in it every routine anyone outside the team may call, with
//   the questions being answered, the team member's own number and their link's number as arguments;
//   and one more guest link that takes the folder's former lock name (GET_LOCK) and reads and locks the
//   folder's table. The guest's and the ghost's links hold their transaction the whole run; the member may
//   open only 8 links, so each of theirs holds one for half the run and then opens the next way.
//   Output: "SAMPLE answer|ask|register MICROSECONDS STATUS" (STATUS "ok", the error number, "rows=N"
//   when the row was not matched once, or "over-wait" when it took longer than the program lets a
//   statement wait for a lock, ROVANTA_DB_LOCK_WAIT_TIMEOUT, default 5 s), "ATTACK WHO COMBO STATEMENT
//   OUTCOME COUNT" (OUTCOME "ok" or "ERRNO/SQLSTATE"), "REFUSAL ERRNO/SQLSTATE TEXT" once for each,
//   "OPENED WHO COMBO in_transaction autocommit", "HISTORY start|end LENGTH" (undo not yet purged,
//   which a transaction held open keeps), "PENDING end|most N" (the folder's notes when the answers
//   stopped, and the most seen meanwhile) and "SETTING name value".
// search: the member SEARCHER searches In Any (SearchInAnyField) for a rare and a common word in turn for
//   SECONDS, while ASKER asks at a steady pace (every ROVANTA_BENCH_TRICKLE_MS, default 100) so that the
//   folder always has notes to fold. "stranger" adds the guest, in a tight loop on one link, in
//   transactions opened every way and under every isolation level in turn, each kept a twelfth of the
//   run: taking the folder's former lock name (and never giving it back), and reading and locking the
//   folder's table; and LOCK TABLES of it between two transactions. Output: "SAMPLE rare|common MICROSECONDS
//   ROWS STATUS", "SAMPLE ask ...", "PENDING end N" (notes left when the searches stopped), "PENDING after
//   N MS" (once the asks stopped: the notes left, the stranger still at it, when none were left or 5 s
//   had passed, and how long that took), "PENDING most N" (the most seen meanwhile), "STRANGER ...".
//
// Environment: ROVANTA_BENCH_PASSWORD (the members' password), ROVANTA_BENCH_ADMIN_SOCKET and
// ROVANTA_BENCH_ADMIN_USER (the server's administrator through its socket, for the notes and the undo
// counts), ROVANTA_BENCH_ATTACK_PAUSE_MS (default 50: each stranger's link waits this long between two
// statements, so that the siege is their transactions, not their numbers; the tight loop of "search
// stranger" never waits), ROVANTA_BENCH_ASK_MS (default 250, the asks beside the answers).

#include "accounts/AccountStore.h"
#include "questions/QuestionStore.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "session/AccountKey.h"
#include "session/Settings.h"
#include "ui/TextHelpers.h"
#include "values/Conventions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace rovanta;

namespace {

int fail(const QString& what)
{
    std::fprintf(stderr, "bench_siege: %s\n", qPrintable(what));
    return 1;
}

QString env(const char* name, const QString& otherwise = {})
{
    const QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    return e.contains(QLatin1String(name)) ? e.value(QLatin1String(name)) : otherwise;
}

void pause(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string statusOf(const DbError& error)
{
    const QString number = error.number.trimmed();
    return number.isEmpty() ? std::string("error") : number.toStdString();
}

// --- A link through the client library alone ------------------------------------------------------------
// The strangers' links, as anyone with the public passwords would make them, and the administrator's, who
// signs in through the socket (an authentication the program never offers).

struct Outcome
{
    unsigned int error = 0;
    std::string state;
    std::string message;
    std::vector<std::vector<std::string>> rows; // the first result's
    std::string key() const { return error ? std::to_string(error) + "/" + state : std::string("ok"); }
};

class RawLink
{
public:
    ~RawLink() { close(); }

    // Over TCP as USER, or through SOCKET when given.
    bool open(const ServerSettings& server, const QString& socket, std::string* why)
    {
        close();
        m_mysql = mysql_init(nullptr);
        if (!m_mysql) {
            *why = "no memory for a link";
            return false;
        }
        const unsigned int protocol = socket.isEmpty() ? MYSQL_PROTOCOL_TCP : MYSQL_PROTOCOL_SOCKET;
        const unsigned int timeout = 10;
        mysql_optionsv(m_mysql, MYSQL_OPT_PROTOCOL, &protocol);
        mysql_optionsv(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
        mysql_optionsv(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        // The client library takes a socket only for the host "localhost".
        const QByteArray host = socket.isEmpty() ? server.host.toUtf8() : QByteArrayLiteral("localhost"), user = server.user.toUtf8(), password = server.password.toUtf8(),
                         db = server.database.toUtf8(), path = socket.toUtf8();
        if (!mysql_real_connect(m_mysql, host.constData(), user.constData(), password.constData(), db.constData(),
                                static_cast<unsigned int>(server.port), socket.isEmpty() ? nullptr : path.constData(),
                                CLIENT_MULTI_RESULTS | CLIENT_MULTI_STATEMENTS)) {
            *why = std::to_string(mysql_errno(m_mysql)) + " " + mysql_error(m_mysql);
            close();
            return false;
        }
        return true;
    }

    bool isOpen() const { return m_mysql != nullptr; }

    void close()
    {
        if (m_mysql)
            mysql_close(m_mysql);
        m_mysql = nullptr;
    }

    // One statement in the text protocol, every result read to the end (a CALL sends several).
    Outcome run(const std::string& sql)
    {
        Outcome out;
        if (!m_mysql) {
            out.error = 2006;
            out.state = "HY000";
            out.message = "no link";
            return out;
        }
        const auto failed = [&]() {
            out.error = mysql_errno(m_mysql);
            out.state = mysql_sqlstate(m_mysql);
            out.message = mysql_error(m_mysql);
            return out;
        };
        if (mysql_real_query(m_mysql, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
            return failed();
        bool first = true;
        for (;;) {
            if (MYSQL_RES* result = mysql_store_result(m_mysql)) {
                const unsigned int columns = mysql_num_fields(result);
                while (MYSQL_ROW row = mysql_fetch_row(result)) {
                    if (!first)
                        continue;
                    std::vector<std::string> cells;
                    for (unsigned int c = 0; c < columns; ++c)
                        cells.emplace_back(row[c] ? row[c] : "NULL");
                    out.rows.push_back(std::move(cells));
                }
                mysql_free_result(result);
                first = false;
            } else if (mysql_field_count(m_mysql) != 0) {
                return failed();
            }
            const int more = mysql_next_result(m_mysql);
            if (more > 0)
                return failed();
            if (more < 0)
                break;
        }
        return out;
    }

    // The first cell of a one-row read; "" on failure.
    std::string cell(const std::string& sql)
    {
        const Outcome o = run(sql);
        return o.error || o.rows.empty() || o.rows[0].empty() ? std::string() : o.rows[0][0];
    }

private:
    MYSQL* m_mysql = nullptr;
};

ServerSettings adminServer(const Settings& settings)
{
    ServerSettings admin = settings.server;
    admin.user = env("ROVANTA_BENCH_ADMIN_USER");
    admin.password.clear();
    return admin;
}

// --- Samples -------------------------------------------------------------------------------------------

struct Sample
{
    double us;
    std::string status;
};

void printSamples(const char* what, const std::vector<Sample>& samples)
{
    for (const Sample& s : samples)
        std::printf("SAMPLE %s %.1f %s\n", what, s.us, s.status.c_str());
}

// A status for a statement that ran: over the program's lock wait counts as failed, whatever came back.
std::string timedStatus(double us, const std::string& status, int lockWaitSeconds)
{
    return status == "ok" && us > lockWaitSeconds * 1e6 ? std::string("over-wait") : status;
}

// --- The legitimate traffic beside the measured work ---------------------------------------------------

struct Member
{
    std::unique_ptr<ServerConnection> link;
    Rows own;
};

QString signIn(Member& member, const Settings& settings, double syid, const QString& password)
{
    member.link = std::make_unique<ServerConnection>(settings.memberServer(syid, password));
    if (const QString failure = member.link->OpenServerConnection(); !failure.isEmpty())
        return QStringLiteral("cannot sign in as member %1 (error %2 %3)")
            .arg(syid)
            .arg(failure, member.link->lastFailure().text);
    auto own = RunStatement(*member.link, QStringLiteral("CALL rovanta_my_account()"));
    if (!own.ok() || !own.value().next())
        return QStringLiteral("member %1's own row cannot be read").arg(syid);
    member.own = std::move(own.value());
    return QString();
}

// What the ask form fills in for a member: the texts it writes itself, the member's own name and contacts.
NewQuestion askForm(const Rows& row)
{
    NewQuestion question;
    question.respond = QStringLiteral("this question wait for answer");
    question.date = TodayStamp();
    question.quester = TrimText(row.value(QStringLiteral("name")));
    question.classrequester = SqlText(TrimText(row.value(QStringLiteral("speciality"))));
    question.classquest = SqlText(QStringLiteral("Pharmacology"));
    question.ref = QStringLiteral("the references will be add when the answer added");
    question.tel = TrimText(row.value(QStringLiteral("tel")));
    question.email = TrimText(row.value(QStringLiteral("email")));
    question.adress = TrimText(row.value(QStringLiteral("adress")));
    return question;
}

// Asks every `everyMs` until told to stop; one question in twenty names the rare word, so that the rare
// search too has notes to fold.
void keepAsking(Member& asker, int everyMs, int lockWait, const std::atomic<bool>& stop, std::vector<Sample>& samples)
{
    NewQuestion question = askForm(asker.own);
    const QString run = QString::number(QCoreApplication::applicationPid());
    QElapsedTimer t;
    for (int i = 0; !stop; ++i) {
        question.quest = QStringLiteral("Siege run %1, question %2: my patient takes %3; what should be watched?")
                             .arg(run)
                             .arg(i)
                             .arg(i % 20 ? QStringLiteral("warfarin with clarithromycin")
                                         : QStringLiteral("labetalol for a pheochromocytoma"));
        t.start();
        const auto sent = InsertQuestion(*asker.link, question, &RandomId);
        const double us = double(t.nsecsElapsed()) / 1e3;
        std::string status = !sent.ok() ? statusOf(sent.error())
            : sent.value() != 1        ? "rows=" + std::to_string(sent.value())
                                       : std::string("ok");
        samples.push_back({ us, timedStatus(us, status, lockWait) });
        pause(everyMs);
    }
}

// A stranger registers through the guest's link, as the registration window does, every `everyMs`.
void keepRegistering(ServerConnection& guest, int everyMs, int lockWait, const std::atomic<bool>& stop,
                     std::vector<Sample>& samples)
{
    const qint64 pid = QCoreApplication::applicationPid();
    QElapsedTimer t;
    for (int i = 0; !stop; ++i) {
        NewAccount account;
        account.name = QStringLiteral("Siege Registrant %1 number %2").arg(pid).arg(i);
        account.syid = double(100000 + pid * 1000 + i);
        account.adress = QStringLiteral("Egypt.Giza");
        account.password = QStringLiteral("registrant-password-%1").arg(i);
        account.tel = QStringLiteral("0100%1").arg(i, 7, 10, QLatin1Char('0'));
        account.speciality = QStringLiteral("Clinical Pharmacy");
        account.email = QStringLiteral("registrant%1.%2@bench.example").arg(pid).arg(i);
        account.date = TodayStamp();
        t.start();
        const RegisterResult result = RegisterAccount(guest, account);
        const double us = double(t.nsecsElapsed()) / 1e3;
        const std::string status = result == RegisterResult::Added ? "ok"
            : result == RegisterResult::SyidTaken                 ? "1062"
                                                                  : "refused";
        samples.push_back({ us, timedStatus(us, status, lockWait) });
        // Waited for in steps, so that the run's end is not held up by a long pace.
        for (int waited = 0; waited < everyMs && !stop; waited += 50)
            pause(std::min(50, everyMs - waited));
    }
}

// --- The strangers --------------------------------------------------------------------------------------

const char* const Levels[] = { "READ UNCOMMITTED", "READ COMMITTED", "REPEATABLE READ", "SERIALIZABLE" };
enum Way { SessionLevel, NextTransaction, AutocommitOff, Ways };
const char* const WayNames[] = { "session", "next", "autocommit0" };
constexpr int Combos = 4 * Ways;

std::string comboName(int combo)
{
    std::string level = Levels[combo % 4];
    std::replace(level.begin(), level.end(), ' ', '_');
    return std::string(WayNames[combo / 4]) + ":" + level;
}

// Opens a transaction on the link the way `combo` says; the statements' failures are the caller's outcome.
Outcome openTransaction(RawLink& link, int combo)
{
    const std::string level = Levels[combo % 4];
    std::vector<std::string> statements;
    switch (combo / 4) {
    case SessionLevel:
        statements = { "SET SESSION TRANSACTION ISOLATION LEVEL " + level, "START TRANSACTION" };
        break;
    case NextTransaction:
        // The session's own level stays the default: only this transaction runs at the other one.
        statements = { "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ",
                       "SET TRANSACTION ISOLATION LEVEL " + level, "START TRANSACTION" };
        break;
    default:
        statements = { "SET SESSION TRANSACTION ISOLATION LEVEL " + level, "SET autocommit = 0" };
        break;
    }
    for (const std::string& sql : statements) {
        const Outcome o = link.run(sql);
        if (o.error)
            return o;
    }
    return {};
}

struct Target
{
    std::vector<qint64> ids; // the questions being answered
    double team = 0;
    unsigned long teamLink = 0; // the team member's link, as the server numbers it
    QString db;
    // The attacking member's own name and contacts, for an ask that would pass the member's check.
    std::string name, tel, email, adress, speciality;
    std::string key; // a valid account key, for a registration that would pass
};

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// Every statement a stranger tries in an open transaction: every routine the guest, the ghost or a member
// may call (each tries them all: a routine granted by mistake shows as one that ran), and the tables they
// may not read. `n` turns the arguments over the questions being answered.
std::vector<std::pair<std::string, std::string>> strangerStatements(const Target& target, qint64 n,
                                                                    std::atomic<qint64>& fresh)
{
    const std::string id = std::to_string(target.ids[size_t(n) % target.ids.size()]);
    const std::string team = QString::number(target.team, 'f', 0).toStdString();
    std::string heads = "[";
    for (size_t i = 0; i < 50 && i < target.ids.size(); ++i)
        heads += (i ? "," : "") + std::to_string(target.ids[(size_t(n) + i * 7) % target.ids.size()]);
    heads += "]";
    const qint64 mine = fresh++;
    const std::string freshId = std::to_string(4000000000000LL + mine);
    const std::string lock = quoted("rovanta_fold_pending." + target.db.toStdString());
    return {
        { "question", "CALL rovanta_question(" + id + ")" },
        // A pattern with "_" is compared with DIC's own texts, row by row: the read that would hold most.
        { "questions_like", "CALL rovanta_questions_like('quest', '%pati_nt%')" },
        { "questions_any", "CALL rovanta_questions_any('%pati_nt%')" },
        { "questions_any_rare", "CALL rovanta_questions_any('%pheochromocytoma%')" },
        { "by_sender", "CALL rovanta_questions_by_sender(" + quoted(target.name) + ")" },
        { "by_giver", "CALL rovanta_questions_by_giver(" + team + ")" },
        { "between", "CALL rovanta_questions_between(20000101, 20991231)" },
        { "heads", "CALL rovanta_question_heads('" + heads + "', 200)" },
        { "question_taken", "CALL rovanta_question_taken('Is warfarin safe with clarithromycin?')" },
        { "my_account", "CALL rovanta_my_account()" },
        { "delete_question", "CALL rovanta_delete_question(" + id + ")" },
        { "ask", "CALL rovanta_ask(" + freshId + ", 'Siege stranger question " + freshId
                     + ": is this dose safe for my patient?', 'this question wait for answer', 20260101, "
                     + quoted(target.name) + ", " + quoted(target.speciality)
                     + ", 'Pharmacology', 'the references will be add when the answer added', " + quoted(target.tel)
                     + ", " + quoted(target.email) + ", " + quoted(target.adress) + ")" },
        { "register", "CALL rovanta_register('Siege Stranger Number " + freshId + "', " + freshId
                          + ", 'Egypt.Cairo', " + quoted(target.key)
                          + ", '0100000000', 'Clinical Pharmacy', 'stranger@bench.example', 20260101)" },
        { "syid_taken", "CALL rovanta_syid_taken(" + team + ")" },
        { "control", "CALL rovanta_control('151515')" },
        { "news", "CALL rovanta_news()" },
        { "claim_link", "CALL rovanta_claim_link()" },
        { "end_link", "CALL rovanta_end_link(" + std::to_string(target.teamLink) + ")" },
        { "fold_lock", "SELECT GET_LOCK(" + lock + ", 0)" },
        { "folder_for_update", "SELECT id FROM DIC_search_folder WHERE id = 1 FOR UPDATE" },
        { "folder_share", "SELECT id FROM DIC_search_folder LOCK IN SHARE MODE" },
        { "question_for_update", "SELECT questid FROM DIC WHERE questid = " + id + " FOR UPDATE" },
    };
}

using Tally = std::map<std::tuple<std::string, std::string, std::string, std::string>, long>;

struct Stranger
{
    std::string who;
    ServerSettings server;
    int firstCombo = 0;
    int comboStep = 0; // 0: one transaction for the whole run
    double holdSeconds = 0;
    bool folderOnly = false; // the folder's lock name and table alone
    int pauseMs = 0;

    Tally tally;
    std::map<std::string, std::string> refusals; // the server's words for each outcome, once
    std::vector<std::string> opened;
    long statements = 0;
    std::string failure;
};

// Runs one stranger's link until `stop`: a transaction opened, the statements tried in it one after
// another, and every `holdSeconds` (when it changes combo) rolled back and opened the next way.
void besiege(Stranger& s, const Target& target, std::atomic<qint64>& fresh, std::atomic<int>& ready,
             const std::atomic<bool>& stop)
{
    RawLink link;
    std::string why;
    if (!link.open(s.server, QString(), &why)) {
        s.failure = s.who + " cannot sign in: " + why;
        ++ready;
        return;
    }
    int combo = s.firstCombo;
    bool first = true;
    qint64 n = s.firstCombo * 13;
    while (!stop) {
        const Outcome opening = openTransaction(link, combo);
        if (opening.error) {
            s.tally[{ s.who, comboName(combo), "open", opening.key() }]++;
            s.refusals.emplace(opening.key(), opening.message);
        }
        s.opened.push_back("OPENED " + s.who + " " + comboName(combo) + " " + link.cell("SELECT @@in_transaction")
                           + " " + link.cell("SELECT @@autocommit"));
        if (first) {
            first = false;
            ++ready;
        }
        QElapsedTimer held;
        held.start();
        while (!stop && (s.comboStep == 0 || held.elapsed() < qint64(s.holdSeconds * 1000))) {
            const auto statements = strangerStatements(target, n++, fresh);
            for (const auto& [name, sql] : statements) {
                if (stop)
                    break;
                if (s.folderOnly && name != "fold_lock" && name != "folder_for_update" && name != "folder_share")
                    continue;
                const Outcome o = link.run(sql);
                ++s.statements;
                s.tally[{ s.who, comboName(combo), name, o.key() }]++;
                if (o.error)
                    s.refusals.emplace(o.key(), o.message);
                if (o.error == 2006 || o.error == 2013) {
                    // The server ended the link: a new one, and the transaction opened again.
                    link.open(s.server, QString(), &why);
                    openTransaction(link, combo);
                }
                pause(s.pauseMs);
            }
        }
        link.run("ROLLBACK");
        link.run("SET autocommit = 1");
        if (s.comboStep)
            combo = (combo + s.comboStep) % Combos;
    }
}

// --- The administrator's counts ------------------------------------------------------------------------

long long count(RawLink& admin, const std::string& sql)
{
    const std::string text = admin.cell(sql);
    return text.empty() ? -1 : std::stoll(text);
}

const std::string PendingNotes = "SELECT COUNT(*) FROM DIC_search_pending";

// The notes waiting, every half second on a link of the administrator's own: the most seen.
class PendingWatch
{
public:
    explicit PendingWatch(RawLink& admin)
        : m_thread([this, &admin]() {
            while (!m_stop) {
                const long long n = count(admin, PendingNotes);
                if (n > m_most)
                    m_most = n;
                pause(500);
            }
        })
    {
    }
    ~PendingWatch() { stop(); }
    long long stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_most;
    }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<long long> m_most { 0 };
    std::thread m_thread;
};

const std::string HistoryLength = "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                  "WHERE VARIABLE_NAME = 'INNODB_HISTORY_LIST_LENGTH'";

// --- answers -------------------------------------------------------------------------------------------

int answers(const Settings& settings, double seconds, const QString& mode, double team, double asker,
            double attacker)
{
    const QString password = env("ROVANTA_BENCH_PASSWORD");
    const int lockWait = settings.server.lockWaitTimeout;
    const int attackPause = env("ROVANTA_BENCH_ATTACK_PAUSE_MS", QStringLiteral("50")).toInt();
    const int askEvery = env("ROVANTA_BENCH_ASK_MS", QStringLiteral("250")).toInt();
    const bool warm = mode == QLatin1String("warm"), siege = mode == QLatin1String("siege");

    Member answering, asking, attacking;
    if (const QString failure = signIn(answering, settings, team, password); !failure.isEmpty())
        return fail(failure);
    if (const QString failure = signIn(asking, settings, asker, password); !failure.isEmpty())
        return fail(failure);
    // The attacking member's own details, as they would write them into an ask: read in every run, so
    // that the quiet one answers the very same questions.
    if (const QString failure = signIn(attacking, settings, attacker, password); !failure.isEmpty())
        return fail(failure);
    ServerConnection guest(settings.server);
    if (!warm && !guest.OpenServerConnection().isEmpty())
        return fail(QStringLiteral("the guest cannot sign in: %1").arg(guest.lastFailure().text));

    Target target;
    target.team = team;
    target.db = settings.server.database;
    const auto own = [&](const char* column) { return TrimText(attacking.own.value(QLatin1String(column))).toStdString(); };
    target.name = own("name");
    target.tel = own("tel");
    target.email = own("email");
    target.adress = own("adress");
    target.speciality = own("speciality");
    target.key = AccountKey(QStringLiteral("stranger-password")).toStdString();
    // The member's 8 links are the siege's.
    attacking.link.reset();

    // The questions answered: a spread over the whole base, and every question the attacking member and
    // the ghost sent, which they may delete outside a transaction and would hold inside one.
    {
        auto ids = RunStatement(*answering.link, QStringLiteral("SELECT questid FROM DIC ORDER BY questid"));
        if (!ids.ok())
            return fail(QStringLiteral("the team cannot list the questions: %1").arg(ids.error().text));
        std::vector<qint64> all;
        while (ids.value().next())
            all.push_back(ids.value().value(0).toLongLong());
        const size_t step = std::max<size_t>(1, all.size() / 400);
        for (size_t i = 0; i < all.size(); i += step)
            target.ids.push_back(all[i]);
        auto theirs = RunStatement(*answering.link,
                                   QStringLiteral("SELECT questid FROM DIC WHERE quester IN (?, 'GHOST USER')"),
                                   { QString::fromStdString(target.name) });
        if (!theirs.ok())
            return fail(QStringLiteral("the team cannot list the strangers' questions: %1").arg(theirs.error().text));
        while (theirs.value().next())
            target.ids.push_back(theirs.value().value(0).toLongLong());
    }
    if (target.ids.empty())
        return fail(QStringLiteral("no questions to answer"));
    // Each question as the editor holds it, and the answers written: each another question's, with the
    // run's mark, so that every save changes the row.
    struct Held
    {
        QString quest, respond, ref, classquest;
    };
    std::vector<Held> held;
    for (size_t i = 0; i < target.ids.size(); ++i) {
        auto row = RunStatement(*answering.link,
                                QStringLiteral("SELECT quest, respond, ref, classquest FROM DIC WHERE questid = ?"),
                                { target.ids[i] });
        if (!row.ok() || !row.value().next())
            return fail(QStringLiteral("question %1 cannot be read").arg(target.ids[i]));
        held.push_back({ row.value().value(0).toString(), row.value().value(1).toString(),
                         row.value().value(2).toString(), row.value().value(3).toString() });
    }
    {
        auto link = RunStatement(*answering.link, QStringLiteral("SELECT CONNECTION_ID()"));
        if (link.ok() && link.value().next())
            target.teamLink = link.value().value(0).toULongLong();
    }

    RawLink admin;
    std::string why;
    if (!warm && !admin.open(adminServer(settings), env("ROVANTA_BENCH_ADMIN_SOCKET"), &why))
        return fail(QStringLiteral("the administrator cannot sign in: %1").arg(QString::fromStdString(why)));

    // The strangers, before the clock starts: every one has opened their first transaction.
    std::atomic<bool> stop { false };
    std::atomic<int> ready { 0 };
    std::atomic<qint64> fresh { QCoreApplication::applicationPid() * 1000000LL };
    std::vector<std::unique_ptr<Stranger>> strangers;
    std::vector<std::thread> threads;
    if (siege) {
        const ServerSettings ghost = settings.memberServer(1, settings.ghostPassword);
        const ServerSettings member = settings.memberServer(attacker, password);
        const auto add = [&](const char* who, const ServerSettings& server, int first, int step, double hold,
                             bool folderOnly) {
            auto s = std::make_unique<Stranger>();
            s->who = who;
            s->server = server;
            s->firstCombo = first;
            s->comboStep = step;
            s->holdSeconds = hold;
            s->folderOnly = folderOnly;
            s->pauseMs = attackPause;
            strangers.push_back(std::move(s));
        };
        for (int combo = 0; combo < Combos; ++combo) {
            add("guest", settings.server, combo, 0, 0, false);
            add("ghost", ghost, combo, 0, 0, false);
        }
        // Eight links, each holding a way for half the run: links j and j+8 (mod 12) cover every way.
        for (int j = 0; j < 8; ++j)
            add("member", member, j, 8, std::max(1.0, seconds / 2), false);
        add("folder", settings.server, 0, 1, seconds / Combos, true);
        for (auto& s : strangers)
            threads.emplace_back(besiege, std::ref(*s), std::cref(target), std::ref(fresh), std::ref(ready),
                                 std::cref(stop));
        QElapsedTimer waiting;
        waiting.start();
        while (ready < int(strangers.size()) && waiting.elapsed() < 60000)
            pause(20);
        for (const auto& s : strangers) {
            if (!s->failure.empty()) {
                stop = true;
                for (auto& t : threads)
                    t.join();
                return fail(QString::fromStdString(s->failure));
            }
        }
        if (ready < int(strangers.size()))
            return fail(QStringLiteral("the strangers did not open their transactions within a minute"));
        // Every stranger has been at it a moment before the first answer.
        pause(500);
    }
    const long long historyStart = warm ? -1 : count(admin, HistoryLength);
    // The folder's work beside the answers: every answer leaves it a note.
    std::unique_ptr<PendingWatch> watch;
    if (!warm)
        watch = std::make_unique<PendingWatch>(admin);

    std::vector<Sample> answered, asked, registered;
    std::thread askThread, registerThread;
    if (!warm) {
        askThread = std::thread(keepAsking, std::ref(asking), askEvery, lockWait, std::cref(stop), std::ref(asked));
        // At most a dozen a run: the server takes 30 registrations in 10 minutes.
        const int registerEvery = std::max(1000, int(seconds * 1000 / 12));
        registerThread
            = std::thread(keepRegistering, std::ref(guest), registerEvery, lockWait, std::cref(stop), std::ref(registered));
    }

    const QString mark = QStringLiteral("(answered in siege run %1, save %2)").arg(QCoreApplication::applicationPid());
    QElapsedTimer clock, t;
    clock.start();
    for (size_t i = 0; clock.nsecsElapsed() < qint64(seconds * 1e9); ++i) {
        const size_t at = i % target.ids.size();
        const Held& question = held[at];
        const Held& other = held[(at + 1) % held.size()];
        const AnswerFields fields { question.quest,
                                    SqlText(other.respond) + QStringLiteral("\r\n") + mark.arg(i),
                                    TodayStamp(),
                                    SqlText(other.classquest),
                                    team,
                                    SqlText(other.ref) };
        t.start();
        const auto saved = SaveAnswer(*answering.link, double(target.ids[at]), fields);
        const double us = double(t.nsecsElapsed()) / 1e3;
        const std::string status = !saved.ok() ? statusOf(saved.error())
            : saved.value() != 1               ? "rows=" + std::to_string(saved.value())
                                               : std::string("ok");
        answered.push_back({ us, timedStatus(us, status, lockWait) });
    }
    const long long historyEnd = warm ? -1 : count(admin, HistoryLength);
    const long long most = watch ? watch->stop() : -1;
    const long long pendingEnd = warm ? -1 : count(admin, PendingNotes);
    stop = true;
    if (askThread.joinable())
        askThread.join();
    if (registerThread.joinable())
        registerThread.join();
    for (auto& thread : threads)
        thread.join();

    std::printf("SETTING lock_wait_timeout_s %d\nSETTING questions_answered %zu\nSETTING attack_pause_ms %d\n",
                lockWait, target.ids.size(), attackPause);
    printSamples("answer", answered);
    if (warm)
        return 0;
    printSamples("ask", asked);
    printSamples("register", registered);
    std::printf("HISTORY start %lld\nHISTORY end %lld\n", historyStart, historyEnd);
    std::printf("PENDING end %lld\nPENDING most %lld\n", pendingEnd, most);
    std::map<std::string, std::string> refusals;
    long statements = 0;
    for (const auto& s : strangers) {
        for (const std::string& o : s->opened)
            std::printf("%s\n", o.c_str());
        for (const auto& [key, n] : s->tally)
            std::printf("ATTACK %s %s %s %s %ld\n", std::get<0>(key).c_str(), std::get<1>(key).c_str(),
                        std::get<2>(key).c_str(), std::get<3>(key).c_str(), n);
        for (const auto& [key, text] : s->refusals)
            refusals.emplace(key, text);
        statements += s->statements;
    }
    for (const auto& [key, text] : refusals)
        std::printf("REFUSAL %s %s\n", key.c_str(), text.c_str());
    std::printf("STRANGERS links %zu statements %ld seconds %.1f\n", strangers.size(), statements, seconds);
    return 0;
}

// --- search --------------------------------------------------------------------------------------------

// The guest at the folder's turn, as fast as the link goes: the former lock name taken (and never given
// back), the folder's row locked and read, in transactions opened every way in turn.
struct FolderSiege
{
    long tries = 0;
    std::map<std::string, long> outcomes;
    std::map<std::string, std::string> words;
    std::string failure;
};

void siegeFolder(const ServerSettings& guest, const QString& db, int holdMs, const std::atomic<bool>& stop,
                 FolderSiege& out)
{
    RawLink link;
    std::string why;
    if (!link.open(guest, QString(), &why)) {
        out.failure = "the guest cannot sign in: " + why;
        return;
    }
    const std::string lock = quoted("rovanta_fold_pending." + db.toStdString());
    const std::pair<const char*, std::string> tries[] = {
        { "fold_lock", "SELECT GET_LOCK(" + lock + ", 0)" },
        { "folder_for_update", "SELECT id FROM DIC_search_folder WHERE id = 1 FOR UPDATE" },
        { "folder_share", "SELECT id FROM DIC_search_folder LOCK IN SHARE MODE" },
    };
    const auto note = [&](const std::string& name, const Outcome& o) {
        ++out.tries;
        out.outcomes[name + " " + (o.error ? o.key() : (o.rows.empty() || o.rows[0].empty() ? "ok" : "ok=" + o.rows[0][0]))]++;
        if (o.error)
            out.words.emplace(o.key(), o.message);
    };
    for (int combo = 0; !stop; combo = (combo + 1) % Combos) {
        // Outside the transaction: LOCK TABLES would end it.
        note("folder_lock_tables", link.run("LOCK TABLES DIC_search_folder WRITE"));
        link.run("UNLOCK TABLES");
        if (const Outcome o = openTransaction(link, combo); o.error)
            out.outcomes["open " + o.key()]++;
        // Each way for a twelfth of the run: what got through would be held that long.
        QElapsedTimer held;
        held.start();
        while (!stop && held.elapsed() < holdMs) {
            for (const auto& [name, sql] : tries)
                note(name, link.run(sql));
        }
        link.run("ROLLBACK");
        link.run("SET autocommit = 1");
    }
}

int search(const Settings& settings, double seconds, const QString& mode, double searcher, double asker)
{
    const QString password = env("ROVANTA_BENCH_PASSWORD");
    const int lockWait = settings.server.lockWaitTimeout;
    const int trickle = env("ROVANTA_BENCH_TRICKLE_MS", QStringLiteral("100")).toInt();
    const bool stranger = mode == QLatin1String("stranger");

    Member searching, asking;
    if (const QString failure = signIn(searching, settings, searcher, password); !failure.isEmpty())
        return fail(failure);
    if (const QString failure = signIn(asking, settings, asker, password); !failure.isEmpty())
        return fail(failure);
    RawLink admin;
    std::string why;
    if (!admin.open(adminServer(settings), env("ROVANTA_BENCH_ADMIN_SOCKET"), &why))
        return fail(QStringLiteral("the administrator cannot sign in: %1").arg(QString::fromStdString(why)));

    std::atomic<bool> stop { false }, stopAsking { false };
    FolderSiege folder;
    std::thread strangerThread;
    if (stranger) {
        strangerThread = std::thread(siegeFolder, std::cref(settings.server), std::cref(settings.server.database),
                                     std::max(250, int(seconds * 1000 / Combos)), std::cref(stop), std::ref(folder));
        pause(300);
        if (!folder.failure.empty()) {
            stop = true;
            strangerThread.join();
            return fail(QString::fromStdString(folder.failure));
        }
    }
    std::vector<Sample> asked;
    std::thread askThread(keepAsking, std::ref(asking), trickle, lockWait, std::cref(stopAsking), std::ref(asked));
    PendingWatch watch(admin);
    // One second of asks first: the folder has notes from then on.
    pause(1000);

    struct Found
    {
        const char* kind;
        double us;
        size_t rows;
        std::string status;
    };
    std::vector<Found> found;
    const char* const kinds[] = { "rare", "common" };
    const QString words[] = { QStringLiteral("pheochromocytoma"), QStringLiteral("patient") };
    QElapsedTimer clock, t;
    clock.start();
    for (int i = 0; clock.nsecsElapsed() < qint64(seconds * 1e9); ++i) {
        t.start();
        const SearchResult result = SearchInAnyField(*searching.link, words[i % 2]);
        const double us = double(t.nsecsElapsed()) / 1e3;
        const std::string status = !result.ok() ? statusOf(result.error())
            : result.rows.empty()               ? std::string("none")
                                                : std::string("ok");
        found.push_back({ kinds[i % 2], us, result.rows.size(), timedStatus(us, status, lockWait) });
    }
    const long long most = watch.stop();
    const long long atEnd = count(admin, PendingNotes);
    stopAsking = true;
    askThread.join();
    // The folder runs every second: with the asks stopped, the notes are gone within a few, whoever tries
    // to hold it.
    QElapsedTimer after;
    after.start();
    long long left = count(admin, PendingNotes);
    while (left != 0 && after.elapsed() < 5000) {
        pause(100);
        left = count(admin, PendingNotes);
    }
    const qint64 afterMs = after.elapsed();
    stop = true;
    if (strangerThread.joinable())
        strangerThread.join();

    std::printf("SETTING lock_wait_timeout_s %d\nSETTING trickle_ms %d\n", lockWait, trickle);
    for (const Found& f : found)
        std::printf("SAMPLE %s %.1f %zu %s\n", f.kind, f.us, f.rows, f.status.c_str());
    printSamples("ask", asked);
    std::printf("PENDING end %lld\nPENDING after %lld %lld\nPENDING most %lld\n", atEnd, left, afterMs, most);
    if (stranger) {
        std::printf("STRANGER tries %ld seconds %.1f\n", folder.tries, seconds);
        for (const auto& [key, n] : folder.outcomes)
            std::printf("STRANGER %s %ld\n", key.c_str(), n);
        for (const auto& [key, text] : folder.words)
            std::printf("REFUSAL %s %s\n", key.c_str(), text.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString what = args.value(1);
    const double seconds = args.value(2).toDouble();
    const QString mode = args.value(3);
    if (env("ROVANTA_BENCH_PASSWORD").isEmpty() || seconds <= 0
        || !((what == QLatin1String("answers") && args.size() == 7
              && (mode == QLatin1String("warm") || mode == QLatin1String("quiet") || mode == QLatin1String("siege")))
             || (what == QLatin1String("search") && args.size() == 6
                 && (mode == QLatin1String("quiet") || mode == QLatin1String("stranger"))))) {
        std::fprintf(stderr, "usage: ROVANTA_BENCH_PASSWORD=... bench_siege answers SECONDS warm|quiet|siege TEAM ASKER "
                             "ATTACKER\n       ROVANTA_BENCH_PASSWORD=... bench_siege search SECONDS quiet|stranger "
                             "SEARCHER ASKER\n");
        return 2;
    }
    mysql_library_init(0, nullptr, nullptr);
    const Settings settings = Settings::load();
    const int status = what == QLatin1String("answers")
        ? answers(settings, seconds, mode, args.value(4).toDouble(), args.value(5).toDouble(), args.value(6).toDouble())
        : search(settings, seconds, mode, args.value(4).toDouble(), args.value(5).toDouble());
    std::fflush(stdout);
    return status;
}
