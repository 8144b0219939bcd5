#pragma once

#include "server/ServerSettings.h"

#include <QProcessEnvironment>
#include <QString>

namespace rovanta {

// Everything the program lets a site set: where the database is, and the centre's own details.
// Each value comes from the environment if set there, else from the settings file, else the default.
struct Settings
{
    ServerSettings server;
    // The shared ghost account's password: one digit, the same on every client and in the ghost row.
    QString ghostPassword = QStringLiteral("7");
    QString website = QStringLiteral("https://dic.rovanta.example");
    QString telephone1 = QStringLiteral("0225000001");
    QString telephone2 = QStringLiteral("0225000002");
    QString contactEmail = QStringLiteral("dic@rovanta.example");

    // The settings file: $ROVANTA_CONFIG when set, else rovanta/rovanta.conf under the platform's
    // configuration folder (~/.config on Linux).
    static QString filePath(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

    // Reads the file at `path` (a missing file leaves the defaults), then the environment on top.
    static Settings load(const QString& path,
                         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    static Settings load() { return load(filePath()); }
};

} // namespace rovanta
