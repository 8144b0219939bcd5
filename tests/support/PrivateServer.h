#pragma once

#include "server/ServerSettings.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rovanta::test {

// A MariaDB server of the test's own, in a temporary directory, for faults the shared test server must
// never suffer: killed, restarted, paused. It listens on a free loopback port and on a socket in its
// directory, and lets anyone in (no grant tables): it holds nothing but throwaway data.
//
// Only the process this object started is ever signalled. The destructor stops it (resuming it first
// when paused); should the test process die instead, the kernel kills the server with it.
class PrivateServer
{
public:
    // Extra arguments go to mariadbd on every start, e.g. "--sql-mode=" for a server that is not strict.
    explicit PrivateServer(QStringList extraArguments = {});
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Makes the system tables on the first start, then starts the server and waits until it answers.
    // False (with error()) when it does not come up within a minute.
    bool start();
    // SIGTERM, then waits until it has gone.
    bool stop();
    // SIGKILL: the server dies on the spot, its open links with it.
    bool kill();
    // Starts it again on the same port and data directory (stopping it first if it runs).
    bool restart();
    // SIGSTOP / SIGCONT. A paused server accepts connections and reads nothing. Should a test hang on it,
    // it is resumed anyway after `resumeAfter`, so that the test fails instead of hanging.
    bool pause(std::chrono::milliseconds resumeAfter = std::chrono::seconds(20));
    bool resume();

    bool running() const { return m_pid > 0; }
    bool paused() const { return m_paused; }
    pid_t pid() const { return m_pid; }
    int port() const { return m_port; }
    QString socketPath() const;

    // Settings that reach `database` on this server over TCP; any user name and password will do.
    rovanta::ServerSettings settings(const QString& database = QStringLiteral("rovanta")) const;

    // Drops and recreates `database` and loads db/schema.sql and the routines of the files after it into it
    // (members' accounts are named rovanta_ + syid; any name signs in).
    bool loadSchema(const QString& database = QStringLiteral("rovanta"));
    // Runs statements through a connection of its own to the socket (in `database` when given).
    bool exec(const QStringList& statements, const QString& database = {});
    bool exec(const QString& statement, const QString& database = {})
    {
        return exec(QStringList { statement }, database);
    }
    // The first value of a SELECT's first row; invalid when there is none or the statement failed.
    QVariant scalar(const QString& sql, const QString& database = {});

    QString error() const { return m_error; }
    // The server's own log, for failure messages.
    QString log() const;

private:
    bool install();
    // The administrator's way in: root through the socket (the server checks no password).
    rovanta::ServerSettings adminSettings(const QString& database) const;
    bool run(const QStringList& statements, const QString& database, QVariant* firstValue);
    bool launch();
    bool waitUntilAnswering();
    bool waitForExit(std::chrono::milliseconds limit);
    bool fail(const QString& why);
    void startWatchdog(std::chrono::milliseconds after);
    void stopWatchdog();

    QStringList m_extraArguments;
    QTemporaryDir m_dir;
    bool m_installed = false;
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_paused = false;
    QString m_error;

    std::thread m_watchdog;
    std::mutex m_watchdogMutex;
    std::condition_variable m_watchdogWake;
    bool m_watchdogCancelled = false;
};

} // namespace rovanta::test
