// Whether the question search window repaints while a long search runs, as a person at an X display sees
// it (bench/run-repaint runs it under Xvfb and sets the server in ROVANTA_DB_*).
//
//   bench_repaint WORD RUNS PERIOD_MS COVER_MS IDLE_PROBES
//       shows the search window; lets the probe uncover it IDLE_PROBES times while the window is idle (the
//       reference: what the probe itself takes); then types WORD and clicks "In Any" RUNS times, each
//       search probed from the click until the list is filled, and each paired with the same search not
//       probed (what the probe's own work costs the search), the two taking turns at going first. The
//       window's first search is not counted.
//   bench_repaint probe WINDOW PERIOD_MS COVER_MS
//       the probe, started by the above as a process of its own: another X client, so that it keeps
//       working while the window's thread is busy, as a person's other windows do.
//   bench_repaint scroll WORD STEPS
//       lists WORD with "In Any", then moves the list's scroll bar from the top to the bottom in STEPS
//       steps, each started by an event as a wheel turn or a drag is, and each waited out until the
//       lines in view show their questions, painted. After each step the list is moved one line back
//       up over lines it holds: the same repaint without a fetch, the reference.
//
// The probe maps a window of one flat colour over a quarter of the search window every PERIOD_MS and
// unmaps it COVER_MS later. With no compositing manager the X server leaves the uncovered area as the
// cover left it, and only the program can draw it again. The probe then reads the screen there each time
// the X server reports (DAMAGE) that the window drew something, until none of the cover's colour is left:
// the time from the unmap to that moment is what a person waits to see the window again. Neither side's
// event filter could tell this: on an expose Qt sends the widgets no paint event (it puts back its backing
// store), and a frozen thread draws nothing anyway. Waking on the window's drawing rather than on a timer
// leaves the probe asleep while the window is frozen, so it takes no processor time from the search. The
// quarters take turns, so a quarter is covered again only after 4 periods and a slow repaint stays in
// sight that long; one still awaited then is seen at the next uncover of its quarter, at most COVER_MS late.
//
// Lines printed: "PROBE idle MS" and "PROBE search RUN MS" for every uncover; "SEARCH RUN filled_ms=..
// rows=.. probes=.. median_ms=.. worst_ms=.." for every probed search, filled_ms from the click to the list
// filled, and "PLAIN RUN filled_ms=.. rows=.." for every search not probed; probe_cpu_ms is the probe
// process's own processor time from the first cover to its end.
// Exit status 0 only when every search found rows and every uncovered quarter was seen repainted.
//
// Scrolling prints "STEP N ms=.. paint_ms=.. blocked_ms=.. drawing_ms=.. pages=.." for every step: ms from
// the step's event to its lines painted with their questions, paint_ms to the list's first paint after it
// (lines perhaps still blank), blocked_ms the longest the window's thread went without running its timer
// (a 2 ms one, as precise as the system gives) during the step, drawing_ms the longest of the list's
// paints in it, pages the pages of lines that came; "HELD N ms=.. blocked_ms=.. drawing_ms=.." for each
// reference step; "IDLE blocked_ms=.." for the idle window's longest gap over a second, before scrolling;
// "ROWS n" for the list's length.

#include "questions/FormSearch.h"
#include "questions/QuestionListModel.h"
#include "time/Clock.h"
#include "session/AppContext.h"
#include "session/Settings.h"
#include "ui/Desktop.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"

#include "PaintWait.h"
#include "Samples.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both processes read this clock, so that the probe's times and the window's can be compared.
long long nowNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// --- The probe: another X client -----------------------------------------------------------------------

struct Rect
{
    int x, y, w, h;
};

struct Uncover
{
    int quarter;
    long long uncoveredNs;
    long long repaintedNs = -1;
};

