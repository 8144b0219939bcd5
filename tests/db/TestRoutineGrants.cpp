#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "server/ServerSettings.h"
#include "support/TestDatabase.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <memory>

using namespace rovanta;
using rovanta::test::TestDatabase;

// Who may call which server routine is written once, in db/grants.sql's routine_callers. These hold that
// list to the two things it must agree with: the routines the program sends (read off its source, so a
// new CALL without a grant, or a grant nobody sends, fails here), and the grants the server ends up
// holding once the db files are applied. The program's list of reading routines (MayRetryRead) is held
// to what the server says each routine does.
class TestRoutineGrants : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyRoutineTheProgramCallsIsGranted_data();
    void everyRoutineTheProgramCallsIsGranted();
    void everyPublicGrantIsOneTheProgramCalls_data();
    void everyPublicGrantIsOneTheProgramCalls();
    void serverGrantsAreTheList_data();
    void serverGrantsAreTheList();
    void readingRoutinesAreTheServersReads_data();
    void readingRoutinesAreTheServersReads();

private:
    // The routines the list gives `caller` (a column of routine_callers).
    QSet<QString> listed(const QString& caller);
    QSet<QString> column(const QString& sql, const QVariantList& values = {});

    std::unique_ptr<TestDatabase> m_db;
    QSet<QString> m_called;
    const QString m_shared = QStringLiteral("rv_grants_shared");
};

namespace {

const QStringList Callers
    = { QStringLiteral("guest"), QStringLiteral("ghost"), QStringLiteral("member"), QStringLiteral("team"),
        QStringLiteral("admin"), QStringLiteral("top"),   QStringLiteral("shared") };

// Every `CALL rovanta_x(` in the program's source, whichever file sends it.
QSet<QString> routinesCalledIn(const QString& directory)
{
    static const QRegularExpression call(QStringLiteral("\\bCALL\\s+(rovanta_[a-z_]+)\\s*\\("),
                                         QRegularExpression::CaseInsensitiveOption);
    QSet<QString> routines;
    QDirIterator files(directory, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = call.globalMatch(text); it.hasNext();)
            routines.insert(it.next().captured(1).toLower());
    }
    return routines;
}

QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

} // namespace

QSet<QString> TestRoutineGrants::column(const QString& sql, const QVariantList& values)
{
    QSet<QString> result;
    auto rows = m_db->query(sql, values);
    if (!rows.ok())
        return { QStringLiteral("(failed: %1)").arg(m_db->error()) };
    while (rows.value().next())
        result.insert(rows.value().value(0).toString());
    return result;
}

QSet<QString> TestRoutineGrants::listed(const QString& caller)
{
    Q_ASSERT(Callers.contains(caller));
    return column(QStringLiteral("SELECT routine FROM routine_callers WHERE `%1`").arg(caller));
}

