#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "support/TestDatabase.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <tuple>
#include <utility>

using namespace rovanta;
using rovanta::test::TestDatabase;

namespace {

// The four tables that have a history; each history is named by appending "_history", which init,
// checksums and the client tests rely on.
const QStringList Tables
    = { QStringLiteral("DIC"), QStringLiteral("users"), QStringLiteral("livenews"), QStringLiteral("control") };

// An account with what the clients' account is given (db/create-client-account) and nothing more.
const QString ClientAccount = QStringLiteral("rt_history_client");
// Must match both the CREATE USER in initTestCase and the settings m_client opens with.
const QString ClientPassword = QStringLiteral("history-client-8d41c7");

// One value as a comparison can show it: NULL apart from every text.
QString shown(const QVariant& value)
{
    // QVariant::toString turns NULL into an empty string, so NULL is written as "<NULL>": a NULL
    // tel and an empty email then compare as different texts.
    return value.isNull() ? QStringLiteral("<NULL>") : value.toString();
}

// Keeps the order, so two rows compared with QCOMPARE show the first column where they differ.
QStringList shown(const QVariantList& values)
{
    QStringList texts;
    for (const QVariant& value : values)
        texts << shown(value);
    return texts;
}

} // namespace

// Qt Test runs initTestCase once, then init before every test function and every data row, then
// cleanupTestCase; the three pointers live across all tests.
class TestHistorySchema : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void oldRowKept_data();
    void oldRowKept();
    void onlyRealChangesKept_data();
    void onlyRealChangesKept();

    void historyOutOfClientsReach_data();
    void historyOutOfClientsReach();
    void clientChangesKeptUnderItsName();

    void schemaAppliedAgainKeepsEverything_data();
    void schemaAppliedAgainKeepsEverything();
    void historyTakesTheServersColumns_data();
    void historyTakesTheServersColumns();
    void upgradeOnlyWidensPasswordColumn_data();
    void upgradeOnlyWidensPasswordColumn();
    void upgradeNamesColumnsHistoryCannotHold_data();
    void upgradeNamesColumnsHistoryCannotHold();
    void upgradeRefuses_data();
    void upgradeRefuses();
    void upgradeBesideAnOpenTransaction_data();
    void upgradeBesideAnOpenTransaction();
    void upgradeWarnsWhenPublicAccountsLeaveNoRoom();
    void upgradeRefusesRightsEveryoneHolds();

private:
    // Returns false with a warning instead of failing the test itself, so each caller wraps it in
    // QVERIFY.
    bool insert(const QString& table, const QStringList& columns, const QVariantList& values);
    // Gives every row of a SELECT as a list of all its columns, or an empty list after a warning
    // when the query fails.
    QList<QVariantList> rows(const QString& sql, const QVariantList& values = {});
    int count(const QString& table);
    QString checksums();
    void fillAllTables();
    // The returned process is owned by m_process and stays valid only until the next call replaces
    // it.
    QProcess* runUpgrade(const QStringList& arguments);

    // The administrator's connection, used for setup, checks and cleanup.
    std::unique_ptr<TestDatabase> m_db;
    // Connection as ClientAccount, holding only the rights a client has.
    std::unique_ptr<ServerConnection> m_client;
    std::unique_ptr<QProcess> m_process;
};

