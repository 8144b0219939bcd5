/*
 * Command-line front end of the question-history tool. `ParseHistoryArguments` turns the arguments
 * into a HistoryRequest that either is already finished, with an exit code and text for help, the
 * version or a usage error, or names a command with its QUESTID and optional HISTORY_ID.
 * `RunHistoryCommand` then calls the HistoryStore functions over an open ServerConnection and
 * turns their results or DbErrors into a HistoryReply holding the exit status and the text for
 * standard output and standard error. Neither function prints anything or ends the process: the
 * caller does both, and it calls the server step only for a request whose exit code was left
 * unset.
 */
#include "history/HistoryCommand.h"

#include "history/HistoryStore.h"

#include <QCommandLineParser>

namespace rovanta {

namespace {

// Prefix of every message, so that messages read "rovanta-history: ...".
const QString Program = QStringLiteral("rovanta-history");

// Returned as is for --help; the options it lists have to match those registered in
// ParseHistoryArguments.
const QString HelpText
    = QStringLiteral("Usage: rovanta-history [OPTION]... COMMAND\n"
                     "Lists and restores the old versions of questions that the server keeps in DIC_history.\n"
                     "\n"
                     "Commands:\n"
                     "  versions QUESTID            list the question's recorded versions, oldest first:\n"
                     "                              history_id, changed_at (UTC), changed_by, change_kind\n"
                     "                              and the start of the question text\n"
                     "  deleted                     list the questions whose last recorded change deleted\n"
                     "                              them and that are not stored now\n"
                     "  restore QUESTID [HISTORY_ID]\n"
                     "                              bring back that version (default: the latest recorded\n"
                     "                              one) under the same questid; a stored row is overwritten\n"
                     "                              and its old state kept in the history\n"
                     "\n"
                     "Options:\n"
                     "  -c, --config FILE  read the user's settings from FILE instead of\n"
                     "                     ~/.config/rovanta/rovanta.conf; the machine's settings in\n"
                     "                     /etc/xdg/rovanta/rovanta.conf are read first either way\n"
                     "  -h, --help         show this help and exit\n"
                     "  -v, --version      show the version and exit\n"
                     "\n"
                     "The database account in the settings needs SELECT on DIC_history and SELECT, INSERT and\n"
                     "UPDATE on DIC (the administrators' role). Environment variables such as ROVANTA_DB_USER\n"
                     "override both files.\n"
                     "\n"
                     "Exit status: 0 done, 1 the server could not be reached or refused a statement,\n"
                     "2 a wrong command line, 3 no such version of the question (nothing changed).\n");

// Builds a finished request with exit status 2, which the caller prints to standard error, for
// example "rovanta-history: no command given" followed by the hint to run --help.
HistoryRequest usageError(const QString& message)
{
    HistoryRequest request;
    request.exitCode = ExitUsage;
    request.output = Program + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + Program
        + QStringLiteral(" --help' for more information.\n");
    return request;
}

// Reads a signed 64-bit whole number and gives nothing when the text has other characters or
// overflows, so "12x" and "1.5" are both refused.
std::optional<qint64> number(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// One tab-separated row in the same column order as the listing header. The question's start goes
// through OneLine so that a tab or line break inside it cannot add a column or a row.
QString versionLine(const QuestionVersion& version)
{
    return QString::number(version.historyId) + QLatin1Char('\t') + version.changedAt + QLatin1Char('\t')
        + version.changedBy + QLatin1Char('\t') + version.changeKind + QLatin1Char('\t') + OneLine(version.questStart)
        + QLatin1Char('\n');
}

// Exit status 1, with nothing on standard output and the server's error number and text on
// standard error.
HistoryReply failed(const DbError& error)
{
    return { ExitDatabaseFailed,
             {},
             Program + QStringLiteral(": the server refused (error %1): %2\n").arg(error.number, error.text) };
}

} // namespace

// Replacing "\r\n" before the loop makes a Windows line break one blank, not two: "a\r\nb\tc"
// becomes "a b c".
QString OneLine(const QString& text)
{
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : line) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return line;
}

HistoryRequest ParseHistoryArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    // A single dash before a word is read as a long option, so "-help" works like "--help" rather
    // than as a run of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption config({ QStringLiteral("c"), QStringLiteral("config") },
                                    QStringLiteral("Read the user's settings from <file>."), QStringLiteral("file"));
    const QCommandLineOption help({ QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help."));
    const QCommandLineOption version({ QStringLiteral("v"), QStringLiteral("version") },
                                     QStringLiteral("Show the version."));
    parser.addOptions({ config, help, version });

    // parse() rather than process(): errors come back as text, so the exit status and message stay
    // under this function's control.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Help is checked before version, and both before the positional words, so "--help" works even
    // without a command.
    if (parser.isSet(help)) {
        HistoryRequest request;
        request.exitCode = ExitDone;
        request.output = HelpText;
        return request;
    }
    if (parser.isSet(version)) {
        HistoryRequest request;
        request.exitCode = ExitDone;
        request.output = Program + QLatin1Char(' ') + QStringLiteral(ROVANTA_VERSION) + QLatin1Char('\n');
        return request;
    }

    // The parser leaves the program's name out of the positional words.
    const QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return usageError(QStringLiteral("no command given"));
    HistoryRequest request;
    request.configFile = parser.value(config);
    const QString command = words.first();
    // `most` is how many positional words the command allows: 1 for deleted, 2 for versions
    // (command and QUESTID) and 3 for restore (plus HISTORY_ID).
    int most = 1;
    if (command == QLatin1String("deleted")) {
        request.command = HistoryRequest::Deleted;
    } else if (command == QLatin1String("versions") || command == QLatin1String("restore")) {
        request.command = command == QLatin1String("versions") ? HistoryRequest::Versions : HistoryRequest::Restore;
        most = request.command == HistoryRequest::Restore ? 3 : 2;
        if (words.size() < 2)
            return usageError(command + QStringLiteral(" needs a QUESTID"));
        // QUESTID only has to be a whole number, while HISTORY_ID also has to be above zero, so
        // "restore 7 0" is refused.
        const std::optional<qint64> questid = number(words.at(1));
        if (!questid)
            return usageError(QStringLiteral("QUESTID must be a whole number, not '%1'").arg(words.at(1)));
        request.questid = *questid;
        // Without a third word historyId stays empty, and the restore then takes the latest
        // recorded version.
        if (words.size() >= 3) {
            request.historyId = number(words.at(2));
            if (!request.historyId || *request.historyId <= 0)
                return usageError(
                    QStringLiteral("HISTORY_ID must be a positive whole number, not '%1'").arg(words.at(2)));
        }
    } else {
        return usageError(QStringLiteral("unknown command '%1'").arg(command));
    }
    // Example: "versions 7 9" has three words against a most of 2, which gives "unexpected
    // argument '9'".
    if (words.size() > most)
        return usageError(QStringLiteral("unexpected argument '%1'").arg(words.at(most)));
    // exitCode is still -1 here, which marks a request the caller has to run against the server.
    return request;
}

HistoryReply RunHistoryCommand(ServerConnection& server, const HistoryRequest& request)
{
    // The column names follow the field order of versionLine.
    const QString header = QStringLiteral("history_id\tchanged_at (UTC)\tchanged_by\tchange_kind\tquestion\n");
    switch (request.command) {
    case HistoryRequest::Versions: {
        const auto versions = ListQuestionVersions(server, request.questid);
        if (!versions.ok())
            return failed(versions.error());
        // An empty list is reported as exit status 3 with nothing on standard output.
        if (versions.value().empty())
            return { ExitNotFound,
                     {},
                     Program + QStringLiteral(": no version of question %1 is recorded\n").arg(request.questid) };
        HistoryReply reply;
        reply.out = header;
        for (const QuestionVersion& version : versions.value())
            reply.out += versionLine(version);
        return reply;
    }
    case HistoryRequest::Deleted: {
        const auto deleted = ListDeletedQuestions(server);
        if (!deleted.ok())
            return failed(deleted.error());
        HistoryReply reply;
        // Each deleted row starts with its questid, so that column is put in front of the shared
        // header.
        reply.out = QStringLiteral("questid\t") + header;
        for (const DeletedQuestion& question : deleted.value())
            reply.out += QString::number(question.questid) + QLatin1Char('\t') + versionLine(question.lastVersion);
        // The count goes to standard error so that standard output holds only the table; an empty
        // result still ends with status 0.
        reply.err = Program + QStringLiteral(": %1 deleted question(s)\n").arg(deleted.value().size());
        return reply;
    }
    case HistoryRequest::Restore: {
        const auto restored = RestoreQuestion(server, request.questid, request.historyId);
        if (!restored.ok())
            return failed(restored.error());
        const RestoreOutcome& outcome = restored.value();
        switch (outcome.kind) {
        // The wording depends on whether a HISTORY_ID was named or the latest version was wanted.
        case RestoreOutcome::NoVersion:
            return { ExitNotFound,
                     {},
                     request.historyId ? Program
                             + QStringLiteral(": there is no version %1; nothing was changed\n").arg(*request.historyId)
                                       : Program
                             + QStringLiteral(": no version of question %1 is recorded; nothing was changed\n")
                                   .arg(request.questid) };
        // The named version exists but was recorded for another question, so nothing was written.
        case RestoreOutcome::OtherQuestion:
            return { ExitNotFound,
                     {},
                     Program
                         + QStringLiteral(
                               ": version %1 is one of question %2, not of question %3; nothing was changed\n")
                               .arg(outcome.historyId)
                               .arg(outcome.otherQuestid)
                               .arg(request.questid) };
        case RestoreOutcome::Inserted:
            return { ExitDone,
                     QStringLiteral("question %1 is stored again as version %2 held it\n")
                         .arg(request.questid)
                         .arg(outcome.historyId),
                     {} };
        // A replacedHistoryId above zero means the update recorded the row's earlier state as a
        // new version; otherwise the row already held these values.
        case RestoreOutcome::Updated:
            return { ExitDone,
                     QStringLiteral("question %1 now holds version %2; ").arg(request.questid).arg(outcome.historyId)
                         + (outcome.replacedHistoryId > 0
                                ? QStringLiteral("what it held before is version %1\n").arg(outcome.replacedHistoryId)
                                : QStringLiteral("it held the same before\n")),
                     {} };
        }
        // Leaves the outer switch when the outcome kind matches no case above.
        break;
    }
    }
    // Reached when no case above returned, and reported as status 2.
    return { ExitUsage, {}, Program + QStringLiteral(": nothing to do\n") };
}

} // namespace rovanta
