#include "session/Settings.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rovanta;

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void fileThenEnvironment();
    void badPortIsIgnored();
    void filePathCanBeOverridden();
};

void TestSettings::defaults()
{
    const Settings settings = Settings::load(QStringLiteral("/nonexistent/rovanta.conf"), QProcessEnvironment());
    QCOMPARE(settings.server.host, QStringLiteral("localhost"));
    QCOMPARE(settings.server.port, 3306);
    QCOMPARE(settings.server.database, QStringLiteral("guodv5il"));
    QCOMPARE(settings.server.user, QStringLiteral("jdazj4mz"));
    QCOMPARE(settings.server.password, QStringLiteral("7310264"));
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
        file.write("[server]\nhost=db.centre.example\nport=3307\npassword=from-file\n"
                   "[centre]\nwebsite=https://centre.example\ntelephone1=111\n");
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("ROVANTA_DB_PASSWORD"), QStringLiteral("from-env"));
    env.insert(QStringLiteral("ROVANTA_TELEPHONE2"), QStringLiteral("222"));
    env.insert(QStringLiteral("ROVANTA_DB_PORT"), QStringLiteral("3308"));
    const Settings settings = Settings::load(path, env);
    QCOMPARE(settings.server.host, QStringLiteral("db.centre.example"));
    QCOMPARE(settings.server.port, 3308);
    QCOMPARE(settings.server.password, QStringLiteral("from-env"));
    QCOMPARE(settings.server.database, QStringLiteral("guodv5il"));
    QCOMPARE(settings.website, QStringLiteral("https://centre.example"));
    QCOMPARE(settings.telephone1, QStringLiteral("111"));
    QCOMPARE(settings.telephone2, QStringLiteral("222"));
}

void TestSettings::badPortIsIgnored()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("ROVANTA_DB_PORT"), QStringLiteral("99999"));
    QCOMPARE(Settings::load(QString(), env).server.port, 3306);
    env.insert(QStringLiteral("ROVANTA_DB_PORT"), QStringLiteral("abc"));
    QCOMPARE(Settings::load(QString(), env).server.port, 3306);
}

void TestSettings::filePathCanBeOverridden()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("ROVANTA_CONFIG"), QStringLiteral("/etc/rovanta.conf"));
    QCOMPARE(Settings::filePath(env), QStringLiteral("/etc/rovanta.conf"));
    QVERIFY(Settings::filePath(QProcessEnvironment()).endsWith(QStringLiteral("rovanta/rovanta.conf")));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "TestSettings.moc"
