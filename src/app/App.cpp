#include "app/App.h"

#include "accounts/FormAddUser.h"
#include "accounts/FormMaster.h"
#include "app/CommandLine.h"
#include "app/Modules.h"
#include "app/QuitAfterFirstPaint.h"
#include "questions/FormAddQuesFromEnUser.h"
#include "questions/FormSearch.h"
#include "time/Clock.h"
#include "log/Log.h"
#include "session/AppContext.h"
#include "shell/FormMain.h"
#include "session/Settings.h"
#include "ui/SystemDesktop.h"
#include "ui/Fonts.h"
#include "ui/WidgetPrompter.h"

#include <QApplication>

#include <cstdio>

namespace rovanta {

namespace {

// --check-modules: each module loaded from where the program finds it, and the reports window made, as a
// user's first opening makes it (not shown: showing it asks the server).
int CheckModules(AppContext& context)
{
    int status = 0;
    const ModuleWindow reports = OpenReportsWindow(context, nullptr);
    if (reports.window) {
        std::printf("reports: %s: ok\n", qPrintable(reports.window->objectName()));
    } else {
        std::fprintf(stderr, "reports: %s\n", qPrintable(reports.error));
        status = 1;
    }
    const QString printing = CheckPrintModule();
    if (printing.isEmpty()) {
        std::printf("printing: ok\n");
    } else {
        std::fprintf(stderr, "printing: %s\n", qPrintable(printing));
        status = 1;
    }
    std::fflush(stdout);
    return status;
}

} // namespace

int runApplication(int argc, char** argv, const AppOptions& options)
{
    // Answered before any window system is needed, so that --version works without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = ParseCommandLine(arguments);
    if (line.exitCode >= 0) {
        std::fputs(line.output.toLocal8Bit().constData(), line.exitCode == 0 ? stdout : stderr);
        return line.exitCode;
    }

    // The check runs where there is no display, as a package's test does.
    if (line.checkModules && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rovanta"));
    QApplication::setOrganizationName(QStringLiteral("Rovanta"));
    InstallFontSubstitutes();

    WidgetPrompter prompter;
    SystemDesktop desktop;
    Clock clock;
    const Settings settings = Settings::loadForUser(line.configFile);
    Log::open(Log::defaultPath());
    Log::setDebug(settings.logDebug);
    Log::write(QStringLiteral("rovanta %1 started; settings: %2")
                   .arg(ProgramVersion(), (Settings::systemFilePaths()
                                           << (line.configFile.isEmpty() ? Settings::filePath() : line.configFile))
                                              .join(QStringLiteral(", "))));
    AppContext context(settings, prompter, desktop, clock);
    if (line.checkModules)
        return CheckModules(context);

    ChildWindows children;
    children.search = [](AppContext& c, QWidget* parent) { return std::make_unique<FormSearch>(c, parent); };
    children.ask = [](AppContext& c, QWidget* parent) { return std::make_unique<FormAddQuesFromEnUser>(c, parent); };
    children.registration = [](AppContext& c, QWidget* parent) { return std::make_unique<FormAddUser>(c, parent); };
    children.administration = [](AppContext& c, QWidget* parent) { return std::make_unique<FormMaster>(c, parent); };
    // The reports and their chart library load when the window is first opened, not at every start.
    children.reports = [](AppContext& c, QWidget* parent) {
        ModuleWindow made = OpenReportsWindow(c, parent);
        if (!made.window) {
            Log::write(QStringLiteral("the reports could not be opened: ") + made.error);
            c.prompter.message(parent, QStringLiteral("The reports could not be opened: ") + made.error);
        }
        return std::move(made.window);
    };
    FormMain main(context, children);
    if (options.quitWhenMainWindowShown)
        new QuitAfterFirstPaint(&main);
    main.show();
    return app.exec();
}

} // namespace rovanta
