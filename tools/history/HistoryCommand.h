#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace rovanta {

class ServerConnection;

// The restore tool's exit statuses.
enum HistoryExit : int {
    ExitDone = 0,
    ExitDatabaseFailed = 1, // no link to the server, or a statement failed
    ExitUsage = 2, // the command line is wrong
    ExitNotFound = 3, // no such version of the question: nothing was changed
};

// What the command line asks for. When `exitCode` is set, the program prints `output` (to standard
// output for 0, to standard error otherwise) and ends without reaching the server.
struct HistoryRequest
{
    enum Command { Versions, Deleted, Restore };
    Command command = Versions;
    qint64 questid = 0;
    std::optional<qint64> historyId;
    QString configFile;
    int exitCode = -1;
    QString output;
};

// Reads the arguments (the program's name first).
HistoryRequest ParseHistoryArguments(const QStringList& arguments);

// What running a command gave: the exit status and the texts for standard output and standard error.
struct HistoryReply
{
    int exitCode = ExitDone;
    QString out;
    QString err;
};

HistoryReply RunHistoryCommand(ServerConnection& server, const HistoryRequest& request);

// A stored text on one line of a listing: line breaks and tabs become blanks.
QString OneLine(const QString& text);

} // namespace rovanta
