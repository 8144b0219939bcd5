// Opens one window of the program under the window system that the environment names (DISPLAY with
// QT_QPA_PLATFORM=xcb) and prints its native window id, so that a test can read the window's properties
// from outside, as a window manager does. Ends when killed, or after a minute at most.
// Usage: window_probe FFFDay|FFFAdress

#include "accounts/AddressList.h"
#include "accounts/FFFAdress.h"
#include "time/Clock.h"
#include "session/AppContext.h"
#include "ui/Desktop.h"
#include "ui/FFFDay.h"
#include "ui/Fonts.h"
#include "ui/WidgetPrompter.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace rovanta;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // As the program names itself: the name Qt puts in place of an empty title.
    QApplication::setApplicationName(QStringLiteral("Rovanta"));
    InstallFontSubstitutes();

    WidgetPrompter prompter;
    RecordingDesktop desktop;
    Clock clock;
    AppContext context(Settings(), prompter, desktop, clock);
    LoadAddressList(context.addressList);

    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    std::unique_ptr<QWidget> window;
    if (name == QLatin1String("FFFDay"))
        window = std::make_unique<FFFDay>(prompter, context.pickedDate);
    else if (name == QLatin1String("FFFAdress"))
        window = std::make_unique<FFFAdress>(context);
    if (!window) {
        std::fprintf(stderr, "window_probe: no window named '%s'\n", qPrintable(name));
        return 2;
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        std::fprintf(stderr, "window_probe: the window was never shown\n");
        return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(window->winId()));
    std::fflush(stdout);
    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
