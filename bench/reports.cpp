// The team's reports window on a large question base, and the answer letter, timed from inside the
// process (bench/run-reports runs it and sets the server in ROVANTA_DB_*, the team member's password in
// ROVANTA_BENCH_PASSWORD and syid in ROVANTA_BENCH_SYID).
//
//   bench_reports window FROM TO PERIOD TODAY RUNS   opens the window RUNS times (after one unmeasured
//                                                    opening): from show() until every chart, filled, has
//                                                    painted; the five statements alone on one link; and
//                                                    the longest the window's thread kept a 5 ms timer
//                                                    waiting while the server counted
//   bench_reports letter CHARACTERS RUNS             an Arabic answer of CHARACTERS characters saved as a
//                                                    PDF letter
// FROM, TO and TODAY are yyyy-MM-dd, PERIOD month or week. Prints "RESULT name n=.. mean=.. sd=.. min=..
// max=.. median=.." in milliseconds, and for the window "MEMORY idle_kb=.. peak_kb=.. above_idle_kb=..":
// the resident set of the signed-in program with its main window shown, and the peak of the process while
// the reports window opened and painted, every opening the first included, counted afresh from just
// before the first.
// Exit status 0 only when every opening showed the figures and painted every chart.
#include "PaintWait.h"
#include "questions/AnswerLetter.h"
#include "reports/CentreReport.h"
#include "reports/FormReports.h"
#include "session/AppContext.h"
#include "shell/FormMain.h"
#include "session/Settings.h"
#include "time/Clock.h"
#include "ui/Desktop.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"

#include <QApplication>
#include <QChartView>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace rovanta;
using rovanta::bench::PaintWait;

