#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace rovanta {

// The X server's keyboard as XKB keeps it: the session's list of layouts (its groups) and which of them
// is active. Switching the active group leaves the list as the user configured it.
class X11Keyboard
{
public:
    // Connects to the named display ("" for $DISPLAY). isOpen() tells whether that worked.
    explicit X11Keyboard(const QString& display = QString());
    ~X11Keyboard();
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    bool isOpen() const;
    // The session's layouts in group order, e.g. {"us", "fr", "ara"}; empty when they cannot be read.
    QStringList layouts() const;
    // The active group, nullopt when it cannot be read.
    std::optional<int> activeGroup() const;
    // Makes `group` the active one. False when the server could not be asked.
    bool lockGroup(int group);

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace rovanta
