#pragma once

namespace rovanta {

// Shows the busy cursor for the whole application until it goes out of scope, on every path. Windows
// show it around their server work; the logic below them shows nothing, so it can run where there is no
// window (a worker, a command-line tool, a benchmark).
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_active = false;
};

// Lets pending events (a window's repaints, timer ticks, input) run before a blocking step. Windows call
// it; the logic below them never does, so that it runs the same on a worker or in a command-line tool.
void LetEventsRun();

} // namespace rovanta
