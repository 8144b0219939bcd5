#include "server/ServerConnection.h"
#include "session/PasswordHash.h"
#include "session/SignIn.h"
#include "support/TestDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace rovanta;
using rovanta::test::TestDatabase;

class TestSignIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void passwordHashes();
    void signsInWithHash();
    void legacyClearTextIsUpgraded();
    void refused_data();
    void refused();
    void authIsRoundedHalfToEven_data();
    void authIsRoundedHalfToEven();
    void authTooLargeFails();
    void failedQueryLeavesUserAlone();

private:
    void addUser(const QString& syid, const QString& password, const QString& auth, const QString& name);

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ServerConnection> m_server;
    QString m_hash;
};

void TestSignIn::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("SignIn"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_server = std::make_unique<ServerConnection>(m_db->settings());
    QCOMPARE(m_server->OpenServerConnection(), QString());
    m_hash = HashPassword(QStringLiteral("s3cret"));
}

void TestSignIn::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER TABLE users MODIFY auth SMALLINT NOT NULL DEFAULT 0"));
    addUser(QStringLiteral("123"), m_hash, QStringLiteral("5"), QStringLiteral("  Dr. Hala  "));
}

void TestSignIn::addUser(const QString& syid, const QString& password, const QString& auth, const QString& name)
{
    QSqlQuery query(m_db->db());
    QVERIFY(query.prepare(QStringLiteral("INSERT INTO users (name, syid, adress, password, auth, tel, speciality, "
                                         "email, date) VALUES (?, ?, 'Cairo.Maadi', ?, ?, '0100', 'Oncology', "
                                         "'h@example.org', 20141128)")));
    query.addBindValue(name);
    query.addBindValue(syid);
    query.addBindValue(password);
    query.addBindValue(auth);
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
}

void TestSignIn::passwordHashes()
{
    QVERIFY(IsPasswordHash(m_hash));
    QVERIFY(!m_hash.contains(QStringLiteral("s3cret")));
    QVERIFY(HashPassword(QStringLiteral("s3cret")) != m_hash); // salted
    QCOMPARE(CheckPassword(QStringLiteral("s3cret"), m_hash), PasswordMatch::Yes);
    QCOMPARE(CheckPassword(QStringLiteral("s3creT"), m_hash), PasswordMatch::No);
    QCOMPARE(CheckPassword(QStringLiteral("7"), QStringLiteral("7")), PasswordMatch::YesLegacyClearText);
    QCOMPARE(CheckPassword(QStringLiteral("7 "), QStringLiteral("7")), PasswordMatch::No);
    QCOMPARE(CheckPassword(QString(), QString()), PasswordMatch::No);
}

void TestSignIn::signsInWithHash()
{
    CurrentUser user;
    QVERIFY(SignIn(*m_server, QStringLiteral("00123"), QStringLiteral("s3cret"), user));
    QCOMPARE(user.syid, 123.0);
    QCOMPARE(user.auth, qint16(5));
    QCOMPARE(user.name, QStringLiteral("Dr. Hala"));
    QCOMPARE(user.adress, QStringLiteral("Cairo.Maadi"));
    QCOMPARE(user.speciality, QStringLiteral("Oncology"));
    QCOMPARE(user.tel, QStringLiteral("0100"));
    QCOMPARE(user.email, QStringLiteral("h@example.org"));
    QVERIFY(user.password.isEmpty());
    QVERIFY(user.signedIn());
}

void TestSignIn::legacyClearTextIsUpgraded()
{
    addUser(QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("1"), QStringLiteral("GHOST USER"));
    CurrentUser user;
    QVERIFY(SignIn(*m_server, QStringLiteral("1"), QStringLiteral("7"), user));
    QCOMPARE(user.auth, qint16(1));
    const QString stored = m_db->scalar(QStringLiteral("SELECT password FROM users WHERE syid = 1")).toString();
    QVERIFY2(IsPasswordHash(stored), qPrintable(stored));
    QCOMPARE(CheckPassword(QStringLiteral("7"), stored), PasswordMatch::Yes);
    // And it still signs in, now through the hash.
    CurrentUser again;
    QVERIFY(SignIn(*m_server, QStringLiteral("1"), QStringLiteral("7"), again));
}

void TestSignIn::refused_data()
{
    QTest::addColumn<QString>("syid");
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong password") << "123"
                                    << "s3cre";
    QTest::newRow("unknown syid") << "124"
                                  << "s3cret";
    QTest::newRow("the hash itself as password") << "123" << m_hash;
    QTest::newRow("injection in password") << "123"
                                           << "' OR '1'='1";
    QTest::newRow("injection in syid") << "' OR '1'='1"
                                       << "' OR '1'='1";
    QTest::newRow("comment in syid") << "123' -- "
                                     << "x";
    QTest::newRow("single apostrophe") << "'"
                                       << "'";
}

void TestSignIn::refused()
{
    QFETCH(QString, syid);
    QFETCH(QString, password);
    CurrentUser user;
    QVERIFY(!SignIn(*m_server, syid, password, user));
    QCOMPARE(user.syid, 0.0);
    QCOMPARE(user.auth, qint16(0));
    QVERIFY(user.name.isEmpty());
}

void TestSignIn::authIsRoundedHalfToEven_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("9.5") << "9.5" << 10;
    QTest::newRow("8.5") << "8.5" << 8;
    QTest::newRow("padded") << " 20 " << 20;
    QTest::newRow("leading number") << "5 team" << 5;
    QTest::newRow("no number") << "none" << 0;
}

void TestSignIn::authIsRoundedHalfToEven()
{
    QFETCH(QString, stored);
    QFETCH(int, expected);
    // Some servers hold the level as text; the client reads its leading number either way.
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER TABLE users MODIFY auth VARCHAR(20)"));
    QSqlQuery query(m_db->db());
    QVERIFY(query.prepare(QStringLiteral("UPDATE users SET auth = ? WHERE syid = 123")));
    query.addBindValue(stored);
    QVERIFY(query.exec());
    CurrentUser user;
    QVERIFY(SignIn(*m_server, QStringLiteral("123"), QStringLiteral("s3cret"), user));
    QCOMPARE(int(user.auth), expected);
}

void TestSignIn::authTooLargeFails()
{
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER TABLE users MODIFY auth INT"));
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE users SET auth = 40000 WHERE syid = 123"));
    CurrentUser user;
    user.name = QStringLiteral("before");
    QVERIFY(!SignIn(*m_server, QStringLiteral("123"), QStringLiteral("s3cret"), user));
    QCOMPARE(user.syid, 0.0);
    QCOMPARE(user.name, QStringLiteral("before"));
}

void TestSignIn::failedQueryLeavesUserAlone()
{
    ServerConnection closed(m_db->settings());
    CurrentUser user;
    user.syid = 55;
    user.auth = 2;
    QVERIFY(!SignIn(closed, QStringLiteral("123"), QStringLiteral("s3cret"), user));
    QCOMPARE(user.syid, 55.0);
    QCOMPARE(user.auth, qint16(2));
}

QTEST_GUILESS_MAIN(TestSignIn)
#include "TestSignIn.moc"
