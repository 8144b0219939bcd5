#pragma once

#include "server/DbResult.h"
#include "server/ServerConnection.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace rovanta {

// Work that waits on the server, and the window's thread
// -------------------------------------------------------
// Three kinds of work run off the window's thread, each on a link of its own:
//   - WorkerLink::run (a search, the reports, the account listing): the window's command waits for it in a
//     nested event loop, so that the command reads on in order once the work is done.
//   - the export (FormMain): a thread of its own, waited for in a nested event loop too; every few hundred
//     rows it asks the window's thread, by a queued call that runs the thread's events, whether to go on,
//     and waits for the answer.
//   - KeptLink::post (the result list's lines): no loop at all. The work is queued to the kept link's
//     thread, and its result comes back as a queued call.
// Modal windows and boxes (the prompter's openModal, message, askText) are nested loops as well.
//
// Which may run inside which. A nested loop runs every event of the thread: every timer and queued call, of
// any window, and whatever input the modal window on top lets through. So:
//   - A KeptLink result may come inside any of those loops. It only hands its result over: it neither waits
//     nor opens a loop.
//   - A modal box, or a window's timer (the news ticker), may run inside a WorkerLink::run or the export's
//     loop. The work goes on on its thread meanwhile, but its command reads the result only once every loop
//     opened above its own has ended. That is why the list's lines wait in no loop: a page fetched inside a
//     search's wait, or a search started inside a page's, held the other up until it ended.
//   - A second WorkerLink::run of the same window inside the first is not allowed (one piece of work at a
//     time: the window's CommandGuard turns the second command away), nor is deleting an object whose loop
//     is below on the stack: closing a window hides it and cancels its work, and the window goes once its
//     command has returned.
//   - The export's question runs the thread's events: a modal box opened among them holds the export at its
//     next row until the box closes. Quitting gives the export up rather than leaving it to wait.
//
// What a slot must not assume, since it may run inside any of those loops:
//   - that the command that queued it has ended, or that no command runs (CommandGuard::running() may be
//     true): it starts a command only through its window's guard;
//   - that what it answers is still current: the list may have been replaced (the list model's generation
//     tells), the window closed and its work cancelled, the member signed out (ServerConnection::opened());
//   - that it may wait: a slot that waits on the server, or opens a loop, stalls every loop below it. The
//     one statement the window's thread sends for this work is a cancel's, which ends work on the server.

// Notes `link` on the server as the account's own, so that a cancel may end it (see WorkerLink::cancel).
void ClaimWorkLink(ServerConnection& link);
// Ends the server's link `serverThread` (the client library's number of a link claimed before), over
// `server`: the statement it runs ends with it.
void EndWorkLink(ServerConnection& server, unsigned long serverThread);

// Long work (a search over the whole base, an account listing) runs on a thread of its own with a link
// of its own, so that the window keeps painting meanwhile. The window's own command waits for it, its
// events running, so the order of events is unchanged; the window's command guard keeps every other
// control from starting a command meanwhile.
//
// One piece of work at a time per window. Closing the window cancels it: the server stops the
// statement, and nothing the work had changed is lost.
class WorkerLink
{
public:
    WorkerLink() = default;
    WorkerLink(const WorkerLink&) = delete;
    WorkerLink& operator=(const WorkerLink&) = delete;

    // Runs `work(link)` on a worker thread, where `link` is a new link made with `server`'s settings,
    // and returns what it returned. Events of the calling thread run until it is done. Without an
    // open link on `server` (never made, or closed by signing out), `work` does not run: the result is
    // nullopt, and `notOpen()` says why.
    template <typename Work>
    auto run(ServerConnection& server, Work&& work) -> std::optional<decltype(work(std::declval<ServerConnection&>()))>
    {
        using Result = decltype(work(std::declval<ServerConnection&>()));
        if (!server.opened())
            return std::nullopt;
        const auto state = begin(server);
        std::optional<Result> result;
        const ServerSettings settings = server.settings();
        QThread* thread = QThread::create([&result, &work, state, settings]() {
            ServerConnection link(settings);
            // Every link the work comes to have, the first or one made again quietly before a statement
            // (after a failed first connect, or a link the server ended), is claimed and its number
            // recorded, so that cancel() ends the statement that runs on it, whichever link that is.
            link.onLinkMade([state](ServerConnection& made) {
                ClaimWorkLink(made);
                noteLink(*state, made);
            });
            attach(*state, link);
            // The link is made on the worker too: a server that is slow to answer keeps no window grey.
            if (!link.OpenServerConnection().isEmpty())
                link.markLost();
            if (goOn(*state))
                result.emplace(work(link));
            leave(*state);
        });
        QEventLoop loop;
        QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
        thread->start();
        // Every event runs meanwhile, the user's included: the window's guard turns other commands away,
        // and closing the window cancels the work.
        loop.exec();
        // The loop ends early only when the program quits (which ends every event loop): the work is not
        // waited out but cancelled, so that quitting takes no longer than a closing window.
        if (!thread->isFinished())
            cancel();
        thread->wait();
        delete thread;
        end();
        return result;
    }