void TestHistorySchema::initTestCase()
{
    // Every test needs this database, so a failure here stops the whole case.
    m_db = std::make_unique<TestDatabase>(QStringLiteral("HistorySchema"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    const QString who = QStringLiteral("'%1'@'127.0.0.1'").arg(ClientAccount);
    // Dropping first keeps an account left by an interrupted run from making CREATE USER fail.
    QVERIFY_SQL(*m_db, QStringLiteral("DROP USER IF EXISTS ") + who);
    QVERIFY_SQL(*m_db, QStringLiteral("CREATE USER %1 IDENTIFIED BY '%2'").arg(who, ClientPassword));
    // Rights are granted per table and only on the four tables, so the histories and their
    // triggers stay outside the account's reach.
    for (const QString& table : Tables)
        QVERIFY_SQL(*m_db,
                    QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON `%1`.`%2` TO %3")
                        .arg(m_db->settings().database, table, who));
    ServerSettings client = m_db->settings();
    client.user = ClientAccount;
    client.password = ClientPassword;
    m_client = std::make_unique<ServerConnection>(client);
    // An empty text means the connection opened without error.
    QCOMPARE(m_client->OpenServerConnection(), QString());
}

void TestHistorySchema::init()
{
    // Runs before each data row as well, so rows never see each other's inserts.
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    for (const QString& table : Tables)
        QCOMPARE(count(table + QStringLiteral("_history")), 0);
}

void TestHistorySchema::cleanupTestCase()
{
    // Closes the client's connection before its account is dropped.
    m_client.reset();
    // When the database never opened, no drop is tried.
    if (m_db && m_db->ok())
        m_db->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1'").arg(ClientAccount));
}

bool TestHistorySchema::insert(const QString& table, const QStringList& columns, const QVariantList& values)
{
    // For columns {"a", "b"} this prepares "INSERT INTO t (a, b) VALUES (?, ?)" and binds values
    // in order, so values needs one entry per column; table and column names are pasted into the
    // text.
    if (!m_db->exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(table, columns.join(QStringLiteral(", ")),
                             QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                    values)) {
        qWarning() << table << m_db->error();
        return false;
    }
    return true;
}

QList<QVariantList> TestHistorySchema::rows(const QString& sql, const QVariantList& values)
{
    QList<QVariantList> result;
    auto query = m_db->query(sql, values);
    // A failed query yields an empty list, which callers then see as a wrong row count.
    if (!query.ok()) {
        qWarning() << sql << m_db->error();
        return result;
    }
    Rows& found = query.value();
    while (found.next()) {
        QVariantList row;
        // Copies every column, so each row list follows the SELECT's column order.
        for (int i = 0; i < found.columnCount(); ++i)
            row << found.value(i);
        result << row;
    }
    return result;
}

int TestHistorySchema::count(const QString& table)
{
    // Counts through the administrator's connection, so it also sees histories the client may not
    // read.
    return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

// The content of the four tables and their histories, as the server sums it up.
QString TestHistorySchema::checksums()
{
    // Each table and its history yield "name=checksum/rows", for example "DIC=<sum>/3
    // DIC_history=<sum>/2", joined by blanks; CHECKSUM TABLE's second column is the checksum, and
    // "?" is written when it returns no row.
    QStringList sums;
    for (const QString& table : Tables) {
        for (const QString& name : { table, table + QStringLiteral("_history") }) {
            const auto result = rows(QStringLiteral("CHECKSUM TABLE ") + name);
            sums << name + QLatin1Char('=') + (result.isEmpty() ? QStringLiteral("?") : shown(result.first().value(1)))
                    + QLatin1Char('/') + QString::number(count(name));
        }
    }
    return sums.join(QLatin1Char(' '));
}

// A few rows in every table, each table with a history of an update and a delete.
void TestHistorySchema::fillAllTables()
{
    // The first question mixes multi-byte text, a CRLF pair and an emoji; question 2 leaves
    // respond and date NULL.
    QVERIFY_SQL(*m_db,
                QStringLiteral("INSERT INTO DIC (questid, quest, respond, date, answergiver) VALUES "
                               "(1, 'ما هي الجرعة؟\r\n🙏', 'r1', 20141128, 0), (2, 'q2', NULL, NULL, 0), "
                               "(3, 'q3', 'r3', 20141130, 1005)"));
    QVERIFY_SQL(*m_db,
                QStringLiteral("INSERT INTO users (name, syid, password, auth) VALUES "
                               "('Mona', 1002, 'x', 2), ('Omar', 1003, 'y', 2)"));
    QVERIFY_SQL(*m_db,
                QStringLiteral("INSERT INTO livenews (date, title, detail) VALUES "
                               "(20141128, 'One', 'a'), (20141129, 'Two', 'b')"));
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO control (id, version) VALUES ('777', 1)"));
    // One update and one delete per table. The control update names id '151515', which these
    // inserts do not create: that row must come from the reset database for control_history to
    // reach two rows.
    QVERIFY_SQL(*m_db,
                (QStringList { QStringLiteral("UPDATE DIC SET respond = 'r1b' WHERE questid = 1"),
                               QStringLiteral("DELETE FROM DIC WHERE questid = 2"),
                               QStringLiteral("UPDATE users SET auth = 5 WHERE syid = 1002"),
                               QStringLiteral("DELETE FROM users WHERE syid = 1003"),
                               QStringLiteral("UPDATE livenews SET detail = 'a2' WHERE title = 'One'"),
                               QStringLiteral("DELETE FROM livenews WHERE title = 'Two'"),
                               QStringLiteral("UPDATE control SET version = 3 WHERE id = '151515'"),
                               QStringLiteral("DELETE FROM control WHERE id = '777'") }));
    // Exactly one update and one delete per table, hence two history rows each.
    for (const QString& table : Tables)
        QCOMPARE(count(table + QStringLiteral("_history")), 2);
}

QProcess* TestHistorySchema::runUpgrade(const QStringList& arguments)
{
    // Each call destroys the previous process and starts a new one.
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The client reads the password from here, so that it is on no command line.
    env.insert(QStringLiteral("MYSQL_PWD"), m_db->settings().password);
    // Removed so a name set in the test's own environment cannot reach the script beside --db.
    env.remove(QStringLiteral("ROVANTA_DB_NAME"));
    m_process->setProcessEnvironment(env);
    // Runs the script from the source tree with up to two minutes to finish; on timeout only a
    // warning is printed and the caller still reads the process.
    m_process->start(QStringLiteral(ROVANTA_SOURCE_DIR "/db/upgrade"), arguments);
    if (!m_process->waitForFinished(120000))
        qWarning() << "db/upgrade did not finish";
    return m_process.get();
}

namespace {

// "--" ends the script's own options; the rest are server client options: --no-defaults keeps
// option files out, --protocol=TCP forces a TCP link even to a local host, and -h, -P and -u take
// the administrator's host, port and user, the password coming from MYSQL_PWD.
QStringList serverOptions(const ServerSettings& s)
{
    return { QStringLiteral("--"),
             QStringLiteral("--no-defaults"),
             QStringLiteral("--protocol=TCP"),
             QStringLiteral("-h") + s.host,
             QStringLiteral("-P") + QString::number(s.port),
             QStringLiteral("-u") + s.user };
}

} // namespace

// One row per table with every column listed, each changed once by an update and once by a delete;
// columns and values must line up one to one.
void TestHistorySchema::oldRowKept_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QVariantList>("row");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("kind");

    const QStringList dic = { "questid",        "quest",      "respond",     "ref", "date",  "quester",
                              "classrequester", "classquest", "answergiver", "tel", "email", "adress" };
    // NULLs among values, blanks at both ends of a name, CRLF line breaks and an emoji: each must
    // come back from the history unchanged.
    const QVariantList question = { 501,
                                    QStringLiteral("ما هي جرعة الباراسيتامول للأطفال؟\r\nوزن الطفل 12 كغ 🙏"),
                                    QStringLiteral("Answer, line one\r\nسطر ثان"),
                                    QVariant(),
                                    20141128,
                                    QStringLiteral("  Mona Adel  "),
                                    QStringLiteral("صيدلي"),
                                    QStringLiteral("Pediatrics"),
                                    1005,
                                    QVariant(),
                                    QStringLiteral("mona@example.org"),
                                    QVariant() };
    const QStringList users = { "name", "syid", "adress", "password", "auth", "tel", "speciality", "email", "date" };
    // An apostrophe in the name, a hash-shaped password, a NULL tel and an empty email, which
    // shown keeps apart.
    const QVariantList user = { QStringLiteral("O'Brien 🙂"),
                                1002,
                                QStringLiteral("Cairo.Nasr City"),
                                QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA"),
                                2,
                                QVariant(),
                                QStringLiteral("Oncology"),
                                QStringLiteral(""),
                                20141128 };
    const QStringList news = { "date", "title", "detail" };
    const QVariantList item = { 20141128, QStringLiteral("عنوان الخبر"), QStringLiteral("line one\r\nline two") };
    const QStringList control = { "id", "version", "WriteStatus", "ReadStatus", "NewAccounts" };
    // Its id differs from the '151515' row the reset database holds.
    const QVariantList record = { QStringLiteral("151516"), 3, 1, 0, 1 };

    QTest::newRow("DIC update") << "DIC" << dic << question << "UPDATE DIC SET respond = 'new' WHERE questid = 501"
                                << "update";
    QTest::newRow("DIC delete") << "DIC" << dic << question << "DELETE FROM DIC WHERE questid = 501"
                                << "delete";
    QTest::newRow("users update") << "users" << users << user << "UPDATE users SET auth = 5 WHERE syid = 1002"
                                  << "update";
    QTest::newRow("users delete") << "users" << users << user << "DELETE FROM users WHERE syid = 1002"
                                  << "delete";
    QTest::newRow("livenews update") << "livenews" << news << item
                                     << "UPDATE livenews SET detail = 'new' WHERE date = 20141128"
                                     << "update";
    QTest::newRow("livenews delete") << "livenews" << news << item << "DELETE FROM livenews WHERE date = 20141128"
                                     << "delete";
    QTest::newRow("control update") << "control" << control << record
                                    << "UPDATE control SET version = 4 WHERE id = '151516'"
                                    << "update";
    QTest::newRow("control delete") << "control" << control << record << "DELETE FROM control WHERE id = '151516'"
                                    << "delete";
}

// Inserts the row, changes it once, then expects exactly one history row carrying the kind, the
// changing account as USER() reports it, a time close to the server's UTC clock, and the row's
// values as inserted, before the change.
void TestHistorySchema::oldRowKept()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QFETCH(QVariantList, row);
    QFETCH(QString, change);
    QFETCH(QString, kind);
    QVERIFY(insert(table, columns, row));
    const QString history = table + QStringLiteral("_history");
    QCOMPARE(count(history), 0);

    // In a time zone of its own, a time taken from the session's clock rather than UTC would show.
    QVERIFY_SQL(*m_db, QStringLiteral("SET SESSION time_zone = '+05:00'"));
    // The guard puts the session zone back when the test returns, even when a check below stops it
    // early.
    const auto zone = qScopeGuard([this] { m_db->exec(QStringLiteral("SET SESSION time_zone = DEFAULT")); });
    QVERIFY_SQL(*m_db, change);

    // Columns 0 to 2 are kind, account and age in microseconds; from 3 on come the table's columns
    // in the order of the row data, so h.mid(3) lines up with row.
    const auto kept = rows(QStringLiteral("SELECT change_kind, changed_by, "
                                          "TIMESTAMPDIFF(MICROSECOND, changed_at, UTC_TIMESTAMP(6)), ")
                           + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + history);
    QCOMPARE(kept.size(), 1);
    const QVariantList& h = kept.first();
    QCOMPARE(h.at(0).toString(), kind);
    QCOMPARE(h.at(1).toString(), m_db->scalar(QStringLiteral("SELECT USER()")).toString());
    const qint64 age = h.at(2).toLongLong();
    // 60 * 1000 * 1000 microseconds is one minute. A time taken in the +05:00 session zone would
    // lie five hours ahead, an age near -18,000,000,000, and fail the lower bound.
    QVERIFY2(age >= 0 && age < 60 * 1000 * 1000, qPrintable(QString::number(age)));
    QCOMPARE(shown(h.mid(3)), shown(row));
}

// Each column of each table changed alone expects one history row; statements setting columns to
// themselves expect none; values the collation calls equal, and NULL against empty, still expect
// one.
void TestHistorySchema::onlyRealChangesKept_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("kept");

    // Every column alone, each changed in a way the others would not show.
    const struct
    {
        const char* table;
        const char* column;
        const char* changed;
    } columns[] = {
        { "DIC", "questid", "questid + 1000" },
        { "DIC", "quest", "CONCAT(quest, 'x')" },
        { "DIC", "respond", "CONCAT(respond, 'x')" },
        { "DIC", "ref", "CONCAT(ref, 'x')" },
        { "DIC", "date", "date + 1" },
        { "DIC", "quester", "CONCAT(quester, 'x')" },
        { "DIC", "classrequester", "CONCAT(classrequester, 'x')" },
        { "DIC", "classquest", "CONCAT(classquest, 'x')" },
        { "DIC", "answergiver", "answergiver + 1" },
        { "DIC", "tel", "CONCAT(tel, 'x')" },
        { "DIC", "email", "CONCAT(email, 'x')" },
        { "DIC", "adress", "CONCAT(adress, 'x')" },
        { "users", "name", "CONCAT(name, 'x')" },
        { "users", "syid", "syid + 1000" },
        { "users", "adress", "CONCAT(adress, 'x')" },
        { "users", "password", "CONCAT(password, 'x')" },
        { "users", "auth", "auth + 1" },
        { "users", "tel", "CONCAT(tel, 'x')" },
        { "users", "speciality", "CONCAT(speciality, 'x')" },
        { "users", "email", "CONCAT(email, 'x')" },
        { "users", "date", "date + 1" },
        { "livenews", "date", "date + 1" },
        { "livenews", "title", "CONCAT(title, 'x')" },
        { "livenews", "detail", "CONCAT(detail, 'x')" },
        { "control", "id", "CONCAT(id, 'x')" },
        { "control", "version", "version + 1" },
        { "control", "WriteStatus", "WriteStatus + 1" },
        { "control", "ReadStatus", "ReadStatus + 1" },
        { "control", "NewAccounts", "NewAccounts + 1" },
    };
    // For DIC.quest this adds the row "DIC.quest changed", running "UPDATE DIC SET quest =
    // CONCAT(quest, 'x')" and expecting one history row.
    for (const auto& c : columns) {
        QTest::addRow("%s.%s changed", c.table, c.column)
            << QStringLiteral("UPDATE %1 SET %2 = %3").arg(c.table, c.column, c.changed) << c.table << 1;
    }

    // Every column is named but no value changes, so the update trigger must keep nothing.
    QTest::newRow("DIC every column set to itself")
        << "UPDATE DIC SET questid = questid, quest = quest, respond = respond, ref = ref, date = date, "
           "quester = quester, classrequester = classrequester, classquest = classquest, "
           "answergiver = answergiver, tel = tel, email = email, adress = adress"
        << "DIC" << 0;
    QTest::newRow("users unchanged") << "UPDATE users SET name = name, password = password, auth = auth"
                                     << "users" << 0;
    QTest::newRow("livenews unchanged") << "UPDATE livenews SET title = title, detail = detail"
                                        << "livenews" << 0;
    QTest::newRow("control unchanged") << "UPDATE control SET version = version, WriteStatus = WriteStatus"
                                       << "control" << 0;
    // The collation calls these equal; the rows differ all the same.
    QTest::newRow("letter case") << "UPDATE DIC SET quest = UPPER(quest)"
                                 << "DIC" << 1;
    QTest::newRow("password letter case") << "UPDATE users SET password = UPPER(password)"
                                          << "users" << 1;
    QTest::newRow("trailing blank") << "UPDATE livenews SET title = CONCAT(title, ' ')"
                                    << "livenews" << 1;
    QTest::newRow("value to NULL") << "UPDATE DIC SET quester = NULL"
                                   << "DIC" << 1;
    // Run in order: ref first becomes NULL, that history row is deleted, and only the change from
    // NULL to '' is counted.
    QTest::newRow("NULL to empty") << "UPDATE DIC SET ref = NULL; DELETE FROM DIC_history; UPDATE DIC SET ref = ''"
                                   << "DIC" << 1;
    QTest::newRow("empty to NULL") << "UPDATE users SET email = NULL"
                                   << "users" << 1;
    // Row 601 goes from answergiver 1005 to 7 while the new row 602 already holds 7, so of two
    // matched rows only one is kept.
    QTest::newRow("one of two matched rows changed")
        << "INSERT INTO DIC (questid, quest, answergiver) VALUES (602, 'other', 7); "
           "UPDATE DIC SET answergiver = 7 WHERE questid IN (601, 602)"
        << "DIC" << 1;
}

