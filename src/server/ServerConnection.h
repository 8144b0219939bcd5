#pragma once

#include "server/ServerSettings.h"

#include <QSqlDatabase>
#include <QString>

namespace rovanta {

// The process's one link to the shared database. Each attempt to open while not connected replaces
// the underlying connection with a new one; an open link is kept as it is.
class ServerConnection
{
public:
    explicit ServerConnection(ServerSettings settings = {});
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // "" when the link is open (already, or now); otherwise the failure's error number as decimal text.
    QString OpenServerConnection();

    // True exactly when a link exists and is open. A dropped link is only noticed by a failing statement.
    bool IsConnected() const;

    // Closes the link (sign-out); the next OpenServerConnection makes a new one.
    void close();

    // The current link; an invalid, closed database before the first open.
    QSqlDatabase database() const;

    // Names the current link object; changes exactly when a new object replaces the old one.
    QString connectionName() const { return m_connectionName; }

    const ServerSettings& settings() const { return m_settings; }
    void setSettings(const ServerSettings& settings) { m_settings = settings; }

    // The options handed to the client library: matched (not changed) rows for UPDATE, a short connect timeout.
    static QString connectOptions();

private:
    void dropConnection();

    ServerSettings m_settings;
    QString m_prefix;
    QString m_connectionName;
    quint64 m_serial = 0;
};

} // namespace rovanta
