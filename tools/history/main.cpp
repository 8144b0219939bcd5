/*
 * Runs one history command from the command line against the configured database server. Argument
 * parsing can settle the run by itself, and then the tool prints its output and exits without
 * loading settings or connecting. Otherwise settings and the log come first, then the connection,
 * and the command's stdout and stderr text are printed in that order with its exit code returned.
 */
#include "history/HistoryCommand.h"

#include "log/Log.h"
#include "server/ServerConnection.h"
#include "session/Settings.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// Empty text writes nothing; the flush keeps output in write order when stdout and stderr share
// one terminal.
void print(std::FILE* stream, const QString& text)
{
    if (!text.isEmpty()) {
        std::fputs(text.toUtf8().constData(), stream);
        std::fflush(stream);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Rovanta"));
    QCoreApplication::setOrganizationName(QStringLiteral("Rovanta"));
    using namespace rovanta;

    const HistoryRequest request = ParseHistoryArguments(QCoreApplication::arguments());
    // A negative exitCode means parsing left a command to run; zero sends the output to stdout,
    // any other value to stderr.
    if (request.exitCode >= 0) {
        print(request.exitCode == 0 ? stdout : stderr, request.output);
        return request.exitCode;
    }

    const Settings settings = Settings::loadForUser(request.configFile);
    Log::open(Log::defaultPath());
    Log::setDebug(settings.logDebug);
    ServerConnection server(settings.server);
    const QString failure = server.OpenServerConnection();
    if (!failure.isEmpty()) {
        const ServerSettings& s = settings.server;
        print(stderr,
              QStringLiteral("rovanta-history: cannot connect to %1 database %2 as %3 (error %4); see %5\n")
                  .arg(s.socket.isEmpty() ? s.host + QLatin1Char(':') + QString::number(s.port) : s.socket, s.database,
                       s.user, failure, Log::path()));
        return ExitDatabaseFailed;
    }
    const HistoryReply reply = RunHistoryCommand(server, request);
    print(stdout, reply.out);
    print(stderr, reply.err);
    return reply.exitCode;
}
