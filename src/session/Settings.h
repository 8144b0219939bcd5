#pragma once

#include "server/ServerSettings.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace rovanta {

// "host:port, host, [v6 address]:port, ..." as a list, in order; a missing port is `defaultPort`.
// Entries that name no host or no valid port are left out.
QList<ServerEndpoint> ParseServerList(const QString& text, int defaultPort);

// The server account a member signs in as: the prefix followed by the syid (db/accounts.sql).
QString MemberAccountName(const QString& prefix, double syid);

// Everything the program lets a site set: where the database is, and the centre's own details.
// Each value comes from the environment if set there, else from the settings file, else the default.
struct Settings
{
    ServerSettings server;
    // Members' server accounts are named this prefix followed by the syid (db/accounts.sql).
    QString accountPrefix = QStringLiteral("rovanta_");
    // The account that older clients share, while a centre still runs them: a member who has no server
    // account of their own yet signs in through it once, and gets one. Empty: there is none.
    QString sharedUser;
    QString sharedPassword;
    // The shared ghost account's password: one digit, the same on every client and in the ghost row.
    QString ghostPassword = QStringLiteral("7");
    // The centre's name, at the top of the letters it sends.
    QString centreName = QStringLiteral("Drug Information Centre");
    QString website = QStringLiteral("https://dic.rovanta.example");
    QString telephone1 = QStringLiteral("0225000001");
    QString telephone2 = QStringLiteral("0225000002");
    QString contactEmail = QStringLiteral("dic@rovanta.example");
    // More detail in the log: every statement's text (never its values) and how long it took.
    bool logDebug = false;

    // The settings file: $ROVANTA_CONFIG when set, else rovanta/rovanta.conf under the platform's
    // configuration folder (~/.config on Linux).
    static QString filePath(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

    // The machine's settings files, read before the user's (/etc/xdg/rovanta/rovanta.conf on Linux).
    static QStringList systemFilePaths();

    // Reads the files in order, each over the ones before (a missing file changes nothing), then the
    // environment on top of them all.
    static Settings load(const QStringList& paths,
                         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    static Settings load(const QString& path,
                         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    // The machine's files, then the user's (or `userFile` when given), then the environment.
    static Settings loadForUser(const QString& userFile = {})
    {
        return load(systemFilePaths() << (userFile.isEmpty() ? filePath() : userFile));
    }
    static Settings load() { return loadForUser(); }

    // The link as the member `syid` signing in with `password`, and as the older clients' shared account.
    ServerSettings memberServer(double syid, const QString& password) const;
    ServerSettings sharedServer() const;
};

} // namespace rovanta
