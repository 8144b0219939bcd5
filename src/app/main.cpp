#include "app/App.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    rovanta::AppOptions options;
    // Lets a benchmark time an installed copy's start-up to the first paint of its main window.
    options.quitWhenMainWindowShown = std::getenv("ROVANTA_QUIT_AFTER_FIRST_PAINT") != nullptr;
    return rovanta::runApplication(argc, argv, options);
}
