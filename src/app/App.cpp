#include "app/App.h"

#include "accounts/FormAddUser.h"
#include "accounts/FormMaster.h"
#include "reports/FormReports.h"
#include "app/CommandLine.h"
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

    ChildWindows children;
    children.search = [](AppContext& c, QWidget* parent) { return std::make_unique<FormSearch>(c, parent); };
    children.ask = [](AppContext& c, QWidget* parent) { return std::make_unique<FormAddQuesFromEnUser>(c, parent); };
    children.registration = [](AppContext& c, QWidget* parent) { return std::make_unique<FormAddUser>(c, parent); };
    children.administration = [](AppContext& c, QWidget* parent) { return std::make_unique<FormMaster>(c, parent); };
    children.reports = [](AppContext& c, QWidget* parent) { return std::make_unique<FormReports>(c, parent); };
    FormMain main(context, children);
    if (options.quitWhenMainWindowShown)
        new QuitAfterFirstPaint(&main);
    main.show();
    return app.exec();
}

} // namespace rovanta
