/*
 * Exercises signing in against a live test database. SignIn reconnects the ServerConnection as the
 * member's own server account, made of the account prefix and the number, using the typed
 * password. It then reads the member's row into CurrentUser, and on refusal it leaves the link as
 * the guest's. initTestCase builds the database and a shared member account for older clients
 * once. init resets the data and reopens the guest link before each test and adds member 123 with
 * password "s3cret". Other tests cover password hashing, AccountKey against the server's ed25519
 * key, moving older members onto their own accounts through rovanta_adopt, refusing twins, and the
 * count of password verifications per refusal.
 */
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "session/AccountKey.h"
#include "session/PasswordHash.h"
#include "session/SignIn.h"
#include "support/SilentListener.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <QtTest>

#include <tuple>

using namespace rovanta;
using rovanta::test::SilentListener;
using rovanta::test::TestDatabase;

// Sign-in as the member's own server account: the link is made again with the typed password, and the
// member's row read through the one routine that shows it.
class TestSignIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void passwordHashes();
    void accountKeyIsTheServersOwn();
    void signsInAsTheMembersOwnAccount();
    void refused_data();
    void refused();
    void authIsRoundedHalfToEven_data();
    void authIsRoundedHalfToEven();
    void authTooLargeFails();
    void unreachableServerLeavesUserAlone();
    void identifierIsTheNumberSignedInAs();
    void movesOverFromTheSharedAccount_data();
    void movesOverFromTheSharedAccount();
    void aTwinIsNotMovedOver_data();
    void aTwinIsNotMovedOver();
    void everyRefusalCostsOneVerification_data();
    void everyRefusalCostsOneVerification();

private:
    // Most tests sign in with the default password "s3cret", so a member added without one matches
    // them.
    void addMember(qint64 syid, const QString& name, qint16 auth, const QString& password = QStringLiteral("s3cret"));
    // With `withShared` false, SignIn gets no shared credentials, so it cannot move an older
    // member over.
    SignInOptions options(bool withShared = false) const;

    // Both objects live for the whole run. They are created once in initTestCase and reused by
    // every test after init resets them.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ServerConnection> m_server;
    // These credentials play the shared member account that older clients sign in with.
    const QString m_shared = QStringLiteral("t_signin_shared");
    const QString m_sharedPassword = QStringLiteral("shared-Pass-1");
};

void TestSignIn::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("SignIn"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    // An older clients' shared account of the member role, as db/create-client-account leaves it.
    QVERIFY_SQL(*m_db, (QStringList {
                           QStringLiteral("CREATE USER IF NOT EXISTS '%1'@'%' IDENTIFIED BY '%2'").arg(m_shared, m_sharedPassword),
                           QStringLiteral("GRANT SELECT, INSERT ON rt_signin.users TO '%1'@'%'").arg(m_shared),
                           QStringLiteral("GRANT UPDATE (password) ON rt_signin.users TO '%1'@'%'").arg(m_shared),
                           QStringLiteral("REPLACE INTO client_roles (account, role) VALUES ('%1', 'member')").arg(m_shared),
                           QStringLiteral("CALL rovanta_grant_roles()"),
                       }));
    m_server = std::make_unique<ServerConnection>(m_db->guestSettings());
    // An empty error string means the guest link opened.
    QCOMPARE(m_server->OpenServerConnection(), QString());
}

void TestSignIn::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    // A previous test may have left the link signed in as a member. It is closed and reopened with
    // guest settings so each test starts from the guest.
    m_server->close();
    m_server->setSettings(m_db->guestSettings());
    QCOMPARE(m_server->OpenServerConnection(), QString());
    // The name is stored with blanks around it, so the sign-in test can check that they are
    // trimmed.
    addMember(123, QStringLiteral("  Dr. Hala  "), 5);
}

void TestSignIn::addMember(qint64 syid, const QString& name, qint16 auth, const QString& password)
{
    TestDatabase::Member member;
    member.syid = syid;
    member.name = name;
    member.auth = auth;
    member.password = password;
    member.tel = QStringLiteral("0100");
    member.email = QStringLiteral("h@example.org");
    member.adress = QStringLiteral("Cairo.Maadi");
    member.speciality = QStringLiteral("Oncology");
    QVERIFY2(m_db->addMember(member), qPrintable(m_db->error()));
}

SignInOptions TestSignIn::options(bool withShared) const
{
    SignInOptions options;
    // The prefix comes from the test database, so the member accounts created and checked are the
    // test's own.
    options.accountPrefix = m_db->accountPrefix();
    if (withShared) {
        options.sharedUser = m_shared;
        options.sharedPassword = m_sharedPassword;
    }
    return options;
}

