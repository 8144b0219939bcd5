#include "questions/FormAddQuesFromEnUser.h"
#include "questions/QuestionStore.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "session/AppContext.h"
#include "session/SignIn.h"
#include "session/Settings.h"
#include "support/PlainLink.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "ui/Desktop.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QtTest>

#include <barrier>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <thread>

using namespace rovanta;
using namespace rovanta::test;

namespace {

// True while the process runs; a killed one that its parent has not reaped yet counts as ended.
bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
}

} // namespace

// Runs only against the three-node cluster that scripts/test-cluster starts: its nodes' addresses and
// PIDs come in ROVANTA_TEST_CLUSTER_HOSTS and ROVANTA_TEST_CLUSTER_PIDS, in node order. The suite's
// database is made through node 1 and reaches the others by replication.
class TestCluster : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void questionSentOnOneNodeIsListedOnAnotherAtOnce();
    void nodeOutsideThePrimaryComponentIsSkipped();
    void simultaneousAnswersOnTwoNodesNeverMix();
    // Last: it leaves node 1 dead.
    void killedNodeLosesNoQuestion();

private:
    ServerSettings onNodes(const QList<int>& nodes) const;
    // A statement on one node through a link of the fixture's own, as the test account. A bare link: the
    // program's own would refuse a node cut off from the cluster, which is what some checks look at.
    QVariant onNode(int node, const QString& sql);
    bool waitForNode(int node, const QString& state, int size);

    std::unique_ptr<TestDatabase> m_db;
    // Each node's link, kept between checks and made again after a failure.
    std::map<int, std::unique_ptr<PlainLink>> m_nodeLinks;
    QList<ServerEndpoint> m_nodes;
    QList<qint64> m_pids;
};

void TestCluster::initTestCase()
{
    m_nodes = ParseServerList(qEnvironmentVariable("ROVANTA_TEST_CLUSTER_HOSTS"), 3306);
    for (const QString& pid : qEnvironmentVariable("ROVANTA_TEST_CLUSTER_PIDS").split(QLatin1Char(','), Qt::SkipEmptyParts))
        m_pids << pid.toLongLong();
    QVERIFY2(m_nodes.size() >= 3 && m_pids.size() == m_nodes.size(),
             "ROVANTA_TEST_CLUSTER_HOSTS and _PIDS must name three nodes: run these suites through scripts/test-cluster");
    m_db = std::make_unique<TestDatabase>(QStringLiteral("TestCluster"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    for (int node = 0; node < m_nodes.size(); ++node)
        QVERIFY2(waitForNode(node, QStringLiteral("Synced"), int(m_nodes.size())), "a node is not synced");
}

void TestCluster::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
}

ServerSettings TestCluster::onNodes(const QList<int>& nodes) const
{
    ServerSettings settings = m_db->settings();
    settings.hosts.clear();
    for (int node : nodes)
        settings.hosts << m_nodes.at(node);
    return settings;
}

QVariant TestCluster::onNode(int node, const QString& sql)
{
    std::unique_ptr<PlainLink>& link = m_nodeLinks[node];
    if (!link) {
        ServerSettings settings = m_db->settings();
        settings.host = m_nodes.at(node).host;
        settings.port = m_nodes.at(node).port;
        auto made = std::make_unique<PlainLink>(settings, 2);
        if (!made->isOpen())
            return {};
        // The checks see every write the cluster has committed, as the client's own reads do.
        made->run(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
        link = std::move(made);
    }
    auto result = link->run(sql);
    if (!result.ok()) {
        link.reset();
        return {};
    }
    Rows& rows = result.value();
    return rows.next() ? rows.value(rows.columnCount() > 1 ? 1 : 0) : QVariant();
}

bool TestCluster::waitForNode(int node, const QString& state, int size)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 90000) {
        if (onNode(node, QStringLiteral("SHOW GLOBAL STATUS LIKE 'wsrep_local_state_comment'")).toString() == state
            && onNode(node, QStringLiteral("SHOW GLOBAL STATUS LIKE 'wsrep_cluster_size'")).toInt() == size)
            return true;
        QTest::qWait(200);
    }
    return false;
}

