#pragma once

#include "server/DbResult.h"
#include "server/ServerConnection.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace rovanta {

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
                claim(made);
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
    // Notes the link on the server as the account's own, so that cancel() may end it (see there).
    static void claim(ServerConnection& link);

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

} // namespace rovanta