class Probe
{
public:
    ~Probe()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }

    // Finds the window on the screen and makes the cover. Empty when all is well, else what failed.
    std::string open(xcb_window_t window)
    {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn))
            return "cannot connect to the X display";
        const xcb_setup_t* setup = xcb_get_setup(m_conn);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        m_root = screen->root;
        m_lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        // The cover's colour and the test for it come from the screen's own visual, so that "the pixel is
        // the cover's" is an exact comparison.
        for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == screen->root_visual && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                    m_colour = v.data->red_mask | v.data->blue_mask;
                    m_mask = v.data->red_mask | v.data->green_mask | v.data->blue_mask;
                }
            }
        }
        if (m_mask == 0)
            return "the screen has no true-colour visual";
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
            if (f.data->depth == screen->root_depth)
                m_bytesPerPixel = f.data->bits_per_pixel / 8;
        }
        if (m_bytesPerPixel < 3)
            return "the screen's pixels are smaller than 24 bits";

        xcb_generic_error_t* error = nullptr;
        xcb_generic_error_t* placeError = nullptr;
        auto* geometry = xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, window), &error);
        auto* at = xcb_translate_coordinates_reply(m_conn, xcb_translate_coordinates(m_conn, window, m_root, 0, 0),
                                                   &placeError);
        if (!geometry || !at) {
            std::free(geometry);
            std::free(at);
            std::free(error);
            std::free(placeError);
            return "no such window";
        }
        // Only what is on the screen can be seen.
        const int x0 = std::max(0, int(at->dst_x)), y0 = std::max(0, int(at->dst_y));
        const int x1 = std::min(int(screen->width_in_pixels), at->dst_x + geometry->width);
        const int y1 = std::min(int(screen->height_in_pixels), at->dst_y + geometry->height);
        std::free(geometry);
        std::free(at);
        if (x1 - x0 < 40 || y1 - y0 < 40)
            return "the window is not on the screen";
        m_window = { x0, y0, x1 - x0, y1 - y0 };

        // Every drawing into the window is reported: the probe looks at the screen then, and sleeps otherwise.
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_conn, &xcb_damage_id);
        if (!damage || !damage->present)
            return "the X server has no DAMAGE extension";
        m_damageEvent = uint8_t(damage->first_event + XCB_DAMAGE_NOTIFY);
        std::free(xcb_damage_query_version_reply(
            m_conn, xcb_damage_query_version(m_conn, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
        const xcb_void_cookie_t watched = xcb_damage_create_checked(m_conn, xcb_generate_id(m_conn), window,
                                                                    XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        if ((error = xcb_request_check(m_conn, watched))) {
            std::free(error);
            return "cannot watch the window's drawing";
        }

        m_cover = xcb_generate_id(m_conn);
        // Override-redirect: placed exactly where asked, whatever window manager there is.
        const uint32_t values[] = { m_colour, 1 };
        xcb_void_cookie_t made = xcb_create_window_checked(m_conn, XCB_COPY_FROM_PARENT, m_cover, m_root, 0, 0, 1, 1, 0,
                                                           XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                                           XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if ((error = xcb_request_check(m_conn, made))) {
            std::free(error);
            return "cannot make the covering window";
        }
        return {};
    }

    const Rect& window() const { return m_window; }

    Rect quarter(int q) const
    {
        const int w = m_window.w / 2, h = m_window.h / 2;
        return { m_window.x + (q % 2) * w, m_window.y + (q / 2) * h, w, h };
    }

    // Maps the cover over quarter q, or unmaps it, and waits until the X server has done it.
    void cover(int q)
    {
        const Rect r = quarter(q);
        const uint32_t where[] = { uint32_t(r.x), uint32_t(r.y), uint32_t(r.w), uint32_t(r.h), XCB_STACK_MODE_ABOVE };
        xcb_configure_window(m_conn, m_cover,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                 | XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                             where);
        xcb_map_window(m_conn, m_cover);
        sync();
    }
    void uncover()
    {
        xcb_unmap_window(m_conn, m_cover);
        sync();
    }

    // How many of quarter q's sample points show the cover's colour, or -1 when the screen could not be read.
    // Five points spread over the quarter: a repaint of Qt's is one put of the exposed region, so a point
    // left in the cover's colour means that region has not been put back yet.
    int coloured(int q)
    {
        const Rect r = quarter(q);
        const int fx[] = { 1, 3, 2, 1, 3 }, fy[] = { 1, 1, 2, 3, 3 };
        xcb_get_image_cookie_t asked[5];
        for (int i = 0; i < 5; ++i) {
            asked[i] = xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(r.x + r.w * fx[i] / 4),
                                     int16_t(r.y + r.h * fy[i] / 4), 1, 1, ~0u);
        }
        int count = 0;
        bool failed = false;
        for (int i = 0; i < 5; ++i) {
            xcb_get_image_reply_t* image = xcb_get_image_reply(m_conn, asked[i], nullptr);
            if (!image || xcb_get_image_data_length(image) < m_bytesPerPixel) {
                failed = true;
            } else {
                const uint8_t* b = xcb_get_image_data(image);
                uint32_t pixel = 0;
                for (int k = 0; k < m_bytesPerPixel && k < 4; ++k) {
                    const int shift = m_lsbFirst ? 8 * k : 8 * (m_bytesPerPixel - 1 - k);
                    pixel |= uint32_t(b[k]) << shift;
                }
                if ((pixel & m_mask) == m_colour)
                    ++count;
            }
            std::free(image);
        }
        return failed ? -1 : count;
    }

    int fd() const { return xcb_get_file_descriptor(m_conn); }

    // True when the window was drawn into since the last call, or the link to the X server broke. Reads
    // every event that has come, so that a wait on fd() afterwards wakes for the next one only.
    bool drawnInto()
    {
        bool drawn = xcb_connection_has_error(m_conn) != 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
            drawn = drawn || (event->response_type & 0x7f) == m_damageEvent;
            std::free(event);
        }
        return drawn;
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_cover = 0;
    Rect m_window {};
    uint32_t m_colour = 0;
    uint32_t m_mask = 0;
    int m_bytesPerPixel = 0;
    bool m_lsbFirst = true;
    uint8_t m_damageEvent = 0;
};

// Standard input's lines ("go", "stop") as they come.
class Commands
{
public:
    bool closed() const { return m_closed; }

    // Waits at most timeoutNs (forever when negative) for a line, or until `alsoFd` (if not -1) is
    // readable; empty when no line came.
    std::string next(long long timeoutNs, int alsoFd = -1)
    {
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            pollfd fds[2] = { { m_closed ? -1 : STDIN_FILENO, POLLIN, 0 }, { alsoFd, POLLIN, 0 } };
            const timespec wait { time_t(timeoutNs / 1000000000LL), long(timeoutNs % 1000000000LL) };
            if (ppoll(fds, 2, timeoutNs < 0 ? nullptr : &wait, nullptr) <= 0 || !(fds[0].revents & (POLLIN | POLLHUP)))
                return {};
            char chunk[256];
            const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                m_closed = true;
                return {};
            }
            m_buffer.append(chunk, size_t(n));
        }
    }

private:
    std::string m_buffer;
    bool m_closed = false;
};

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