// Only DIC, users and livenews get a row here; control's comes from the reset database. CONCAT on
// a NULL gives NULL, so a column left NULL would show no change, hence the full rows.
void TestHistorySchema::onlyRealChangesKept()
{
    QFETCH(QString, change);
    QFETCH(QString, table);
    QFETCH(int, kept);
    // One row each, every column holding a value (the key aside, text with letters and no blank at its end).
    QVERIFY_SQL(
        *m_db,
        (QStringList { QStringLiteral("INSERT INTO DIC VALUES (601, 'What is the dose?', 'r', 'ref', 20141128, 'Mona', "
                                      "'Pharmacist', 'Pediatrics', 1005, '012', 'm@x.org', 'Cairo')"),
                       QStringLiteral("INSERT INTO users VALUES ('Mona', 1002, 'Cairo', 'Secret', 2, '012', "
                                      "'Oncology', '', 20141128)"),
                       QStringLiteral("INSERT INTO livenews VALUES (20141128, 'News', 'detail')") }));
    // Split at "; " into statements run in order on the administrator's connection.
    QVERIFY_SQL(*m_db, change.split(QStringLiteral("; ")));
    // Counts only the changed table's history.
    QCOMPARE(count(table + QStringLiteral("_history")), kept);
    // Nothing lands in another table's history.
    int elsewhere = 0;
    for (const QString& other : Tables) {
        if (other != table)
            elsewhere += count(other + QStringLiteral("_history"));
    }
    QCOMPARE(elsewhere, 0);
}

