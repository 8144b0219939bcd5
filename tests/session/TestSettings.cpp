/*
 * Checks how Settings::load builds its values in layers. It starts from built-in defaults, then
 * applies settings files in the order given, then applies ROVANTA_* environment variables. A later
 * source replaces a value only when its own value is valid. The helper serverSettings writes a
 * [server] section into a temporary directory and turns NAME=value strings into a
 * QProcessEnvironment, so the data-driven rows can state each case as plain text. Each test loads
 * fresh settings and compares fields of the result, so no state passes from one test to the next.
 */
#include "session/Settings.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rovanta;

namespace {

// The server settings read from a file holding `section` under [server] (none when empty) in `dir`,
// and the NAME=value pairs of `env` as the environment.
ServerSettings serverSettings(const QTemporaryDir& dir, const QString& section, const QStringList& env)
{
    // The file goes inside the caller's temporary directory. When `section` is empty nothing is
    // written, so load meets a missing file and keeps its defaults.
    const QString path = dir.filePath(QStringLiteral("rovanta.conf"));
    if (!section.isEmpty()) {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        // The [server] header is prepended so the keys land in that group. The caller's text must
        // end each line with its own newline.
        out.write("[server]\n" + section.toUtf8());
    }
    QProcessEnvironment environment;
    for (const QString& pair : env) {
        // The pair is split at its first '=' only, and the value keeps its blanks. For example,
        // "ROVANTA_DB_LOCK_WAIT_TIMEOUT= 9 " inserts " 9 ", so load's own trimming is what gets
        // tested.
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        environment.insert(pair.left(equals), pair.mid(equals + 1));
    }
    // Only the server part is handed back, since the data-driven rows check nothing else.
    return Settings::load(path, environment).server;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void fileThenEnvironment();
    void badPortIsIgnored();
    void linkLimitsAndSocket_data();
    void linkLimitsAndSocket();
    void encryption_data();
    void encryption();
    void filePathCanBeOverridden();
    void machineFileThenUserFile();
};

void TestSettings::defaults()
{
    // A path that cannot exist and an empty environment leave every field at its built-in default.
    const Settings settings = Settings::load(QStringLiteral("/nonexistent/rovanta.conf"), QProcessEnvironment());
    QCOMPARE(settings.server.host, QStringLiteral("localhost"));
    // 3306 is the usual MySQL/MariaDB port.
    QCOMPARE(settings.server.port, 3306);
    QCOMPARE(settings.server.database, QStringLiteral("guodv5il"));
    // Before anyone signs in, the public guest account; no shared account of older clients.
    QCOMPARE(settings.server.user, QStringLiteral("rovanta_guest"));
    QCOMPARE(settings.server.password, QStringLiteral("guest"));
    QCOMPARE(settings.accountPrefix, QStringLiteral("rovanta_"));
    QVERIFY(settings.sharedUser.isEmpty());
    QCOMPARE(settings.ghostPassword.size(), 1);
    QVERIFY(settings.ghostPassword.at(0).isDigit());
}

void TestSettings::fileThenEnvironment()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rovanta.conf"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file sets host, port and password. The environment below replaces two of them and
        // adds telephone2, which the file never sets.
        file.write("[server]\nhost=db.centre.example\nport=3307\npassword=from-file\n"
                   "[centre]\nwebsite=https://centre.example\ntelephone1=111\n");
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("ROVANTA_DB_PASSWORD"), QStringLiteral("from-env"));
    env.insert(QStringLiteral("ROVANTA_TELEPHONE2"), QStringLiteral("222"));
    env.insert(QStringLiteral("ROVANTA_DB_PORT"), QStringLiteral("3308"));
    const Settings settings = Settings::load(path, env);
    QCOMPARE(settings.server.host, QStringLiteral("db.centre.example"));
    // 3308 from the environment wins over the file's 3307, while the host, which the environment
    // leaves alone, keeps the file's value.
    QCOMPARE(settings.server.port, 3308);
    QCOMPARE(settings.server.password, QStringLiteral("from-env"));
    // Neither source names a database, so the default survives both layers.
    QCOMPARE(settings.server.database, QStringLiteral("guodv5il"));
    QCOMPARE(settings.website, QStringLiteral("https://centre.example"));
    QCOMPARE(settings.telephone1, QStringLiteral("111"));
    QCOMPARE(settings.telephone2, QStringLiteral("222"));
}

