#include "server/Worker.h"

#include "log/Log.h"
#include "server/QueryHelpers.h"

#include <mysql.h>

namespace rovanta {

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
    st_mysql* mysql = link.nativeHandle();
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.serverThread = mysql ? mysql_thread_id(mysql) : 0;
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
    Log::write(QStringLiteral("work cancelled: its link is ended on the server"));
    // A member's statement runs inside the server's routines as their definer, where KILL no longer
    // counts it as the member's: the server's own routine ends it, for the account that noted it. An
    // account without that routine ends it itself. The number is the client library's own, not anything
    // typed: it may stand in the text.
    if (!RunStatement(*m_server, QStringLiteral("CALL rovanta_end_link(?)"), { qulonglong(serverThread) }).ok())
        RunStatement(*m_server, QStringLiteral("KILL CONNECTION ") + QString::number(serverThread));
}

void WorkerLink::claim(ServerConnection& link)
{
    // Fails on a server without the routine, and for the accounts that may not run it: cancel() then
    // falls back on KILL.
    RunStatement(link, QStringLiteral("CALL rovanta_claim_link()"));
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

} // namespace rovanta
