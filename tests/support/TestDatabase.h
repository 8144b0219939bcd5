#pragma once

#include "server/DbResult.h"
#include "server/ServerConnection.h"
#include "server/ServerSettings.h"
#include "server/Statement.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace rovanta::test {

// A database of the suite's own on the MariaDB server that the test command started, created afresh
// from db/schema.sql. The server's address comes from ROVANTA_TEST_DB_HOST, _PORT, _USER and
// _PASSWORD; without them the suite fails (never skips).
class TestDatabase
{
public:
    // Drops and recreates the database named after the suite and applies the schema.
    // On failure, error() says why and settings() is unusable.
    explicit TestDatabase(const QString& suite);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    // Settings that reach the suite's database with the test account.
    rovanta::ServerSettings settings() const { return m_settings; }

    // The suite's own names for members' server accounts (db/accounts.sql): prefix + syid.
    QString accountPrefix() const { return m_prefix; }
    // The suite's guest account, and a member's own account signing in with `password`.
    rovanta::ServerSettings guestSettings() const;
    rovanta::ServerSettings memberSettings(double syid, const QString& password) const;

    // A users row with its own server account, made through the server's routines as registration and
    // the administration window make them; an earlier row of the same syid is replaced.
    struct Member
    {
        qint64 syid = 1005;
        QString name;
        qint16 auth = 2;
        QString password = QStringLiteral("member-pass");
        QString tel = QStringLiteral("01234567890");
        QString email = QStringLiteral("asker@example.org");
        QString adress = QStringLiteral("الجيزة.الدقي");
        QString speciality = QStringLiteral("Clinical Pharmacy");
        qint64 date = 20141128;
    };
    bool addMember(const Member& member);
    static inline const QString GuestPassword = QStringLiteral("guest-of-the-suite");

    // One statement on the fixture's own link to the suite's database, with its values bound, for
    // arranging and checking rows; a failure also sets error().
    rovanta::DbResult<rovanta::Rows> query(const QString& sql, const QVariantList& values = {});

    // Runs statements on the fixture link; false (with error()) on the first failure.
    bool exec(const QString& sql);
    bool exec(const QString& sql, const QVariantList& values);
    bool exec(const QStringList& statements);
    // Empties the four tables and their histories and puts the control row back (version 2).
    bool reset();

    // Changes columns of one of the four tables, e.g. "MODIFY auth VARCHAR(20)", as an older server may
    // have them, and its history table's alike (as db/upgrade leaves them on such a server). The history
    // is emptied first: its rows might not convert.
    bool alterWithHistory(const QString& table, const QString& alterations);

    // One value of the first row of a SELECT; invalid when there is none or the statement failed.
    QVariant scalar(const QString& sql, const QVariantList& values = {});

    // The files that make a database, in db/order's order; the schema file's statements; and those of
    // the files applied after it (accounts, routines, grants, mends), in that order.
    static QStringList databaseFiles();
    static QStringList schemaStatements();
    static QStringList accountStatements();
    static QStringList fileStatements(const QString& path);

    // A loopback port with nothing listening on it.
    static int closedPort();

private:
    rovanta::ServerSettings m_settings;
    QString m_prefix;
    // The fixture's link is the program's own, so the fixtures run under the session the program sets
    // up (strict mode, short lock waits) and need nothing beyond what the program links.
    rovanta::ServerConnection m_link;
    QString m_error;
};

} // namespace rovanta::test

// Like QVERIFY, but prints the fixture's last error when a statement fails.
#define QVERIFY_SQL(fixture, statement)                                                                                \
    do {                                                                                                               \
        if (!(fixture).exec(statement))                                                                                \
            QFAIL(qPrintable(QStringLiteral("SQL failed: ") + (fixture).error()));                                     \
    } while (false)