double cpuMs()
{
    rusage used {};
    getrusage(RUSAGE_SELF, &used);
    return (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1e3 + (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e3;
}

int runProbe(xcb_window_t window, long long periodNs, long long coverNs)
{
    Probe probe;
    const std::string failure = probe.open(window);
    if (!failure.empty()) {
        say("FAILED %s\n", failure.c_str());
        return 3;
    }
    say("ready %d %d %d %d\n", probe.window().x, probe.window().y, probe.window().w, probe.window().h);

    Commands commands;
    while (commands.next(-1) != "go") {
        if (commands.closed())
            return 3;
    }
    const double cpuAtGo = cpuMs();
    // Covers start at fixed times from here, however long a repaint takes: the schedule a person's
    // window moving over the search window would keep.
    const long long start = nowNs();
    // After "stop", what is still waiting for its repaint gets this long: the window is free again by then.
    const long long afterStopNs = 60LL * 1000000000LL;
    std::vector<Uncover> uncovers;
    long long next = 0;
    int covered = -1;
    long long stopped = -1;
    const auto waits = [&](int q) {
        return std::any_of(uncovers.begin(), uncovers.end(),
                           [q](const Uncover& u) { return u.quarter == q && u.repaintedNs < 0; });
    };
    for (;;) {
        const long long now = nowNs();
        if (stopped < 0 && covered < 0 && now >= start + next * periodNs) {
            covered = int(next % 4);
            probe.cover(covered);
            // The cover must be seen, or no uncover could be seen either.
            if (probe.coloured(covered) != 5) {
                say("FAILED the covering window does not show on the screen\n");
                return 3;
            }
            if (next == 0)
                say("covered\n");
        } else if (covered >= 0 && (stopped >= 0 || now >= start + next * periodNs + coverNs)) {
            probe.uncover();
            // Once stopped, an uncover is not timed: the search is over, and only waits that started
            // during it count.
            if (stopped < 0)
                uncovers.push_back({ covered, nowNs() });
            covered = -1;
            ++next;
        }

        // The screen is read only after the window drew something: a frozen window costs the probe
        // nothing, and so the probe takes no processor time from the search it watches. Under the
        // cover nothing can be seen: that quarter is looked at again once it is uncovered.
        while (probe.drawnInto()) {
            for (int q = 0; q < 4; ++q) {
                if (q == covered || !waits(q))
                    continue;
                const int left = probe.coloured(q);
                if (left < 0) {
                    say("FAILED cannot read the screen\n");
                    return 3;
                }
                if (left > 0)
                    continue;
                // One repaint answers every uncover of the quarter that still waits.
                const long long seen = nowNs();
                for (Uncover& u : uncovers) {
                    if (u.quarter == q && u.repaintedNs < 0)
                        u.repaintedNs = seen;
                }
            }
        }
        bool waiting = false;
        for (int q = 0; q < 4; ++q)
            waiting = waiting || waits(q);
        if (stopped >= 0 && covered < 0 && (!waiting || nowNs() - stopped > afterStopNs))
            break;

        const long long due = stopped >= 0 ? stopped + afterStopNs
            : covered >= 0                 ? start + next * periodNs + coverNs
                                           : start + next * periodNs;
        const std::string command = commands.next(std::max(0LL, due - nowNs()), probe.fd());
        if ((command == "stop" || commands.closed()) && stopped < 0)
            stopped = nowNs();
    }
    for (const Uncover& u : uncovers)
        say("UNCOVER %d %lld %lld\n", u.quarter, u.uncoveredNs, u.repaintedNs);
    // What the probe took from the processor while it worked, to show that it leaves the search alone.
    say("CPU %.3f\n", cpuMs() - cpuAtGo);
    say("done\n");
    return 0;
}

// --- The window side ---------------------------------------------------------------------------------

using namespace rovanta;
using rovanta::bench::median;
using rovanta::bench::PaintWait;

class BenchPrompter : public Prompter
{
public:
    int failures = 0;
    void message(QWidget*, const QString& text) override
    {
        ++failures;
        std::fprintf(stderr, "bench_repaint: message: %s\n", qPrintable(text));
    }
    QString askText(QWidget*, const QString&) override { return {}; }
    int openModal(QDialog*) override
    {
        ++failures;
        return QDialog::Rejected;
    }
    void exitProgram(int code) override { std::exit(code); }
};

struct ProbeSettings
{
    int periodMs;
    int coverMs;
};

// The probe process, seen from the window: started on the window, told when to begin and end, and read
// once it has finished. Reading and waiting for its end go through the event loop, so the window keeps
// repainting meanwhile: the probe is waiting for exactly those repaints.
class ProbeProcess
{
public:
    bool start(QWidget* window, const ProbeSettings& s)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        { QStringLiteral("probe"), QString::number(window->winId()), QString::number(s.periodMs),
                          QString::number(s.coverMs) });
        return m_process.waitForStarted(10000) && line().startsWith("ready ");
    }

    // Starts the covers; back once the first one is on the screen.
    bool go()
    {
        m_process.write("go\n");
        return m_process.waitForBytesWritten(10000) && line() == "covered";
    }

    // Stops the covers and waits, the window's events running, for the probe to see what is still
    // uncovered repainted. Fills `uncovers`; false when the probe failed or saw a quarter never repainted.
    bool finish(std::vector<Uncover>& uncovers, double* cpuMs = nullptr)
    {
        m_process.write("stop\n");
        m_process.closeWriteChannel();
        QEventLoop loop;
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        if (m_process.state() != QProcess::NotRunning)
            loop.exec();
        if (m_process.state() != QProcess::NotRunning) {
            std::fprintf(stderr, "bench_repaint: the probe did not finish\n");
            m_process.kill();
            m_process.waitForFinished(5000);
            return false;
        }
        bool done = false, complete = true;
        const QList<QByteArray> lines = m_process.readAllStandardOutput().split('\n');
        for (const QByteArray& text : lines) {
            const QList<QByteArray> words = text.split(' ');
            if (words.value(0) == "UNCOVER" && words.size() == 4) {
                uncovers.push_back({ words[1].toInt(), words[2].toLongLong(), words[3].toLongLong() });
                complete = complete && uncovers.back().repaintedNs >= 0;
            } else if (words.value(0) == "CPU" && words.size() == 2) {
                if (cpuMs)
                    *cpuMs = words[1].toDouble();
            } else if (text == "done") {
                done = true;
            } else if (text.startsWith("FAILED")) {
                std::fprintf(stderr, "bench_repaint: probe: %s\n", text.constData());
            }
        }
        if (!complete)
            std::fprintf(stderr, "bench_repaint: an uncovered quarter was not repainted within a minute\n");
        return done && complete && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    ~ProbeProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    // The probe's next line, waited for without the event loop: only before a search or an idle spell,
    // when the window has nothing to draw.
    QByteArray line()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000)) {
                std::fprintf(stderr, "bench_repaint: the probe said nothing\n");
                return {};
            }
        }
        const QByteArray text = m_process.readLine().trimmed();
        if (text.startsWith("FAILED"))
            std::fprintf(stderr, "bench_repaint: probe: %s\n", text.constData());
        return text;
    }

    QProcess m_process;
};

