#pragma once

#include "server/DbResult.h"
#include "server/Statement.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace rovanta {

class ServerConnection;

using StreamOutcome = StatementOutcome;

// Runs one statement with its values bound, as RunStatement does, and hands each row to `row` as it
// arrives, never holding the whole result: for the results that can run to most of a large table.
// `ran` is called once the statement has run, before the first row. Every column comes as text.
StreamOutcome StreamStatement(ServerConnection& server, const QString& sql, const QVariantList& values,
                              const std::function<void()>& ran,
                              const std::function<void(const StreamedCell* cells, int count)>& row);

// The same, where `row` says whether to go on. Stopping early cuts the link, which the next statement
// replaces with a new one (`stopped` tells it from a failure).
StreamOutcome StreamStatementUntil(ServerConnection& server, const QString& sql, const QVariantList& values,
                                   const std::function<void()>& ran,
                                   const std::function<bool(const StreamedCell* cells, int count)>& row);

} // namespace rovanta
