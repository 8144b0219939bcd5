/*
 * Builds the program's Settings from a stack of INI files and the environment, and derives
 * per-account server links from them. load reads the paths in order: a later file's key replaces
 * an earlier one's, and an environment variable replaces them all. Text keys go through a table of
 * member pointers, numbers through a range check, and the host list, TLS mode and debug flag
 * through their own parsing. filePath and systemFilePaths give the paths that loadForUser stacks,
 * and memberServer and sharedServer copy the loaded link with another account.
 */
#include "session/Settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <memory>
#include <optional>
#include <vector>

namespace rovanta {

namespace {

// One text setting: its INI key, its environment variable, and exactly one of two member pointers;
// the one left null tells apply whether to write a Settings field or a field of Settings::server.
struct Entry
{
    const char* fileKey;
    const char* envName;
    QString Settings::*text = nullptr;
    QString ServerSettings::*serverText = nullptr;
};

} // namespace

QList<ServerEndpoint> ParseServerList(const QString& text, int defaultPort)
{
    QList<ServerEndpoint> nodes;
    // A QSettings list value arrives joined again by ", ".
    for (QString entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        entry = entry.trimmed();
        // Each trimmed entry starts as the whole text on the default port; "db1:3307, db2" with
        // default 3306 gives db1 on 3307 and db2 on 3306.
        ServerEndpoint node { entry, defaultPort };
        QString portText;
        if (entry.startsWith(QLatin1Char('['))) {
            // [IPv6 address] or [IPv6 address]:port
            const qsizetype close = entry.indexOf(QLatin1Char(']'));
            if (close < 0)
                continue;
            // For "[::1]:3307" close is 4, so the host is "::1" and the rest gives port text
            // "3307"; text after the bracket that does not start with a colon drops the entry.
            node.host = entry.mid(1, close - 1);
            const QString rest = entry.mid(close + 1);
            if (!rest.isEmpty()) {
                if (!rest.startsWith(QLatin1Char(':')))
                    continue;
                portText = rest.mid(1);
            }
        } else if (entry.count(QLatin1Char(':')) == 1) {
            // Only exactly one colon splits host from port; an unbracketed "::1" falls through
            // whole as the host, on the default port.
            node.host = entry.section(QLatin1Char(':'), 0, 0);
            portText = entry.section(QLatin1Char(':'), 1);
        }
        // A written port must be a whole number from 1 to 65535, so "db:0" or "db:x" is left out
        // rather than given the default.
        if (!portText.isNull()) {
            bool ok = false;
            node.port = portText.toInt(&ok);
            if (!ok || node.port < 1 || node.port > 65535)
                continue;
        }
        if (node.host.isEmpty())
            continue;
        nodes << node;
    }
    return nodes;
}

QString Settings::filePath(const QProcessEnvironment& env)
{
    const QString overridden = env.value(QStringLiteral("ROVANTA_CONFIG"));
    // A set but empty ROVANTA_CONFIG counts as unset.
    if (!overridden.isEmpty())
        return overridden;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("rovanta/rovanta.conf"));
}

QStringList Settings::systemFilePaths()
{
    // Every configuration folder but the user's own (on Linux /etc/xdg and the rest of XDG_CONFIG_DIRS),
    // the least important first, so that a machine's administrator sets the server once for every account.
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    // The first location is the user's own folder, which filePath already names, so the user's
    // file is never also read as a machine file.
    if (!folders.isEmpty())
        folders.removeFirst();
    QStringList paths;
    for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder)
        paths << QDir(*folder).filePath(QStringLiteral("rovanta/rovanta.conf"));
    return paths;
}

Settings Settings::load(const QString& path, const QProcessEnvironment& env)
{
    return load(QStringList { path }, env);
}