void TestRoutineGrants::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("TestRoutineGrants"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_called = routinesCalledIn(QStringLiteral(ROVANTA_SOURCE_DIR "/src"));
    // The reading of the source itself: a pattern that found nothing would pass every check below.
    QVERIFY2(m_called.size() >= 20, qPrintable(sorted(m_called).join(u' ')));
    QVERIFY(m_called.contains(QStringLiteral("rovanta_register")));
    QVERIFY(m_called.contains(QStringLiteral("rovanta_report_answered")));

    // An older client's shared account, granted as the files grant every one of them.
    m_db->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1'").arg(m_shared));
    QVERIFY_SQL(*m_db, QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY 'x-unused-1'").arg(m_shared));
    QVERIFY_SQL(*m_db,
                QStringLiteral("REPLACE INTO client_roles (account, role) VALUES ('%1', 'member')").arg(m_shared));
    QVERIFY_SQL(*m_db, QStringLiteral("CALL rovanta_grant_roles()"));
}

void TestRoutineGrants::cleanupTestCase()
{
    if (!m_db)
        return;
    m_db->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1'").arg(m_shared));
    m_db->exec(QStringLiteral("DELETE FROM client_roles WHERE account = '%1'").arg(m_shared));
}

void TestRoutineGrants::everyRoutineTheProgramCallsIsGranted_data()
{
    QTest::addColumn<QString>("routine");
    for (const QString& routine : sorted(m_called))
        QTest::newRow(qPrintable(routine)) << routine;
}

void TestRoutineGrants::everyRoutineTheProgramCallsIsGranted()
{
    QFETCH(QString, routine);
    QStringList callers;
    for (const QString& caller : Callers)
        if (listed(caller).contains(routine))
            callers << caller;
    QVERIFY2(!callers.isEmpty(), qPrintable(routine + QStringLiteral(" is sent by the program but granted to nobody")));
}

void TestRoutineGrants::everyPublicGrantIsOneTheProgramCalls_data()
{
    QTest::addColumn<QString>("caller");
    for (const QString& caller : { QStringLiteral("guest"), QStringLiteral("ghost"), QStringLiteral("member") })
        QTest::newRow(qPrintable(caller)) << caller;
}

// The guest's, the ghost's and a member's passwords are in strangers' hands (public, or one sign-up
// away): a routine they may call that the program never sends is only a way in.
void TestRoutineGrants::everyPublicGrantIsOneTheProgramCalls()
{
    QFETCH(QString, caller);
    const QSet<QString> granted = listed(caller);
    QVERIFY2(!granted.isEmpty(), qPrintable(caller));
    const QSet<QString> unsent = granted - m_called;
    QVERIFY2(unsent.isEmpty(),
             qPrintable(caller + QStringLiteral(" may call what the program never sends: ")
                        + sorted(unsent).join(QStringLiteral(", "))));
}

void TestRoutineGrants::serverGrantsAreTheList_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    const QString prefix = m_db->scalar(QStringLiteral("SELECT rovanta_account_prefix()")).toString();
    QVERIFY(!prefix.isEmpty());
    QTest::newRow("guest") << QStringLiteral("guest") << prefix + QStringLiteral("guest") << QStringLiteral("%");
    const QList<std::pair<QString, int>> roles = { { QStringLiteral("ghost"), 1 },
                                                   { QStringLiteral("member"), 2 },
                                                   { QStringLiteral("team"), 5 },
                                                   { QStringLiteral("admin"), 9 },
                                                   { QStringLiteral("top"), 20 } };
    for (const auto& [caller, level] : roles) {
        const QString role = m_db->scalar(QStringLiteral("SELECT rovanta_role_for(?)"), { level }).toString();
        QVERIFY2(!role.isEmpty(), qPrintable(caller));
        QTest::newRow(qPrintable(caller)) << caller << role << QString(); // a role's host is empty
    }
    QTest::newRow("shared") << QStringLiteral("shared") << m_shared << QStringLiteral("127.0.0.1");
}

void TestRoutineGrants::serverGrantsAreTheList()
{
    QFETCH(QString, caller);
    QFETCH(QString, user);
    QFETCH(QString, host);
    const QSet<QString> held
        = column(QStringLiteral(
                     "SELECT LOWER(Routine_name) FROM mysql.procs_priv WHERE Db = DATABASE() AND User = ? "
                     "AND Host = COALESCE(?, '') AND Routine_type = 'PROCEDURE' AND FIND_IN_SET('Execute', Proc_priv)"),
                 { user, host });
    const QSet<QString> list = listed(caller);
    QVERIFY2(!list.isEmpty(), qPrintable(caller));
    QVERIFY2(held == list,
             qPrintable(QStringLiteral("%1 holds %2 beyond the list and lacks %3")
                            .arg(caller, sorted(held - list).join(u','), sorted(list - held).join(u','))));
}

void TestRoutineGrants::readingRoutinesAreTheServersReads_data()
{
    QTest::addColumn<QString>("routine");
    for (const QString& routine : sorted(m_called))
        QTest::newRow(qPrintable(routine)) << routine;
}

// Sent again on another node after a lost link only when it changes nothing: the server's own word on
// each routine, but rovanta_my_account, whose one write (its account brought in line) may be made twice.
void TestRoutineGrants::readingRoutinesAreTheServersReads()
{
    QFETCH(QString, routine);
    const QString access = m_db->scalar(QStringLiteral("SELECT SQL_DATA_ACCESS FROM information_schema.ROUTINES "
                                                       "WHERE ROUTINE_SCHEMA = DATABASE() AND ROUTINE_NAME = ?"),
                                        { routine })
                               .toString();
    QVERIFY2(!access.isEmpty(), qPrintable(routine + QStringLiteral(" is not on the server")));
    const bool reads = access == QLatin1String("READS SQL DATA") || routine == QLatin1String("rovanta_my_account");
    ServerSettings settings = m_db->settings();
    settings.hosts = { { QStringLiteral("127.0.0.1"), 1 }, { QStringLiteral("127.0.0.1"), 2 } };
    const ServerConnection twoNodes(settings);
    QCOMPARE(MayRetryRead(twoNodes, QStringLiteral("CALL %1(?)").arg(routine), QStringLiteral("2013")), reads);
}

QTEST_GUILESS_MAIN(TestRoutineGrants)
#include "TestRoutineGrants.moc"
