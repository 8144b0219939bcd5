/*
 * Exercises the Log module: size-based rotation, owner-only file modes on Unix, blanking of quoted
 * message parts, and which connection and statement events reach the log. Each test opens its own
 * log file under one temporary directory. cleanup closes the log and turns debug off, so the next
 * test's Log::open starts a fresh file without debug output. readLog joins the rotated files and
 * the current one, so a check finds text whichever file it landed in.
 */
#include "accounts/AccountStore.h"
#include "questions/QuestionStore.h"
#include "log/Log.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "session/PasswordHash.h"
#include "session/SignIn.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace rovanta;
using rovanta::test::TestDatabase;

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void rotatesBySize();
#ifdef Q_OS_UNIX
    void everyFileIsTheOwnersAlone();
#endif
    void quotedPartsAreBlanked_data();
    void quotedPartsAreBlanked();
    void connectionAttemptsAreLogged();
    void noSecretEverReachesTheLog();
    void debugAddsEveryStatement();

private:
    QString readLog() const;

    std::unique_ptr<TestDatabase> m_db;
    QTemporaryDir m_dir;
};

namespace {

#ifdef Q_OS_UNIX
// Returns only the nine permission bits of the path, so a file readable and writable by its owner
// alone compares as 0600. Returns -1 when stat fails, which never equals an expected mode.
int modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}
#endif

} // namespace

void TestLog::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("Log"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(m_dir.isValid());
}

// Runs after every test function, including a failed one, so an open log or debug mode never
// carries over into the next test.
void TestLog::cleanup()
{
    Log::close();
    Log::setDebug(false);
}

// Reads the oldest rotated file first and the current file last, so the text comes back in write
// order. A file that does not exist is skipped without error.
QString TestLog::readLog() const
{
    QString all;
    for (const QString& name : { QStringLiteral("rovanta.log.2"), QStringLiteral("rovanta.log.1"),
                                 QStringLiteral("rovanta.log") }) {
        QFile file(m_dir.filePath(QStringLiteral("logs/") + name));
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

void TestLog::rotatesBySize()
{
    const QString path = m_dir.filePath(QStringLiteral("rotate/rovanta.log"));
    // The test expects files of at most 1000 bytes and exactly two rotated copies (.1 and .2,
    // never .3). 100 lines of at least 49 characters each, before timestamps, are far more than
    // three such files hold, so rotation must happen and the oldest text must be dropped.
    Log::open(path, 1000, 2);
    for (int i = 0; i < 100; ++i)
        Log::write(QStringLiteral("line %1 ").arg(i, 3, 10, QLatin1Char('0')) + QString(40, QLatin1Char('x')));
    QVERIFY(QFile::exists(path));
    QVERIFY(QFile::exists(path + QStringLiteral(".1")));
    QVERIFY(QFile::exists(path + QStringLiteral(".2")));
    QVERIFY(!QFile::exists(path + QStringLiteral(".3")));
    for (const QString& file : { path, path + QStringLiteral(".1"), path + QStringLiteral(".2") })
        QVERIFY(QFileInfo(file).size() <= 1000);
    QFile current(path);
    QVERIFY(current.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(current.readAll());
    // The last line written, numbered 099 by the zero-padded format, must sit in the current file
    // rather than in a rotated one.
    QVERIFY(text.contains(QStringLiteral("line 099")));
    // Each line starts with its time.
    QVERIFY(QDateTime::fromString(text.section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs).isValid());
}

#ifdef Q_OS_UNIX
void TestLog::everyFileIsTheOwnersAlone()
{
    // A umask that would make new files readable by all.
    const mode_t saved = ::umask(022);
    // Restores the process umask on every exit path, including an early return from a failed
    // QVERIFY, so later tests do not inherit 022.
    const auto restore = qScopeGuard([saved] { ::umask(saved); });
    const QString path = m_dir.filePath(QStringLiteral("private/rovanta.log"));
    // The directory must exist before the leftover files are created, since Log::open has not run
    // yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Files left readable by an older version are narrowed, the rotated ones too.
    for (const QString& file : { path, path + QStringLiteral(".1") }) {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        // Sets 0644 explicitly so the starting mode does not depend on how QFile applied the
        // umask.
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
    }
    // Opening alone must narrow both the current file and the existing .1 copy, before anything is
    // written.
    Log::open(path, 500, 2);
    QCOMPARE(modeOf(path), 0600);
    QCOMPARE(modeOf(path + QStringLiteral(".1")), 0600);
    // Every file after a rotation too.
    for (int i = 0; i < 40; ++i)
        Log::write(QStringLiteral("line %1 ").arg(i) + QString(40, QLatin1Char('x')));
    for (const QString& file : { path, path + QStringLiteral(".1"), path + QStringLiteral(".2") }) {
        QVERIFY2(QFile::exists(file), qPrintable(file));
        QCOMPARE(modeOf(file), 0600);
    }
}
#endif

// A quoted value is blanked whole even when it holds an apostrophe, as with the O'Brien row, while
// an apostrophe inside a word such as Can't stays. Text with no quotes passes through unchanged.
void TestLog::quotedPartsAreBlanked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::newRow("duplicate key") << "Duplicate entry '555' for key 'PRIMARY'"
                                   << "Duplicate entry '…' for key '…'";
    QTest::newRow("access denied") << "Access denied for user 'jdazj4mz'@'10.0.0.5' (using password: YES)"
                                   << "Access denied for user '…'@'…' (using password: YES)";
    QTest::newRow("a value holding an apostrophe") << "Duplicate entry 'O'Brien' for key 'name'"
                                                   << "Duplicate entry '…' for key '…'";
    QTest::newRow("an apostrophe inside a word stays") << "Can't connect to server on '127.0.0.1' (115)"
                                                       << "Can't connect to server on '…' (115)";
    QTest::newRow("nothing quoted") << "Lost connection to server during query" << "Lost connection to server during query";
}

void TestLog::quotedPartsAreBlanked()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QCOMPARE(Log::withoutQuotedParts(text), logged);
}

void TestLog::connectionAttemptsAreLogged()
{
    // Opened with only a path, so the size and file-count limits are Log::open's defaults.
    Log::open(m_dir.filePath(QStringLiteral("logs/rovanta.log")));
    ServerSettings settings = m_db->settings();
    // Points at a port with no server, so the first attempt must fail and be logged with its
    // failure number. The second attempt, on the real settings, must be logged as connected.
    settings.port = TestDatabase::closedPort();
    ServerConnection down(settings);
    // OpenServerConnection returns an empty string on success and an error text otherwise.
    QVERIFY(!down.OpenServerConnection().isEmpty());
    ServerConnection up(m_db->settings());
    QCOMPARE(up.OpenServerConnection(), QString());
    const QString log = readLog();
    QVERIFY2(log.contains(QStringLiteral("connect 127.0.0.1:%1 database %2 tls off: failed 200")
                              .arg(settings.port)
                              .arg(settings.database)),
             qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("connect %1:%2 database %3 tls off: connected")
                              .arg(m_db->settings().host)
                              .arg(m_db->settings().port)
                              .arg(settings.database)),
             qPrintable(log));
}