Settings Settings::load(const QStringList& paths, const QProcessEnvironment& env)
{
    Settings settings;
    const Entry entries[] = {
        { "server/host", "ROVANTA_DB_HOST", nullptr, &ServerSettings::host },
        { "server/database", "ROVANTA_DB_NAME", nullptr, &ServerSettings::database },
        { "server/user", "ROVANTA_DB_USER", nullptr, &ServerSettings::user },
        { "server/password", "ROVANTA_DB_PASSWORD", nullptr, &ServerSettings::password },
        { "server/socket", "ROVANTA_DB_SOCKET", nullptr, &ServerSettings::socket },
        { "server/tls_ca", "ROVANTA_DB_TLS_CA", nullptr, &ServerSettings::tlsCa },
        { "server/account_prefix", "ROVANTA_DB_ACCOUNT_PREFIX", &Settings::accountPrefix, nullptr },
        { "server/shared_user", "ROVANTA_DB_SHARED_USER", &Settings::sharedUser, nullptr },
        { "server/shared_password", "ROVANTA_DB_SHARED_PASSWORD", &Settings::sharedPassword, nullptr },
        { "centre/ghost_password", "ROVANTA_GHOST_PASSWORD", &Settings::ghostPassword, nullptr },
        { "centre/name", "ROVANTA_CENTRE_NAME", &Settings::centreName, nullptr },
        { "centre/website", "ROVANTA_WEBSITE", &Settings::website, nullptr },
        { "centre/telephone1", "ROVANTA_TELEPHONE1", &Settings::telephone1, nullptr },
        { "centre/telephone2", "ROVANTA_TELEPHONE2", &Settings::telephone2, nullptr },
        { "centre/email", "ROVANTA_EMAIL", &Settings::contactEmail, nullptr },
    };

    // Every file is opened before any key is read, so each lookup walks them in the paths' order;
    // QSettings is a QObject, so they are held by pointer.
    std::vector<std::unique_ptr<QSettings>> files;
    for (const QString& path : paths)
        files.push_back(std::make_unique<QSettings>(path, QSettings::IniFormat));
    // The value of `key` in the last file that has it, the environment's `envName` over all of them.
    const auto value = [&](const char* key, const char* envName) -> std::optional<QString> {
        std::optional<QString> found;
        for (const auto& file : files) {
            if (file->contains(QLatin1String(key))) {
                // The INI reader splits an unquoted value at its commas.
                const QVariant stored = file->value(QLatin1String(key));
                // For example an unquoted hosts = db1,db2 comes back as a two-item list and is
                // joined to "db1,db2" again.
                found = stored.typeId() == QMetaType::QStringList ? stored.toStringList().join(QLatin1Char(','))
                                                                  : stored.toString();
            }
        }
        if (env.contains(QLatin1String(envName)))
            found = env.value(QLatin1String(envName));
        return found;
    };
    const auto apply = [&](const Entry& entry, const QString& value) {
        if (entry.text)
            settings.*entry.text = value;
        else
            settings.server.*entry.serverText = value;
    };
    for (const Entry& entry : entries) {
        if (const auto text = value(entry.fileKey, entry.envName))
            apply(entry, *text);
    }

    // Whole numbers within [least, most]; anything else keeps what was there.
    const auto applyNumber = [&](const char* fileKey, const char* envName, int ServerSettings::*field, int least,
                                 int most) {
        // Each place in turn, so that a bad value keeps what an earlier place set.
        const auto apply = [&](const QString& text) {
            bool ok = false;
            // Trimmed first, so " 3307 " counts. A first file's port 3307, a second file's "abc"
            // and ROVANTA_DB_PORT=0 leave 3307.
            const int number = text.trimmed().toInt(&ok);
            if (ok && number >= least && number <= most)
                settings.server.*field = number;
        };
        for (const auto& file : files) {
            if (file->contains(QLatin1String(fileKey)))
                apply(file->value(QLatin1String(fileKey)).toString());
        }
        if (env.contains(QLatin1String(envName)))
            apply(env.value(QLatin1String(envName)));
    };
    // Numbers are settled before the host list, because ParseServerList takes the final port as
    // each entry's default.
    applyNumber("server/port", "ROVANTA_DB_PORT", &ServerSettings::port, 1, 65535);
    applyNumber("server/read_timeout", "ROVANTA_DB_READ_TIMEOUT", &ServerSettings::readTimeout, 1, 86400);
    applyNumber("server/write_timeout", "ROVANTA_DB_WRITE_TIMEOUT", &ServerSettings::writeTimeout, 1, 86400);
    applyNumber("server/lock_wait_timeout", "ROVANTA_DB_LOCK_WAIT_TIMEOUT", &ServerSettings::lockWaitTimeout, 1,
                86400);
    const auto isTrue = [](const QString& text) {
        const QString flag = text.trimmed().toLower();
        return flag == QLatin1String("1") || flag == QLatin1String("true") || flag == QLatin1String("yes")
            || flag == QLatin1String("on");
    };
    if (const auto hosts = value("server/hosts", "ROVANTA_DB_HOSTS")) {
        settings.server.hosts = ParseServerList(*hosts, settings.server.port);
        // A non-blank text that yields no entry, such as "[::1", empties hosts and keeps the text
        // in unusableHosts; a blank one only empties hosts.
        if (settings.server.hosts.isEmpty() && !hosts->trimmed().isEmpty())
            settings.server.unusableHosts = hosts->trimmed();
    }
    if (const auto tls = value("server/tls", "ROVANTA_DB_TLS")) {
        const QString mode = tls->trimmed().toLower();
        // Compared trimmed and in lower case, so " OFF " is Off, and so is a present but empty
        // value.
        if (mode == QLatin1String("off") || mode.isEmpty())
            settings.server.tls = ServerSettings::Tls::Off;
        else if (mode == QLatin1String("on"))
            settings.server.tls = ServerSettings::Tls::On;
        else // "verify", and any misspelling: a typo must never send the data in the clear
            settings.server.tls = ServerSettings::Tls::Verify;
    }
    // Only 1, true, yes or on, in any letter case, turn the debug log on; any other present value,
    // "2" included, turns it off even over an earlier true.
    if (const auto debug = value("log/debug", "ROVANTA_LOG_DEBUG"))
        settings.logDebug = isTrue(*debug);
    return settings;
}

QString MemberAccountName(const QString& prefix, double syid)
{
    // Fixed notation with no decimals keeps a large syid out of exponent form: "rovanta_" and 1005
    // give "rovanta_1005".
    return prefix + QString::number(syid, 'f', 0);
}

ServerSettings Settings::memberServer(double syid, const QString& password) const
{
    // A copy of the loaded link, so host, port, TLS and timeouts carry over and only the account
    // changes; sharedServer works the same way.
    ServerSettings member = server;
    member.user = MemberAccountName(accountPrefix, syid);
    member.password = password;
    return member;
}

ServerSettings Settings::sharedServer() const
{
    ServerSettings shared = server;
    shared.user = sharedUser;
    shared.password = sharedPassword;
    return shared;
}

} // namespace rovanta
