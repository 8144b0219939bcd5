#pragma once

#include <QString>

namespace rovanta {

// Where the shared database lives and the client's account on it.
struct ServerSettings
{
    QString host = QStringLiteral("localhost");
    int port = 3306;
    QString database = QStringLiteral("guodv5il");
    QString user = QStringLiteral("jdazj4mz");
    QString password = QStringLiteral("7310264");
};

} // namespace rovanta