// For each history: a forged insert filling one key column, an update, a delete and a select, plus
// dropping the table's update trigger; the client must be refused every one.
void TestHistorySchema::historyOutOfClientsReach_data()
{
    QTest::addColumn<QString>("statement");
    const struct
    {
        const char* table;
        const char* key;
        const char* value;
    } tables[] = {
        { "DIC", "questid", "1" },
        { "users", "syid", "1002" },
        { "livenews", "title", "'x'" },
        { "control", "id", "'151515'" },
    };
    for (const auto& t : tables) {
        const QString history = QStringLiteral("%1_history").arg(t.table);
        QTest::addRow("%s insert", qPrintable(history))
            << QStringLiteral("INSERT INTO %1 (changed_at, changed_by, change_kind, %2) "
                              "VALUES (UTC_TIMESTAMP(6), 'forged', 'update', %3)")
                   .arg(history, t.key, t.value);
        QTest::addRow("%s update", qPrintable(history))
            << QStringLiteral("UPDATE %1 SET changed_by = 'forged'").arg(history);
        QTest::addRow("%s delete", qPrintable(history)) << QStringLiteral("DELETE FROM %1").arg(history);
        QTest::addRow("%s select", qPrintable(history)) << QStringLiteral("SELECT * FROM %1").arg(history);
        // This row is named after the table, not the history, for example "DIC trigger dropped".
        QTest::addRow("%s trigger dropped", t.table) << QStringLiteral("DROP TRIGGER %1_history_update").arg(t.table);
    }
}

// Fills the tables so the histories hold rows an update or delete would touch, runs the statement
// as the client, then checks the contents are unchanged.
void TestHistorySchema::historyOutOfClientsReach()
{
    QFETCH(QString, statement);
    fillAllTables();
    const QString before = checksums();
    const DbResult<Rows> result = RunStatement(*m_client, statement);
    QVERIFY2(!result.ok(), qPrintable(statement));
    // Refused for want of a right, not for a mistake in the statement.
    QCOMPARE(result.error().number, QStringLiteral("1142"));
    QCOMPARE(checksums(), before);
    // The backslashes make LIKE match the underscores literally; eight triggers whose names
    // contain "_history_" must still exist.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS "
                                         "WHERE TRIGGER_SCHEMA = DATABASE() AND TRIGGER_NAME LIKE '%\\_history\\_%'"))
                 .toInt(),
             8);
}

