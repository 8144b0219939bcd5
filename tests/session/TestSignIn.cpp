#include "server/ServerConnection.h"
#include "session/PasswordHash.h"
#include "session/SignIn.h"
#include "log/Log.h"
#include "support/TestDatabase.h"

#include <QTemporaryDir>
#include <QtTest>

#include <tuple>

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
    void legacyComparedAsTheServerDoes_data();
    void legacyComparedAsTheServerDoes();
    void aTypoInLetterCaseNeverBecomesThePassword();
    void upgradeReplacesOnlyTheExactOldValue();
    void shortColumnKeepsTheClearText();
    void upgradeCanBeTurnedOff();
    void costlierHashIsRefusedUncomputed_data();
    void costlierHashIsRefusedUncomputed();
    void identifierIsTheNumberSignedInAs();
    void everyPathCostsOneVerification_data();
    void everyPathCostsOneVerification();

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
    QVERIFY2(m_db->alterWithHistory(QStringLiteral("users"), QStringLiteral("MODIFY auth SMALLINT NOT NULL DEFAULT 0, "
                                                                          "MODIFY password VARCHAR(255) NULL")),
             qPrintable(m_db->error()));
    addUser(QStringLiteral("123"), m_hash, QStringLiteral("5"), QStringLiteral("  Dr. Hala  "));
}

void TestSignIn::addUser(const QString& syid, const QString& password, const QString& auth, const QString& name)
{
    QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO users (name, syid, adress, password, auth, tel, speciality, "
                                       "email, date) VALUES (?, ?, 'Cairo.Maadi', ?, ?, '0100', 'Oncology', "
                                       "'h@example.org', 20141128)"),
                        { name, syid, password, auth }),
             qPrintable(m_db->error()));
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
    QVERIFY2(m_db->alterWithHistory(QStringLiteral("users"), QStringLiteral("MODIFY auth VARCHAR(20)")),
             qPrintable(m_db->error()));
    QVERIFY2(m_db->exec(QStringLiteral("UPDATE users SET auth = ? WHERE syid = 123"), { stored }),
             qPrintable(m_db->error()));
    CurrentUser user;
    QVERIFY(SignIn(*m_server, QStringLiteral("123"), QStringLiteral("s3cret"), user));
    QCOMPARE(int(user.auth), expected);
}

void TestSignIn::authTooLargeFails()
{
    QVERIFY2(m_db->alterWithHistory(QStringLiteral("users"), QStringLiteral("MODIFY auth INT")),
             qPrintable(m_db->error()));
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

void TestSignIn::legacyComparedAsTheServerDoes_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("signsIn");
    // Only a password typed exactly as stored is replaced by its hash; the others sign in and keep the
    // clear text.
    QTest::addColumn<bool>("upgraded");
    QTest::newRow("same") << "Seven7" << "Seven7" << true << true;
    QTest::newRow("another letter case") << "Seven7" << "sEVEN7" << true << false;
    QTest::newRow("stored with trailing blanks") << "pass  " << "pass" << true << true;
    QTest::newRow("typed with a trailing blank") << "pass" << "pass " << true << false;
    QTest::newRow("a leading blank counts") << "pass" << " pass" << false << false;
    QTest::newRow("shorter") << "pass" << "pas" << false << false;
    QTest::newRow("apostrophe, same") << "it's" << "it's" << true << true;
    QTest::newRow("apostrophe, another case") << "it's" << "IT'S" << true << false;
    QTest::newRow("Arabic") << "كلمة سر" << "كلمة سر" << true << true;
    // A hash whose letter case was changed is no clear text: typing a copy of it signs nobody in.
    const QString capitals = HashPassword(QStringLiteral("s3cret")).toUpper();
    QTest::newRow("a hash in capitals, typed") << capitals << capitals << false << false;
    QTest::newRow("a hash in capitals, its password") << capitals << "s3cret" << false << false;
}