void TestCluster::questionSentOnOneNodeIsListedOnAnotherAtOnce()
{
    ServerConnection writer(onNodes({ 0 }));
    ServerConnection reader(onNodes({ 2 }));
    QCOMPARE(writer.OpenServerConnection(), QString());
    QCOMPARE(reader.OpenServerConnection(), QString());
    // Misses without the wait are rare (a few in a thousand): the session's own setting is checked too.
    auto wait = RunStatement(reader, QStringLiteral("SELECT @@SESSION.wsrep_sync_wait"));
    QVERIFY(wait.ok() && wait.value().next());
    QCOMPARE(wait.value().value(0).toInt(), 1);
    const int rounds = 300;
    int misses = 0;
    for (int round = 1; round <= rounds; ++round) {
        NewQuestion question;
        question.quest = QStringLiteral("Round %1: is it safe?").arg(round);
        question.quester = QStringLiteral("Member on node 1");
        question.date = 20141128;
        const auto sent = InsertQuestion(writer, question, [round]() { return double(round); });
        QVERIFY2(sent.ok(), qPrintable(sent.error().text));
        // The team's "Unanswered" list on node 3, straight after the send on node 1.
        const auto unanswered = SearchByAnswerGiver(reader, 0);
        QVERIFY2(unanswered.ok(), qPrintable(unanswered.error().text));
        if (!std::any_of(unanswered.value().begin(), unanswered.value().end(),
                         [round](qint64 listed) { return listed == round; }))
            ++misses;
    }
    QCOMPARE(misses, 0);

    // The same loop with the wait turned off shows what it guards against (not asserted: it depends on
    // timing).
    QVERIFY(RunStatement(reader, QStringLiteral("SET SESSION wsrep_sync_wait = 0")).ok());
    int unguarded = 0;
    for (int round = rounds + 1; round <= 2 * rounds; ++round) {
        NewQuestion question;
        question.quest = QStringLiteral("Round %1: is it safe?").arg(round);
        question.date = 20141128;
        QVERIFY(InsertQuestion(writer, question, [round]() { return double(round); }).ok());
        auto seen = RunStatement(reader, QStringLiteral("SELECT COUNT(*) FROM DIC WHERE questid = ?"), { round });
        QVERIFY(seen.ok() && seen.value().next());
        if (seen.value().value(0).toInt() == 0)
            ++unguarded;
    }
    qInfo("reads on node 3 right after a send on node 1 that missed it: %d of %d with the wait, %d of %d without",
          misses, rounds, unguarded, rounds);
}

void TestCluster::nodeOutsideThePrimaryComponentIsSkipped()
{
    // A member already working on node 1 when it is cut off.
    ServerConnection working(onNodes({ 0, 1, 2 }));
    QCOMPARE(working.OpenServerConnection(), QString());
    QVERIFY(SearchByAnswerGiver(working, 0).ok());

    // Node 1 cut off from the others is a component of one out of three: not primary. It joins again
    // whatever the checks below find.
    onNode(0, QStringLiteral("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=1'"));
    auto rejoin = qScopeGuard([this]() {
        onNode(0, QStringLiteral("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=0'"));
        waitForNode(0, QStringLiteral("Synced"), int(m_nodes.size()));
    });
    QTRY_VERIFY_WITH_TIMEOUT(onNode(0, QStringLiteral("SHOW GLOBAL STATUS LIKE 'wsrep_ready'")).toString()
                                 == QLatin1String("OFF"),
                             30000);
    {
        ServerConnection server(onNodes({ 0, 1, 2 }));
        QCOMPARE(server.OpenServerConnection(), QString());
        auto port = RunStatement(server, QStringLiteral("SELECT @@port"));
        QVERIFY(port.ok() && port.value().next());
        QCOMPARE(port.value().value(0).toInt(), m_nodes.at(1).port);

        // Node 1 alone will not do: the number its statements would fail with is reported.
        ServerConnection alone(onNodes({ 0 }));
        QCOMPARE(alone.OpenServerConnection(), QStringLiteral("1047"));

        // The member's link stays on node 1, which now refuses everything: the list is read on a node
        // that serves, and the link stays there.
        const auto listed = SearchByAnswerGiver(working, 0);
        QVERIFY2(listed.ok(), qPrintable(listed.error().number + QLatin1Char(' ') + listed.error().text));
        auto now = RunStatement(working, QStringLiteral("SELECT @@port"));
        QVERIFY(now.ok() && now.value().next());
        QVERIFY(now.value().value(0).toInt() != m_nodes.at(0).port);
    }
    rejoin.dismiss();
    onNode(0, QStringLiteral("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=0'"));
    QVERIFY2(waitForNode(0, QStringLiteral("Synced"), int(m_nodes.size())), "node 1 did not rejoin the cluster");
}

