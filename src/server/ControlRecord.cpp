/*
 * Reads the control row through the server's routine into a ControlRecord, one named column at a
 * time, and sets its version with a plain UPDATE keyed on the same row id.
 */
#include "server/ControlRecord.h"

#include "values/Conventions.h"
#include "server/QueryHelpers.h"

namespace rovanta {

void ReadControlRecord(ServerConnection& server, ControlRecord& record)
{
    // Through the server's routine, which the guest's link runs at LOG IN and which locks nothing.
    auto result = RunStatement(server, QStringLiteral("CALL rovanta_control(?)"), { ControlRowId });
    if (!result.ok())
        return;
    Rows& query = result.value();
    if (query.size() == 0 || !query.next())
        return;
    // Columns are found by name, so their order in the routine's result does not matter.
    const auto read = [&](const char* column, qint16& field) {
        const int index = query.indexOf(QLatin1String(column));
        if (index < 0)
            return;
        if (const auto value = TextToInt16(query.value(index)))
            field = *value;
    };
    read("version", record.version);
    read("WriteStatus", record.WriteStatus);
    read("ReadStatus", record.ReadStatus);
    read("NewAccounts", record.NewAccounts);
}

bool WriteServerVersion(ServerConnection& server, qint16 version)
{
    // Matched rows count (the link is opened with CLIENT_FOUND_ROWS), so writing the version
    // already stored still gives true.
    return UpdateField(server, QStringLiteral("control"), QStringLiteral("version"), QString::number(version),
                       QStringLiteral("id"), ControlRowId)
        == RowsCounted;
}

} // namespace rovanta
