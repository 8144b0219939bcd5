#include "support/PrivateServer.h"

#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "support/PlainLink.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace rovanta::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

QString osUser()
{
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("root");
}

// The server programs live in sbin, which an ordinary user's PATH may lack.
QString findProgram(const QString& name)
{
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    return QStandardPaths::findExecutable(
        name, { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin") });
}

// A loopback port nothing is bound to, below the range the kernel hands out to outgoing links, so that
// no client link takes it while the server is down between a kill and a restart.
int freePort()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(12000));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return 0;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<quint16>(port));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (bound)
            return port;
    }
    return 0;
}

} // namespace

PrivateServer::PrivateServer(QStringList extraArguments)
    : m_extraArguments(std::move(extraArguments))
{
    if (!m_dir.isValid())
        m_error = QStringLiteral("cannot make a temporary directory: ") + m_dir.errorString();
}

PrivateServer::~PrivateServer()
{
    stop();
    stopWatchdog();
}

QString PrivateServer::socketPath() const
{
    return m_dir.filePath(QStringLiteral("mariadbd.sock"));
}

rovanta::ServerSettings PrivateServer::settings(const QString& database) const
{
    rovanta::ServerSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = m_port;
    settings.database = database;
    settings.user = QStringLiteral("rovanta");
    settings.password = QStringLiteral("any");
    return settings;
}

QString PrivateServer::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("mariadbd.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll());
}

bool PrivateServer::fail(const QString& why)
{
    // The end of the log says why a server did not come up.
    m_error = why + QStringLiteral("\n--- server log (end) ---\n") + log().right(3000);
    return false;
}

bool PrivateServer::install()
{
    if (m_installed)
        return true;
    const QString program = findProgram(QStringLiteral("mariadb-install-db"));
    if (program.isEmpty())
        return fail(QStringLiteral("mariadb-install-db is not installed"));
    // A server starting elsewhere on the machine deletes every "#sql" file in its temporary folder: one
    // of its own keeps this server's temporary tables out of reach.
    QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(m_dir.filePath(QStringLiteral("install.log")));
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program,
                  { QStringLiteral("--no-defaults"),
                    QStringLiteral("--datadir=") + m_dir.filePath(QStringLiteral("data")),
                    QStringLiteral("--tmpdir=") + m_dir.filePath(QStringLiteral("tmp")),
                    QStringLiteral("--user=") + osUser(), QStringLiteral("--auth-root-authentication-method=socket"),
                    QStringLiteral("--skip-test-db"), QStringLiteral("--skip-name-resolve"),
                    QStringLiteral("--innodb-log-file-size=16M"), QStringLiteral("--innodb-buffer-pool-size=64M") });
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QFile installLog(m_dir.filePath(QStringLiteral("install.log")));
        installLog.open(QIODevice::ReadOnly);
        m_error
            = QStringLiteral("mariadb-install-db failed:\n") + QString::fromLocal8Bit(installLog.readAll()).right(3000);
        return false;
    }
    m_installed = true;
    return true;
}

