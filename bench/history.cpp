#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "session/Settings.h"

#include "Samples.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <vector>

// Single-row writes as the clients send them, each statement autocommitted: N questions asked (INSERT),
// N answers given (UPDATE of respond on rows spread over the table), and the N new questions deleted
// again, so that the table ends as it began. Each statement goes as the program sends it: prepared, run
// with its values bound, and closed. Every statement's time goes to standard output, "SAMPLE insert|respond|delete MICROSECONDS", and
// a median of each kind at the end. Also the work the server did for each kind, per statement, which a
// busy machine does not blur as it blurs times: "WORK insert|respond|delete REDO-BYTES ROWS-WRITTEN
// CPU-MICROSECONDS", the last the CPU time of the server's thread for this link (-1 when the server is
// not on this machine). The rows, their texts and the answered questions are the same for a given N and
// seed, so runs with and without the history triggers do the same work.

using namespace rovanta;
using rovanta::bench::median;
using rovanta::bench::serverThreadCpu;

namespace {

const QString Revised = QStringLiteral("\r\nRevised in run ");

// Every column of DIC but its key.
const QString Columns
    = QStringLiteral("quest, respond, ref, date, quester, classrequester, classquest, answergiver, tel, email, adress");

int fail(const QString& what)
{
    std::fprintf(stderr, "bench_history: %s\n", qPrintable(what));
    return 1;
}

// The server's running totals of redo log bytes and of rows written (history rows included).
struct Work
{
    double redoBytes = -1;
    double rowsWritten = -1;
    double threadCpu = -1;
};

Work serverWork(ServerConnection& server, const QString& tid)
{
    Work work;
    work.threadCpu = serverThreadCpu(tid);
    auto result = RunStatement(server, QStringLiteral("SHOW GLOBAL STATUS WHERE Variable_name IN "
                                                      "('Innodb_lsn_current', 'Handler_write')"));
    if (!result.ok())
        return work;
    Rows& status = result.value();
    while (status.next()) {
        if (status.value(0).toString() == QLatin1String("Innodb_lsn_current"))
            work.redoBytes = status.value(1).toDouble();
        else
            work.rowsWritten = status.value(1).toDouble();
    }
    return work;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int n = args.value(1).toInt();
    const quint32 seed = args.value(2, QStringLiteral("1")).toUInt();
    // Written into every revised answer: each run's answers differ from the run's before.
    const QString tag = args.value(3, QString::number(QCoreApplication::applicationPid()));
    if (n < 1) {
        std::fprintf(stderr, "usage: bench_history N [SEED [RUN-TAG]]\n");
        return 2;
    }

    ServerConnection server(Settings::load().server);
    const QString failure = server.OpenServerConnection();
    if (!failure.isEmpty())
        return fail(QStringLiteral("cannot connect (error %1)").arg(failure));
    auto thread = RunStatement(
        server, QStringLiteral("SELECT TID FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID()"));
    const QString serverThread
        = thread.ok() && thread.value().next() ? thread.value().value(0).toString() : QString();

    auto rangeResult = RunStatement(server, QStringLiteral("SELECT MIN(questid), MAX(questid) FROM DIC"));
    if (!rangeResult.ok() || !rangeResult.value().next())
        return fail(rangeResult.ok() ? QStringLiteral("no range") : rangeResult.error().text);
    Rows& range = rangeResult.value();
    const qint64 low = range.value(0).toLongLong(), high = range.value(1).toLongLong();
    if (high <= low)
        return fail(QStringLiteral("the question table is empty"));

    // N different questions of the table, at random: their texts are asked again, their answers revised.
    QRandomGenerator random(seed);
    const QString read = QStringLiteral("SELECT questid, ") + Columns + QStringLiteral(" FROM DIC WHERE questid >= ? LIMIT 1");
    std::vector<qint64> answered;
    std::vector<QVariantList> asked;
    QSet<qint64> chosen;
    while (static_cast<int>(answered.size()) < n) {
        auto picked
            = RunStatement(server, read, { low + static_cast<qint64>(random.bounded(static_cast<quint64>(high - low + 1))) });
        if (!picked.ok())
            return fail(picked.error().text);
        Rows& found = picked.value();
        if (!found.next() || chosen.contains(found.value(0).toLongLong()))
            continue;
        chosen.insert(found.value(0).toLongLong());
        answered.push_back(found.value(0).toLongLong());
        QVariantList row;
        for (int i = 1; i <= 11; ++i)
            row << found.value(i);
        asked.push_back(row);
    }
    const qint64 firstNew = high + 1000000;

    // Each statement as the program sends it: prepared, run with its values bound, and closed.
    const QString insert = QStringLiteral("INSERT INTO DIC (questid, ") + Columns
        + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const QString respond = QStringLiteral("UPDATE DIC SET respond = ? WHERE questid = ?");
    const QString remove = QStringLiteral("DELETE FROM DIC WHERE questid = ?");

    std::vector<double> inserts, responds, removes;
    QElapsedTimer t;
    QString lastError;
    const auto timed = [&](const QString& statement, const QVariantList& values, std::vector<double>& into,
                           const char* kind) {
        t.start();
        const auto ran = RunStatement(server, statement, values);
        const double us = t.nsecsElapsed() / 1e3;
        if (!ran.ok() || ran.value().numRowsAffected() != 1) {
            lastError = ran.ok() ? QStringLiteral("not one row") : ran.error().text;
            return false;
        }
        into.push_back(us);
        std::printf("SAMPLE %s %.1f\n", kind, us);
        return true;
    };

    // The server's work over one kind's N statements, per statement.
    Work before;
    const auto workStart = [&] { before = serverWork(server, serverThread); };
    const auto workEnd = [&](const char* kind) {
        const Work after = serverWork(server, serverThread);
        if (before.redoBytes >= 0 && after.redoBytes >= 0)
            std::printf("WORK %s %.0f %.2f %.1f\n", kind, (after.redoBytes - before.redoBytes) / n,
                        (after.rowsWritten - before.rowsWritten) / n,
                        before.threadCpu >= 0 && after.threadCpu >= 0 ? (after.threadCpu - before.threadCpu) / n
                                                                      : -1.0);
    };

    workStart();
    for (int i = 0; i < n; ++i) {
        if (!timed(insert, QVariantList { firstNew + i } + asked[i], inserts, "insert"))
            return fail(QStringLiteral("insert: ") + lastError);
    }
    workEnd("insert");
    workStart();
    for (int i = 0; i < n; ++i) {
        // The answer as generated, revised anew in every run: the row keeps its size from run to run, and
        // an answer written over with itself would record nothing.
        if (!timed(respond, { asked[i].at(1).toString().section(Revised, 0, 0) + Revised + tag, answered[i] }, responds,
                   "respond"))
            return fail(QStringLiteral("respond: ") + lastError);
    }
    workEnd("respond");
    workStart();
    for (int i = 0; i < n; ++i) {
        if (!timed(remove, { firstNew + i }, removes, "delete"))
            return fail(QStringLiteral("delete: ") + lastError);
    }
    workEnd("delete");
    std::printf("MEDIAN insert %.1f respond %.1f delete %.1f\n", median(inserts), median(responds), median(removes));
    return 0;
}
