#include "app/App.h"

#include "server/Clock.h"
#include "session/AppContext.h"
#include "session/FormMain.h"
#include "session/Settings.h"
#include "ui/Desktop.h"
#include "ui/Fonts.h"
#include "ui/WidgetPrompter.h"

#include <QApplication>
#include <QTimer>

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
    main.show();
    if (options.quitWhenMainWindowShown)
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace rovanta
