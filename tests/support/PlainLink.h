#pragma once

#include "server/DbResult.h"
#include "server/ServerSettings.h"
#include "server/Statement.h"

#include <QString>
#include <QVariantList>

struct st_mysql;

namespace rovanta::test {

// A link the client library makes with nothing of the program's around it: no session mode, no lock
// waits, no look at a cluster node's state, no quiet reconnect. For what must reach a server as any
// other client holding the same account would: the server's own rules, its own mode, a cluster node cut
// off from the rest (which the program's link refuses by design). Its statements still go through the
// program's statement path.
class PlainLink
{
public:
    // Connects at once to settings.socket when set, else to host and port over TCP; an empty database
    // means none. Not encrypted.
    explicit PlainLink(const rovanta::ServerSettings& settings, int connectTimeoutSeconds = 5);
    ~PlainLink();
    PlainLink(const PlainLink&) = delete;
    PlainLink& operator=(const PlainLink&) = delete;

    bool isOpen() const { return m_mysql != nullptr; }
    // Why the link could not be made, or why the last statement failed.
    QString error() const { return m_error; }

    // One statement with its values bound; fails at once when the link is not open.
    rovanta::DbResult<rovanta::Rows> run(const QString& sql, const QVariantList& values = {});

private:
    st_mysql* m_mysql = nullptr;
    QString m_error;
};

} // namespace rovanta::test
