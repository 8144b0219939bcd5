#include "server/Worker.h"

#include "log/Log.h"
#include "server/QueryHelpers.h"

#include <mysql.h>

#include <condition_variable>

namespace rovanta {

namespace {

unsigned long serverThreadOf(ServerConnection& link)
{
    st_mysql* mysql = link.nativeHandle();
    return mysql ? mysql_thread_id(mysql) : 0;
}

// Settings that make the same link: the same server, account and limits.
bool sameLink(const ServerSettings& a, const ServerSettings& b)
{
    return a.host == b.host && a.port == b.port && a.database == b.database && a.user == b.user
        && a.password == b.password && a.socket == b.socket && a.readTimeout == b.readTimeout
        && a.writeTimeout == b.writeTimeout && a.lockWaitTimeout == b.lockWaitTimeout && a.tls == b.tls
        && a.tlsCa == b.tlsCa && a.hosts == b.hosts && a.unusableHosts == b.unusableHosts;
}

} // namespace

void ClaimWorkLink(ServerConnection& link)
{
    // Fails on a server without the routine, and for the accounts that may not run it: a cancel then
    // falls back on KILL.
    RunStatement(link, QStringLiteral("CALL rovanta_claim_link()"));
}

void EndWorkLink(ServerConnection& server, unsigned long serverThread)
{
    Log::write(QStringLiteral("work cancelled: its link is ended on the server"));
    // A member's statement runs inside the server's routines as their definer, where KILL no longer
    // counts it as the member's: the server's own routine ends it, for the account that noted it. An
    // account without that routine ends it itself. The number is the client library's own, not anything
    // typed: it may stand in the text.
    if (!RunStatement(server, QStringLiteral("CALL rovanta_end_link(?)"), { qulonglong(serverThread) }).ok())
        RunStatement(server, QStringLiteral("KILL CONNECTION ") + QString::number(serverThread));
}

std::shared_ptr<WorkerLink::State> WorkerLink::begin(ServerConnection& server)
{
    m_server = &server;
    m_state = std::make_shared<State>();
    m_state->running = true;
    return m_state;
}

void WorkerLink::end()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->running = false;
    m_state->serverThread = 0;
}

void WorkerLink::attach(State& state, ServerConnection& link)
{
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.link = &link;
    if (state.cancelled)
        link.callOff();
}

void WorkerLink::noteLink(State& state, ServerConnection& link)
{
    const unsigned long serverThread = serverThreadOf(link);
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.serverThread = serverThread;
}

bool WorkerLink::goOn(State& state)
{
    const std::lock_guard<std::mutex> lock(state.mutex);
    return !state.cancelled;
}

void WorkerLink::leave(State& state)
{
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.link = nullptr;
    state.serverThread = 0;
}

void WorkerLink::cancel()
{
    unsigned long serverThread = 0;
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->running)
            return;
        m_state->cancelled = true;
        serverThread = m_state->serverThread;
        if (m_state->link)
            m_state->link->callOff();
    }
    if (serverThread == 0 || !m_server)
        return;
    EndWorkLink(*m_server, serverThread);
}

bool WorkerLink::cancelled() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->cancelled;
}

DbError WorkerLink::notOpen()
{
    return { QStringLiteral("2006"), QStringLiteral("The connection to the server is not open") };
}

// What the window's thread and the kept link's thread share, under `mutex`.
struct KeptLink::Shared
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    // The settings the link is made with.
    ServerSettings settings;
    // A link is wanted: from open() or post() until close().
    bool keep = false;
    // The link is to go before the next work: called off by cancel(), or made with other settings.
    bool renew = false;
    bool stop = false;
    // Work runs on the link now; the link is being made.
    bool busy = false;
    bool connecting = false;
    // The link, while it exists, for cancel() to call it off; and the server's number of its latest link.
    ServerConnection* link = nullptr;
    unsigned long serverThread = 0;
};

KeptLink::KeptLink()
    : m_shared(std::make_shared<Shared>())
{
}

