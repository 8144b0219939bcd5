#include "app/App.h"

#include "accounts/FormAddUser.h"
#include "accounts/FormMaster.h"
#include "app/QuitAfterFirstPaint.h"
#include "questions/FormAddQuesFromEnUser.h"
#include "questions/FormSearch.h"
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

    ChildWindows children;
    children.search = [](AppContext& c, QWidget* parent) { return std::make_unique<FormSearch>(c, parent); };
    children.ask = [](AppContext& c, QWidget* parent) { return std::make_unique<FormAddQuesFromEnUser>(c, parent); };
    children.registration = [](AppContext& c, QWidget* parent) { return std::make_unique<FormAddUser>(c, parent); };
    children.administration = [](AppContext& c, QWidget* parent) { return std::make_unique<FormMaster>(c, parent); };
    FormMain main(context, children);
    if (options.quitWhenMainWindowShown)
        new QuitAfterFirstPaint(&main);
    main.show();
    return app.exec();
}

} // namespace rovanta
