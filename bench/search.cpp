// The question search window on a large question base, timed from inside the process (bench/run-search
// runs it and sets the server in ROVANTA_DB_*).
//
//   bench_search idle                   connects and shows the window, nothing else: the memory reference
//   bench_search any WORD RUNS          clicks "In Any" twice, then RUNS times more
//   bench_search parts WORD RUNS        the same search taken apart: routine, keys, list model, first lines
//   bench_search open WORD RUNS         lists WORD, then opens the first, middle and last item RUNS times each
//   bench_search scroll WORD STEPS      lists WORD, then scrolls the list from top to bottom in STEPS steps,
//                                       each until the lines in view show their fetched questions
//
// Every series is printed as one line: "RESULT name n=.. mean=.. sd=.. min=.. max=.." in milliseconds;
// "In Any" also prints each run as "RUN name ms"; "COUNT name value" gives row counts and memory (kB).
// Exit status 0 only when every search found rows.

#include "LibraryFetch.h"
#include "PaintWait.h"
#include "questions/FormSearch.h"
#include "questions/QuestionListModel.h"
#include "questions/QuestionStore.h"
#include "time/Clock.h"
#include "server/StreamedStatement.h"
#include "session/AppContext.h"
#include "session/Settings.h"
#include "ui/Desktop.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"


#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace rovanta;
using rovanta::bench::FetchThroughLibrary;
using rovanta::bench::PaintWait;

namespace {

// Shows a modal window until its first paint, notes the time, and closes it again: what a person
// sees as "the question is open".
class BenchPrompter : public Prompter
{
public:
    QElapsedTimer clock;
    double enteredMs = -1; // openModal called: the row is read and the window built
    double paintedMs = -1; // its first paint finished
    int failures = 0;

    void message(QWidget*, const QString& text) override
    {
        ++failures;
        std::fprintf(stderr, "bench_search: message: %s\n", qPrintable(text));
    }
    QString askText(QWidget*, const QString&) override { return {}; }
    int openModal(QDialog* window) override
    {
        enteredMs = clock.nsecsElapsed() / 1e6;
        PaintWait painted(window);
        window->setWindowModality(Qt::ApplicationModal);
        window->show();
        if (painted.wait())
            paintedMs = clock.nsecsElapsed() / 1e6;
        else
            ++failures;
        window->close();
        return QDialog::Rejected;
    }
    void exitProgram(int code) override { std::exit(code); }
};

struct Series
{
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double mean() const
    {
        double sum = 0;
        for (double v : ms)
            sum += v;
        return ms.empty() ? 0 : sum / static_cast<double>(ms.size());
    }
};

void print(const char* name, const Series& s)
{
    if (s.ms.empty())
        return;
    const double mean = s.mean();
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

// Page faults of the process so far: memory it touches for the first time costs one each.
long long pageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 where there is none.
long long statusKb(const char* key)
{
    FILE* file = std::fopen("/proc/self/status", "r");
    if (!file)
        return -1;
    char line[256];
    long long kb = -1;
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, key, length) == 0 && line[length] == ':') {
            kb = std::atoll(line + length + 1);
            break;
        }
    }
    std::fclose(file);
    return kb;
}

