#pragma once

namespace rovanta {

struct AppOptions
{
    // For the start-up benchmark: leave the event loop as soon as the main window has been shown.
    bool quitWhenMainWindowShown = false;
};

// The whole program: settings, fonts, the main window and the event loop. main() only calls this.
int runApplication(int argc, char** argv, const AppOptions& options = {});

} // namespace rovanta
