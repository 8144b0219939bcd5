#pragma once

#include "session/SelectedQuestion.h"
#include "time/Clock.h"
#include "server/ControlRecord.h"
#include "server/ServerConnection.h"
#include "session/CurrentUser.h"
#include "session/Settings.h"

#include <QStringList>

namespace rovanta {

class Desktop;
class Prompter;

// What the windows share for the life of the process: the server link, the signed-in member, the
// control row, the question last opened, the last picked date, and the seams to the desktop. One per
// process in production; each test makes its own.
struct AppContext
{
    AppContext(Settings settings, Prompter& prompter, Desktop& desktop, const Clock& clock);

    Settings settings;
    ServerConnection server;
    CurrentUser user;
    ControlRecord control;
    // The question last opened from the search list.
    SelectedQuestion selected;
    // The date picker's result: YYYYMMDD, 0 when cancelled.
    double pickedDate = 0;
    // The governorate.centre table (slot 0 empty), filled when the main window loads, and the address
    // picker's last result.
    QStringList addressList;
    QString pickedAddress;

    Prompter& prompter;
    Desktop& desktop;
    const Clock& clock;
};

} // namespace rovanta