double ms(long long ns)
{
    return static_cast<double>(ns) / 1e6;
}

// The window's thread's own timer, ticking every 2 ms: the longest gap between two ticks is the longest the
// thread did not come back to its event loop, for a paint, a fetch or anything else.
class Ticker
{
public:
    Ticker()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            const long long now = nowNs();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start();
        restart();
    }
    void restart()
    {
        m_last = nowNs();
        m_longest = 0;
    }
    // Up to now, so that a gap still open counts too.
    long long longestNs() const { return std::max(m_longest, nowNs() - m_last); }

private:
    QTimer m_timer;
    long long m_last = 0;
    long long m_longest = 0;
};

// One scroll step seen from the window: its start, the list's paints after it, and the pages of lines
// that come. Done once no page is awaited and the list has painted after the last one came.
class StepWatch : public QObject
{
public:
    StepWatch(QuestionListModel* model, QWidget* viewport)
        : m_model(model)
        , m_viewport(viewport)
    {
        viewport->installEventFilter(this);
        m_arrived = QObject::connect(model, &QAbstractItemModel::dataChanged, this, [this]() {
            ++m_pages;
            m_lastArrival = nowNs();
        });
        // A page that failed leaves nothing pending and paints nothing: looked at now and then as well.
        m_check.setInterval(20);
        QObject::connect(&m_check, &QTimer::timeout, this, [this]() { check(); });
    }
    ~StepWatch() override
    {
        m_viewport->removeEventFilter(this);
        QObject::disconnect(m_arrived);
    }