KeptLink::~KeptLink()
{
    *m_gone = true;
    drop(false, true);
    if (!m_thread)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stop = true;
    }
    m_shared->wake.notify_all();
    // Work in flight was ended above and a connect under way is called off: the thread is back at once.
    m_thread->wait();
    delete m_thread;
}

bool KeptLink::want(ServerConnection& server)
{
    if (!server.opened())
        return false;
    m_server = &server;
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (!sameLink(m_shared->settings, server.settings())) {
            // Signed in as someone else since: the link goes once the work in flight has ended.
            m_shared->settings = server.settings();
            m_shared->renew = m_shared->link != nullptr;
        }
        m_shared->keep = true;
    }
    if (!m_thread) {
        m_thread = QThread::create([shared = m_shared]() { serve(*shared); });
        m_thread->start();
    }
    m_shared->wake.notify_all();
    return true;
}

void KeptLink::open(ServerConnection& server)
{
    if (!want(server))
        close();
}

void KeptLink::enqueue(ServerConnection& server, Job job)
{
    if (!want(server)) {
        // Signed out: the link goes, and the work is answered without running.
        close();
        job(nullptr);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->queue.push_back(std::move(job));
    }
    m_shared->wake.notify_all();
}

void KeptLink::drop(bool report, bool connectToo)
{
    std::deque<Job> dropped;
    unsigned long serverThread = 0;
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        dropped.swap(m_shared->queue);
        if ((m_shared->busy || (connectToo && m_shared->connecting)) && m_shared->link) {
            // No statement after the one it runs is sent, and no link is made for it: the link goes.
            m_shared->link->callOff();
            m_shared->renew = true;
            if (m_shared->busy)
                serverThread = m_shared->serverThread;
        }
    }
    m_shared->wake.notify_all();
    if (report) {
        for (Job& job : dropped)
            job(nullptr);
    }
    if (serverThread != 0 && m_server)
        EndWorkLink(*m_server, serverThread);
}

void KeptLink::cancel()
{
    // A link being made stays: the work that comes next wants it.
    drop(true, false);
}

void KeptLink::close()
{
    drop(true, true);
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->keep = false;
    }
    m_shared->wake.notify_all();
}

void KeptLink::serve(Shared& shared)
{
    std::unique_ptr<ServerConnection> link;
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
        shared.wake.wait(lock, [&]() {
            return shared.stop || shared.renew || !shared.queue.empty() || (shared.keep != (link != nullptr));
        });
        if (shared.stop)
            break;
        if (link && (shared.renew || !shared.keep)) {
            // Closed here, not on the window's thread: closing says goodbye to the server.
            shared.link = nullptr;
            shared.renew = false;
            std::unique_ptr<ServerConnection> old = std::move(link);
            lock.unlock();
            old.reset();
            lock.lock();
            continue;
        }
        shared.renew = false;
        if (!link) {
            if (!shared.keep && shared.queue.empty())
                continue;
            link = std::make_unique<ServerConnection>(shared.settings);
            // Every link made, the first or one made again quietly before a statement, is claimed and its
            // number noted, so that cancel() ends whichever runs the work.
            link->onLinkMade([&shared](ServerConnection& made) {
                ClaimWorkLink(made);
                const unsigned long serverThread = serverThreadOf(made);
                const std::lock_guard<std::mutex> noted(shared.mutex);
                shared.serverThread = serverThread;
            });
            shared.link = link.get();
            shared.connecting = true;
            ServerConnection* making = link.get();
            lock.unlock();
            // A link that fails to open is made again by the next statement, which says why it could not.
            if (!making->OpenServerConnection().isEmpty())
                making->markLost();
            lock.lock();
            shared.connecting = false;
            continue;
        }
        if (shared.queue.empty())
            continue;
        Job job = std::move(shared.queue.front());
        shared.queue.pop_front();
        shared.busy = true;
        ServerConnection* on = link.get();
        lock.unlock();
        job(on);
        lock.lock();
        shared.busy = false;
    }
    shared.link = nullptr;
    lock.unlock();
    link.reset();
}

} // namespace rovanta
