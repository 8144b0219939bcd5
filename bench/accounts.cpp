// The control panel's "في الاسم" listing on a large users table, timed from inside the process
// (bench/run-accounts runs it and sets the server in ROVANTA_DB_*).
//
//   bench_accounts byname FRAGMENT RUNS   clicks "في الاسم" RUNS times (after one unmeasured click)
//   bench_accounts parts FRAGMENT RUNS    the same listing taken apart: statement, rows, grid, paint, and
//                                         the statement streamed through the client library
//
// Every series is printed as one line: "RESULT name n=.. mean=.. sd=.. min=.. max=.." in milliseconds;
// "byname" also prints each run as "RUN name ms"; "COUNT name value" gives row counts.
// Exit status 0 only when every listing filled the grid and the grid was painted.

#include "LibraryFetch.h"
#include "PaintWait.h"
#include "accounts/AccountStore.h"
#include "accounts/FormMaster.h"
#include "accounts/UserGridModel.h"
#include "time/Clock.h"
#include "server/QueryHelpers.h"
#include "session/AppContext.h"
#include "session/CurrentUser.h"
#include "session/Settings.h"
#include "ui/Desktop.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"


#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace rovanta;
using rovanta::bench::FetchThroughLibrary;
using rovanta::bench::PaintWait;

namespace {

// Any message means the listing did not happen as measured (refused, or a server error).
class BenchPrompter : public Prompter
{
public:
    QStringList messages;

