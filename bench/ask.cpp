// The ask form's INSERT, sent by a member on their own server account (bench/run-ask runs it with the
// server's check on members' questions in place and without it, and sets the server in ROVANTA_DB_*).
//
//   bench_ask N MEMBER [plain]
//
// Signs in as MEMBER (password in ROVANTA_BENCH_PASSWORD), reads the member's own row, and sends N
// questions one after another, each as the ask form sends it (InsertQuestion: prepared, run with bound
// values, autocommitted, closed), with the member's own name and contacts and no answer yet. With "plain",
// each is the INSERT itself, as it went before the server's routine and check (the member needs INSERT on
// DIC for it, which bench/run-ask grants for those runs only). Output:
// "SAMPLE insert MICROSECONDS" per question, "WORK insert CPU-MICROSECONDS" (the CPU time of the server's
// thread serving the link, per question, which a busy machine does not blur as it blurs times; -1 when the
// server is not on this machine) and "MEDIAN insert MICROSECONDS".

#include "questions/QuestionStore.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "session/Settings.h"
#include "ui/TextHelpers.h"
#include "values/Conventions.h"

#include "Samples.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace rovanta;
using rovanta::bench::median;
using rovanta::bench::serverThreadCpu;

namespace {

int fail(const QString& what)
{
    std::fprintf(stderr, "bench_ask: %s\n", qPrintable(what));
    return 1;
}

} // namespace

// The ask form's row as one INSERT, with no routine and (with the trigger dropped) no check.
DbResult<int> plainInsert(ServerConnection& server, const NewQuestion& question)
{
    auto result = RunStatement(server,
                               QStringLiteral("INSERT INTO DIC ( questid,quest , respond , date , quester , "
                                              "classrequester,classquest,ref,tel,email,adress)VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
                               { NumberValue(RandomId()), question.quest, question.respond, NumberValue(question.date),
                                 question.quester, question.classrequester, question.classquest, question.ref,
                                 question.tel, question.email, question.adress });
    if (!result.ok())
        return result.error();
    return int(result.value().numRowsAffected());
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int n = args.value(1).toInt();
    const double member = args.value(2).toDouble();
    const bool plain = args.value(3) == QLatin1String("plain");
    const QString password = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ROVANTA_BENCH_PASSWORD"));
    if (n < 1 || member < 1 || password.isEmpty()) {
        std::fprintf(stderr, "usage: ROVANTA_BENCH_PASSWORD=... bench_ask N MEMBER\n");
        return 2;
    }

    const Settings settings = Settings::load();
    ServerConnection server(settings.memberServer(member, password));
    if (const QString failure = server.OpenServerConnection(); !failure.isEmpty())
        return fail(QStringLiteral("cannot sign in as the member (error %1)").arg(failure));
    auto own = RunStatement(server, QStringLiteral("CALL rovanta_my_account()"));
    if (!own.ok() || !own.value().next())
        return fail(QStringLiteral("the member's own row cannot be read"));
    const Rows& row = own.value();
    // A member sees their own link in the process list without any right to see others'.
    auto thread = RunStatement(
        server, QStringLiteral("SELECT TID FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID()"));
    const QString serverThread = thread.ok() && thread.value().next() ? thread.value().value(0).toString() : QString();

    // What the ask form fills in for a member: the texts it writes itself, the member's own name and contacts.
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
    // Each run's questions differ from every earlier run's, as a member's questions do.
    const QString run = QString::number(QCoreApplication::applicationPid());

    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(n));
    const double cpuBefore = serverThreadCpu(serverThread);
    QElapsedTimer t;
    for (int i = 0; i < n; ++i) {
        question.quest = SqlText(QStringLiteral("Run %1, question %2: is this dose safe in renal failure, and what "
                                                "should be watched?")
                                     .arg(run)
                                     .arg(i));
        t.start();
        const auto sent = plain ? plainInsert(server, question) : InsertQuestion(server, question, &RandomId);
        const double us = double(t.nsecsElapsed()) / 1e3;
        if (!sent.ok())
            return fail(QStringLiteral("insert: %1 %2").arg(sent.error().number, sent.error().text));
        if (sent.value() != 1)
            return fail(QStringLiteral("insert: %1 rows").arg(sent.value()));
        samples.push_back(us);
        std::printf("SAMPLE insert %.1f\n", us);
    }
    const double cpuAfter = serverThreadCpu(serverThread);
    std::printf("WORK insert %.1f\n", cpuBefore >= 0 && cpuAfter >= 0 ? (cpuAfter - cpuBefore) / n : -1.0);
    std::printf("MEDIAN insert %.1f\n", median(samples));
    return 0;
}