void TestSettings::badPortIsIgnored()
{
    QProcessEnvironment env;
    // 99999 lies beyond the TCP port range and "abc" is no number. Each is dropped and the default
    // 3306 remains, with no file involved because the path is empty.
    env.insert(QStringLiteral("ROVANTA_DB_PORT"), QStringLiteral("99999"));
    QCOMPARE(Settings::load(QString(), env).server.port, 3306);
    env.insert(QStringLiteral("ROVANTA_DB_PORT"), QStringLiteral("abc"));
    QCOMPARE(Settings::load(QString(), env).server.port, 3306);
}

void TestSettings::linkLimitsAndSocket_data()
{
    // The settings file's [server] section ("" for no file), then NAME=value pairs in the environment.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<int>("readTimeout");
    QTest::addColumn<int>("writeTimeout");
    QTest::addColumn<int>("lockWaitTimeout");
    QTest::addColumn<QString>("socket");

    // This file text is shared by several rows, so "environment over file" and "bad environment"
    // start from the same file values.
    const QString file = QStringLiteral("read_timeout=30\nwrite_timeout=45\nlock_wait_timeout=2\n"
                                        "socket=/run/centre/db.sock\n");
    // With no file and no environment, the link limits default to 60 s read, 60 s write and 5 s
    // lock wait, with no socket.
    QTest::newRow("defaults") << "" << QStringList() << 60 << 60 << 5 << "";
    QTest::newRow("file") << file << QStringList() << 30 << 45 << 2 << "/run/centre/db.sock";
    QTest::newRow("environment over file")
        << file
        << QStringList { "ROVANTA_DB_READ_TIMEOUT=10", "ROVANTA_DB_WRITE_TIMEOUT=11", "ROVANTA_DB_LOCK_WAIT_TIMEOUT=3",
                         "ROVANTA_DB_SOCKET=/tmp/other.sock" }
        << 10 << 11 << 3 << "/tmp/other.sock";
    QTest::newRow("environment alone") << "" << QStringList { "ROVANTA_DB_READ_TIMEOUT=7" } << 7 << 60 << 5 << "";
    // A non-number, a zero and a negative value are each refused. Each field falls back to the
    // file's value, not to the default, so refusal only skips that one layer.
    QTest::newRow("bad environment keeps the file's")
        << file
        << QStringList { "ROVANTA_DB_READ_TIMEOUT=abc", "ROVANTA_DB_WRITE_TIMEOUT=0",
                         "ROVANTA_DB_LOCK_WAIT_TIMEOUT=-5" }
        << 30 << 45 << 2 << "/run/centre/db.sock";
    // 0 is below the allowed range, 86401 is one above the top of 86400, and 2.5 is not whole. All
    // three are dropped, so the defaults stand.
    QTest::newRow("bad file keeps the defaults") << "read_timeout=0\nwrite_timeout=86401\nlock_wait_timeout=2.5\n"
                                                 << QStringList() << 60 << 60 << 5 << "";
    // 1 and 86400 are accepted, which shows the range is inclusive at both ends. The blanks around
    // 9 in the environment value are trimmed before parsing.
    QTest::newRow("bounds and blanks") << "read_timeout=1\nwrite_timeout=86400\n"
                                       << QStringList { "ROVANTA_DB_LOCK_WAIT_TIMEOUT= 9 " } << 1 << 86400 << 9 << "";
}

void TestSettings::linkLimitsAndSocket()
{
    QFETCH(QString, file);
    QFETCH(QStringList, env);
    QFETCH(int, readTimeout);
    QFETCH(int, writeTimeout);
    QFETCH(int, lockWaitTimeout);
    QFETCH(QString, socket);

    QTemporaryDir dir;
    // Each row gets its own temporary directory, so a file written for one row is gone before the
    // next.
    const ServerSettings server = serverSettings(dir, file, env);
    QCOMPARE(server.readTimeout, readTimeout);
    QCOMPARE(server.writeTimeout, writeTimeout);
    QCOMPARE(server.lockWaitTimeout, lockWaitTimeout);
    QCOMPARE(server.socket, socket);
}