double msSince(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// The lines in view showing their questions: the list fetches the start of the questions it shows after
// a paint has asked for them, and paints them once they have come. Made before the click or the scroll,
// it sees every page that arrives; wait() then returns once none is pending and the list has painted
// after the last one came (a fetch may finish inside another wait, before its lines are painted).
class LinesShown
{
public:
    LinesShown(QuestionListModel* model, QWidget* viewport)
        : m_model(model)
        , m_viewport(viewport)
    {
        m_arrived = QObject::connect(model, &QAbstractItemModel::dataChanged, viewport, [this]() {
            ++m_pages;
            m_afterLast = std::make_unique<PaintWait>(m_viewport);
        });
    }
    ~LinesShown() { QObject::disconnect(m_arrived); }
    LinesShown(const LinesShown&) = delete;
    LinesShown& operator=(const LinesShown&) = delete;

    // False when the lines did not come or were not painted within the limit.
    bool wait(int limitMs = 20000)
    {
        QElapsedTimer waited;
        waited.start();
        while (m_model->headsPending()) {
            if (waited.elapsed() > limitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return !m_afterLast || m_afterLast->wait(limitMs);
    }

    // Pages that came since it was made.
    int pages() const { return m_pages; }

private:
    QuestionListModel* m_model;
    QWidget* m_viewport;
    QMetaObject::Connection m_arrived;
    std::unique_ptr<PaintWait> m_afterLast;
    int m_pages = 0;
};

// The statement "In Any" sent before the searches read the folded copy (LIKE under the table's collation,
// the texts with the keys), with the word written into it the way the command-line client gets it: what
// the search is measured against.
QString inlinedStatement(const QString& word)
{
    const QString p = QStringLiteral("'%") + word + QStringLiteral("%'");
    return QStringLiteral("select questid, quest from DIC where    quest   like ") + p
        + QStringLiteral(" OR respond like ") + p + QStringLiteral(" OR ref     like ") + p
        + QStringLiteral(" OR quester like ") + p + QStringLiteral(" ");
}

// What the program sends for it.
QString boundStatement()
{
    return QStringLiteral("CALL rovanta_questions_any(?)");
}

class Bench
{
public:
    Bench(AppContext& context, BenchPrompter& prompter)
        : m_context(context)
        , m_prompter(prompter)
        , m_form(context)
    {
        m_search = m_form.findChild<QLineEdit*>(QStringLiteral("tttSearchQuest"));
        m_anyLabel = m_form.findChild<QLabel*>(QStringLiteral("Label6"));
        m_list = m_form.findChild<QListView*>(QStringLiteral("List1"));
    }

    bool ready() const { return m_search && m_anyLabel && m_list; }

    bool show()
    {
        PaintWait painted(&m_form);
        m_form.show();
        return painted.wait();
    }

    // A left click on "In Any", delivered to the label as the window system would.
    void clickInAny()
    {
        const QPointF at = QRectF(m_anyLabel->rect()).center();
        const QPointF global = m_anyLabel->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_anyLabel, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_anyLabel, &release);
    }

    // Clicks "In Any" for `word`; the time to the list filled and to the list painted.
    bool searchOnce(const QString& word, double* filledMs = nullptr, double* paintedMs = nullptr)
    {
        m_search->setText(word);
        // The previous result stays listed until the new one replaces it, as when a person searches again.
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        clickInAny();
        const double filled = msSince(t);
        // Watched from here: while the search runs the list paints too (emptied), and a wait begun
        // before the click would end at that paint, before the new list is shown.
        PaintWait painted(m_list->viewport());
        LinesShown lines(m_form.results(), m_list->viewport());
        const bool ok = m_form.results()->rowCount() > 0;
        // The lines show their questions once the list has fetched their start.
        const bool shown = painted.wait() && lines.wait();
        const double paintedAt = msSince(t);
        if (filledMs)
            *filledMs = filled;
        if (paintedMs)
            *paintedMs = paintedAt;
        return ok && shown;
    }

    // The window's first search (into an empty list) and its second (replacing a full list) are
    // reported on their own: with a long result they are where the process's memory grows, and every
    // page it touches for the first time costs a fault. RUNS later searches follow, memory reused.
    int any(const QString& word, int runs)
    {
        count("rss_before_kb", statusKb("VmRSS"));
        Series filled, painted;
        for (int i = -2; i < runs; ++i) {
            double f = 0, p = 0;
            const long long faults = pageFaults();
            if (!searchOnce(word, &f, &p))
                return fail("a search listed nothing");
            static const char* const early[] = { "first", "second" };
            const char* which = i < 0 ? early[i + 2] : "filled";
            run(which, f);
            count(QByteArray("page_faults_").append(which).constData(), pageFaults() - faults);
            if (i == -2) {
                count("rss_first_kb", statusKb("VmRSS"));
                count("hwm_first_kb", statusKb("VmHWM"));
            }
            if (i < 0)
                continue;
            filled.add(f);
            painted.add(p);
            run("painted", p);
        }
        count("rows", m_form.results()->rowCount());
        count("rss_last_kb", statusKb("VmRSS"));
        count("hwm_last_kb", statusKb("VmHWM"));
        print("filled", filled);
        print("painted", painted);
        return 0;
    }

    // Where the time of one search goes: the routine on the program's link, step by step (until its first
    // keys arrive, which the server sends a network buffer at a time as it finds them, then the rest), the first page of lines the list fetches after it,
    // then the store call as a whole, then the list model; and the original LIKE statement through the
    // client library the way the command-line client runs it (text protocol, rows streamed and dropped).
    int parts(const QString& word, int runs)
    {
        Series exec, fetch, store, reset, clear, click, library, heads;
        long long rows = 0;
        const QString pattern = QStringLiteral("%") + word + QStringLiteral("%");
        for (int i = 0; i <= runs; ++i) {
            const bool counted = i > 0; // the first round warms up
            {
                // The routine on the program's link: until its first keys arrive, then the rest off the link.
                QElapsedTimer t;
                long long faults = pageFaults();
                double e = 0;
                long long execFaults = 0;
                QuestionIds listed;
                t.start();
                const StreamOutcome outcome = StreamStatement(
                    m_context.server, boundStatement(), { pattern },
                    [&]() {
                        e = msSince(t);
                        execFaults = pageFaults() - faults;
                        faults = pageFaults();
                        t.restart();
                    },
                    [&](const StreamedCell* cells, int) {
                        listed.push_back(QByteArray(cells[0].data, cells[0].size).toLongLong());
                    });
                if (outcome.error)
                    return fail("exec failed");
                const double f = msSince(t);
                const long long fetchFaults = pageFaults() - faults;
                rows = static_cast<long long>(listed.size());
                // What the list then fetches for its first lines, on the same link.
                t.restart();
                const QuestionIds page(listed.begin(),
                                       listed.begin() + std::min<std::ptrdiff_t>(QuestionListModel::PageRows,
                                                                                  static_cast<std::ptrdiff_t>(listed.size())));
                const auto fetched = FetchHeads(m_context.server, page, QuestionListModel::ShownCharacters,
                                                ItemText::AsStored);
                if (!fetched.ok() || fetched.value().size() != static_cast<qsizetype>(page.size()))
                    return fail("the first lines could not be fetched");
                if (counted)
                    heads.add(msSince(t));
                if (counted) {
                    exec.add(e);
                    fetch.add(f);
                } else {
                    // The process's first search: its memory is new to it, page by page.
                    run("exec_first", e);
                    run("fetch_first", f);
                    count("page_faults_exec_first", execFaults);
                    count("page_faults_fetch_first", fetchFaults);
                }
            }
            {
                QElapsedTimer t;
                t.start();
                SearchResult result = SearchInAnyField(m_context.server, word);
                const double s = msSince(t);
                if (!result.ok() || result.value().empty())
                    return fail("the store listed nothing");
                if (!counted) {
                    // What the list holds: the keys, and what their vector holds allocated.
                    const auto keyBytes = static_cast<long long>(sizeof(qint64));
                    count("list_text_kb", static_cast<long long>(result.value().size()) * keyBytes / 1024);
                    count("list_allocated_kb", static_cast<long long>(result.value().capacity()) * keyBytes / 1024);
                }
                // The model as the window holds it, its view attached: emptied, then filled.
                t.restart();
                m_form.results()->clear();
                const double c = msSince(t);
                t.restart();
                m_form.results()->setRows(std::move(result.value()), result.itemText);
                const double r = msSince(t);
                QCoreApplication::processEvents();
                if (counted) {
                    store.add(s);
                    clear.add(c);
                    reset.add(r);
                }
            }
            {
                double f = 0;
                if (!searchOnce(word, &f))
                    return fail("a search listed nothing");
                if (counted)
                    click.add(f);
            }
            {
                const auto fetch = FetchThroughLibrary(m_context.settings.server, inlinedStatement(word));
                if (fetch.rows < 0) {
                    std::fprintf(stderr, "bench_search: %s\n", qPrintable(fetch.error));
                    return 1;
                }
                m_libraryBytes = fetch.bytes;
                if (counted)
                    library.add(fetch.ms);
            }
        }
        count("rows", rows);
        count("result_text_kb", m_libraryBytes / 1024);
        print("click", click);
        print("store", store);
        print("exec", exec);
        print("fetch", fetch);
        print("clear", clear);
        print("reset", reset);
        print("library", library);
        print("heads", heads);
        return 0;
    }

    int open(const QString& word, int runs)
    {
        if (!searchOnce(word))
            return fail("the search listed nothing");
        const int n = m_form.results()->rowCount();
        count("rows", n);
        const struct
        {
            const char* name;
            int row;
        } where[] = { { "open_first", 0 }, { "open_middle", n / 2 }, { "open_last", n - 1 } };
        Series all, built, load;
        for (const auto& w : where) {
            Series series;
            for (int i = 0; i <= runs; ++i) {
                m_prompter.enteredMs = m_prompter.paintedMs = -1;
                m_prompter.clock.start();
                m_form.openListed(w.row);
                if (m_prompter.paintedMs < 0)
                    return fail("the viewer was not shown");
                QCoreApplication::processEvents();
                if (i == 0)
                    continue; // the first one warms up
                series.add(m_prompter.paintedMs);
                all.add(m_prompter.paintedMs);
                built.add(m_prompter.enteredMs);
                // The row read alone, for the split between the server and the window.
                SelectedQuestion scratch;
                QElapsedTimer t;
                t.start();
                const DbResult<bool> loaded = LoadQuestion(m_context.server, m_form.results()->questionId(w.row),
                                                           m_form.results()->itemText(), scratch);
                if (!loaded.ok() || !loaded.value())
                    return fail("the row could not be read");
                load.add(msSince(t));
            }
            print(w.name, series);
        }
        print("open_all", all);
        print("open_built", built);
        print("open_load", load);
        return 0;
    }

    int scroll(const QString& word, int steps)
    {
        if (!searchOnce(word))
            return fail("the search listed nothing");
        const int n = m_form.results()->rowCount();
        count("rows", n);
        Series step, fetched;
        QScrollBar* bar = m_list->verticalScrollBar();
        for (int i = 1; i <= steps; ++i) {
            const int row = static_cast<int>(static_cast<long long>(n - 1) * i / steps);
            const int before = bar->value();
            PaintWait painted(m_list->viewport());
            LinesShown lines(m_form.results(), m_list->viewport());
            QElapsedTimer t;
            t.start();
            m_list->scrollTo(m_form.results()->index(row), QAbstractItemView::PositionAtTop);
            // Near the end the list cannot move further up: nothing to draw, nothing to time.
            if (bar->value() == before)
                continue;
            if (!painted.wait(2000))
                return fail("the list did not repaint");
            // The lines scrolled into view show their questions once their start has come: a step
            // ends when they are painted.
            if (!lines.wait(5000))
                return fail("the list did not show the fetched lines");
            const double ms = msSince(t);
            step.add(ms);
            if (lines.pages() > 0)
                fetched.add(ms);
        }
        // Where the list ended: the last item must be in view.
        const QModelIndex last = m_form.results()->index(n - 1);
        const bool lastShown = m_list->viewport()->rect().intersects(m_list->visualRect(last));
        count("last_item_visible", lastShown ? 1 : 0);
        print("scroll_step", step);
        print("scroll_fetched", fetched);
        return lastShown ? 0 : fail("the last item is not in view");
    }

private:
    int fail(const char* what)
    {
        std::fprintf(stderr, "bench_search: %s\n", what);
        return 1;
    }

    AppContext& m_context;
    BenchPrompter& m_prompter;
    FormSearch m_form;
    QLineEdit* m_search = nullptr;
    QLabel* m_anyLabel = nullptr;
    QListView* m_list = nullptr;
    long long m_libraryBytes = 0;
};

int usage()
{
    std::fprintf(stderr, "usage: bench_search idle | any|parts|open WORD RUNS | scroll WORD STEPS\n");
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
    if (args.isEmpty())
        return usage();
    const QString mode = args.at(0);
    const QString word = args.value(1);
    const int runs = args.value(2).toInt();
    if (mode != QLatin1String("idle") && (word.isEmpty() || runs < 1))
        return usage();

    BenchPrompter prompter;
    RecordingDesktop desktop;
    Clock clock;
    AppContext context(Settings::load(), prompter, desktop, clock);
    const QString failure = context.server.OpenServerConnection();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "bench_search: cannot connect (error %s)\n", qPrintable(failure));
        return 1;
    }
    Bench bench(context, prompter);
    if (!bench.ready()) {
        std::fprintf(stderr, "bench_search: the search window lacks tttSearchQuest, Label6 or List1\n");
        return 1;
    }
    if (!bench.show()) {
        std::fprintf(stderr, "bench_search: the search window was not painted\n");
        return 1;
    }

    int status = 2;
    if (mode == QLatin1String("idle"))
        status = 0;
    else if (mode == QLatin1String("any"))
        status = bench.any(word, runs);
    else if (mode == QLatin1String("parts"))
        status = bench.parts(word, runs);
    else if (mode == QLatin1String("open"))
        status = bench.open(word, runs);
    else if (mode == QLatin1String("scroll"))
        status = bench.scroll(word, runs);
    else
        return usage();
    return status != 0 ? status : (prompter.failures > 0 ? 1 : 0);
}