void TestCluster::simultaneousAnswersOnTwoNodesNeverMix()
{
    const int rounds = 40;
    for (int round = 1; round <= rounds; ++round)
        QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO DIC (questid, quest) VALUES (%1, 'Contended %1')").arg(round));
    for (int node = 1; node <= 2; ++node) {
        // Both nodes have every question before the race starts.
        QTRY_COMPARE_WITH_TIMEOUT(onNode(node, QStringLiteral("SELECT COUNT(*) FROM DIC")).toInt(), rounds, 10000);
    }

    struct Outcome
    {
        int saved = 0;
        int failed = 0;
        QStringList errors;
    };
    Outcome outcomes[2];
    std::barrier start(2);
    const auto team = [&](int who) {
        // Each thread has its own link, on its own node.
        ServerConnection server(onNodes({ who + 1 }));
        if (!server.OpenServerConnection().isEmpty()) {
            outcomes[who].errors << QStringLiteral("no link");
            for (int round = 1; round <= rounds; ++round)
                start.arrive_and_wait();
            return;
        }
        for (int round = 1; round <= rounds; ++round) {
            const QString mine = QStringLiteral("team member %1").arg(who);
            AnswerFields fields { QStringLiteral("Contended %1").arg(round), QStringLiteral("Answer by ") + mine,
                                  20141128, QStringLiteral("Class by ") + mine, double(1000 + who),
                                  QStringLiteral("Reference by ") + mine };
            start.arrive_and_wait();
            const auto saved = SaveAnswer(server, round, fields);
            if (saved.ok() && saved.value() == 1) {
                ++outcomes[who].saved;
            } else {
                ++outcomes[who].failed;
                outcomes[who].errors << (saved.ok() ? QStringLiteral("no row") : saved.error().number);
            }
        }
    };
    std::thread first(team, 0);
    std::thread second(team, 1);
    first.join();
    second.join();
    qInfo("saved %d + %d of %d each; failed %d + %d (%s)", outcomes[0].saved, outcomes[1].saved, rounds,
          outcomes[0].failed, outcomes[1].failed,
          qPrintable((outcomes[0].errors + outcomes[1].errors).join(QLatin1Char(' '))));
    // A save that fails says so (the editor shows "Failed!" and keeps the answer); here none needed to.
    QCOMPARE(outcomes[0].saved + outcomes[0].failed, rounds);
    QCOMPARE(outcomes[1].saved + outcomes[1].failed, rounds);

    // Every node holds, for every question, one member's whole answer: never one member's text with the
    // other's reference, class or name.
    for (int node = 0; node < 3; ++node) {
        const QVariant mixed = onNode(node, QStringLiteral(
            "SELECT COUNT(*) FROM DIC WHERE NOT ((respond = 'Answer by team member 0' AND classquest = 'Class by team "
            "member 0' AND ref = 'Reference by team member 0' AND answergiver = 1000) OR (respond = 'Answer by team "
            "member 1' AND classquest = 'Class by team member 1' AND ref = 'Reference by team member 1' AND "
            "answergiver = 1001))"));
        QCOMPARE(mixed.toInt(), 0);
    }
    // And the nodes agree on which one it is.
    const QString digest = QStringLiteral("SELECT SHA2(GROUP_CONCAT(questid, respond ORDER BY questid), 256) FROM DIC");
    QCOMPARE(onNode(1, digest), onNode(0, digest));
    QCOMPARE(onNode(2, digest), onNode(0, digest));
}