    void start() { m_started = nowNs(); }

    // Runs the window's events until the step is done; false when it was not within the limit.
    bool wait(int limitMs)
    {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &m_loop, &QEventLoop::quit);
        limit.start(limitMs);
        m_check.start();
        if (!done())
            m_loop.exec();
        m_check.stop();
        return done();
    }

    double ms() const { return (m_lastPaint - m_started) / 1e6; }
    double paintMs() const { return (m_firstPaint - m_started) / 1e6; }
    // The longest of its paints, from the paint event to the drawing put on the screen.
    double drawingMs() const { return m_drawing / 1e6; }
    int pages() const { return m_pages; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Stamped once the paint has been drawn and put on the screen: the next turn of the event loop.
        if (event->type() == QEvent::Paint && m_started > 0) {
            const long long began = nowNs();
            QTimer::singleShot(0, this, [this, began]() {
                m_lastPaint = nowNs();
                m_drawing = std::max(m_drawing, m_lastPaint - began);
                if (m_firstPaint < 0)
                    m_firstPaint = m_lastPaint;
                check();
            });
        }
        return false;
    }

private:
    bool done() const
    {
        return m_started > 0 && m_firstPaint > 0 && !m_model->headsPending() && m_lastPaint > m_lastArrival;
    }
    void check()
    {
        if (done())
            m_loop.quit();
    }

    QuestionListModel* m_model;
    QWidget* m_viewport;
    QMetaObject::Connection m_arrived;
    QEventLoop m_loop;
    QTimer m_check;
    long long m_started = -1;
    long long m_firstPaint = -1;
    long long m_lastPaint = -1;
    long long m_lastArrival = -1;
    long long m_drawing = 0;
    int m_pages = 0;
};