namespace {

class BenchPrompter : public Prompter
{
public:
    QStringList messages;
    void message(QWidget*, const QString& text) override
    {
        messages << text;
        std::fprintf(stderr, "bench_reports: message: %s\n", qPrintable(text));
    }
    QString askText(QWidget*, const QString&) override { return {}; }
    int openModal(QDialog*) override { return QDialog::Rejected; }
    void exitProgram(int code) override { std::exit(code); }
};

void print(const char* name, std::vector<double> ms)
{
    if (ms.empty())
        return;
    double sum = 0;
    for (double v : ms)
        sum += v;
    const double mean = sum / double(ms.size());
    double var = 0;
    for (double v : ms)
        var += (v - mean) * (v - mean);
    std::sort(ms.begin(), ms.end());
    const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    std::printf("RESULT %s n=%zu mean=%.1f sd=%.1f min=%.1f max=%.1f median=%.1f\n", name, ms.size(), mean,
                ms.size() > 1 ? std::sqrt(var / double(ms.size() - 1)) : 0.0, ms.front(), ms.back(), median);
    std::fflush(stdout);
}

// A line of /proc/self/status in kB.
long statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// Starts the peak resident set afresh from what the process holds now.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

int window(const QDate& from, const QDate& to, ReportPeriod period, const QDate& today, int runs)
{
    BenchPrompter prompter;
    RecordingDesktop desktop;
    FixedClock clock(today);
    Settings settings = Settings::load();
    const double syid = qEnvironmentVariable("ROVANTA_BENCH_SYID").toDouble();
    settings.server = settings.memberServer(syid, qEnvironmentVariable("ROVANTA_BENCH_PASSWORD"));
    AppContext context(settings, prompter, desktop, clock);
    const QString failure = context.server.OpenServerConnection();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "bench_reports: cannot connect: %s\n", qPrintable(failure));
        return 1;
    }
    context.user.syid = syid;
    context.user.auth = 5;
    context.user.name = QStringLiteral("Bench Member");
    // The program as it stands before the window opens: signed in, its main window shown.
    FormMain main(context);
    main.show();
    PaintWait(&main).wait();

    std::vector<double> opened, statements, stalls;
    long idleKb = -1, peakKb = 0;
    bool ok = true;
    // Idle: before the first opening, which also loads what only the charts use.
    idleKb = statusKb("VmRSS:");
    resetPeak();
    for (int run = 0; run <= runs; ++run) {
        const bool measured = run > 0;
        FormReports reports(context, &main);
        reports.setRange(from, to);
        reports.setPeriod(period);
        std::vector<std::unique_ptr<PaintWait>> paints;
        QObject::connect(&reports, &FormReports::reportShown, [&]() {
            // Paints of the charts from here on are of the figures.
            for (int section = 0; section < FormReports::SectionCount; ++section)
                paints.push_back(std::make_unique<PaintWait>(reports.chartView(section)->viewport()));
        });
        QSignalSpy shown(&reports, &FormReports::reportShown);
        // The window's thread while the server counts: a timer due every 5 ms notes the longest time
        // the thread kept it waiting, up to the figures shown (the charts are then made on it).
        QElapsedTimer sinceTick;
        double longestGapMs = 0;
        QTimer ticks;
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, [&]() {
            longestGapMs = std::max(longestGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        QObject::connect(&reports, &FormReports::reportShown, &ticks, &QTimer::stop);
        QElapsedTimer timer;
        timer.start();
        reports.show();
        sinceTick.start();
        ticks.start();
        if (!shown.wait(60000) && shown.isEmpty()) {
            std::fprintf(stderr, "bench_reports: the reports were not shown\n");
            ok = false;
            break;
        }
        for (auto& paint : paints)
            ok = paint->wait() && ok;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        peakKb = std::max(peakKb, statusKb("VmHWM:"));
        if (measured) {
            opened.push_back(ms);
            stalls.push_back(longestGapMs);
        }
        if (run == 0)
            std::printf("COUNT periods %zu\nCOUNT classes %zu\n", reports.report().periods.size(),
                        reports.report().byClassquest.size());
        reports.close();

        // The same five statements on the program's own link, with nothing drawn.
        if (measured) {
            QElapsedTimer alone;
            alone.start();
            const auto report = LoadCentreReport(context.server, from, to, period, today);
            statements.push_back(double(alone.nsecsElapsed()) / 1e6);
            ok = report.ok() && ok;
        }
    }
    print("window_open_to_painted", opened);
    print("statements_in_process", statements);
    print("longest_wait_of_the_window_while_counting", stalls);
    std::printf("MEMORY idle_kb=%ld peak_kb=%ld above_idle_kb=%ld\n", idleKb, peakKb, peakKb - idleKb);
    return ok && prompter.messages.isEmpty() ? 0 : 1;
}

int letter(int characters, int runs)
{
    const QString sentence = QStringLiteral("الجرعة المعتادة للبالغين ٥٠٠ مجم كل ثماني ساعات مع مراقبة وظائف الكلى. ");
    AnswerLetter answer;
    answer.centre = QStringLiteral("مركز معلومات الدواء");
    answer.contacts = { QStringLiteral("https://dic.example"), QStringLiteral("Tel: 0225000001 - 0225000002") };
    answer.date = QDate(2026, 12, 13);
    answer.quest = QStringLiteral("ما هي جرعة الأموكسيسيلين للبالغين المصابين بقصور كلوي؟");
    while (answer.respond.size() < characters)
        answer.respond += sentence + (answer.respond.size() % 700 < sentence.size() ? QStringLiteral("\r\n") : QString());
    answer.respond.truncate(characters);
    answer.ref = QStringLiteral("Martindale, 38th edition; BNF 84");
    QTemporaryDir folder;
    std::vector<double> first, later;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QString failure = SaveAnswerLetter(answer, folder.filePath(QStringLiteral("letter%1.pdf").arg(run)));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "bench_reports: %s\n", qPrintable(failure));
            return 1;
        }
        (run == 0 ? first : later).push_back(ms);
    }
    std::printf("COUNT characters %lld\n", static_cast<long long>(answer.respond.size()));
    print("letter_first", first);
    print("letter", later);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InstallFontSubstitutes();
    const QStringList args = app.arguments();
    if (args.size() == 7 && args[1] == QLatin1String("window"))
        return window(QDate::fromString(args[2], Qt::ISODate), QDate::fromString(args[3], Qt::ISODate),
                      args[4] == QLatin1String("week") ? ReportPeriod::Week : ReportPeriod::Month,
                      QDate::fromString(args[5], Qt::ISODate), args[6].toInt());
    if (args.size() == 4 && args[1] == QLatin1String("letter"))
        return letter(args[2].toInt(), args[3].toInt());
    std::fprintf(stderr, "usage: bench_reports window FROM TO month|week TODAY RUNS | letter CHARACTERS RUNS\n");
    return 2;
}
