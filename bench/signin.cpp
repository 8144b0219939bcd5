// Signing in, the members' own accounts against the older clients' shared one (bench/run-signin runs it
// and sets the server in ROVANTA_DB_*).
//
//   bench_signin ROUNDS MEMBER OLDER-MEMBER
//
// MEMBER has a server account of their own; OLDER-MEMBER is a member of the older clients, whose users row
// holds an Argon2id hash of the same password (ROVANTA_BENCH_PASSWORD). Every round times, in an order
// turned round each round so that a busy spell weighs on all alike:
//   new        SignIn() as the sign-in window calls it: on the program's one link, open as the guest's (LOG
//              IN opens it before the window shows), with the typed texts trimmed and the settings' account
//              prefix and shared account; the link made again as the member, then the member's own row.
//              The member then signs out as the main window signs out, before the next round's clock
//   old        on an open link of the shared account (ROVANTA_DB_SHARED_USER), the older clients' sign-in:
//              the users row read, the typed password checked against its hash
//   connect    the member's link alone, made as the program makes it (ServerConnection)
//   handshake  the member's link through the client library alone, without the program's set-up
//              statements
// Each link a kind starts from is opened before its clock starts: the program opens it once, at start.
// The program's log is written as the program writes it, to ROVANTA_BENCH_LOG (by default a file in a
// folder of its own that goes when the run ends). The handshake is the one kind outside the program: it
// shows what the program's own set-up of a link adds. One unmeasured round comes first. Output:
// "SAMPLE kind MILLISECONDS" per sign-in, and for the old way also its two parts, "SAMPLE old_read" and
// "SAMPLE old_check".

#include "session/SignIn.h"
#include "log/Log.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "session/CurrentUser.h"
#include "session/PasswordHash.h"
#include "session/Settings.h"
#include "values/Conventions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <mysql.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>

using namespace rovanta;

