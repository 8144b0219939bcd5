#include "server/ControlRecord.h"
#include "server/ServerConnection.h"
#include "session/Settings.h"

#include <QCoreApplication>

// Exit status 0 when the control row was read with the version this client accepts.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const rovanta::Settings settings = rovanta::Settings::load();
    rovanta::ServerConnection connection(settings.server);
    if (!connection.OpenServerConnection().isEmpty())
        return 1;
    rovanta::ControlRecord record;
    rovanta::ReadControlRecord(connection, record);
    return record.version == rovanta::ClientVersion ? 0 : 2;
}