void TestSignIn::legacyComparedAsTheServerDoes()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, signsIn);
    QFETCH(bool, upgraded);
    addUser(QStringLiteral("200"), stored, QStringLiteral("2"), QStringLiteral("Old Member"));
    CurrentUser user;
    QCOMPARE(SignIn(*m_server, QStringLiteral("200"), typed, user), signsIn);
    const QString now = m_db->scalar(QStringLiteral("SELECT password FROM users WHERE syid = 200")).toString();
    if (upgraded) {
        QVERIFY(IsPasswordHash(now));
        QCOMPARE(CheckPassword(typed, now), PasswordMatch::Yes);
    } else {
        QCOMPARE(now, stored);
    }
}

void TestSignIn::aTypoInLetterCaseNeverBecomesThePassword()
{
    addUser(QStringLiteral("205"), QStringLiteral("Secret"), QStringLiteral("2"), QStringLiteral("Member"));
    CurrentUser user;
    // Caps Lock on: the server's comparison lets the member in, and the stored text stays.
    QVERIFY(SignIn(*m_server, QStringLiteral("205"), QStringLiteral("SECRET"), user));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE syid = 205")).toString(),
             QStringLiteral("Secret"));
    // The next exact sign-in upgrades it, and from then on only the real password gets in.
    QVERIFY(SignIn(*m_server, QStringLiteral("205"), QStringLiteral("Secret"), user));
    QVERIFY(IsPasswordHash(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE syid = 205")).toString()));
    QVERIFY(SignIn(*m_server, QStringLiteral("205"), QStringLiteral("Secret"), user));
    QVERIFY(!SignIn(*m_server, QStringLiteral("205"), QStringLiteral("SECRET"), user));
}

void TestSignIn::upgradeReplacesOnlyTheExactOldValue()
{
    addUser(QStringLiteral("201"), QStringLiteral("Changed"), QStringLiteral("2"), QStringLiteral("Member"));
    // Read as "changed", then changed on the server to "Changed" meanwhile: the server's comparison would
    // take one for the other, the upgrade must not.
    QVERIFY(!UpgradeLegacyPassword(*m_server, 201, QStringLiteral("changed"), QStringLiteral("changed")));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE syid = 201")).toString(),
             QStringLiteral("Changed"));
    QVERIFY(UpgradeLegacyPassword(*m_server, 201, QStringLiteral("Changed"), QStringLiteral("Changed")));
    QVERIFY(IsPasswordHash(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE syid = 201")).toString()));
}

void TestSignIn::shortColumnKeepsTheClearText()
{
    QTemporaryDir dir;
    Log::open(dir.filePath(QStringLiteral("rovanta.log")));
    // A column of an older server, too short for a hash.
    QVERIFY_SQL(*m_db, QStringLiteral("DELETE FROM users"));
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER TABLE users MODIFY password VARCHAR(40) NULL"));
    addUser(QStringLiteral("202"), QStringLiteral("short-pass"), QStringLiteral("2"), QStringLiteral("Member"));
    CurrentUser user;
    QVERIFY(SignIn(*m_server, QStringLiteral("202"), QStringLiteral("short-pass"), user));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE syid = 202")).toString(),
             QStringLiteral("short-pass"));
    // And again next time, still by the clear text.
    QVERIFY(SignIn(*m_server, QStringLiteral("202"), QStringLiteral("short-pass"), user));
    QFile log(dir.filePath(QStringLiteral("rovanta.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    Log::close();
    QVERIFY2(text.contains(QStringLiteral("a clear-text password was kept: the users.password column is too short")),
             qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("short-pass")));
}

void TestSignIn::upgradeCanBeTurnedOff()
{
    addUser(QStringLiteral("203"), QStringLiteral("kept-clear"), QStringLiteral("2"), QStringLiteral("Member"));
    CurrentUser user;
    QVERIFY(SignIn(*m_server, QStringLiteral("203"), QStringLiteral("kept-clear"), user, { false }));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE syid = 203")).toString(),
             QStringLiteral("kept-clear"));
}

void TestSignIn::costlierHashIsRefusedUncomputed_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("within");
    QTest::newRow("our own") << "" << "" << true;
    QTest::newRow("1 GiB of memory") << "m=65536" << "m=1048576" << false;
    QTest::newRow("one more pass") << "t=2" << "t=3" << false;
    QTest::newRow("two lanes") << "p=1" << "p=2" << false;
}

void TestSignIn::costlierHashIsRefusedUncomputed()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, within);
    QString hash = m_hash;
    if (!from.isEmpty()) {
        QVERIFY2(hash.contains(from), qPrintable(hash));
        hash.replace(from, to);
    }
    QCOMPARE(WithinOurCost(hash), within);
    QVERIFY2(m_db->exec(QStringLiteral("UPDATE users SET password = ? WHERE syid = 123"), { hash }),
             qPrintable(m_db->error()));
    CurrentUser user;
    QCOMPARE(SignIn(*m_server, QStringLiteral("123"), QStringLiteral("s3cret"), user), within);
    QVERIFY(!WithinOurCost(QStringLiteral("$argon2id$garbage")));
}

