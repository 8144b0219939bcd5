#pragma once

#include "server/ServerSettings.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace rovanta {

// How an export ended. The file is replaced only when every row was written; otherwise the file that
// was there before stays as it was.
struct ExportOutcome
{
    enum class Result { Written, Cancelled, Failed };
    Result result = Result::Failed;
    qint64 rows = 0;
    QString error; // what failed, in words, when Failed
};

// Called as rows are written: rows so far and the table's row count when the export began. Returning
// false cancels the export.
using ExportProgress = std::function<bool(qint64 written, qint64 total)>;

// Writes every row of the question table to `path`, one line a row: each column in table order through
// the CSV cleaning, joined by "," and ended by CR LF, in the desktop's 8-bit encoding, no header. Rows
// stream from the server to the file, so memory stays small however large the table. Runs on a link of
// its own.
ExportOutcome ExportQuestions(const ServerSettings& settings, const QString& path, const ExportProgress& progress);

} // namespace rovanta