// Clears the histories fillAllTables made so only the client's changes remain, then expects for
// each table its update and then its delete, both under the client's account.
void TestHistorySchema::clientChangesKeptUnderItsName()
{
    fillAllTables();
    for (const QString& table : Tables)
        QVERIFY_SQL(*m_db, QStringLiteral("DELETE FROM %1_history").arg(table));
    const QStringList changes = {
        QStringLiteral("UPDATE DIC SET respond = 'by the client' WHERE questid = 1"),
        QStringLiteral("DELETE FROM DIC WHERE questid = 3"),
        QStringLiteral("UPDATE users SET auth = 9 WHERE syid = 1002"),
        QStringLiteral("DELETE FROM users WHERE syid = 1002"),
        QStringLiteral("UPDATE livenews SET detail = 'c' WHERE title = 'One'"),
        QStringLiteral("DELETE FROM livenews WHERE title = 'One'"),
        QStringLiteral("UPDATE control SET version = 4 WHERE id = '151515'"),
        QStringLiteral("DELETE FROM control WHERE id = '151515'"),
    };
    for (const QString& change : changes) {
        const DbResult<Rows> result = RunStatement(*m_client, change);
        QVERIFY2(result.ok(), qPrintable(change + QStringLiteral(": ") + result.error().text));
    }
    // USER() gives user@host, here the host the account was created for.
    const QString client = ClientAccount + QStringLiteral("@127.0.0.1");
    for (const QString& table : Tables) {
        const auto kept
            = rows(QStringLiteral("SELECT changed_by, change_kind FROM %1_history ORDER BY history_id").arg(table));
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept.at(0).at(0).toString(), client);
        QCOMPARE(kept.at(0).at(1).toString(), QStringLiteral("update"));
        QCOMPARE(kept.at(1).at(0).toString(), client);
        QCOMPARE(kept.at(1).at(1).toString(), QStringLiteral("delete"));
    }
}

// Both rows must leave data and histories as they were; the second also runs the upgrade twice in
// a row.
void TestHistorySchema::schemaAppliedAgainKeepsEverything_data()
{
    QTest::addColumn<bool>("throughUpgrade");
    QTest::newRow("schema statements once more") << false;
    QTest::newRow("db/upgrade twice, through the mariadb client") << true;
}

// Takes the checksums, applies the schema again, compares, then makes one change per table to show
// no trigger exists twice.
void TestHistorySchema::schemaAppliedAgainKeepsEverything()
{
    QFETCH(bool, throughUpgrade);
    fillAllTables();
    const QString before = checksums();
    if (throughUpgrade) {
        // A base from before the searches' folded copy: the upgrade makes it and folds what is stored.
        QVERIFY_SQL(*m_db, (QStringList { QStringLiteral("DROP TRIGGER DIC_search_insert"),
                                          QStringLiteral("DROP TRIGGER DIC_search_update"),
                                          QStringLiteral("DROP TRIGGER DIC_search_delete"),
                                          QStringLiteral("DROP TABLE DIC_search") }));
    }
    // Two passes through the upgrade, one through the schema statements.
    for (int i = 0; i < (throughUpgrade ? 2 : 1); ++i) {
        if (throughUpgrade) {
            QProcess* upgrade = runUpgrade(QStringList { QStringLiteral("--db"), m_db->settings().database }
                                           + serverOptions(m_db->settings()));
            QVERIFY2(upgrade->exitStatus() == QProcess::NormalExit && upgrade->exitCode() == 0,
                     upgrade->readAllStandardError().constData());
        } else {
            QVERIFY_SQL(*m_db, TestDatabase::schemaStatements());
        }
    }
    QCOMPARE(checksums(), before);
    if (throughUpgrade) {
        // <=> is NULL-safe equality, so a NULL quest matches a NULL folded copy; every DIC row
        // must have its folded search row.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC d JOIN DIC_search s ON s.questid = d.questid "
                                             "AND s.quest <=> rovanta_fold(d.quest)")).toInt(),
                 count(QStringLiteral("DIC")));
        // Without rows the comparison above would pass as 0 against 0.
        QVERIFY(count(QStringLiteral("DIC")) > 0);
    }

    // The triggers are there once each: one change, one version.
    QVERIFY_SQL(*m_db,
                (QStringList { QStringLiteral("UPDATE DIC SET respond = 'again' WHERE questid = 1"),
                               QStringLiteral("UPDATE users SET auth = 9 WHERE syid = 1002"),
                               QStringLiteral("DELETE FROM livenews WHERE title = 'One'"),
                               QStringLiteral("UPDATE control SET version = 5 WHERE id = '151515'") }));
    // Two rows from fillAllTables plus the one change here make three; a trigger present twice
    // would make four.
    for (const QString& table : Tables)
        QCOMPARE(count(table + QStringLiteral("_history")), 3);
}

// older is the column as an older server has it and usual the definition the guard restores;
// arrange stores a value only the older type holds, change makes the trigger copy it, and kept
// reads it back from the history.
void TestHistorySchema::historyTakesTheServersColumns_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("older"); // the column as an older server has it
    QTest::addColumn<QString>("usual");
    QTest::addColumn<QString>("arrange");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("kept"); // a SELECT of one value from the history
    QTest::addColumn<QString>("expected");
    QTest::newRow("numbers held as text") << "control"
                                          << "MODIFY version VARCHAR(20)"
                                          << "MODIFY version SMALLINT NOT NULL DEFAULT 0"
                                          << "INSERT INTO control (id, version) VALUES ('old', 'two')"
                                          << "UPDATE control SET version = '3' WHERE id = 'old'"
                                          << "SELECT version FROM control_history"
                                          << "two";
    QTest::newRow("level held as text") << "users"
                                        << "MODIFY auth VARCHAR(20)"
                                        << "MODIFY auth SMALLINT NOT NULL DEFAULT 0"
                                        << "INSERT INTO users (name, syid, auth) VALUES ('Mona', 1002, 'no number')"
                                        << "DELETE FROM users WHERE syid = 1002"
                                        << "SELECT auth FROM users_history"
                                        << "no number";
    // 40000 of a letter taking more than one byte in UTF-8 make at least 80000 bytes, more than
    // the 65535 bytes TEXT holds, so the history's quest must follow the table's MEDIUMTEXT.
    QTest::newRow("question longer than TEXT holds")
        << "DIC"
        << "MODIFY quest MEDIUMTEXT NULL"
        << "MODIFY quest TEXT NULL"
        << "INSERT INTO DIC (questid, quest) VALUES (1, REPEAT('ق', 40000))"
        << "UPDATE DIC SET respond = 'answered' WHERE questid = 1"
        << "SELECT CHAR_LENGTH(quest) FROM DIC_history"
        << "40000";
}

