// Asking and answering as the program does them, each on the writer's own server account
// (bench/run-fold-writes runs it with the questions' folded texts kept by the server in its different
// ways, and with none kept; it sets the server in ROVANTA_DB_*).
//
//   bench_fold_writes N ASKER TEAM TEXTS
//
// Signs in as the member ASKER and as the team member TEAM (both with the password in
// ROVANTA_BENCH_PASSWORD), then sends N questions one after another as the ask form sends them
// (InsertQuestion: CALL rovanta_ask, with the asker's own name and contacts and no answer), and then answers
// each of them as the answer editor saves it (SaveAnswer: the UPDATE of the question, the answer, the date,
// the category, the writer and the references). The texts are the question base's own: TEXTS is a file in
// the server's LOAD DATA form (bench/gen_questions.py's output); each question is one of its questions, and
// each answer two of its answers, one after the other, as long as the longer answers of a drug information
// centre.
// Output: "SAMPLE ask|answer MICROSECONDS" per statement, "WORK ask|answer CPU-MICROSECONDS" (the CPU time
// of the server's thread serving the link, per statement; -1 when the server is not on this machine) and
// "MEDIAN ask|answer MICROSECONDS".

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

#include <cstdio>
#include <memory>
#include <vector>

using namespace rovanta;
using rovanta::bench::median;
using rovanta::bench::serverThreadCpu;

namespace {

int fail(const QString& what)
{
    std::fprintf(stderr, "bench_fold_writes: %s\n", qPrintable(what));
    return 1;
}

// One field of a LOAD DATA line: \t \n \r \\ \0 escaped, \N for NULL (read as "").
QString unescapeField(const QByteArray& field)
{
    if (field == "\\N")
        return QString();
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        switch (const char e = field[++i]) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        default: out += e; break;
        }
    }
    return QString::fromUtf8(out);
}

struct Texts
{
    QString quest, respond, ref, classquest;
};

// The columns of the question base's file, in the table's order.
enum Column { Questid, Quest, Respond, Ref, Date, Quester, Classrequester, Classquest, Columns = 12 };

std::vector<Texts> readTexts(const QString& path)
{
    std::vector<Texts> texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != Columns)
            continue;
        texts.push_back({ unescapeField(fields[Quest]), unescapeField(fields[Respond]), unescapeField(fields[Ref]),
                          unescapeField(fields[Classquest]) });
    }
    return texts;
}

struct Link
{
    std::unique_ptr<ServerConnection> server;
    QString thread;
    Rows own;
};

// Signs in as a member's own account and reads the member's own row, as signing in does.
QString signIn(Link& link, double member, const QString& password)
{
    const Settings settings = Settings::load();
    link.server = std::make_unique<ServerConnection>(settings.memberServer(member, password));
    if (const QString failure = link.server->OpenServerConnection(); !failure.isEmpty())
        return QStringLiteral("cannot sign in as member %1 (error %2)").arg(member).arg(failure);
    auto own = RunStatement(*link.server, QStringLiteral("CALL rovanta_my_account()"));
    if (!own.ok() || !own.value().next())
        return QStringLiteral("member %1's own row cannot be read").arg(member);
    link.own = std::move(own.value());
    // A member sees their own link in the process list without any right to see others'.
    auto thread = RunStatement(
        *link.server, QStringLiteral("SELECT TID FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID()"));
    link.thread = thread.ok() && thread.value().next() ? thread.value().value(0).toString() : QString();
    return QString();
}

