#include "server/ServerConnection.h"
#include "session/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <vector>

// Single-row writes as the clients send them, each statement autocommitted: N questions asked (INSERT),
// N answers given (UPDATE of respond on rows spread over the table), and the N new questions deleted
// again, so that the table ends as it began. Each statement is prepared once and run with its values
// bound. Every statement's time goes to standard output, "SAMPLE insert|respond|delete MICROSECONDS", and
// a median of each kind at the end. Also the work the server did for each kind, per statement, which a
// busy machine does not blur as it blurs times: "WORK insert|respond|delete REDO-BYTES ROWS-WRITTEN
// CPU-MICROSECONDS", the last the CPU time of the server's thread for this link (-1 when the server is
// not on this machine). The rows, their texts and the answered questions are the same for a given N and
// seed, so runs with and without the history triggers do the same work.

using namespace rovanta;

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

// The CPU time, in microseconds, that the server's thread serving this link has used: read from /proc
// when the server runs on this machine, -1 otherwise. Unlike a statement's time it leaves out the waits,
// and a busy machine hardly changes it.
double serverThreadCpu(const QString& tid)
{
    QFile comm(QStringLiteral("/proc/") + tid + QStringLiteral("/comm"));
    QFile schedstat(QStringLiteral("/proc/") + tid + QStringLiteral("/schedstat"));
    if (tid.isEmpty() || !comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = comm.readAll().trimmed();
    if (name != "mariadbd" && name != "mysqld")
        return -1;
    return schedstat.readAll().split(' ').value(0).toDouble() / 1e3;
}

// The server's running totals of redo log bytes and of rows written (history rows included).
struct Work
{
    double redoBytes = -1;
    double rowsWritten = -1;
    double threadCpu = -1;
};

Work serverWork(const QSqlDatabase& db, const QString& tid)
{
    Work work;
    work.threadCpu = serverThreadCpu(tid);
    QSqlQuery status(db);
    if (!status.exec(QStringLiteral("SHOW GLOBAL STATUS WHERE Variable_name IN "
                                    "('Innodb_lsn_current', 'Handler_write')")))
        return work;
    while (status.next()) {
        if (status.value(0).toString() == QLatin1String("Innodb_lsn_current"))
            work.redoBytes = status.value(1).toDouble();
        else
            work.rowsWritten = status.value(1).toDouble();
    }
    return work;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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
    QSqlDatabase db = server.database();

    QSqlQuery thread(db);
    const QString serverThread
        = thread.exec(QStringLiteral("SELECT TID FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID()"))
            && thread.next()
        ? thread.value(0).toString()
        : QString();

    QSqlQuery range(db);
    if (!range.exec(QStringLiteral("SELECT MIN(questid), MAX(questid) FROM DIC")) || !range.next())
        return fail(range.lastError().text());
    const qint64 low = range.value(0).toLongLong(), high = range.value(1).toLongLong();
    if (high <= low)
        return fail(QStringLiteral("the question table is empty"));

    // N different questions of the table, at random: their texts are asked again, their answers revised.
    QRandomGenerator random(seed);
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT questid, ") + Columns + QStringLiteral(" FROM DIC WHERE questid >= ? LIMIT 1"));
    std::vector<qint64> answered;
    std::vector<QVariantList> asked;
    QSet<qint64> chosen;
    while (static_cast<int>(answered.size()) < n) {
        read.addBindValue(low + static_cast<qint64>(random.bounded(static_cast<quint64>(high - low + 1))));
        if (!read.exec())
            return fail(read.lastError().text());
        if (!read.next() || chosen.contains(read.value(0).toLongLong()))
            continue;
        chosen.insert(read.value(0).toLongLong());
        answered.push_back(read.value(0).toLongLong());
        QVariantList row;
        for (int i = 1; i <= 11; ++i)
            row << read.value(i);
        asked.push_back(row);
    }
    read.finish();
    const qint64 firstNew = high + 1000000;

    QSqlQuery insert(db), respond(db), remove(db);
    if (!insert.prepare(QStringLiteral("INSERT INTO DIC (questid, ") + Columns
                        + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
        || !respond.prepare(QStringLiteral("UPDATE DIC SET respond = ? WHERE questid = ?"))
        || !remove.prepare(QStringLiteral("DELETE FROM DIC WHERE questid = ?")))
        return fail(QStringLiteral("prepare: ") + db.lastError().text());

    std::vector<double> inserts, responds, removes;
    QElapsedTimer t;
    const auto timed = [&t](QSqlQuery& query, std::vector<double>& into, const char* kind) {
        t.start();
        const bool ran = query.exec();
        const double us = t.nsecsElapsed() / 1e3;
        if (!ran || query.numRowsAffected() != 1)
            return false;
        into.push_back(us);
        std::printf("SAMPLE %s %.1f\n", kind, us);
        return true;
    };

    // The server's work over one kind's N statements, per statement.
    Work before;
    const auto workStart = [&] { before = serverWork(db, serverThread); };
    const auto workEnd = [&](const char* kind) {
        const Work after = serverWork(db, serverThread);
        if (before.redoBytes >= 0 && after.redoBytes >= 0)
            std::printf("WORK %s %.0f %.2f %.1f\n", kind, (after.redoBytes - before.redoBytes) / n,
                        (after.rowsWritten - before.rowsWritten) / n,
                        before.threadCpu >= 0 && after.threadCpu >= 0 ? (after.threadCpu - before.threadCpu) / n
                                                                      : -1.0);
    };

    workStart();
    for (int i = 0; i < n; ++i) {
        insert.addBindValue(firstNew + i);
        for (const QVariant& value : asked[i])
            insert.addBindValue(value);
        if (!timed(insert, inserts, "insert"))
            return fail(QStringLiteral("insert: ") + insert.lastError().text());
    }
    workEnd("insert");
    workStart();
    for (int i = 0; i < n; ++i) {
        // The answer as generated, revised anew in every run: the row keeps its size from run to run, and
        // an answer written over with itself would record nothing.
        respond.addBindValue(asked[i].at(1).toString().section(Revised, 0, 0) + Revised + tag);
        respond.addBindValue(answered[i]);
        if (!timed(respond, responds, "respond"))
            return fail(QStringLiteral("respond: ") + respond.lastError().text());
    }
    workEnd("respond");
    workStart();
    for (int i = 0; i < n; ++i) {
        remove.addBindValue(firstNew + i);
        if (!timed(remove, removes, "delete"))
            return fail(QStringLiteral("delete: ") + remove.lastError().text());
    }
    workEnd("delete");
    std::printf("MEDIAN insert %.1f respond %.1f delete %.1f\n", median(inserts), median(responds), median(removes));
    return 0;
}