class Bench
{
public:
    Bench(AppContext& context, const ProbeSettings& settings)
        : m_form(context)
        , m_settings(settings)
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
        m_form.raise();
        return painted.wait() && settle();
    }

    // The reference: the same probe on the same window with nothing running.
    bool idle(int uncovers)
    {
        ProbeProcess probe;
        if (!probe.start(&m_form, m_settings) || !probe.go())
            return fail("the probe did not start");
        QEventLoop loop;
        QTimer::singleShot(uncovers * m_settings.periodMs, &loop, &QEventLoop::quit);
        loop.exec();
        std::vector<Uncover> seen;
        if (!probe.finish(seen))
            return false;
        for (const Uncover& u : seen)
            std::printf("PROBE idle %.3f\n", ms(u.repaintedNs - u.uncoveredNs));
        std::fflush(stdout);
        return !seen.empty() || fail("the probe uncovered nothing");
    }

    // One search, probed from the click until the list is filled; unprobed when run is 0 (the window's
    // first search) or `probed` is false (the search's length without the probe's load, for comparison).
    bool search(const QString& word, int run, bool probed)
    {
        m_search->setText(word);
        if (!settle())
            return fail("the search window was closed");
        ProbeProcess probe;
        probed = probed && run > 0;
        if (probed && (!probe.start(&m_form, m_settings) || !probe.go()))
            return fail("the probe did not start");

        // The list counts as filled at the first reset that leaves rows in it: a search that runs away
        // from the window's thread may empty the list first and fill it later.
        QuestionListModel* model = m_form.results();
        long long filled = -1;
        QEventLoop loop;
        const QMetaObject::Connection reset = QObject::connect(model, &QAbstractItemModel::modelReset, [&]() {
            if (filled < 0 && model->rowCount() > 0) {
                filled = nowNs();
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
            }
        });
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        const long long clicked = nowNs();
        clickInAny();
        if (filled < 0)
            loop.exec();
        QObject::disconnect(reset);
        if (filled < 0)
            return fail("the search listed nothing");
        if (run == 0)
            return true;
        if (!probed) {
            std::printf("PLAIN %d filled_ms=%.3f rows=%d\n", run, ms(filled - clicked), model->rowCount());
            std::fflush(stdout);
            return true;
        }

        std::vector<Uncover> seen;
        double probeCpu = 0;
        if (!probe.finish(seen, &probeCpu))
            return false;
        std::vector<double> waits;
        for (const Uncover& u : seen) {
            // Only the uncovers a person makes while the search runs.
            if (u.uncoveredNs < clicked || u.uncoveredNs > filled)
                continue;
            waits.push_back(ms(u.repaintedNs - u.uncoveredNs));
            std::printf("PROBE search %d %.3f\n", run, waits.back());
        }
        std::printf("SEARCH %d filled_ms=%.3f rows=%d probes=%zu median_ms=%.3f worst_ms=%.3f probe_cpu_ms=%.3f\n", run,
                    ms(filled - clicked), model->rowCount(), waits.size(), median(waits),
                    waits.empty() ? 0.0 : *std::max_element(waits.begin(), waits.end()), probeCpu);
        std::fflush(stdout);
        return true;
    }

    // Lists `word`, then scrolls the list from top to bottom in `steps` steps (see the top of the file).
    bool scroll(const QString& word, int steps)
    {
        if (!search(word, 0, false))
            return false;
        QuestionListModel* model = m_form.results();
        QWidget* viewport = m_list->viewport();
        QScrollBar* bar = m_list->verticalScrollBar();
        std::printf("ROWS %d\n", model->rowCount());
        Ticker ticker;
        // The top's lines first, then the idle window's own gaps: what the timer shows with nothing to do.
        {
            StepWatch top(model, viewport);
            top.start();
            viewport->update();
            if (!top.wait(20000))
                return fail("the first lines did not come");
        }
        if (!settle())
            return fail("the search window was closed");
        ticker.restart();
        {
            QEventLoop loop;
            QTimer::singleShot(1000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        std::printf("IDLE blocked_ms=%.3f\n", ms(ticker.longestNs()));
        const auto step = [&](int value, StepWatch& watch) {
            // Started from the event loop, as the scroll bar's own events start a person's scroll.
            QTimer::singleShot(0, &watch, [&watch, bar, value, &ticker]() {
                ticker.restart();
                watch.start();
                bar->setValue(value);
            });
            return watch.wait(20000);
        };
        for (int i = 1; i <= steps; ++i) {
            const int value = static_cast<int>(static_cast<long long>(bar->maximum()) * i / steps);
            // Near the end the list cannot move further: nothing to draw, nothing to time.
            if (value == bar->value())
                continue;
            {
                StepWatch watch(model, viewport);
                if (!step(value, watch))
                    return fail("a scroll step's lines did not come within 20 s");
                std::printf("STEP %d ms=%.3f paint_ms=%.3f blocked_ms=%.3f drawing_ms=%.3f pages=%d\n", i, watch.ms(),
                            watch.paintMs(), ms(ticker.longestNs()), watch.drawingMs(), watch.pages());
            }
            if (value == 0)
                continue;
            StepWatch back(model, viewport);
            if (!step(value - 1, back))
                return fail("a line back up was not painted within 20 s");
            // Only a repaint of lines held counts as the reference.
            if (back.pages() == 0)
                std::printf("HELD %d ms=%.3f blocked_ms=%.3f drawing_ms=%.3f\n", i, back.ms(), ms(ticker.longestNs()),
                            back.drawingMs());
        }
        std::fflush(stdout);
        const QModelIndex last = model->index(model->rowCount() - 1);
        if (!viewport->rect().intersects(m_list->visualRect(last)))
            return fail("the last item is not in view");
        return true;
    }

private:
    // A click on "In Any" as the window system delivers one: through the event loop, which then runs the
    // search the way it runs it for a person.
    void clickInAny()
    {
        const QPointF at = QRectF(m_anyLabel->rect()).center();
        const QPointF global = m_anyLabel->mapToGlobal(at);
        QCoreApplication::postEvent(
            m_anyLabel,
            new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(
            m_anyLabel,
            new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }

    // Lets whatever the window still has to draw be drawn, so that a probe starts on a window at rest.
    bool settle()
    {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        return m_form.isVisible();
    }

    bool fail(const char* what)
    {
        std::fprintf(stderr, "bench_repaint: %s\n", what);
        return false;
    }

    FormSearch m_form;
    ProbeSettings m_settings;
    QLineEdit* m_search = nullptr;
    QLabel* m_anyLabel = nullptr;
    QListView* m_list = nullptr;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: bench_repaint WORD RUNS PERIOD_MS COVER_MS IDLE_PROBES\n"
                 "       bench_repaint probe WINDOW PERIOD_MS COVER_MS\n"
                 "       bench_repaint scroll WORD STEPS\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "probe") == 0) {
        const long long window = std::atoll(argv[2]), period = std::atoll(argv[3]), cover = std::atoll(argv[4]);
        if (window <= 0 || cover <= 0 || period <= cover)
            return usage();
        return runProbe(xcb_window_t(window), period * 1000000, cover * 1000000);
    }
    const bool scrolling = argc == 4 && std::strcmp(argv[1], "scroll") == 0;
    if (argc != 6 && !scrolling)
        return usage();
    const int steps = scrolling ? std::atoi(argv[3]) : 0;
    const ProbeSettings settings { scrolling ? 200 : std::atoi(argv[3]), scrolling ? 50 : std::atoi(argv[4]) };
    const int runs = scrolling ? 1 : std::atoi(argv[2]), idleProbes = scrolling ? 1 : std::atoi(argv[5]);
    if (runs < 1 || settings.coverMs < 1 || settings.periodMs <= settings.coverMs || idleProbes < 1
        || (scrolling && steps < 1))
        return usage();

    QApplication app(argc, argv);
    // What is measured is what an X display shows: another platform would measure nothing.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "bench_repaint: runs on an X server (platform xcb), not on %s\n",
                     qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("Rovanta"));
    QApplication::setOrganizationName(QStringLiteral("Rovanta"));
    InstallFontSubstitutes();
    const QString word = QString::fromLocal8Bit(argv[scrolling ? 2 : 1]);

    BenchPrompter prompter;
    RecordingDesktop desktop;
    Clock clock;
    AppContext context(Settings::load(), prompter, desktop, clock);
    const QString failure = context.server.OpenServerConnection();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "bench_repaint: cannot connect (error %s)\n", qPrintable(failure));
        return 1;
    }
    Bench bench(context, settings);
    if (!bench.ready()) {
        std::fprintf(stderr, "bench_repaint: the search window lacks tttSearchQuest, Label6 or List1\n");
        return 1;
    }
    if (!bench.show()) {
        std::fprintf(stderr, "bench_repaint: the search window was not painted\n");
        return 1;
    }
    if (scrolling)
        return bench.scroll(word, steps) && prompter.failures == 0 ? 0 : 1;
    if (!bench.search(word, 0, false) || !bench.idle(idleProbes))
        return 1;
    for (int run = 1; run <= runs; ++run) {
        // Taking turns at going first, so that neither kind of search always follows the other.
        const bool probedFirst = run % 2 == 1;
        if (!bench.search(word, run, probedFirst) || !bench.search(word, run, !probedFirst))
            return 1;
    }
    return prompter.failures > 0 ? 1 : 0;
}
