#pragma once

#include "server/DbResult.h"
#include "server/ServerSettings.h"

#include <QString>

#include <atomic>
#include <functional>

struct st_mysql;

namespace rovanta {

// The process's one link to the shared database. Each attempt to open while not connected replaces
// the underlying connection with a new one; an open link is kept as it is.
//
// The server may end a link on its own (a restart, an idle time-out, KILL). Such a link no longer counts
// as connected, and the next statement opens a new link quietly before it runs. A statement lost on its
// way is never sent again: it fails, and the link is closed so that the windows say the link was lost.
class ServerConnection
{
public:
    explicit ServerConnection(ServerSettings settings = {});
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // "" when the link is open (already, or now); otherwise the failure's error number as decimal text.
    QString OpenServerConnection();

    // True exactly when a link exists, is open and the server has not ended it.
    bool IsConnected() const;

    // True once a link was made and not closed by sign-out, even if the server has ended it since (the
    // next statement then makes a new one).
    bool opened() const { return m_state != State::Closed; }

    // From another thread: the work on this link is called off. Every statement from then on fails at
    // once (1317, as a statement the server ended), and no new link is made.
    void callOff() { m_calledOff = true; }
    bool calledOff() const { return m_calledOff; }

    // Called on the link's own thread each time a new link is made, by OpenServerConnection or quietly
    // before a statement, once the link is open: whoever must know the link by its number (to end its
    // statement from elsewhere) learns every new one. Not called again for links made inside the call.
    void onLinkMade(std::function<void(ServerConnection&)> made) { m_linkMade = std::move(made); }

    // A link that failed to open counts as lost rather than closed: the next statement tries once more
    // and fails with the reason, as a statement on a link the server ended does.
    void markLost()
    {
        if (m_state == State::Closed)
            m_state = State::Lost;
    }

    // Closes the link (sign-out); statements fail until the next OpenServerConnection makes a new one.
    void close();

    // The link a statement is to run on. A link the server has ended is replaced first, once and
    // quietly; a link closed by sign-out (or never opened) is an error.
    DbResult<st_mysql*> linkForStatement();

    // Called with every failed statement's error: an error that means the link itself is gone closes it.
    void noteFailure(const DbError& error);

    // The client library's handle of the open link; null when there is no open link.
    st_mysql* nativeHandle() const;

    // Why the last attempt to make a link failed, in the client library's or the server's words.
    const DbError& lastFailure() const { return m_lastFailure; }

    // True while the open link is inside a transaction that the caller began: a statement in it must not
    // be run again on its own, since a failure rolls back the whole transaction.
    bool inTransaction() const;

    // Names the current link object; changes exactly when a new object replaces the old one.
    QString connectionName() const { return m_connectionName; }

    const ServerSettings& settings() const { return m_settings; }
    void setSettings(const ServerSettings& settings) { m_settings = settings; }

    // The authentication plug-ins the client lets a server ask for: none of them sends the password
    // itself, so no server (or anyone posing as one) can make the client give it away.
    static QString allowedAuthentication();

    // Error numbers that mean the link is gone, whatever the statement was.
    static bool isLostLinkError(const QString& number);

    // True after a failure gave the link up (the server ended it, or a cluster node stopped serving),
    // until the next link is made.
    bool linkLost() const { return m_state == State::Lost; }

private:
    enum class State { Closed, Open, Lost };

    QString openLink();
    QString openOn(const ServerEndpoint& node);
    void dropConnection();
    bool linkAlive() const;
    bool nodeServes();

    ServerSettings m_settings;
    st_mysql* m_mysql = nullptr;
    QString m_prefix;
    QString m_connectionName;
    quint64 m_serial = 0;
    State m_state = State::Closed;
    // Why the last attempt to make a link failed, for the statement that needed it.
    DbError m_lastFailure;
    std::atomic<bool> m_calledOff { false };
    std::function<void(ServerConnection&)> m_linkMade;
    bool m_inLinkMade = false;
    // The open link is to a node of a cluster (which may leave the cluster's primary component).
    bool m_clusterNode = false;
};

} // namespace rovanta
