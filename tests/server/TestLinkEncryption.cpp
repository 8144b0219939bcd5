/*
 * Checks how a ServerConnection encrypts its link under each Tls mode (Off, On, Verify) and CA
 * file, against three servers: the test command's shared server, a private server whose
 * certificate names another host, and a private server that offers no encryption. Each case opens
 * a link and compares the text OpenServerConnection returns with the expected failure, which is
 * empty for success. When the link opens, the case asks the server which cipher the session uses.
 * The two private servers are started on first use by server() and kept for the whole run, and
 * initTestCase must find the certificate directory first, since tlsFile builds every CA path from
 * it. Further cases cover socket links, a link rebuilt after the server kills it, and the log
 * lines each attempt writes.
 */
#include "log/Log.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "support/PrivateServer.h"
#include "support/TestDatabase.h"

#include <QtTest>

#include <memory>

using namespace rovanta;
using rovanta::test::PrivateServer;
using rovanta::test::TestDatabase;

namespace {

using Tls = ServerSettings::Tls;

// The cipher of the session a statement runs in, as the server sees it: "" for a link in the clear.
QString serverSideCipher(ServerConnection& link)
{
    // SHOW STATUS answers with one row per name and value, so the cipher is read from column 1 of
    // the only row asked for.
    auto result = RunStatement(link, QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
    if (!result.ok() || !result.value().next())
        return QStringLiteral("<no answer>");
    return result.value().value(1).toString();
}

} // namespace

// Registers the Tls enum with Qt's meta-type system, which QTest::addColumn<Tls> and QFETCH need
// in order to carry it through the data rows.
Q_DECLARE_METATYPE(rovanta::ServerSettings::Tls)

// The test command's server offers encryption with a certificate for 127.0.0.1 from an authority of
// the run's own; its files are in ROVANTA_TEST_TLS_DIR (see scripts/test).
class TestLinkEncryption : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void eachModeAgainstEachServer_data();
    void eachModeAgainstEachServer();
    void aSocketLinkIsEncryptedToo_data();
    void aSocketLinkIsEncryptedToo();
    void aReconnectedLinkIsEncryptedAgain();
    void theLogSaysHowTheLinkWasMade();

private:
    // Joins a certificate file name onto the directory that initTestCase reads from the
    // environment, so it is only meaningful once initTestCase has run.
    QString tlsFile(const QString& name) const { return QDir(m_tlsDir).filePath(name); }
    // Returns the private server named "plain" or, for any other name, the one with another host's
    // certificate, starting it on first use; nullptr when it fails to start.
    PrivateServer* server(const QString& which);

    // The shared test database; its settings() reach the test command's server, while links to the
    // private servers start from their own settings instead.
    std::unique_ptr<TestDatabase> m_db;
    QString m_tlsDir;
    // Started on first use by server() and kept for the rest of the run, so every data row reuses
    // one process; null again after a failed start.
    std::unique_ptr<PrivateServer> m_plain;
    std::unique_ptr<PrivateServer> m_elsewhere;
    // Holds the log file written by theLogSaysHowTheLinkWasMade; the directory and its file go
    // when the test object is destroyed.
    QTemporaryDir m_logDir;
};

