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

} // namespace rovanta