bool PrivateServer::launch()
{
    const QString program = findProgram(QStringLiteral("mariadbd"));
    if (program.isEmpty())
        return fail(QStringLiteral("mariadbd is not installed"));
    QStringList arguments = {
        program,
        QStringLiteral("--no-defaults"),
        QStringLiteral("--user=") + osUser(),
        QStringLiteral("--datadir=") + m_dir.filePath(QStringLiteral("data")),
        QStringLiteral("--tmpdir=") + m_dir.filePath(QStringLiteral("tmp")),
        QStringLiteral("--socket=") + socketPath(),
        QStringLiteral("--port=") + QString::number(m_port),
        QStringLiteral("--bind-address=127.0.0.1"),
        QStringLiteral("--skip-grant-tables"),
        QStringLiteral("--skip-name-resolve"),
        QStringLiteral("--pid-file=") + m_dir.filePath(QStringLiteral("mariadbd.pid")),
        QStringLiteral("--log-error=") + m_dir.filePath(QStringLiteral("mariadbd.log")),
        QStringLiteral("--skip-log-bin"),
        QStringLiteral("--innodb-log-file-size=16M"),
        QStringLiteral("--innodb-buffer-pool-size=64M"),
        // Each commit reaches the kernel, so a killed server keeps it; no disk flush is waited for.
        QStringLiteral("--innodb-flush-log-at-trx-commit=2"),
        // A restart right after a kill may find the port briefly held.
        QStringLiteral("--port-open-timeout=10"),
        QStringLiteral("--character-set-server=utf8mb4"),
        QStringLiteral("--collation-server=utf8mb4_general_ci"),
    };
    arguments += m_extraArguments;

    // Everything the child needs is made before fork: between fork and exec only plain system calls.
    std::vector<std::string> storage;
    storage.reserve(static_cast<size_t>(arguments.size()));
    for (const QString& argument : arguments)
        storage.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    const pid_t parent = ::getpid();

    const pid_t child = ::fork();
    if (child < 0)
        return fail(QStringLiteral("fork failed"));
    if (child == 0) {
        // Dies with the test process, whatever way that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // The test's own links (to this server or another) must not live on in the server process: a link
        // the test closes would stay open there.
        if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
            for (long fd = 3; fd < openMax; ++fd)
                ::close(static_cast<int>(fd));
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    m_pid = child;
    m_paused = false;
    return true;
}

bool PrivateServer::waitUntilAnswering()
{
    const auto deadline = Clock::now() + 60s;
    // A bare login rather than the program's link: a server coming up is asked many times over, and
    // every refused attempt of the program's link would go to the log of a test that has one open.
    while (!PlainLink(adminSettings({}), 1).isOpen()) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return fail(QStringLiteral("mariadbd stopped while starting"));
        }
        if (Clock::now() > deadline)
            return fail(QStringLiteral("mariadbd did not answer within 60 s"));
        QThread::msleep(50);
    }
    return true;
}

bool PrivateServer::start()
{
    if (!m_dir.isValid())
        return false;
    if (running()) {
        // Still running, unless it ended by itself; then it is reaped (its watchdog first) and started anew.
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != m_pid)
            return true;
        stopWatchdog();
        waitForExit(1s);
    }
    m_error.clear();
    if (!install())
        return false;
    // The port is chosen once; a restart keeps it. The first start tries another port when the chosen
    // one was taken meanwhile.
    const bool choosePort = m_port == 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (choosePort)
            m_port = freePort();
        if (m_port == 0)
            return fail(QStringLiteral("found no free loopback port"));
        if (!launch())
            return false;
        if (waitUntilAnswering())
            return true;
        if (running()) {
            ::kill(m_pid, SIGKILL);
            waitForExit(10s);
        }
        if (!choosePort || !log().contains(QStringLiteral("Address already in use")))
            break;
    }
    if (choosePort)
        m_port = 0;
    return false;
}

bool PrivateServer::waitForExit(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (m_pid > 0) {
        int status = 0;
        const pid_t result = ::waitpid(m_pid, &status, WNOHANG);
        if (result == m_pid || (result < 0 && errno == ECHILD)) {
            m_pid = -1;
            m_paused = false;
            return true;
        }
        if (Clock::now() > deadline)
            return false;
        QThread::msleep(10);
    }
    return true;
}

bool PrivateServer::stop()
{
    if (!running())
        return true;
    stopWatchdog();
    if (m_paused)
        resume();
    ::kill(m_pid, SIGTERM);
    if (waitForExit(60s))
        return true;
    m_error = QStringLiteral("mariadbd did not stop within 60 s; killed");
    ::kill(m_pid, SIGKILL);
    waitForExit(10s);
    return false;
}

bool PrivateServer::kill()
{
    if (!running())
        return fail(QStringLiteral("kill: the server is not running"));
    stopWatchdog();
    ::kill(m_pid, SIGKILL);
    if (!waitForExit(10s))
        return fail(QStringLiteral("mariadbd did not die within 10 s of SIGKILL"));
    return true;
}

bool PrivateServer::restart()
{
    if (running() && !stop())
        return false;
    return start();
}