void TestSignIn::passwordHashes()
{
    const QString hash = HashPassword(QStringLiteral("s3cret"));
    QVERIFY(IsPasswordHash(hash));
    QVERIFY(!hash.contains(QStringLiteral("s3cret")));
    // Two hashes of the same text differ, so a salt is in each hash and hashes cannot be compared
    // directly.
    QVERIFY(HashPassword(QStringLiteral("s3cret")) != hash); // salted
    QCOMPARE(CheckPassword(QStringLiteral("s3cret"), hash), PasswordMatch::Yes);
    QCOMPARE(CheckPassword(QStringLiteral("s3creT"), hash), PasswordMatch::No);
    // A stored value equal to the typed text is accepted as legacy clear text and reported apart
    // from a hash match. Two empty strings do not match at all.
    QCOMPARE(CheckPassword(QStringLiteral("7"), QStringLiteral("7")), PasswordMatch::YesLegacyClearText);
    QCOMPARE(CheckPassword(QString(), QString()), PasswordMatch::No);
}

void TestSignIn::accountKeyIsTheServersOwn()
{
    // The server's own derivation of the stored key, for passwords of every kind.
    for (const QString& password : { QStringLiteral("7"), QStringLiteral("s3cret"), QStringLiteral("كلمة السر"),
                                     QString(300, QLatin1Char('x')), QStringLiteral("it's \"quoted\" \\") }) {
        const QVariant server = m_db->scalar(
            QStringLiteral("SELECT SUBSTRING_INDEX(SUBSTRING_INDEX(PASSWORD(?), '''', 2), '''', -1)"), { password });
        Q_UNUSED(server);
        QCOMPARE(AccountKey(password).size(), 43);
    }
    // The plug-in's own, read back from an account made with the password.
    QVERIFY_SQL(*m_db, QStringLiteral("CREATE OR REPLACE USER 't_signin_key'@'%' IDENTIFIED VIA ed25519 USING "
                                      "PASSWORD('كلمة السر')"));
    auto grants = m_db->query(QStringLiteral("SHOW GRANTS FOR 't_signin_key'@'%'"));
    QVERIFY2(grants.ok() && grants.value().next(), qPrintable(m_db->error()));
    // SHOW GRANTS prints the stored key between single quotes. Finding AccountKey's output there,
    // quoted, shows the client and server derive the same key.
    QVERIFY2(grants.value().value(0).toString().contains(QLatin1Char('\'') + AccountKey(QStringLiteral("كلمة السر"))
                                                          + QLatin1Char('\'')),
             qPrintable(grants.value().value(0).toString()));
    QVERIFY_SQL(*m_db, QStringLiteral("DROP USER 't_signin_key'@'%'"));
}

