#pragma once

#include "server/DbResult.h"

#include <QString>

namespace rovanta {

class ServerConnection;

// The news editor's writes. Texts are stored as given; the rows the server counted come back.
DbResult<int> AddNews(ServerConnection& server, double stamp, const QString& title, const QString& detail);
// Every row with exactly this title (under the server's comparison rules).
DbResult<int> DeleteNews(ServerConnection& server, const QString& title);

} // namespace rovanta
