#include "server/ServerConnection.h"

#include "server/Conventions.h"

#include <QSqlError>

#include <atomic>

namespace rovanta {

namespace {

// Several ServerConnection objects may live in one process (tests); each needs its own names.
QString nextConnectionPrefix()
{
    static std::atomic<quint64> counter { 0 };
    return QStringLiteral("rovanta-server-%1").arg(++counter);
}

} // namespace

ServerConnection::ServerConnection(ServerSettings settings)
    : m_settings(std::move(settings))
{
    m_prefix = nextConnectionPrefix();
    m_connectionName = m_prefix + QStringLiteral("#0");
}

ServerConnection::~ServerConnection()
{
    dropConnection();
}

QString ServerConnection::connectOptions()
{
    return QStringLiteral("CLIENT_FOUND_ROWS;MYSQL_OPT_CONNECT_TIMEOUT=1");
}

QString ServerConnection::OpenServerConnection()
{
    LetEventsRun();
    if (IsConnected())
        return {};

    BusyCursor busy;
    dropConnection();
    m_connectionName = m_prefix + QLatin1Char('#') + QString::number(++m_serial);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connectionName);
    if (!db.isValid())
        return QStringLiteral("-1");
    db.setHostName(m_settings.host);
    db.setPort(m_settings.port);
    db.setDatabaseName(m_settings.database);
    db.setUserName(m_settings.user);
    db.setPassword(m_settings.password);
    db.setConnectOptions(connectOptions());
    if (db.open())
        return {};

    const QString number = db.lastError().nativeErrorCode().trimmed();
    bool numeric = false;
    const qlonglong value = number.toLongLong(&numeric);
    return numeric ? QString::number(value) : QStringLiteral("-1");
}

bool ServerConnection::IsConnected() const
{
    if (!QSqlDatabase::contains(m_connectionName))
        return false;
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    return db.isValid() && db.isOpen();
}

void ServerConnection::close()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.close();
}

QSqlDatabase ServerConnection::database() const
{
    if (!QSqlDatabase::contains(m_connectionName))
        return {};
    return QSqlDatabase::database(m_connectionName, false);
}

void ServerConnection::dropConnection()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

} // namespace rovanta