void TestSettings::encryption_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("ca");

    // The modes go through the data table as ints and are compared as ints below, so the table
    // needs no enum column type.
    const int off = int(ServerSettings::Tls::Off), on = int(ServerSettings::Tls::On),
              verify = int(ServerSettings::Tls::Verify);
    QTest::newRow("default") << "" << QStringList() << off << "";
    QTest::newRow("file") << "tls=verify\ntls_ca=/etc/centre/ca.pem\n" << QStringList() << verify << "/etc/centre/ca.pem";
    // " On " is read as On, which shows the value is trimmed and its letter case ignored.
    QTest::newRow("letter case and blanks") << "tls= On \n" << QStringList() << on << "";
    QTest::newRow("environment over file")
        << "tls=verify\ntls_ca=/etc/centre/ca.pem\n"
        << QStringList { "ROVANTA_DB_TLS=off", "ROVANTA_DB_TLS_CA=/tmp/ca.pem" } << off << "/tmp/ca.pem";
    // An empty value counts as Off, unlike an unknown word.
    QTest::newRow("empty means off") << "tls=\n" << QStringList() << off << "";
    // A misspelt mode must not leave the link in the clear: it is taken as the strictest.
    QTest::newRow("misspelt") << "tls=verfy\n" << QStringList() << verify << "";
    // "yes" is no recognised mode, so like the misspelling it falls to Verify.
    QTest::newRow("a yes is not a mode") << "" << QStringList { "ROVANTA_DB_TLS=yes" } << verify << "";
}

void TestSettings::encryption()
{
    QFETCH(QString, file);
    QFETCH(QStringList, env);
    QFETCH(int, mode);
    QFETCH(QString, ca);

    QTemporaryDir dir;
    const ServerSettings server = serverSettings(dir, file, env);
    QCOMPARE(int(server.tls), mode);
    QCOMPARE(server.tlsCa, ca);
}

void TestSettings::filePathCanBeOverridden()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("ROVANTA_CONFIG"), QStringLiteral("/etc/rovanta.conf"));
    // ROVANTA_CONFIG, when set, is returned as the path unchanged.
    QCOMPARE(Settings::filePath(env), QStringLiteral("/etc/rovanta.conf"));
    // Without that variable, the path ends in rovanta/rovanta.conf under a directory the platform
    // chooses.
    QVERIFY(Settings::filePath(QProcessEnvironment()).endsWith(QStringLiteral("rovanta/rovanta.conf")));
}

void TestSettings::machineFileThenUserFile()
{
    QTemporaryDir dir;
    const QString machine = dir.filePath(QStringLiteral("machine.conf"));
    const QString user = dir.filePath(QStringLiteral("user.conf"));
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // The machine file sets host, port 3310, read_timeout 90 and debug logging. The user file
    // overrides the port with 3311, gives an unreadable read_timeout, and adds shared_user and
    // account_prefix.
    write(machine, "[server]\nhost=db.centre.example\nport=3310\nread_timeout=90\n[log]\ndebug=true\n");
    write(user, "[server]\nport=3311\nread_timeout=x\nshared_user=jdazj4mz\naccount_prefix=dic_\n");

    // The user's file over the machine's, a bad value in it keeping the machine's, the environment over both.
    Settings settings = Settings::load(QStringList { machine, user }, QProcessEnvironment());
    QCOMPARE(settings.server.host, QStringLiteral("db.centre.example"));
    QCOMPARE(settings.server.port, 3311);
    // The user's "x" is refused, so the machine's 90 is kept rather than the default 60.
    QCOMPARE(settings.server.readTimeout, 90);
    QVERIFY(settings.logDebug);
    QCOMPARE(settings.sharedUser, QStringLiteral("jdazj4mz"));
    QCOMPARE(settings.accountPrefix, QStringLiteral("dic_"));
    // memberServer joins the prefix and the number into the account name: "dic_" and 1005 give
    // "dic_1005".
    QCOMPARE(settings.memberServer(1005, QStringLiteral("pw")).user, QStringLiteral("dic_1005"));
    // Without a file, the link starts as the public guest account and no shared account is used.
    const Settings defaults = Settings::load(QStringList { machine }, QProcessEnvironment());
    QCOMPARE(defaults.server.user, QStringLiteral("rovanta_guest"));
    QVERIFY(defaults.sharedUser.isEmpty());
    QProcessEnvironment env;
    env.insert(QStringLiteral("ROVANTA_DB_PORT"), QStringLiteral("3312"));
    // "0" turns off the debug logging that the machine file switched on, above both files.
    env.insert(QStringLiteral("ROVANTA_LOG_DEBUG"), QStringLiteral("0"));
    settings = Settings::load(QStringList { machine, user }, env);
    QCOMPARE(settings.server.port, 3312);
    QVERIFY(!settings.logDebug);

    // On Linux the machine's file is the one under /etc/xdg, read before the user's.
#ifdef Q_OS_LINUX
    QVERIFY(Settings::systemFilePaths().contains(QStringLiteral("/etc/xdg/rovanta/rovanta.conf")));
    // The user's own file path is not among the system paths, so it is not read twice.
    QVERIFY(!Settings::systemFilePaths().contains(Settings::filePath(QProcessEnvironment())));
#endif
}

QTEST_GUILESS_MAIN(TestSettings)
#include "TestSettings.moc"
