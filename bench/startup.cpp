/*
 * Runs the whole application through runApplication with quitWhenMainWindowShown set.
 */
#include "app/App.h"

int main(int argc, char** argv)
{
    return rovanta::runApplication(argc, argv, { .quitWhenMainWindowShown = true });
}
