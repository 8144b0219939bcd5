/*
 * Carries out the Desktop's two platform actions. On Windows the layout id goes to
 * LoadKeyboardLayoutA and targets go to ShellExecuteA. Elsewhere targets go to QDesktopServices,
 * and the layout switch, built with X11 only, opens an X11Keyboard on first use and locks the
 * group that KeyboardGroupFor finds among the session's layouts.
 */
#include "ui/SystemDesktop.h"

#include "log/Log.h"
#include "ui/X11Keyboard.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>
#endif

namespace rovanta {

SystemDesktop::SystemDesktop(const QString& x11Display)
    : m_x11Display(x11Display)
{
}

SystemDesktop::~SystemDesktop() = default;

#ifdef Q_OS_WIN

void SystemDesktop::activateKeyboardLayout(const QString& layoutId)
{
    LoadKeyboardLayoutA(layoutId.toLatin1().constData(), KLF_ACTIVATE);
}

void SystemDesktop::shellOpen(const QString& target)
{
    ShellExecuteA(nullptr, "open", target.toLocal8Bit().constData(), nullptr, nullptr, SW_SHOWNORMAL);
}

#else

void SystemDesktop::activateKeyboardLayout(const QString& layoutId)
{
#ifdef ROVANTA_HAVE_X11
    // The switch is a convenience, never a failure: without X11 or XKB nothing happens.
    if (m_x11Display.isEmpty() && platformName() != QLatin1String("xcb"))
        return;
    // The keyboard is kept once made; if its connection failed, every later call stops at the next
    // check without trying again.
    if (!m_keyboard)
        m_keyboard = std::make_unique<X11Keyboard>(m_x11Display);
    if (!m_keyboard->isOpen())
        return;
    const QStringList layouts = m_keyboard->layouts();
    const std::optional<int> group = KeyboardGroupFor(layoutId, layouts);
    if (!group) {
        if (!m_reportedMissing.contains(layoutId)) {
            m_reportedMissing << layoutId;
            Log::write(QStringLiteral("keyboard: no %1 layout among the session's layouts (%2): the input language "
                                      "is left as it is")
                           .arg(layoutId == ArabicKeyboardLayout ? QStringLiteral("Arabic") : QStringLiteral("US English"),
                                layouts.join(QLatin1Char(','))));
        }
        return;
    }
    // Typing goes on in the layout already active: the server is asked only for a change.
    if (m_keyboard->activeGroup() != group)
        m_keyboard->lockGroup(*group);
#else
    Q_UNUSED(layoutId);
#endif
}

void SystemDesktop::shellOpen(const QString& target)
{
    // fromUserInput turns a local path or a bare web address into a URL.
    QDesktopServices::openUrl(QUrl::fromUserInput(target));
}

#endif

QString SystemDesktop::platformName() const
{
    return QGuiApplication::platformName();
}

} // namespace rovanta
