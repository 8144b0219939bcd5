#include "app/App.h"

#include "app/QuitAfterFirstPaint.h"
#include "server/Clock.h"
#include "session/AppContext.h"
#include "session/FormMain.h"
#include "session/Settings.h"
#include "ui/Desktop.h"
#include "ui/Fonts.h"
#include "ui/WidgetPrompter.h"

#include <QApplication>

namespace rovanta {

int runApplication(int argc, char** argv, const AppOptions& options)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rovanta"));
    QApplication::setOrganizationName(QStringLiteral("Rovanta"));
    InstallFontSubstitutes();

    WidgetPrompter prompter;
    SystemDesktop desktop;
    Clock clock;
    AppContext context(Settings::load(), prompter, desktop, clock);

    FormMain main(context);
    if (options.quitWhenMainWindowShown)
        new QuitAfterFirstPaint(&main);
    main.show();
    return app.exec();
}

} // namespace rovanta