    // Stops the running work, if any: its link is called off (no statement after this one is sent, and
    // no new link made) and ended on the server (KILL CONNECTION, sent over `server`'s link), which ends
    // the statement it runs; the work returns with an error, which the window does not show.
    void cancel();

    // True from cancel() until the next run.
    bool cancelled() const;

    // The failure a window shows when run() found no open link.
    static DbError notOpen();

private:
    struct State
    {
        std::mutex mutex;
        unsigned long serverThread = 0;
        bool cancelled = false;
        bool running = false;
        // The worker's link while the work runs on it.
        ServerConnection* link = nullptr;
    };

    std::shared_ptr<State> begin(ServerConnection& server);
    void end();
    // On the worker, before its link is made: cancel() calls the link off from then on (a cancel that came
    // before calls it off at once).
    static void attach(State& state, ServerConnection& link);
    // On the worker, each time its link is made: records the link's server thread.
    static void noteLink(State& state, ServerConnection& link);
    // On the worker, before the work: whether to go on.
    static bool goOn(State& state);
    // On the worker, before its link goes.
    static void leave(State& state);

    std::shared_ptr<State> m_state = std::make_shared<State>();
    ServerConnection* m_server = nullptr;
};

// Short reads that come one after another and that the window never waits for (the result list's lines, a
// page at a time) run on one link kept open on a thread of its own: each costs one statement, not a connect
// and a sign-in. The link is made with the settings of the window's link (the member's own account), in
// the background, as soon as it is asked for; one that the server ended is made again quietly before the
// next statement, and one made with another account's settings is replaced.
//
// Work runs in the order posted, one piece at a time; its result comes back as a queued call on the
// receiver's thread. Nothing here waits for the server on the caller's thread, except cancel()'s one
// statement, which ends the work in flight.
class KeptLink
{
public:
    KeptLink();
    ~KeptLink();
    KeptLink(const KeptLink&) = delete;
    KeptLink& operator=(const KeptLink&) = delete;

    // Has the link made now, in the background, so that the work posted next finds it open. Nothing without
    // an open link on `server`.
    void open(ServerConnection& server);

    // Queues `work(link)` and returns at once. `done` is later called on `receiver`'s thread, from its event
    // loop, with what `work` returned, or with nullopt when the work did not run: there was no open link on
    // `server` (never made, or closed by signing out), or cancel() dropped it before it began; once this
    // object is gone, done() is not called. `receiver` must outlive this object (the window that owns it).
    // Work and done are copied.
    template <typename Work, typename Done>
    void post(ServerConnection& server, QObject* receiver, Work work, Done done)
    {
        using Result = decltype(work(std::declval<ServerConnection&>()));
        enqueue(server, [receiver, work, done, gone = m_gone](ServerConnection* link) {
            std::optional<Result> result;
            if (link)
                result.emplace(work(*link));
            QMetaObject::invokeMethod(
                receiver,
                [done, result, gone]() {
                    if (!*gone)
                        done(result);
                },
                Qt::QueuedConnection);
        });
    }

    // Ends what is under way: work queued and not begun is dropped (its done() gets nullopt); the work in
    // flight, if any, has its link called off and ended on the server (as WorkerLink::cancel() does) and
    // returns with an error. The link is then made again in the background.
    void cancel();

    // cancel(), and the link is closed, off the caller's thread; the next open() or post() makes a new one.
    void close();

private:
    // Runs on the kept link's thread with a link, or with none when it is not to run.
    using Job = std::function<void(ServerConnection*)>;
    struct Shared;

    void enqueue(ServerConnection& server, Job job);
    // Starts the thread and asks for a link with `server`'s settings; false without an open link on `server`.
    bool want(ServerConnection& server);
    // Drops the work queued (answering it when `report`) and ends the work in flight; with `connectToo`, a
    // link being made is called off as well.
    void drop(bool report, bool connectToo);
    static void serve(Shared& shared);

    std::shared_ptr<Shared> m_shared;
    // Set as this object goes: results still on their way are not handed over.
    std::shared_ptr<std::atomic<bool>> m_gone = std::make_shared<std::atomic<bool>>(false);
    QThread* m_thread = nullptr;
    ServerConnection* m_server = nullptr;
};

} // namespace rovanta