    void message(QWidget*, const QString& text) override
    {
        messages << text;
        std::fprintf(stderr, "bench_accounts: message: %s\n", qPrintable(text));
    }
    QString askText(QWidget*, const QString&) override { return {}; }
    int openModal(QDialog*) override { return QDialog::Rejected; }
    void exitProgram(int code) override { std::exit(code); }
};

struct Series
{
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
};

void print(const char* name, const Series& s)
{
    if (s.ms.empty())
        return;
    double sum = 0;
    for (double v : s.ms)
        sum += v;
    const double mean = sum / static_cast<double>(s.ms.size());
    double var = 0;
    for (double v : s.ms)
        var += (v - mean) * (v - mean);
    const double sd = s.ms.size() > 1 ? std::sqrt(var / static_cast<double>(s.ms.size() - 1)) : 0;
    std::printf("RESULT %s n=%zu mean=%.3f sd=%.3f min=%.3f max=%.3f\n", name, s.ms.size(), mean, sd,
                *std::min_element(s.ms.begin(), s.ms.end()), *std::max_element(s.ms.begin(), s.ms.end()));
    std::fflush(stdout);
}

void count(const char* name, long long value)
{
    std::printf("COUNT %s %lld\n", name, value);
    std::fflush(stdout);
}

void run(const char* name, double ms)
{
    std::printf("RUN %s %.3f\n", name, ms);
    std::fflush(stdout);
}

double msSince(const QElapsedTimer& t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

const QString GridStatement
    = QStringLiteral("select name, syid, password, date, auth, tel, email from users where name LIKE  ");

class Bench
{
public:
    Bench(AppContext& context, BenchPrompter& prompter)
        : m_context(context)
        , m_prompter(prompter)
        , m_form(context)
    {
        m_search = m_form.findChild<QLineEdit*>(QStringLiteral("TttSearch"));
        m_button = m_form.findChild<QPushButton*>(QStringLiteral("Command7"));
        m_view = m_form.findChild<QTableView*>(QStringLiteral("xxx"));
    }

    bool ready() const { return m_search && m_button && m_view; }

    bool show()
    {
        PaintWait painted(&m_form);
        m_form.show();
        return painted.wait();
    }

    // One click on "في الاسم" for `fragment`: the time until the grid holds the rows (the click's
    // handler has returned) and until the grid's next paint has finished.
    bool listOnce(const QString& fragment, double* filledMs = nullptr, double* paintedMs = nullptr)
    {
        m_search->setText(fragment);
        // The previous listing stays in the grid until the new one replaces it, as when a person lists again.
        QCoreApplication::processEvents();
        const qsizetype messagesBefore = m_prompter.messages.size();
        PaintWait painted(m_view->viewport());
        QElapsedTimer t;
        t.start();
        m_button->click();
        const double filled = msSince(t);
        const bool shown = painted.wait();
        const double paintedAt = msSince(t);
        if (filledMs)
            *filledMs = filled;
        if (paintedMs)
            *paintedMs = paintedAt;
        return shown && m_prompter.messages.size() == messagesBefore && m_form.grid()->rowCount() > 1;
    }

    // The first click is not timed: it warms up, and it fills the grid, so that every timed click replaces
    // a full grid.
    int byName(const QString& fragment, int runs)
    {
        if (!listOnce(fragment))
            return fail("the first listing failed");
        Series filled, painted;
        for (int i = 0; i < runs; ++i) {
            double f = 0, p = 0;
            if (!listOnce(fragment, &f, &p))
                return fail("a listing failed");
            filled.add(f);
            painted.add(p);
            run("filled", f);
            run("painted", p);
        }
        count("rows", m_form.grid()->rowCount());
        print("filled", filled);
        print("painted", painted);
        return 0;
    }

    // Where the time of one listing goes, each step on its own: the statement on the program's link
    // (prepared, run, its result stored by the driver), the store call as a whole (that plus the rows
    // made into text), the grid filled from ready rows (the old rows dropped, the new ones reversed, the
    // model reset), the grid's next paint; then the whole click; and the same statement, value written
    // in, streamed through the client library as the command-line client reads it.
    int parts(const QString& fragment, int runs)
    {
        Series exec, store, fill, paint, click, library;
        long long rows = 0;
        const QString pattern = QLatin1Char('%') + fragment + QLatin1Char('%');
        for (int i = 0; i <= runs; ++i) {
            const bool counted = i > 0; // the first round warms up
            {
                QElapsedTimer t;
                t.start();
                auto result = RunStatement(m_context.server, GridStatement + QStringLiteral("?"), { pattern });
                const double e = msSince(t);
                if (!result.ok())
                    return fail("the statement failed");
                if (counted)
                    exec.add(e);
            }
            {
                QElapsedTimer t;
                t.start();
                DbResult<AccountRows> result = AccountsByName(m_context.server, fragment);
                const double s = msSince(t);
                if (!result.ok() || result.value().empty())
                    return fail("the store listed nothing");
                rows = static_cast<long long>(result.value().size());
                QCoreApplication::processEvents();
                PaintWait painted(m_view->viewport());
                t.restart();
                m_form.grid()->fill(std::move(result.value()));
                const double f = msSince(t);
                t.restart();
                if (!painted.wait())
                    return fail("the grid was not painted");
                const double p = msSince(t);
                if (counted) {
                    store.add(s);
                    fill.add(f);
                    paint.add(p);
                }
            }
            {
                double p = 0;
                if (!listOnce(fragment, nullptr, &p))
                    return fail("a listing failed");
                if (counted)
                    click.add(p);
            }
            {
                const QString inlined = GridStatement + QLatin1Char('\'') + pattern + QLatin1Char('\'');
                const auto fetch = FetchThroughLibrary(m_context.settings.server, inlined);
                if (!fetch.error.isEmpty())
                    std::fprintf(stderr, "bench_accounts: %s\n", qPrintable(fetch.error));
                if (fetch.rows != rows)
                    return fail("the client library read another number of rows");
                if (counted)
                    library.add(fetch.ms);
            }
        }
        count("rows", rows);
        print("click", click);
        print("exec", exec);
        print("store", store);
        print("fill", fill);
        print("paint", paint);
        print("library", library);
        return 0;
    }

private:
    int fail(const char* what)
    {
        std::fprintf(stderr, "bench_accounts: %s\n", what);
        return 1;
    }

    AppContext& m_context;
    BenchPrompter& m_prompter;
    FormMaster m_form;
    QLineEdit* m_search = nullptr;
    QPushButton* m_button = nullptr;
    QTableView* m_view = nullptr;
};

int usage()
{
    std::fprintf(stderr, "usage: bench_accounts byname|parts FRAGMENT RUNS\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rovanta"));
    QApplication::setOrganizationName(QStringLiteral("Rovanta"));
    InstallFontSubstitutes();

    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() != 3)
        return usage();
    const QString mode = args.at(0);
    const QString fragment = args.at(1);
    const int runs = args.at(2).toInt();
    if (fragment.isEmpty() || runs < 1)
        return usage();

    BenchPrompter prompter;
    RecordingDesktop desktop;
    Clock clock;
    AppContext context(Settings::load(), prompter, desktop, clock);
    const QString failure = context.server.OpenServerConnection();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "bench_accounts: cannot connect (error %s)\n", qPrintable(failure));
        return 1;
    }
    // The window's commands ask for an administrator; the bench signs in as one without a users row.
    context.user.syid = 1;
    context.user.auth = Authority::Administrator;
    context.user.name = QStringLiteral("bench");

    Bench bench(context, prompter);
    if (!bench.ready()) {
        std::fprintf(stderr, "bench_accounts: the control panel lacks TttSearch, Command7 or xxx\n");
        return 1;
    }
    if (!bench.show()) {
        std::fprintf(stderr, "bench_accounts: the control panel was not painted\n");
        return 1;
    }

    int status = 2;
    if (mode == QLatin1String("byname"))
        status = bench.byName(fragment, runs);
    else if (mode == QLatin1String("parts"))
        status = bench.parts(fragment, runs);
    else
        return usage();
    return status;
}
