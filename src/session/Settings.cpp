#include "session/Settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace rovanta {

namespace {

struct Entry
{
    const char* fileKey;
    const char* envName;
    QString Settings::*text = nullptr;
    QString ServerSettings::*serverText = nullptr;
};

} // namespace

QString Settings::filePath(const QProcessEnvironment& env)
{
    const QString overridden = env.value(QStringLiteral("ROVANTA_CONFIG"));
    if (!overridden.isEmpty())
        return overridden;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("rovanta/rovanta.conf"));
}

Settings Settings::load(const QString& path, const QProcessEnvironment& env)
{
    Settings settings;
    const Entry entries[] = {
        { "server/host", "ROVANTA_DB_HOST", nullptr, &ServerSettings::host },
        { "server/database", "ROVANTA_DB_NAME", nullptr, &ServerSettings::database },
        { "server/user", "ROVANTA_DB_USER", nullptr, &ServerSettings::user },
        { "server/password", "ROVANTA_DB_PASSWORD", nullptr, &ServerSettings::password },
        { "centre/ghost_password", "ROVANTA_GHOST_PASSWORD", &Settings::ghostPassword, nullptr },
        { "centre/website", "ROVANTA_WEBSITE", &Settings::website, nullptr },
        { "centre/telephone1", "ROVANTA_TELEPHONE1", &Settings::telephone1, nullptr },
        { "centre/telephone2", "ROVANTA_TELEPHONE2", &Settings::telephone2, nullptr },
        { "centre/email", "ROVANTA_EMAIL", &Settings::contactEmail, nullptr },
    };

    QSettings file(path, QSettings::IniFormat);
    const auto apply = [&](const Entry& entry, const QString& value) {
        if (entry.text)
            settings.*entry.text = value;
        else
            settings.server.*entry.serverText = value;
    };
    for (const Entry& entry : entries) {
        const QString key = QLatin1String(entry.fileKey);
        if (file.contains(key))
            apply(entry, file.value(key).toString());
        if (env.contains(QLatin1String(entry.envName)))
            apply(entry, env.value(QLatin1String(entry.envName)));
    }

    const auto applyPort = [&](const QString& text) {
        bool ok = false;
        const int port = text.trimmed().toInt(&ok);
        if (ok && port > 0 && port < 65536)
            settings.server.port = port;
    };
    if (file.contains(QStringLiteral("server/port")))
        applyPort(file.value(QStringLiteral("server/port")).toString());
    if (env.contains(QStringLiteral("ROVANTA_DB_PORT")))
        applyPort(env.value(QStringLiteral("ROVANTA_DB_PORT")));
    return settings;
}

} // namespace rovanta