void TestLinkEncryption::initTestCase()
{
    // Every CA path in the data rows is resolved against this directory, so the whole suite stops
    // here if ca.pem is not in it.
    m_tlsDir = qEnvironmentVariable("ROVANTA_TEST_TLS_DIR");
    QVERIFY2(!m_tlsDir.isEmpty() && QFile::exists(tlsFile(QStringLiteral("ca.pem"))),
             "ROVANTA_TEST_TLS_DIR must name the test command's certificates: run the suites through scripts/test");
    m_db = std::make_unique<TestDatabase>(QStringLiteral("TestLinkEncryption"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestLinkEncryption::cleanupTestCase()
{
    // Closes the log even when theLogSaysHowTheLinkWasMade failed a check between its open and its
    // own close, since a failed QVERIFY returns from the test function at once.
    Log::close();
}

PrivateServer* TestLinkEncryption::server(const QString& which)
{
    // Servers of the suite's own, started once when first needed: one that offers no encryption, and one
    // whose certificate, from the right authority, names another host.
    std::unique_ptr<PrivateServer>& slot = which == QLatin1String("plain") ? m_plain : m_elsewhere;
    // slot refers to the member itself, so the server assigned below is kept for later calls; only
    // the exact name "plain" picks the unencrypted server.
    if (!slot) {
        QStringList arguments;
        // Without the --ssl- options the plain server offers no encryption at all; the other gets
        // the run's authority and a certificate naming another host.
        if (which != QLatin1String("plain"))
            arguments = { QStringLiteral("--ssl-ca=") + tlsFile(QStringLiteral("ca.pem")),
                          QStringLiteral("--ssl-cert=") + tlsFile(QStringLiteral("elsewhere-cert.pem")),
                          QStringLiteral("--ssl-key=") + tlsFile(QStringLiteral("elsewhere-key.pem")) };
        slot = std::make_unique<PrivateServer>(arguments);
        // A server that cannot start is dropped, so the next call tries again, and nullptr makes
        // the caller's QVERIFY fail after the reason has been logged.
        if (!slot->start()) {
            qWarning("%s", qPrintable(slot->error()));
            slot.reset();
            return nullptr;
        }
    }
    return slot.get();
}

void TestLinkEncryption::eachModeAgainstEachServer_data()
{
    // server is "shared", "elsewhere" or "plain"; ca is a file in the certificate directory, or
    // empty for none; failure is the text OpenServerConnection must return, empty when the link
    // must open; encrypted says whether the open link must report a cipher.
    QTest::addColumn<QString>("server");
    QTest::addColumn<Tls>("mode");
    QTest::addColumn<QString>("ca");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("encrypted");

    // The test command's server: a certificate for 127.0.0.1 from the run's authority.
    QTest::newRow("off") << "shared" << Tls::Off << "" << "" << false;
    // Encryption is asked for and granted; no CA is given, and On does not need one.
    QTest::newRow("on") << "shared" << Tls::On << "" << "" << true;
    // On encrypts without checking the certificate, so even an authority that did not sign it is
    // accepted.
    QTest::newRow("on takes any certificate") << "shared" << Tls::On << "wrong-ca.pem" << "" << true;
    QTest::newRow("verify, right authority") << "shared" << Tls::Verify << "ca.pem" << "" << true;
    QTest::newRow("verify, wrong authority") << "shared" << Tls::Verify << "wrong-ca.pem" << "2026" << false;
    // Verify with no CA file checks against the system's authorities, which did not sign the run's
    // own certificate, so the link is refused.
    QTest::newRow("verify, the system's authorities") << "shared" << Tls::Verify << "" << "2026" << false;
    QTest::newRow("verify, no such CA file") << "shared" << Tls::Verify << "missing.pem" << "2026" << false;
    // A certificate from the right authority, issued for another host.
    QTest::newRow("another host's certificate, on") << "elsewhere" << Tls::On << "" << "" << true;
    // The chain is right but the certificate names another host, so only Verify, which also checks
    // the host, refuses it.
    QTest::newRow("another host's certificate, verify") << "elsewhere" << Tls::Verify << "ca.pem" << "2026" << false;
    // A server that offers no encryption.
    QTest::newRow("no encryption offered, off") << "plain" << Tls::Off << "" << "" << false;
    // On demands encryption: against a server that offers none, the link fails rather than going
    // on in the clear.
    QTest::newRow("no encryption offered, on") << "plain" << Tls::On << "" << "2026" << false;
    QTest::newRow("no encryption offered, verify") << "plain" << Tls::Verify << "ca.pem" << "2026" << false;
}

void TestLinkEncryption::eachModeAgainstEachServer()
{
    QFETCH(QString, server);
    QFETCH(Tls, mode);
    QFETCH(QString, ca);
    QFETCH(QString, failure);
    QFETCH(bool, encrypted);

    ServerSettings settings = m_db->settings();
    // The private servers come with settings of their own, which replace the shared database's;
    // the shared server needs no preparation.
    if (server != QLatin1String("shared")) {
        PrivateServer* own = this->server(server);
        QVERIFY(own);
        settings = own->settings();
        // Creates the rovanta database on the private server before the link opens; IF NOT EXISTS
        // lets later rows on the same kept server run it again.
        QVERIFY(own->exec(QStringLiteral("CREATE DATABASE IF NOT EXISTS rovanta")));
    }
    settings.tls = mode;
    // An empty ca column leaves tlsCa null, so the link has no CA file; otherwise the name is
    // resolved in the certificate directory.
    settings.tlsCa = ca.isEmpty() ? QString() : tlsFile(ca);

    ServerConnection link(settings);
    // OpenServerConnection answers with an empty string on success and a failure number otherwise,
    // so one comparison covers both kinds of row.
    QCOMPARE(link.OpenServerConnection(), failure);
    QCOMPARE(link.IsConnected(), failure.isEmpty());
    if (!failure.isEmpty()) {
        // Nothing runs on a refused link: no quiet reconnect in the clear behind the refusal.
        QVERIFY(!link.linkForStatement().ok());
        return;
    }
    // Reached only when the link opened: a non-empty cipher means the server itself sees the
    // session as encrypted, which is what the encrypted column demands.
    QCOMPARE(!serverSideCipher(link).isEmpty(), encrypted);
}

void TestLinkEncryption::aSocketLinkIsEncryptedToo_data()
{
    QTest::addColumn<Tls>("mode");
    QTest::addColumn<QString>("ca");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("encrypted");

    // Over server/socket the far end has no host name to check, so the certificate for another host does;
    // its chain is still checked with verify.
    QTest::newRow("off") << Tls::Off << "" << "" << false;
    QTest::newRow("on") << Tls::On << "" << "" << true;
    // The elsewhere server's certificate names another host, yet Verify passes here, because no
    // host name is checked over the socket.
    QTest::newRow("verify, right authority") << Tls::Verify << "ca.pem" << "" << true;
    QTest::newRow("verify, wrong authority") << Tls::Verify << "wrong-ca.pem" << "2026" << false;
}

void TestLinkEncryption::aSocketLinkIsEncryptedToo()
{
    QFETCH(Tls, mode);
    QFETCH(QString, ca);
    QFETCH(QString, failure);
    QFETCH(bool, encrypted);

    // Every socket row uses the elsewhere server, started once and shared with
    // eachModeAgainstEachServer.
    PrivateServer* own = server(QStringLiteral("elsewhere"));
    QVERIFY(own);
    QVERIFY(own->exec(QStringLiteral("CREATE DATABASE IF NOT EXISTS rovanta")));
    ServerSettings settings = own->settings();
    // With socket set to the private server's socket path, the link goes over the socket; the mode
    // and CA are applied as in the TCP rows.
    settings.socket = own->socketPath();
    settings.tls = mode;
    settings.tlsCa = ca.isEmpty() ? QString() : tlsFile(ca);

    ServerConnection link(settings);
    QCOMPARE(link.OpenServerConnection(), failure);
    if (!failure.isEmpty())
        return;
    QCOMPARE(!serverSideCipher(link).isEmpty(), encrypted);
}

void TestLinkEncryption::aReconnectedLinkIsEncryptedAgain()
{
    ServerSettings settings = m_db->settings();
    settings.tls = Tls::Verify;
    settings.tlsCa = tlsFile(QStringLiteral("ca.pem"));
    ServerConnection link(settings);
    QCOMPARE(link.OpenServerConnection(), QString());
    // Remembered so that the link made after the kill can be shown to be a new one.
    const QString first = link.connectionName();

    // The server ends the link; the next statement's new link asks for encryption just as the first did.
    auto id = RunStatement(link, QStringLiteral("SELECT CONNECTION_ID()"));
    // Reads the server-side id of the link's current session, which the shared database's own
    // connection then kills.
    QVERIFY(id.ok() && id.value().next());
    QVERIFY_SQL(*m_db, QStringLiteral("KILL ") + id.value().value(0).toString());
    // Polls until the link notices it was ended; without this wait, linkForStatement could run
    // before the kill is seen.
    QTRY_VERIFY(!link.IsConnected());
    // Asking for a link for a statement opens a new one with the same settings, Verify and ca.pem
    // included.
    const auto statement = link.linkForStatement();
    QVERIFY(statement.ok());
    QVERIFY(link.connectionName() != first);
    // The new session reports a cipher, so the reconnect did not fall back to a link in the clear.
    QVERIFY(!serverSideCipher(link).isEmpty());
}

void TestLinkEncryption::theLogSaysHowTheLinkWasMade()
{
    // Opens the log in the temporary directory; each of the three links below writes one line
    // about how it was made.
    Log::open(m_logDir.filePath(QStringLiteral("rovanta.log")));
    ServerSettings settings = m_db->settings();
    settings.tls = Tls::Verify;
    settings.tlsCa = tlsFile(QStringLiteral("ca.pem"));
    ServerConnection good(settings);
    QCOMPARE(good.OpenServerConnection(), QString());
    // The same settings with an authority that did not sign the server's certificate, so bad must
    // fail with 2026.
    settings.tlsCa = tlsFile(QStringLiteral("wrong-ca.pem"));
    ServerConnection bad(settings);
    QCOMPARE(bad.OpenServerConnection(), QStringLiteral("2026"));
    PrivateServer* plain = server(QStringLiteral("plain"));
    QVERIFY(plain);
    // settings(QString()) gives a link to the plain server with no database, which the expected
    // log line shows as nothing between "database" and "tls".
    ServerSettings clear = plain->settings(QString());
    clear.tls = Tls::On;
    ServerConnection refused(clear);
    QCOMPARE(refused.OpenServerConnection(), QStringLiteral("2026"));
    Log::close();

    QFile file(m_logDir.filePath(QStringLiteral("rovanta.log")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    // The good and bad links share host, port and database, so one prefix serves both their lines;
    // settings still holds the shared server's port and database after tlsCa changed.
    const QString where = QStringLiteral("connect 127.0.0.1:%1 database %2 ").arg(settings.port).arg(settings.database);
    // The prefix is escaped because it is matched inside a regular expression; the rest demands
    // TLSv1.2 or TLSv1.3 followed by a cipher name.
    QVERIFY2(log.contains(QRegularExpression(QRegularExpression::escape(where)
                                             + QStringLiteral("tls verify: connected, TLSv1\\.[23] \\S+"))),
             qPrintable(log));
    // The failure line carries the same prefix, the mode and the failure number, followed by the
    // reason text.
    QVERIFY2(log.contains(where + QStringLiteral("tls verify: failed 2026: ")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("connect 127.0.0.1:%1 database  tls on: refused 2026: the server offers no "
                                         "encryption")
                              .arg(clear.port)),
             qPrintable(log));
    // settings carries the shared account's password, so finding it anywhere in the log fails the
    // test.
    QVERIFY2(!log.contains(settings.password), "the account's password must never reach the log");
}

// QTEST_MAIN builds the main function that runs every private slot in declaration order.
QTEST_MAIN(TestLinkEncryption)
#include "TestLinkEncryption.moc"