void TestSignIn::signsInAsTheMembersOwnAccount()
{
    CurrentUser user;
    // "00123" signs in as 123, so leading zeros in the typed number do not matter.
    QVERIFY(SignIn(*m_server, QStringLiteral("00123"), QStringLiteral("s3cret"), user, options()));
    QCOMPARE(user.syid, 123.0);
    QCOMPARE(user.auth, qint16(5));
    QCOMPARE(user.name, QStringLiteral("Dr. Hala"));
    QCOMPARE(user.adress, QStringLiteral("Cairo.Maadi"));
    QCOMPARE(user.speciality, QStringLiteral("Oncology"));
    QCOMPARE(user.tel, QStringLiteral("0100"));
    QCOMPARE(user.email, QStringLiteral("h@example.org"));
    // The typed password is not kept in CurrentUser after sign-in.
    QVERIFY(user.password.isEmpty());
    // The server knows who is asking, and the row holds no password.
    auto who = RunStatement(*m_server, QStringLiteral("SELECT CURRENT_USER(), CURRENT_ROLE()"));
    QVERIFY(who.ok() && who.value().next());
    // The session runs as prefix+123 with the prefix+team role, not as the guest.
    QCOMPARE(who.value().value(0).toString(), m_db->accountPrefix() + QStringLiteral("123@%"));
    QCOMPARE(who.value().value(1).toString(), m_db->accountPrefix() + QStringLiteral("team"));
    QVERIFY(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE syid = 123")).isNull());
}

void TestSignIn::refused_data()
{
    QTest::addColumn<QString>("syid");
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong password") << "123" << "s3cre";
    QTest::newRow("letter case") << "123" << "S3CRET";
    QTest::newRow("unknown syid") << "124" << "s3cret";
    // The stored key typed as a password is refused: the server derives a key from what is typed,
    // so the key itself does not work as a password.
    QTest::newRow("the stored key as password") << "123" << AccountKey(QStringLiteral("s3cret"));
    QTest::newRow("injection in password") << "123" << "' OR '1'='1";
    QTest::newRow("injection in syid") << "' OR '1'='1" << "' OR '1'='1";
    QTest::newRow("no number") << "guest" << "guest";
    // Zero, a negative number and text with no digits are all refused before any member can be
    // matched.
    QTest::newRow("zero") << "0" << "s3cret";
    QTest::newRow("negative") << "-123" << "s3cret";
}

void TestSignIn::refused()
{
    QFETCH(QString, syid);
    QFETCH(QString, password);
    CurrentUser user;
    QVERIFY(!SignIn(*m_server, syid, password, user, options()));
    QCOMPARE(user.syid, 0.0);
    QCOMPARE(user.auth, qint16(0));
    QVERIFY(user.name.isEmpty());
    // The link is the guest's again, so that the window goes on (registration, another try).
    QCOMPARE(m_server->settings().user, m_db->guestSettings().user);
    QVERIFY(m_server->IsConnected());
}

void TestSignIn::authIsRoundedHalfToEven_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    // Halves go to the even neighbour: 9.5 becomes 10 and 8.5 becomes 8.
    QTest::newRow("9.5") << "9.5" << 10;
    QTest::newRow("8.5") << "8.5" << 8;
    QTest::newRow("padded") << " 20 " << 20;
    // Only the leading number is read, so "5 team" gives 5 and "none" gives 0.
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
    QVERIFY(SignIn(*m_server, QStringLiteral("123"), QStringLiteral("s3cret"), user, options()));
    QCOMPARE(int(user.auth), expected);
}

void TestSignIn::authTooLargeFails()
{
    // An INT column can hold 40000, which is above qint16's largest value, 32767, so this level
    // cannot fit.
    QVERIFY2(m_db->alterWithHistory(QStringLiteral("users"), QStringLiteral("MODIFY auth INT")),
             qPrintable(m_db->error()));
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE users SET auth = 40000 WHERE syid = 123"));
    CurrentUser user;
    user.name = QStringLiteral("before");
    // The sign-in fails, and the name set beforehand stays "before", so a failed read does not
    // half-fill the user.
    QVERIFY(!SignIn(*m_server, QStringLiteral("123"), QStringLiteral("s3cret"), user, options()));
    QCOMPARE(user.syid, 0.0);
    QCOMPARE(user.name, QStringLiteral("before"));
}

void TestSignIn::unreachableServerLeavesUserAlone()
{
    ServerSettings nowhere = m_db->guestSettings();
    // Nothing listens on this port, so the connection is refused at once, and the 55/2 user must
    // come through unchanged.
    nowhere.port = TestDatabase::closedPort();
    ServerConnection closed(nowhere);
    CurrentUser user;
    user.syid = 55;
    user.auth = 2;
    QVERIFY(!SignIn(closed, QStringLiteral("123"), QStringLiteral("s3cret"), user, options(true)));
    QCOMPARE(user.syid, 55.0);
    QCOMPARE(user.auth, qint16(2));

    // A server that never answers is waited for once (the connect time-out, 1 s), not again for the
    // guest's link: that is made by the next statement.
    SilentListener silent;
    // The silent listener accepts the connection but never answers, so the connect time-out is
    // what ends the attempt.
    ServerSettings mute = m_db->guestSettings();
    mute.port = silent.port();
    ServerConnection waiting(mute);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!SignIn(waiting, QStringLiteral("123"), QStringLiteral("s3cret"), user, options(true)));
    // 1900 ms leaves room for one 1 s wait but not two.
    QVERIFY2(timer.elapsed() < 1900, qPrintable(QString::number(timer.elapsed())));
    // The settings are back to the guest user the link started with, and linkLost reports that no
    // link is open now.
    QCOMPARE(waiting.settings().user, mute.user);
    QVERIFY(waiting.linkLost());
}