void TestHistorySchema::historyTakesTheServersColumns()
{
    QFETCH(QString, table);
    QFETCH(QString, older);
    QFETCH(QString, usual);
    QFETCH(QString, arrange);
    QFETCH(QString, change);
    QFETCH(QString, kept);
    QFETCH(QString, expected);
    const QString history = table + QStringLiteral("_history");
    // An older server, before the history, upgraded.
    QVERIFY_SQL(*m_db, QStringLiteral("DROP TABLE ") + history);
    // Set before the ALTER, so even a failed ALTER or upgrade ends with the reset, the history
    // dropped, the usual column back and the schema applied again.
    const auto backToUsual = qScopeGuard([&] {
        m_db->reset();
        m_db->exec({ QStringLiteral("DROP TABLE IF EXISTS ") + history,
                     QStringLiteral("ALTER TABLE %1 %2").arg(table, usual) });
        m_db->exec(TestDatabase::schemaStatements());
    });
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER TABLE %1 %2").arg(table, older));
    QProcess* upgrade = runUpgrade(QStringList { QStringLiteral("--db"), m_db->settings().database }
                                   + serverOptions(m_db->settings()));
    // The upgrade must build the missing history from the table's columns as they are now, so the
    // history's column takes the older type.
    QVERIFY2(upgrade->exitCode() == 0, upgrade->readAllStandardError().constData());

    QVERIFY_SQL(*m_db, arrange);
    QVERIFY_SQL(*m_db, change);
    // With version as VARCHAR the value 'two' is kept as text, which the usual SMALLINT could not
    // store.
    QCOMPARE(m_db->scalar(kept).toString(), expected);
}

// after is CONCAT_WS over the column's parts, which skips NULL parts: a VARBINARY has no character
// set or collation, and a column without a default gives no DEFAULT part.
void TestHistorySchema::upgradeOnlyWidensPasswordColumn_data()
{
    QTest::addColumn<QString>("before"); // users.password as an older server has it
    QTest::addColumn<QString>("after"); // type, character set, collation, NULL rule, default, comment
    QTest::newRow("narrower column widened") << "VARCHAR(20) NULL"
                                             << "varchar(255) utf8mb4 utf8mb4_general_ci NULL DEFAULT NULL";
    QTest::newRow("narrower column keeps its character set")
        << "VARCHAR(40) CHARACTER SET latin1 COLLATE latin1_swedish_ci NULL"
        << "varchar(255) latin1 latin1_swedish_ci NULL DEFAULT NULL";
    QTest::newRow("narrower column keeps its collation, NULL rule, default and comment")
        << "VARCHAR(64) COLLATE utf8mb4_bin NOT NULL DEFAULT '' COMMENT 'clear text or a hash'"
        << "varchar(255) utf8mb4 utf8mb4_bin NOT NULL DEFAULT '' clear text or a hash";
    QTest::newRow("fixed width widened") << "CHAR(50) NULL"
                                         << "varchar(255) utf8mb4 utf8mb4_general_ci NULL DEFAULT NULL";
    QTest::newRow("binary widened") << "VARBINARY(60) NULL"
                                    << "varbinary(255) NULL DEFAULT NULL";
    QTest::newRow("as wide already, another collation kept")
        << "VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL"
        << "varchar(255) utf8mb4 utf8mb4_bin NULL DEFAULT NULL";
    // A column wider than 255, or a TEXT, keeps its type and everything else.
    QTest::newRow("wider left as it is") << "VARCHAR(500) NOT NULL"
                                         << "varchar(500) utf8mb4 utf8mb4_general_ci NOT NULL";
    QTest::newRow("TEXT left as it is") << "TEXT CHARACTER SET latin1 NULL"
                                        << "text latin1 latin1_swedish_ci NULL DEFAULT NULL";
}

void TestHistorySchema::upgradeOnlyWidensPasswordColumn()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    // A server from before password hashes and before the history: the column holds clear text only.
    QVERIFY_SQL(*m_db, QStringLiteral("DROP TABLE users_history"));
    // Empties users, drops the history and restores the usual password column, then applies the
    // schema again.
    const auto backToUsual = qScopeGuard([this] {
        m_db->exec({ QStringLiteral("DELETE FROM users"), QStringLiteral("DROP TABLE IF EXISTS users_history"),
                     QStringLiteral("ALTER TABLE users MODIFY password VARCHAR(255) NULL") });
        m_db->exec(TestDatabase::schemaStatements());
    });
    QVERIFY_SQL(*m_db, QStringLiteral("ALTER TABLE users MODIFY password ") + before);
    QVERIFY_SQL(*m_db,
                QStringLiteral("INSERT INTO users (name, syid, password, auth) VALUES ('Mona', 1002, 'Secret', 2)"));
    // Joins the chosen information_schema parts of a table's password column with single blanks.
    const auto column = [this](const QString& table, const QString& parts) {
        return m_db
            ->scalar(QStringLiteral("SELECT CONCAT_WS(' ', %1) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                    "DATABASE() AND TABLE_NAME = '%2' AND COLUMN_NAME = 'password'")
                         .arg(parts, table))
            .toString();
    };
    const QString whole = QStringLiteral("COLUMN_TYPE, CHARACTER_SET_NAME, COLLATION_NAME, IF(IS_NULLABLE = 'YES', "
                                         "'NULL', 'NOT NULL'), CONCAT('DEFAULT ', COLUMN_DEFAULT), "
                                         "NULLIF(COLUMN_COMMENT, '')");
    // Only type, character set and collation, for comparing the history's column with the table's.
    const QString kind = QStringLiteral("COLUMN_TYPE, CHARACTER_SET_NAME, COLLATION_NAME");

    // Run twice: the second run finds nothing to do.
    for (int run = 1; run <= 2; ++run) {
        // Both runs must end with the same column, the same history column kind and the stored
        // value intact.
        QProcess* upgrade = runUpgrade(QStringList { QStringLiteral("--db"), m_db->settings().database }
                                       + serverOptions(m_db->settings()));
        // Widened before the history is made: the history's column is alike, and nothing is left to report.
        QVERIFY2(upgrade->exitCode() == 0, upgrade->readAllStandardError().constData());
        QCOMPARE(column(QStringLiteral("users"), whole), after);
        QCOMPARE(column(QStringLiteral("users_history"), kind), column(QStringLiteral("users"), kind));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE syid = 1002")).toString(),
                 QStringLiteral("Secret"));
    }
    // A hash fits whole.
    const QString hash = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$") + QString(22, QLatin1Char('s'))
        + QLatin1Char('$') + QString(43, QLatin1Char('h'));
    // The hash is 31 + 22 + 1 + 43 = 97 characters, more than any narrower width above, so it fits
    // only in the widened column.
    QVERIFY(insert(QStringLiteral("users"), { "name", "syid", "password", "auth" },
                   { QStringLiteral("Omar"), 1003, hash, 2 }));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE syid = 1003")).toString(), hash);
}