void TestCluster::killedNodeLosesNoQuestion()
{
    ScriptedPrompter prompter;
    RecordingDesktop desktop;
    FixedClock clock { QDate(2014, 11, 28) };
    // The member signs in as their own account on node 1, made there; the other nodes have it by
    // replication, and the member goes on there after node 1 dies.
    TestDatabase::Member member;
    member.syid = 1002;
    member.name = QStringLiteral("Member Of The Centre");
    // The member sends more questions than a centre lets one member send in an hour.
    QVERIFY2(m_db->exec(QStringLiteral("UPDATE centre_limits SET value = 1000 WHERE name IN ('asks_per_hour', 'asks_per_day')")),
             qPrintable(m_db->error()));
    QVERIFY2(m_db->addMember(member), qPrintable(m_db->error()));
    ServerSettings guest = onNodes({ 0, 1, 2 });
    guest.user = m_db->guestSettings().user;
    guest.password = m_db->guestSettings().password;
    Settings settings;
    settings.server = guest;
    settings.accountPrefix = m_db->accountPrefix();
    AppContext context(settings, prompter, desktop, clock);
    QCOMPARE(context.server.OpenServerConnection(), QString());
    SignInOptions options;
    options.accountPrefix = m_db->accountPrefix();
    QVERIFY(SignIn(context.server, QStringLiteral("1002"), member.password, context.user, options));
    QCOMPARE(context.user.name, member.name);
    QCOMPARE(context.server.settings().user, m_db->accountPrefix() + QStringLiteral("1002"));
    for (int node : { 1, 2 }) {
        QCOMPARE(onNode(node, QStringLiteral("SELECT COUNT(*) FROM mysql.user WHERE User = '%1'")
                                  .arg(m_db->accountPrefix() + QStringLiteral("1002")))
                     .toInt(),
                 1);
    }
    auto port = RunStatement(context.server, QStringLiteral("SELECT @@port"));
    QVERIFY(port.ok() && port.value().next());
    QCOMPARE(port.value().value(0).toInt(), m_nodes.at(0).port);

    // The member sends questions; node 1 dies part-way, at a moment that is not chosen between two
    // sends. A send that fails is sent again, as the member would, until the form says it went or that
    // it is there already.
    const int questions = 80;
    int repeated = 0;
    QStringList told;
    QElapsedTimer sending;
    sending.start();
    int killedAt = 0;
    std::thread killer;
    for (int k = 1; k <= questions; ++k) {
        if (k == 10) {
            // Ten sends give the pace; the kill lands about a third of the way through the rest.
            const qint64 pace = sending.elapsed() / 10;
            const pid_t node = static_cast<pid_t>(m_pids.at(0));
            killer = std::thread([node, pace]() {
                std::this_thread::sleep_for(std::chrono::milliseconds(pace * 23 + 3));
                ::kill(node, SIGKILL);
            });
            killedAt = int(pace);
        }
        for (int attempt = 1;; ++attempt) {
            prompter.clear();
            FormAddQuesFromEnUser form(context);
            form.findChild<QPlainTextEdit*>(QStringLiteral("tttQuest"))->setPlainText(QStringLiteral("Question %1 of the member").arg(k));
            form.findChild<QComboBox*>(QStringLiteral("tttClassRequest"))->setEditText(QStringLiteral("Pharmacology"));
            form.send();
            const QString said = prompter.lastMessage();
            if (said == QLatin1String("This question has sent successfully")
                || said == QLatin1String("this question  enterd previusly"))
                break;
            told << said;
            ++repeated;
            QVERIFY2(attempt < 5, qPrintable(said));
        }
    }
    killer.join();
    qInfo("%d ms a send; sends repeated after a failure: %d (%s)", killedAt, repeated,
          qPrintable(told.join(QStringLiteral(" | "))));
    QVERIFY2(!processRuns(m_pids.at(0)), "node 1 was still alive at the end");

    // Every question is there exactly once, on every live node.
    for (int node = 1; node < 3; ++node) {
        QCOMPARE(onNode(node, QStringLiteral("SELECT COUNT(*) FROM DIC")).toInt(), questions);
        QCOMPARE(onNode(node, QStringLiteral("SELECT COUNT(DISTINCT quest) FROM DIC")).toInt(), questions);
    }
    port = RunStatement(context.server, QStringLiteral("SELECT @@port"));
    QVERIFY(port.ok() && port.value().next());
    QVERIFY(port.value().value(0).toInt() != m_nodes.at(0).port);
}

QTEST_MAIN(TestCluster)
#include "TestCluster.moc"