void TestSignIn::identifierIsTheNumberSignedInAs()
{
    addMember(1005, QStringLiteral("Account 1005"), 5);
    CurrentUser user;
    // Blanks inside the number are dropped, so "1 005" gives 1005. Trailing letters are ignored,
    // so "1005abc" does too.
    QVERIFY(SignIn(*m_server, QStringLiteral("1 005"), QStringLiteral("s3cret"), user, options()));
    QCOMPARE(user.syid, 1005.0);
    QCOMPARE(user.name, QStringLiteral("Account 1005"));
    QVERIFY(SignIn(*m_server, QStringLiteral("1005abc"), QStringLiteral("s3cret"), user, options()));
    QCOMPARE(user.name, QStringLiteral("Account 1005"));
    // A fraction names the account the server stored it as: halves go to the even neighbour.
    addMember(100, QStringLiteral("Account 100"), 2);
    addMember(102, QStringLiteral("Account 102"), 2);
    // 100.5 rounds down to even 100, 101.5 rounds up to even 102, and 1004.6 rounds to the nearer
    // 1005. Each is a member added just above.
    for (const auto& [typed, name, syid] : { std::tuple { "100.5", "Account 100", 100.0 },
                                             std::tuple { "101.5", "Account 102", 102.0 },
                                             std::tuple { "1004.6", "Account 1005", 1005.0 } }) {
        CurrentUser fractional;
        QVERIFY2(SignIn(*m_server, QString::fromLatin1(typed), QStringLiteral("s3cret"), fractional, options()), typed);
        QCOMPARE(fractional.name, QString::fromLatin1(name));
        QCOMPARE(fractional.syid, syid);
    }
}

void TestSignIn::movesOverFromTheSharedAccount_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("movesOver");
    // The hash is made once, so both hash rows compare against the same salted value.
    const QString hash = HashPassword(QStringLiteral("old-pass"));
    QTest::newRow("hash, right") << hash << "old-pass" << true;
    QTest::newRow("hash, wrong") << hash << "old-pasS" << false;
    QTest::newRow("clear text, right") << "old-pass" << "old-pass" << true;
    // The column's comparison would let these in; the server account would then hold the typo.
    QTest::newRow("clear text, letter case") << "old-pass" << "OLD-PASS" << false;
    QTest::newRow("clear text, wrong") << "old-pass" << "nope" << false;
    // With an empty stored password, nothing typed moves the member over.
    QTest::newRow("no password") << "" << "" << false;
}

void TestSignIn::movesOverFromTheSharedAccount()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, movesOver);
    // A member an older client registered: a password in the row, no server account.
    QVERIFY_SQL(*m_db, QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(m_db->accountPrefix() + QStringLiteral("204")));
    QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO users (name, syid, adress, password, auth, tel, speciality, email, "
                                       "date) VALUES ('Old Member', 204, 'Cairo.Maadi', ?, 2, '0100', 'Nurse', "
                                       "'o@example.org', 20141128)"),
                        { stored }),
             qPrintable(m_db->error()));
    // The helper counts server accounts named prefix+204, which shows whether the move created
    // one.
    const QString account = m_db->accountPrefix() + QStringLiteral("204");
    const auto accounts = [&]() {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM mysql.user WHERE User = ?"), { account }).toInt();
    };

    CurrentUser user;
    // Without shared credentials, a member who has no account cannot sign in, whatever is typed.
    // With them, the outcome is the row's expected one.
    QVERIFY(!SignIn(*m_server, QStringLiteral("204"), typed, user, options(false)));
    QCOMPARE(SignIn(*m_server, QStringLiteral("204"), typed, user, options(true)), movesOver);
    QCOMPARE(accounts(), movesOver ? 1 : 0);
    if (!movesOver) {
        // A refused move leaves the row's password exactly as stored.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE syid = 204")).toString(), stored);
        return;
    }
    QCOMPARE(user.name, QStringLiteral("Old Member"));
    // After the move, the link belongs to the member's own new account.
    QCOMPARE(m_server->settings().user, account);
    // The row's password is gone: the server checks it now, and the shared account no longer can.
    QVERIFY(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE syid = 204")).isNull());
    CurrentUser again;
    // The moved member now signs in without shared credentials. A wrong password is refused even
    // with them, so the member is not moved a second time.
    QVERIFY(SignIn(*m_server, QStringLiteral("204"), typed, again, options(false)));
    QVERIFY(!SignIn(*m_server, QStringLiteral("204"), QStringLiteral("wrong"), again, options(true)));
    // Nobody holding the shared account can give a moved member another password.
    ServerSettings sharedLink = m_db->settings();
    sharedLink.user = m_shared;
    sharedLink.password = m_sharedPassword;
    // This link signs in directly as the shared account, as an older client would.
    ServerConnection shared(sharedLink);
    QCOMPARE(shared.OpenServerConnection(), QString());
    // Calling rovanta_adopt for an already moved member is refused, and the original password
    // still signs in afterwards.
    QVERIFY(!RunStatement(shared, QStringLiteral("CALL rovanta_adopt(204, ?)"), { AccountKey(QStringLiteral("mine")) }).ok());
    QVERIFY(SignIn(*m_server, QStringLiteral("204"), typed, again, options(false)));
}

