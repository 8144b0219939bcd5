/*
 * Turns the program's arguments into a CommandLine. A parse error, a stray argument, --help or
 * --version each set an exit code and the text to print and return at once. Only a clean parse
 * with none of these gives the settings file and the module check flag. The checks run in a fixed
 * order: a bad option or stray argument wins over --help, and --help wins over --version.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>

namespace rovanta {

QString ProgramVersion()
{
    return QStringLiteral(ROVANTA_VERSION);
}

CommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // A single-dash word such as -config or -check-modules is read as the long option, not as a
    // run of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption config({ QStringLiteral("c"), QStringLiteral("config") },
                                    QStringLiteral("Read the user's settings from <file>."), QStringLiteral("file"));
    const QCommandLineOption help({ QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help."));
    const QCommandLineOption version({ QStringLiteral("v"), QStringLiteral("version") },
                                     QStringLiteral("Show the version."));
    const QCommandLineOption checkModules(QStringLiteral("check-modules"),
                                          QStringLiteral("Load each module, make the reports window, and exit."));
    parser.addOptions({ config, help, version, checkModules });

    CommandLine line;
    // Fails on an unknown option or on --config with no value; exit code 2 sends the text to
    // standard error.
    if (!parser.parse(arguments)) {
        line.exitCode = 2;
        line.output = QStringLiteral("rovanta: ") + parser.errorText()
            + QStringLiteral("\nTry 'rovanta --help' for more information.\n");
        return line;
    }
    // The program takes no positional arguments, and only the first stray one is named: "rovanta
    // foo bar" reports 'foo'.
    if (!parser.positionalArguments().isEmpty()) {
        line.exitCode = 2;
        line.output = QStringLiteral("rovanta: unexpected argument '%1'\nTry 'rovanta --help' for more information.\n")
                          .arg(parser.positionalArguments().first());
        return line;
    }
    if (parser.isSet(help)) {
        line.exitCode = 0;
        line.output = QStringLiteral(
            "Usage: rovanta [OPTION]...\n"
            "A desktop client for a drug information centre's shared base of questions and answers.\n"
            "\n"
            "  -c, --config FILE  read the user's settings from FILE instead of\n"
            "                     ~/.config/rovanta/rovanta.conf; the machine's settings in\n"
            "                     /etc/xdg/rovanta/rovanta.conf are read first either way\n"
            "  -h, --help         show this help and exit\n"
            "  -v, --version      show the version and exit\n"
            "      --check-modules\n"
            "                     load the modules the program loads when first needed (the\n"
            "                     reports, printing), make the reports window without\n"
            "                     showing it, and exit: 0 when every one is sound, 1 otherwise\n"
            "\n"
            "Environment variables such as ROVANTA_DB_HOST override both files; see the manual\n"
            "page rovanta(1). The log is kept in ~/.local/state/rovanta/rovanta.log.\n");
        return line;
    }
    if (parser.isSet(version)) {
        line.exitCode = 0;
        line.output = QStringLiteral("rovanta ") + ProgramVersion() + QLatin1Char('\n');
        return line;
    }
    // Empty when --config is absent, which runApplication reads as the default user file.
    line.configFile = parser.value(config);
    line.checkModules = parser.isSet(checkModules);
    return line;
}

} // namespace rovanta