void report(const char* what, const std::vector<double>& samples, double cpuBefore, double cpuAfter)
{
    const double n = double(samples.size());
    std::printf("WORK %s %.1f\n", what, cpuBefore >= 0 && cpuAfter >= 0 ? (cpuAfter - cpuBefore) / n : -1.0);
    std::printf("MEDIAN %s %.1f\n", what, median(samples));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int n = args.value(1).toInt();
    const double asker = args.value(2).toDouble();
    const double team = args.value(3).toDouble();
    const QString password = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ROVANTA_BENCH_PASSWORD"));
    if (n < 1 || asker < 1 || team < 1 || args.size() != 5 || password.isEmpty()) {
        std::fprintf(stderr, "usage: ROVANTA_BENCH_PASSWORD=... bench_fold_writes N ASKER TEAM TEXTS\n");
        return 2;
    }
    const std::vector<Texts> texts = readTexts(args.value(4));
    if (texts.size() < 2)
        return fail(QStringLiteral("no texts in %1").arg(args.value(4)));

    Link asking, answering;
    if (const QString failure = signIn(asking, asker, password); !failure.isEmpty())
        return fail(failure);
    if (const QString failure = signIn(answering, team, password); !failure.isEmpty())
        return fail(failure);

    // What the ask form fills in for a member: the texts it writes itself, the member's own name and contacts.
    const Rows& row = asking.own;
    NewQuestion question;
    question.respond = QStringLiteral("this question wait for answer");
    question.date = TodayStamp();
    question.quester = TrimText(row.value(QStringLiteral("name")));
    question.classrequester = SqlText(TrimText(row.value(QStringLiteral("speciality"))));
    question.ref = QStringLiteral("the references will be add when the answer added");
    question.tel = TrimText(row.value(QStringLiteral("tel")));
    question.email = TrimText(row.value(QStringLiteral("email")));
    question.adress = TrimText(row.value(QStringLiteral("adress")));
    // Each run takes its texts from its own place in the file, and its questions differ from every earlier
    // run's, as a member's questions do.
    const qint64 pid = QCoreApplication::applicationPid();
    const size_t first = size_t(pid) % texts.size();
    const QString run = QString::number(pid);

    std::vector<double> ids, asked, answered;
    std::vector<QString> quests;
    ids.reserve(size_t(n));
    quests.reserve(size_t(n));
    asked.reserve(size_t(n));
    answered.reserve(size_t(n));
    double drawn = 0;
    const IdSource newId = [&drawn]() { return drawn = RandomId(); };

    double cpuBefore = serverThreadCpu(asking.thread);
    QElapsedTimer t;
    for (int i = 0; i < n; ++i) {
        const Texts& text = texts[(first + size_t(i)) % texts.size()];
        question.quest = SqlText(QStringLiteral("%1 (%2.%3)").arg(text.quest, run).arg(i));
        question.classquest = SqlText(text.classquest);
        t.start();
        const auto sent = InsertQuestion(*asking.server, question, newId);
        const double us = double(t.nsecsElapsed()) / 1e3;
        if (!sent.ok())
            return fail(QStringLiteral("ask: %1 %2").arg(sent.error().number, sent.error().text));
        if (sent.value() != 1)
            return fail(QStringLiteral("ask: %1 rows").arg(sent.value()));
        ids.push_back(drawn);
        quests.push_back(question.quest);
        asked.push_back(us);
        std::printf("SAMPLE ask %.1f\n", us);
    }
    report("ask", asked, cpuBefore, serverThreadCpu(asking.thread));

    cpuBefore = serverThreadCpu(answering.thread);
    for (int i = 0; i < n; ++i) {
        const Texts& one = texts[(first + size_t(i)) % texts.size()];
        const Texts& two = texts[(first + size_t(i) + 1) % texts.size()];
        // What the editor saves: every field as it shows it, the question as it was asked.
        const AnswerFields fields { quests[size_t(i)],
                                    SqlText(one.respond + QStringLiteral("\r\n") + two.respond),
                                    TodayStamp(),
                                    SqlText(one.classquest),
                                    team,
                                    SqlText(one.ref) };
        t.start();
        const auto saved = SaveAnswer(*answering.server, ids[size_t(i)], fields);
        const double us = double(t.nsecsElapsed()) / 1e3;
        if (!saved.ok())
            return fail(QStringLiteral("answer: %1 %2").arg(saved.error().number, saved.error().text));
        if (saved.value() != 1)
            return fail(QStringLiteral("answer: %1 rows").arg(saved.value()));
        answered.push_back(us);
        std::printf("SAMPLE answer %.1f\n", us);
    }
    report("answer", answered, cpuBefore, serverThreadCpu(answering.thread));
    return 0;
}
