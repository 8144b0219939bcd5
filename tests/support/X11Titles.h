#pragma once

#include <QString>

#include <optional>

namespace rovanta::test {

// A window's title as a window manager reads it under X11: its _NET_WM_NAME (UTF-8, read first) and its
// older WM_NAME. nullopt for a property the window lacks.
struct X11Titles
{
    std::optional<QString> netWmName;
    std::optional<QString> wmName;
    QString error; // why they could not be read; empty when they were
    QString xprop; // what xprop printed, for a failure's message

    // A title bar shows nothing: _NET_WM_NAME is there and blank, and so is WM_NAME where it is set.
    bool blank() const
    {
        return netWmName && netWmName->trimmed().isEmpty() && (!wmName || wmName->trimmed().isEmpty());
    }
};

// Starts an X server of its own (Xvfb on a display number no one uses, ended by its process when done),
// has `probe` (tests/support/WindowProbe.cpp) open the window named `window` on it, and reads that
// window's titles with xprop (Debian packages xvfb and x11-utils).
X11Titles readX11Titles(const QString& probe, const QString& window);

} // namespace rovanta::test