// alter makes one column of a table differ from its history's column, undo puts it back, and named
// is the line db/upgrade must print: the column with its definition in the table and in the
// history.
void TestHistorySchema::upgradeNamesColumnsHistoryCannotHold_data()
{
    QTest::addColumn<QString>("alter");
    QTest::addColumn<QString>("undo");
    QTest::addColumn<QString>("named");
    QTest::newRow("wider column") << "ALTER TABLE DIC MODIFY classquest VARCHAR(400) NULL"
                                  << "ALTER TABLE DIC MODIFY classquest VARCHAR(255) NULL"
                                  << "DIC.classquest: varchar(400) utf8mb4 NULL in the table, varchar(255) utf8mb4 "
                                     "NULL in DIC_history";
    QTest::newRow("NULL newly allowed") << "ALTER TABLE DIC MODIFY answergiver BIGINT NULL"
                                        << "ALTER TABLE DIC MODIFY answergiver BIGINT NOT NULL DEFAULT 0"
                                        << "DIC.answergiver: bigint(20) NULL in the table, bigint(20) NOT NULL in "
                                           "DIC_history";
    QTest::newRow("another character set") << "ALTER TABLE livenews MODIFY detail TEXT CHARACTER SET utf8mb3 NULL"
                                           << "ALTER TABLE livenews MODIFY detail TEXT NULL"
                                           << "livenews.detail: text utf8mb3 NULL in the table, text utf8mb4 NULL in "
                                              "livenews_history";
    QTest::newRow("column the history lacks") << "ALTER TABLE livenews ADD COLUMN author VARCHAR(50) NULL"
                                              << "ALTER TABLE livenews DROP COLUMN author"
                                              << "livenews.author: varchar(50) utf8mb4 NULL in the table, no such "
                                                 "column in livenews_history";
}

void TestHistorySchema::upgradeNamesColumnsHistoryCannotHold()
{
    QFETCH(QString, alter);
    QFETCH(QString, undo);
    QFETCH(QString, named);
    QVERIFY_SQL(*m_db, alter);
    // The guard holds its own copy of undo and runs it even if the checks below stop the test.
    const auto restoreColumn = qScopeGuard([this, undo] { m_db->exec(undo); });
    QProcess* upgrade = runUpgrade(QStringList { QStringLiteral("--db"), m_db->settings().database }
                                   + serverOptions(m_db->settings()));
    const QString err = QString::fromUtf8(upgrade->readAllStandardError());
    QCOMPARE(upgrade->exitCode(), 1);
    QVERIFY2(err.contains(named), qPrintable(err));
    // users' columns still match their history, so no line about users may appear.
    QVERIFY2(!err.contains(QStringLiteral("users.")), qPrintable(err));
}

// A missing database must give exit 1 and the server's "Unknown database"; an unrecognised option
// exit 2.
void TestHistorySchema::upgradeRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("database that does not exist")
        << QStringList { "--db", "rt_history_no_such_db" } << 1 << "Unknown database";
    QTest::newRow("unknown option") << QStringList { "--database", "x" } << 2 << "unknown argument: --database";
}

void TestHistorySchema::upgradeRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QProcess* upgrade = runUpgrade(arguments + serverOptions(m_db->settings()));
    const QString err = QString::fromUtf8(upgrade->readAllStandardError());
    QCOMPARE(upgrade->exitCode(), exitCode);
    QVERIFY2(err.contains(said), qPrintable(err));
    // Checked for both rows: the upgrade must not create the database it was pointed at.
    QVERIFY(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA "
                                        "WHERE SCHEMA_NAME = 'rt_history_no_such_db'"))
                .toInt()
            == 0);
}

void TestHistorySchema::upgradeBesideAnOpenTransaction_data()
{
    QTest::addColumn<int>("wait");
    QTest::addColumn<int>("heldForMs");
    QTest::addColumn<QString>("said");
    QTest::newRow("held longer than the wait before it starts") << 1 << 1500 << "nothing was changed";
    QTest::newRow("taken as it starts") << 3 << 0 << "upgraded in part";
}