namespace {

int fail(const QString& what)
{
    std::fprintf(stderr, "bench_signin: %s\n", qPrintable(what));
    return 1;
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The older clients' sign-in on their shared link: the member's row, then the typed password against the
// hash it holds, the member filled in from the row. False when anything in it fails.
bool olderSignIn(ServerConnection& shared, double number, const QString& password, CurrentUser& user, double& readMs)
{
    QElapsedTimer t;
    t.start();
    auto result = RunStatement(shared, QStringLiteral("select * from users where syid = ?"), { NumberValue(number) });
    if (!result.ok() || !result.value().next())
        return false;
    const Rows& row = result.value();
    readMs = msSince(t);
    const int passwordIndex = row.indexOf(QLatin1String("password"));
    if (passwordIndex < 0 || CheckPassword(password, row.value(passwordIndex).toString()) != PasswordMatch::Yes)
        return false;
    const auto auth = ToInt16(LeadingNumber(TrimText(row.value(QStringLiteral("auth")))));
    if (!auth)
        return false;
    user.syid = number;
    user.auth = *auth;
    user.name = TrimText(row.value(QStringLiteral("name")));
    user.adress = TrimText(row.value(QStringLiteral("adress")));
    user.speciality = TrimText(row.value(QStringLiteral("speciality")));
    user.tel = TrimText(row.value(QStringLiteral("tel")));
    user.email = TrimText(row.value(QStringLiteral("email")));
    return true;
}

// The member's link straight through the client library, as ServerConnection opens it over TCP (the
// plug-ins it allows, its character set), without the statements that set up the session after it.
bool handshake(const ServerSettings& member)
{
    MYSQL* mysql = mysql_init(nullptr);
    if (!mysql)
        return false;
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    const QByteArray allowed = ServerConnection::allowedAuthentication().toUtf8();
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_optionsv(mysql, MARIADB_OPT_RESTRICTED_AUTH, allowed.constData());
    const bool made = mysql_real_connect(mysql, member.host.toUtf8().constData(), member.user.toUtf8().constData(),
                                         member.password.toUtf8().constData(), member.database.toUtf8().constData(),
                                         static_cast<unsigned int>(member.port), nullptr, CLIENT_FOUND_ROWS)
        != nullptr;
    if (!made)
        std::fprintf(stderr, "bench_signin: handshake: %u %s\n", mysql_errno(mysql), mysql_error(mysql));
    mysql_close(mysql);
    return made;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int rounds = args.value(1).toInt();
    const double member = args.value(2).toDouble();
    const double older = args.value(3).toDouble();
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString password = env.value(QStringLiteral("ROVANTA_BENCH_PASSWORD"));
    if (rounds < 1 || member < 1 || older < 1 || password.isEmpty()) {
        std::fprintf(stderr, "usage: ROVANTA_BENCH_PASSWORD=... bench_signin ROUNDS MEMBER OLDER-MEMBER\n");
        return 2;
    }
    const Settings settings = Settings::load();
    if (settings.sharedUser.isEmpty())
        return fail(QStringLiteral("set ROVANTA_DB_SHARED_USER and ROVANTA_DB_SHARED_PASSWORD"));
    // The program logs from its start, and each link it makes is written there.
    QString logPath = env.value(QStringLiteral("ROVANTA_BENCH_LOG"));
    std::unique_ptr<QTemporaryDir> logDir;
    if (logPath.isEmpty()) {
        logDir = std::make_unique<QTemporaryDir>();
        if (!logDir->isValid())
            return fail(QStringLiteral("no folder for the log"));
        logPath = logDir->filePath(QStringLiteral("rovanta.log"));
    }
    Log::open(logPath);
    Log::setDebug(settings.logDebug);
    // What the sign-in window passes.
    const SignInOptions options { settings.accountPrefix, settings.sharedUser, settings.sharedPassword };
    const QString memberText = QString::number(member, 'f', 0);

    QString failure;
    // The program's one link and its signed-in member, kept from round to round as the program keeps them.
    ServerConnection server(settings.server);
    CurrentUser current;
    const auto signInNew = [&](bool print) {
        if (current.signedIn()) {
            // Signing out, as the main window does: the next LOG IN starts from the guest's link.
            server.close();
            server.setSettings(settings.server);
            current.signOut();
        }
        if (const QString error = server.OpenServerConnection(); !error.isEmpty()) {
            failure = QStringLiteral("the guest link: ") + error;
            return false;
        }
        QElapsedTimer t;
        t.start();
        const bool in = SignIn(server, TrimText(memberText), TrimText(password), current, options);
        const double ms = msSince(t);
        if (!in || current.syid != member || current.auth < Authority::Ask) {
            failure = QStringLiteral("SignIn refused the member (the program's log: %1)").arg(logPath);
            return false;
        }
        if (print)
            std::printf("SAMPLE new %.3f\n", ms);
        return true;
    };
    const auto signInOld = [&](bool print) {
        ServerConnection shared(settings.sharedServer());
        if (const QString error = shared.OpenServerConnection(); !error.isEmpty()) {
            failure = QStringLiteral("the shared link: ") + error;
            return false;
        }
        CurrentUser user;
        double readMs = 0;
        QElapsedTimer t;
        t.start();
        const bool in = olderSignIn(shared, older, password, user, readMs);
        const double ms = msSince(t);
        if (!in || user.syid != older) {
            failure = QStringLiteral("the older sign-in refused the member");
            return false;
        }
        if (print)
            std::printf("SAMPLE old %.3f\nSAMPLE old_read %.3f\nSAMPLE old_check %.3f\n", ms, readMs, ms - readMs);
        return true;
    };
    const ServerSettings memberLink = settings.memberServer(member, password);
    const auto connectMember = [&](bool print) {
        ServerConnection link(memberLink);
        QElapsedTimer t;
        t.start();
        const QString error = link.OpenServerConnection();
        const double ms = msSince(t);
        if (!error.isEmpty()) {
            failure = QStringLiteral("the member's link: ") + error;
            return false;
        }
        if (print)
            std::printf("SAMPLE connect %.3f\n", ms);
        return true;
    };
    const auto handshakeMember = [&](bool print) {
        QElapsedTimer t;
        t.start();
        if (!handshake(memberLink)) {
            failure = QStringLiteral("the member's handshake failed");
            return false;
        }
        if (print)
            std::printf("SAMPLE handshake %.3f\n", msSince(t));
        return true;
    };

    const std::function<bool(bool)> kinds[] = { signInNew, signInOld, connectMember, handshakeMember };
    const int count = static_cast<int>(std::size(kinds));
    for (int round = 0; round <= rounds; ++round) {
        // Round 0 warms up the server's caches and the client's; odd rounds run the kinds backwards.
        for (int k = 0; k < count; ++k) {
            if (!kinds[round % 2 ? count - 1 - k : k](round > 0))
                return fail(failure);
        }
        std::fflush(stdout);
    }
    return 0;
}
