#pragma once

#include "server/DbResult.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace rovanta {

class ServerConnection;

// One cell of a row as it arrives: the column's text as the server sent it (UTF-8), or null.
struct StreamedCell
{
    const char* data = nullptr;
    qsizetype size = 0;
    bool null = true;
};

struct StreamOutcome
{
    bool ran = false; // the statement ran (its rows may still have failed to arrive)
    qint64 rows = 0;
    std::optional<DbError> error;
};

// Runs one statement with its values bound, as RunStatement does, and hands each row to `row` as it
// arrives, never holding the whole result: for the results that can run to most of a large table.
// `ran` is called once the statement has run, before the first row. Every column comes as text.
StreamOutcome StreamStatement(ServerConnection& server, const QString& sql, const QVariantList& values,
                              const std::function<void()>& ran,
                              const std::function<void(const StreamedCell* cells, int count)>& row);

} // namespace rovanta
