// What running on a cluster costs and gives (bench/run-cluster).
//
//   bench_cluster inserts N       N questions sent one after another as the ask form sends them (each
//                                 its own transaction), on the first server of the settings; prints the
//                                 rate per second
//   bench_cluster failover PID    a signed-in client on the settings' list of nodes, whose node is PID:
//                                 kills it (SIGKILL) and times until the client's next command (the
//                                 team's "Unanswered" list) succeeds, commands failing meanwhile repeated
//                                 at once as a member would; prints the milliseconds
//
// The server settings come from the environment (ROVANTA_DB_HOSTS and the rest), as the program's.
// Output: one line of JSON.
#include "questions/QuestionStore.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "session/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>
#include <cstdio>

using namespace rovanta;

namespace {

int inserts(ServerConnection& server, int count)
{
    // Ids above anything the demo or an earlier run holds.
    auto top = RunStatement(server, QStringLiteral("SELECT COALESCE(MAX(questid), 0) FROM DIC"));
    if (!top.ok() || !top.value().next())
        return 1;
    const double first = top.value().value(0).toDouble() + 1;
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < count; ++k) {
        NewQuestion question;
        question.quest = QStringLiteral("Benchmark question %1: is it safe in renal failure?").arg(first + k, 0, 'f', 0);
        question.respond = QString();
        question.date = 20141128;
        question.quester = QStringLiteral("Benchmark Member");
        question.classrequester = QStringLiteral("Clinical Pharmacy");
        question.classquest = QStringLiteral("Pharmacology");
        const auto sent = InsertQuestion(server, question, [&]() { return first + k; });
        if (!sent.ok()) {
            std::fprintf(stderr, "insert failed: %s %s\n", qPrintable(sent.error().number),
                         qPrintable(sent.error().text));
            return 1;
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("{\"inserts\": %d, \"seconds\": %.3f, \"per_second\": %.1f}\n", count, seconds, count / seconds);
    return 0;
}

int failover(ServerConnection& server, pid_t node)
{
    // A command has run on the node before it dies, as in a session under way.
    if (!SearchByAnswerGiver(server, 0).ok())
        return 1;
    QElapsedTimer timer;
    timer.start();
    if (::kill(node, SIGKILL) != 0)
        return 1;
    // The client's own share: a new link on a live node, and a statement that does not wait for the
    // cluster (reads wait until the survivors have agreed that the node is gone).
    while (!RunStatement(server, QStringLiteral("DO 1")).ok()) {
        if (timer.elapsed() > 120000)
            return 1;
    }
    const double relinked = double(timer.nsecsElapsed()) / 1e6;
    int failed = 0;
    while (!SearchByAnswerGiver(server, 0).ok()) {
        ++failed;
        if (timer.elapsed() > 120000)
            return 1;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    auto port = RunStatement(server, QStringLiteral("SELECT @@port"));
    const int now = port.ok() && port.value().next() ? port.value().value(0).toInt() : 0;
    std::printf("{\"failover_ms\": %.1f, \"relinked_ms\": %.1f, \"failed_commands\": %d, \"now_on_port\": %d}\n", ms,
                relinked, failed, now);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: bench_cluster inserts N | failover PID\n");
        return 2;
    }
    ServerSettings settings = Settings::load(QString()).server;
    ServerConnection server(settings);
    if (!server.OpenServerConnection().isEmpty()) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    if (arguments.at(1) == QLatin1String("inserts"))
        return inserts(server, arguments.at(2).toInt());
    if (arguments.at(1) == QLatin1String("failover"))
        return failover(server, static_cast<pid_t>(arguments.at(2).toLongLong()));
    return 2;
}
