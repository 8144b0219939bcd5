#pragma once

#include <QString>
#include <QStringList>

namespace rovanta {

// What the command line asks for. When `exitCode` is set, the program prints `output` (to standard
// output for 0, to standard error otherwise) and ends without opening a window.
struct CommandLine
{
    QString configFile;
    int exitCode = -1;
    QString output;
    // --check-modules: load each module and make its window instead of starting.
    bool checkModules = false;
};

// Reads the arguments (the program's name first): --config FILE (-c), --help (-h), --version (-v),
// --check-modules.
CommandLine ParseCommandLine(const QStringList& arguments);

QString ProgramVersion();

} // namespace rovanta
