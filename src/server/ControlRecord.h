#pragma once

#include <QString>

namespace rovanta {

class ServerConnection;

// The version of this client; the server's control row says which version it accepts.
inline constexpr qint16 ClientVersion = 2;

// Key of the one control row this client reads and writes.
inline const QString ControlRowId = QStringLiteral("151515");

// The server's control row as last read. Only `version` is acted on; the rest is held for other clients.
struct ControlRecord
{
    qint16 version = 0;
    qint16 WriteStatus = 0;
    qint16 ReadStatus = 0;
    qint16 NewAccounts = 0;
};

// Fills `record` from the server. A failed query or a missing row changes nothing; a column that is
// missing, empty or not a number leaves that one field as it was.
void ReadControlRecord(ServerConnection& server, ControlRecord& record);

// Sets the version the server requires; true when the server counted the control row as updated.
bool WriteServerVersion(ServerConnection& server, qint16 version);

} // namespace rovanta
