#pragma once

#include <utility>

namespace rovanta {

// One command at a time in a window. A command that lets window events run (a sign-in, a search, a box
// it shows) would otherwise let another control of the same window start a second command inside the
// first: "Log In as Ghost" pressed during "Log IN" signing in twice, or a menu entry opening a second
// sign-in window. Every control of a window runs its command through the window's one guard; a command
// asked for while another runs is dropped, as a second press of a busy button is.
class CommandGuard
{
public:
    bool running() const { return m_running; }

    // Runs `command` now unless a command of this window is running. False when it was dropped.
    template <typename Command>
    bool run(Command&& command)
    {
        if (m_running)
            return false;
        m_running = true;
        const Release release { m_running };
        std::forward<Command>(command)();
        return true;
    }

    // A slot for connect() that runs the window's member function through the guard.
    template <typename Window>
    auto slot(Window* window, void (Window::*command)())
    {
        return [this, window, command]() { run([window, command]() { (window->*command)(); }); };
    }

    // A slot for connect() that runs `command` (callable without arguments) through the guard.
    template <typename Command>
    auto slot(Command command)
    {
        return [this, command]() { run(command); };
    }

private:
    struct Release
    {
        bool& running;
        ~Release() { running = false; }
    };

    bool m_running = false;
};

} // namespace rovanta
