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
        { "server/socket", "ROVANTA_DB_SOCKET", nullptr, &ServerSettings::socket },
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

    // Whole numbers within [least, most]; anything else keeps what was there.
    const auto applyNumber = [&](const char* fileKey, const char* envName, int ServerSettings::*field, int least,
                                 int most) {
        const auto apply = [&](const QString& text) {
            bool ok = false;
            const int value = text.trimmed().toInt(&ok);
            if (ok && value >= least && value <= most)
                settings.server.*field = value;
        };
        if (file.contains(QLatin1String(fileKey)))
            apply(file.value(QLatin1String(fileKey)).toString());
        if (env.contains(QLatin1String(envName)))
            apply(env.value(QLatin1String(envName)));
    };
    applyNumber("server/port", "ROVANTA_DB_PORT", &ServerSettings::port, 1, 65535);
    applyNumber("server/read_timeout", "ROVANTA_DB_READ_TIMEOUT", &ServerSettings::readTimeout, 1, 86400);
    applyNumber("server/write_timeout", "ROVANTA_DB_WRITE_TIMEOUT", &ServerSettings::writeTimeout, 1, 86400);
    applyNumber("server/lock_wait_timeout", "ROVANTA_DB_LOCK_WAIT_TIMEOUT", &ServerSettings::lockWaitTimeout, 1,
                86400);
    return settings;
}

} // namespace rovanta