bool PrivateServer::pause(std::chrono::milliseconds resumeAfter)
{
    if (!running())
        return fail(QStringLiteral("pause: the server is not running"));
    stopWatchdog();
    if (::kill(m_pid, SIGSTOP) != 0)
        return fail(QStringLiteral("SIGSTOP failed"));
    m_paused = true;
    startWatchdog(resumeAfter);
    return true;
}

bool PrivateServer::resume()
{
    if (!running())
        return fail(QStringLiteral("resume: the server is not running"));
    stopWatchdog();
    if (::kill(m_pid, SIGCONT) != 0)
        return fail(QStringLiteral("SIGCONT failed"));
    m_paused = false;
    return true;
}

void PrivateServer::startWatchdog(std::chrono::milliseconds after)
{
    m_watchdogCancelled = false;
    const pid_t pid = m_pid;
    m_watchdog = std::thread([this, pid, after] {
        std::unique_lock lock(m_watchdogMutex);
        // The process cannot be reaped (and its number reused) while this waits: every path that reaps
        // it stops this thread first.
        if (!m_watchdogWake.wait_for(lock, after, [this] { return m_watchdogCancelled; }))
            ::kill(pid, SIGCONT);
    });
}

void PrivateServer::stopWatchdog()
{
    if (!m_watchdog.joinable())
        return;
    {
        std::lock_guard lock(m_watchdogMutex);
        m_watchdogCancelled = true;
    }
    m_watchdogWake.notify_all();
    m_watchdog.join();
}

rovanta::ServerSettings PrivateServer::adminSettings(const QString& database) const
{
    rovanta::ServerSettings settings;
    settings.socket = socketPath();
    settings.user = QStringLiteral("root");
    settings.password.clear();
    settings.database = database;
    settings.readTimeout = 30;
    settings.writeTimeout = 30;
    return settings;
}

bool PrivateServer::run(const QStringList& statements, const QString& database, QVariant* firstValue)
{
    rovanta::ServerConnection admin(adminSettings(database));
    if (const QString failure = admin.OpenServerConnection(); !failure.isEmpty()) {
        m_error = QStringLiteral("cannot reach the private server: %1 %2").arg(failure, admin.lastFailure().text);
        return false;
    }
    for (const QString& sql : statements) {
        auto result = rovanta::RunStatement(admin, sql);
        if (!result.ok()) {
            m_error = sql.left(200) + QStringLiteral(" -> ") + result.error().number + QLatin1Char(' ')
                + result.error().text;
            return false;
        }
        if (firstValue && result.value().isSelect()) {
            rovanta::Rows& rows = result.value();
            *firstValue = rows.next() ? rows.value(0) : QVariant();
        }
    }
    return true;
}

bool PrivateServer::exec(const QStringList& statements, const QString& database)
{
    return run(statements, database, nullptr);
}

QVariant PrivateServer::scalar(const QString& sql, const QString& database)
{
    QVariant value;
    if (!run({ sql }, database, &value))
        return {};
    return value;
}

bool PrivateServer::loadSchema(const QString& database)
{
    const QStringList schema = TestDatabase::schemaStatements();
    if (schema.isEmpty()) {
        m_error = QStringLiteral("db/schema.sql is missing or empty");
        return false;
    }
    if (!exec(
            { QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(database),
              QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci").arg(database) }))
        return false;
    if (!exec(schema, database))
        return false;
    // The routines members read through, without the accounts, roles and the sign-in plug-in: a server
    // without grant tables has none, and lets anyone in as anybody.
    QStringList routines = TestDatabase::accountStatements();
    routines.removeIf([](const QString& statement) {
        return statement.startsWith(QLatin1String("CALL rovanta_grant_roles"))
            || statement.contains(QLatin1String("@rovanta_plugin")) || statement.startsWith(QLatin1String("CREATE EVENT"))
            || statement.startsWith(QLatin1String("CALL rovanta_restore_public_accounts"));
    });
    return exec(routines, database);
}

} // namespace rovanta::test