void TestSignIn::identifierIsTheNumberSignedInAs()
{
    addUser(QStringLiteral("1"), m_hash, QStringLiteral("1"), QStringLiteral("Account One"));
    addUser(QStringLiteral("1005"), m_hash, QStringLiteral("5"), QStringLiteral("Account 1005"));
    CurrentUser user;
    QVERIFY(SignIn(*m_server, QStringLiteral("1 005"), QStringLiteral("s3cret"), user));
    QCOMPARE(user.syid, 1005.0);
    QCOMPARE(user.name, QStringLiteral("Account 1005"));
    QVERIFY(SignIn(*m_server, QStringLiteral("1005abc"), QStringLiteral("s3cret"), user));
    QCOMPARE(user.name, QStringLiteral("Account 1005"));
    // A fraction names the account the server stored it as: halves go to the even neighbour.
    addUser(QStringLiteral("100"), m_hash, QStringLiteral("2"), QStringLiteral("Account 100"));
    addUser(QStringLiteral("102"), m_hash, QStringLiteral("2"), QStringLiteral("Account 102"));
    for (const auto& [typed, name, syid] : { std::tuple { "100.5", "Account 100", 100.0 },
                                             std::tuple { "101.5", "Account 102", 102.0 },
                                             std::tuple { "1004.6", "Account 1005", 1005.0 } }) {
        CurrentUser fractional;
        QVERIFY2(SignIn(*m_server, QString::fromLatin1(typed), QStringLiteral("s3cret"), fractional), typed);
        QCOMPARE(fractional.name, QString::fromLatin1(name));
        QCOMPARE(fractional.syid, syid);
    }
}

void TestSignIn::everyPathCostsOneVerification_data()
{
    QTest::addColumn<QString>("syid");
    QTest::addColumn<QString>("password");
    QTest::newRow("unknown identifier") << "999" << "s3cret";
    QTest::newRow("right password") << "123" << "s3cret";
    QTest::newRow("wrong password") << "123" << "nope";
    QTest::newRow("old clear text, right") << "204" << "legacy";
    QTest::newRow("old clear text, wrong") << "204" << "nope";
}

void TestSignIn::everyPathCostsOneVerification()
{
    QFETCH(QString, syid);
    QFETCH(QString, password);
    addUser(QStringLiteral("204"), QStringLiteral("legacy"), QStringLiteral("2"), QStringLiteral("Member"));
    SpendVerificationTime(); // the first call makes its own stand-in hash
    const quint64 before = VerificationCount();
    CurrentUser user;
    SignIn(*m_server, syid, password, user, { false });
    QCOMPARE(VerificationCount() - before, quint64(1));
}

QTEST_GUILESS_MAIN(TestSignIn)
#include "TestSignIn.moc"
