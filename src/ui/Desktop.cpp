#include "ui/Desktop.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>
#endif

namespace rovanta {

void Desktop::useKeyboardLayout(const QString& layoutId)
{
    m_selectedLayout = layoutId;
    activateKeyboardLayout(layoutId);
}

void Desktop::openInShell(const QString& target)
{
    m_lastOpened = target;
    shellOpen(target);
}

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
    const DesktopCommand command = keyboardLayoutCommand(layoutId, platformName());
    if (!command.program.isEmpty())
        startDetached(command);
}

void SystemDesktop::shellOpen(const QString& target)
{
    QDesktopServices::openUrl(QUrl::fromUserInput(target));
}

#endif

DesktopCommand SystemDesktop::keyboardLayoutCommand(const QString& layoutId, const QString& platformName)
{
    // X11 has no per-thread input language; the nearest thing is the session's layout group. Both layouts
    // stay configured, the requested one first, so the user can still switch back. Elsewhere (Wayland,
    // offscreen) nothing is done: the switch is a convenience, never a failure.
    if (platformName != QLatin1String("xcb"))
        return {};
    const QString layouts = layoutId == ArabicKeyboardLayout ? QStringLiteral("ara,us") : QStringLiteral("us,ara");
    return { QStringLiteral("setxkbmap"), { QStringLiteral("-layout"), layouts } };
}

QString SystemDesktop::platformName() const
{
    return QGuiApplication::platformName();
}

void SystemDesktop::startDetached(const DesktopCommand& command)
{
    const QString program = QStandardPaths::findExecutable(command.program);
    if (program.isEmpty())
        return;
    QProcess::startDetached(program, command.arguments);
}

void UseArabicKeyboard(Desktop& desktop)
{
    desktop.useKeyboardLayout(ArabicKeyboardLayout);
}

void UseEnglishKeyboard(Desktop& desktop)
{
    desktop.useKeyboardLayout(EnglishKeyboardLayout);
}

void OpenInShell(Desktop& desktop, const QString& target)
{
    desktop.openInShell(target);
}

} // namespace rovanta