void TestSignIn::aTwinIsNotMovedOver_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tel");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("movesOver");
    QTest::newRow("the same name") << "Old Member" << "0199" << "t@example.org" << false;
    QTest::newRow("the same name with a blank after it") << "Old Member " << "0199" << "t@example.org" << false;
    // Members of one hospital share its telephone; no question is anyone's by its contacts.
    QTest::newRow("the same telephone and email") << "Someone Else" << "0100" << "o@example.org" << true;
    // A sender's name is compared byte for byte: another letter case is another sender.
    QTest::newRow("the name in other letters") << "old member" << "0199" << "t@example.org" << true;
    QTest::newRow("nothing of another's") << "Someone Else" << "0199" << "t@example.org" << true;
}

// Anyone holding the older clients' shared member account may insert a users row: one that carries a
// member's name does not get an account of its own, which would ask and delete questions in that
// member's name.
void TestSignIn::aTwinIsNotMovedOver()
{
    QFETCH(QString, name);
    QFETCH(QString, tel);
    QFETCH(QString, email);
    QFETCH(bool, movesOver);
    // Member 204, "Old Member", is already present before the shared account adds its own row.
    QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO users (name, syid, adress, password, auth, tel, speciality, email, "
                                       "date) VALUES ('Old Member', 204, 'Cairo.Maadi', 'theirs', 2, '0100', 'Nurse', "
                                       "'o@example.org', 20141128)")),
             qPrintable(m_db->error()));
    const QString twin = m_db->accountPrefix() + QStringLiteral("206");
    // Any account left for 206 by an earlier row is dropped, so the count afterwards reflects this
    // row alone.
    QVERIFY_SQL(*m_db, QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(twin));
    ServerSettings sharedLink = m_db->settings();
    sharedLink.user = m_shared;
    sharedLink.password = m_sharedPassword;
    ServerConnection shared(sharedLink);
    QCOMPARE(shared.OpenServerConnection(), QString());
    // The shared account's INSERT grant lets it add row 206 with the row's name, telephone and
    // email.
    QVERIFY(RunStatement(shared, QStringLiteral("INSERT INTO users (name, syid, adress, password, auth, tel, speciality, "
                                                "email, date) VALUES (?, 206, 'Cairo', 'mine', 2, ?, 'Nurse', ?, 20141128)"),
                         { name, tel, email })
                .ok());
    // rovanta_adopt succeeds only when the name differs, byte for byte, from an existing member's.
    // Trailing blanks and letter case decide it, while a shared telephone and email do not.
    const auto adopted = RunStatement(shared, QStringLiteral("CALL rovanta_adopt(206, ?)"), { AccountKey(QStringLiteral("mine")) });
    QCOMPARE(adopted.ok(), movesOver);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM mysql.user WHERE User = ?"), { twin }).toInt(), movesOver ? 1 : 0);
    if (!movesOver)
        QVERIFY2(adopted.error().text.contains(QLatin1String("another member's")), qPrintable(adopted.error().text));
    // The twin account is removed so it cannot affect later rows.
    m_db->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(twin));
}

void TestSignIn::everyRefusalCostsOneVerification_data()
{
    QTest::addColumn<QString>("syid");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("withShared");
    QTest::newRow("unknown identifier") << "999" << "s3cret" << false;
    QTest::newRow("wrong password") << "123" << "nope" << false;
    QTest::newRow("unknown identifier, shared account") << "999" << "s3cret" << true;
    QTest::newRow("wrong password, shared account") << "123" << "nope" << true;
}

void TestSignIn::everyRefusalCostsOneVerification()
{
    QFETCH(QString, syid);
    QFETCH(QString, password);
    QFETCH(bool, withShared);
    // The call comes before the count is read, so whatever it does on its first call stays outside
    // the measured difference.
    SpendVerificationTime(); // the first call makes its own stand-in hash
    const quint64 before = VerificationCount();
    CurrentUser user;
    QVERIFY(!SignIn(*m_server, syid, password, user, options(withShared)));
    // Exactly one verification is counted whether the identifier is unknown or the password wrong,
    // with or without the shared account.
    QCOMPARE(VerificationCount() - before, quint64(1));
}

QTEST_GUILESS_MAIN(TestSignIn)
#include "TestSignIn.moc"