void TestLog::noSecretEverReachesTheLog()
{
    // Starts from empty tables so that inserting syid 424242 cannot collide with an earlier test's
    // row.
    QVERIFY(m_db->reset());
    Log::open(m_dir.filePath(QStringLiteral("logs/rovanta.log")));
    const QString memberPassword = QStringLiteral("Secret-Member-Pass");
    // Only the hash is stored, so the log must hold neither the plain password nor the hash.
    const QString hash = HashPassword(memberPassword);
    QVERIFY2(
        m_db->exec(QStringLiteral("INSERT INTO users (name, syid, password, auth) VALUES ('Typed Name', 424242, ?, 2)"),
                   { hash }),
        qPrintable(m_db->error()));

    // A wrong database password, a wrong member password, a taken identifier, and a search that fails.
    ServerSettings wrong = m_db->settings();
    wrong.password = QStringLiteral("Wrong-Db-Password");
    ServerConnection refused(wrong);
    QVERIFY(!refused.OpenServerConnection().isEmpty());
    ServerConnection server(m_db->settings());
    QCOMPARE(server.OpenServerConnection(), QString());
    CurrentUser user;
    QVERIFY(!SignIn(server, QStringLiteral("424242"), QStringLiteral("Typed-Wrong-Pass"), user));
    NewAccount account;
    account.name = QStringLiteral("Another Typed Name");
    account.syid = 424242;
    account.password = memberPassword;
    QCOMPARE(RegisterAccount(server, account), RegisterResult::SyidTaken);
    QVERIFY(!RunStatement(server, QStringLiteral("select no_such_column from DIC where quest like ?"),
                          { QStringLiteral("Typed Search Text") })
                 .ok());
    // Closing the link first makes SearchInAnyField fail as well, adding a failure path that has
    // no server error.
    server.close();
    QVERIFY(!SearchInAnyField(server, QStringLiteral("Typed Search Text")).ok());

    const QString log = readLog();
    // The log must name each failed statement by its number, while every value below, typed or
    // configured, stays out.
    QVERIFY2(log.contains(QStringLiteral("statement failed 1062")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("statement failed 1054")), qPrintable(log));
    for (const QString& secret : { memberPassword, hash, QStringLiteral("Typed-Wrong-Pass"),
                                   QStringLiteral("Wrong-Db-Password"), m_db->settings().password,
                                   QStringLiteral("Typed Search Text"), QStringLiteral("424242"),
                                   QStringLiteral("Another Typed Name") })
        QVERIFY2(!log.contains(secret), qPrintable(QStringLiteral("the log holds ") + secret));
}

// With debug off, a successful search leaves no statement line. With debug on, the statement text
// with its ? placeholders is logged, but never the bound value.
void TestLog::debugAddsEveryStatement()
{
    Log::open(m_dir.filePath(QStringLiteral("logs/rovanta.log")));
    ServerConnection server(m_db->settings());
    QCOMPARE(server.OpenServerConnection(), QString());
    QVERIFY(SearchInColumn(server, QStringLiteral("quest"), QStringLiteral("not logged")).ok());
    QVERIFY(!readLog().contains(QStringLiteral("rows: [CALL rovanta_questions_like(?, ?)]")));
    Log::setDebug(true);
    QVERIFY(SearchInColumn(server, QStringLiteral("quest"), QStringLiteral("not logged either")).ok());
    const QString log = readLog();
    QVERIFY2(log.contains(QStringLiteral("rows: [CALL rovanta_questions_like(?, ?)]")), qPrintable(log));
    // "not logged" is a prefix of the second search value, so this one check covers both bound
    // values.
    QVERIFY(!log.contains(QStringLiteral("not logged")));
}

QTEST_MAIN(TestLog)
#include "TestLog.moc"