// An administrator's transaction left open on DIC: the upgrade would replace DIC's triggers, waiting for
// it, while every write to DIC queued behind the wait. It stops within its wait, names the link, and
// leaves every write working; once the link ends, it runs through.
void TestHistorySchema::upgradeBesideAnOpenTransaction()
{
    // holder opens a transaction and reads DIC, which holds a metadata lock on DIC until ROLLBACK;
    // the upgrade, given --wait seconds, must give up with exit 1 and name the link. With wait 1
    // after 1500 ms held it expects "nothing was changed"; with wait 3 and no delay, "upgraded in
    // part".
    QFETCH(int, wait);
    QFETCH(int, heldForMs);
    QFETCH(QString, said);
    // Lists every routine with its last change time and every trigger with its creation time, so
    // any routine or trigger replaced changes the text.
    const auto made = [this] {
        return m_db->scalar(QStringLiteral("SELECT CONCAT((SELECT GROUP_CONCAT(ROUTINE_NAME, LAST_ALTERED ORDER BY ROUTINE_NAME) "
                                           "FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE()), "
                                           "(SELECT GROUP_CONCAT(TRIGGER_NAME, CREATED ORDER BY TRIGGER_NAME) "
                                           "FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE()))"))
            .toString();
    };
    const QString before = made();
    ServerConnection holder(m_db->settings());
    QCOMPARE(holder.OpenServerConnection(), QString());
    auto id = RunStatement(holder, QStringLiteral("SELECT CONNECTION_ID()"));
    QVERIFY(id.ok() && id.value().next());
    // The trailing blank keeps "link 12" from matching inside "link 123".
    const QString link = QStringLiteral("link %1 ").arg(id.value().value(0).toString());
    QVERIFY(RunStatement(holder, QStringLiteral("START TRANSACTION")).ok());
    QVERIFY(RunStatement(holder, QStringLiteral("SELECT COUNT(*) FROM DIC")).ok());
    QTest::qWait(heldForMs);

    QElapsedTimer took;
    took.start();
    QProcess* upgrade = runUpgrade(QStringList { QStringLiteral("--db"), m_db->settings().database, QStringLiteral("--wait"),
                                                 QString::number(wait) }
                                   + serverOptions(m_db->settings()));
    const qint64 ms = took.elapsed();
    const QString err = QString::fromUtf8(upgrade->readAllStandardError());
    QCOMPARE(upgrade->exitCode(), 1);
    QVERIFY2(err.contains(said) && err.contains(link), qPrintable(err));
    // The run must end within its wait plus five seconds: for wait 1, under 6000 ms.
    QVERIFY2(ms < (wait + 5) * 1000, qPrintable(QString::number(ms)));
    // Only when the lock was held before the upgrade began must nothing have been made; the other
    // row allows a partial upgrade.
    if (heldForMs > 0)
        QCOMPARE(made(), before);

    // The writes of the older clients and the history go on, through whichever triggers are in place.
    QVERIFY(RunStatement(*m_client, QStringLiteral("INSERT INTO DIC (questid, quest, date, answergiver) "
                                                   "VALUES (77001, 'Still asked', 20141128, 0)")).ok());
    QVERIFY(RunStatement(*m_client, QStringLiteral("UPDATE DIC SET respond = 'Answered' WHERE questid = 77001")).ok());
    // The insert keeps no history and the update keeps one, so one row shows the trigger in place
    // still works.
    QCOMPARE(count(QStringLiteral("DIC_history")), 1);

    // Ending the transaction releases DIC, and an upgrade without --wait must then finish.
    QVERIFY(RunStatement(holder, QStringLiteral("ROLLBACK")).ok());
    upgrade = runUpgrade(QStringList { QStringLiteral("--db"), m_db->settings().database } + serverOptions(m_db->settings()));
    QVERIFY2(upgrade->exitCode() == 0, upgrade->readAllStandardError().constData());
}

// The guest's and the ghost's passwords are public: the upgrade says when the connections they may take
// leave the members too few of the server's.
void TestHistorySchema::upgradeWarnsWhenPublicAccountsLeaveNoRoom()
{
    // Puts guest_links back and restores the public accounts once the test ends.
    const auto restore = qScopeGuard([this] {
        m_db->exec(QStringLiteral("UPDATE centre_limits SET value = 20 WHERE name = 'guest_links'"));
        m_db->exec(QStringLiteral("CALL rovanta_restore_public_accounts()"));
    });
    // Returns exit code and standard error together; std::tie later reassigns both.
    const auto run = [this] {
        QProcess* upgrade = runUpgrade(QStringList { QStringLiteral("--db"), m_db->settings().database }
                                       + serverOptions(m_db->settings()));
        return std::make_pair(upgrade->exitCode(), QString::fromUtf8(upgrade->readAllStandardError()));
    };
    auto [code, said] = run();
    QCOMPARE(code, 0);
    QVERIFY2(!said.contains(QLatin1String("warning")), qPrintable(said));
    // Leaves only ten of the server's connections beside the guest limit, which the second run
    // must warn of while still exiting 0.
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE centre_limits SET value = @@GLOBAL.max_connections - 10 WHERE name = 'guest_links'"));
    std::tie(code, said) = run();
    QCOMPARE(code, 0);
    QVERIFY2(said.contains(QLatin1String("warning: the server allows")) && said.contains(QLatin1String("are left for members")),
             qPrintable(said));
}

// A right given to every account (PUBLIC) is the guest's too, whose password is public: on a server made
// without --skip-test-db anyone may make functions that hold the centre's tables. The upgrade changes
// nothing until the administrator takes it away.
void TestHistorySchema::upgradeRefusesRightsEveryoneHolds()
{
    // The backslashes make the underscores literal, so the grant covers databases whose names
    // begin with "rt_public_".
    QVERIFY_SQL(*m_db, QStringLiteral("GRANT CREATE, CREATE ROUTINE ON `rt\\_public\\_%`.* TO PUBLIC"));
    // Removes the grant if a check below stops the test early.
    auto revoke = qScopeGuard([this] { m_db->exec(QStringLiteral("REVOKE ALL ON `rt\\_public\\_%`.* FROM PUBLIC")); });
    QProcess* upgrade = runUpgrade(QStringList { QStringLiteral("--db"), m_db->settings().database } + serverOptions(m_db->settings()));
    const QString said = QString::fromUtf8(upgrade->readAllStandardError());
    QCOMPARE(upgrade->exitCode(), 1);
    QVERIFY2(said.contains(QLatin1String("nothing was changed")) && said.contains(QLatin1String("every account (PUBLIC)"))
                 && said.contains(QLatin1String("rt")),
             qPrintable(said));
    // Dismissed so the revoke runs once, here, before the run that must then succeed.
    revoke.dismiss();
    QVERIFY_SQL(*m_db, QStringLiteral("REVOKE ALL ON `rt\\_public\\_%`.* FROM PUBLIC"));
    upgrade = runUpgrade(QStringList { QStringLiteral("--db"), m_db->settings().database } + serverOptions(m_db->settings()));
    QVERIFY2(upgrade->exitCode() == 0, upgrade->readAllStandardError().constData());
}

QTEST_MAIN(TestHistorySchema)
#include "TestHistorySchema.moc"
