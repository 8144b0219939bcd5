/*
 * Builds the shared context; the server link is made from the settings member, which is declared
 * and so initialised before it.
 */
#include "session/AppContext.h"

namespace rovanta {

AppContext::AppContext(Settings settings_, Prompter& prompter_, Desktop& desktop_, const Clock& clock_)
    : settings(std::move(settings_))
    , server(settings.server)
    , prompter(prompter_)
    , desktop(desktop_)
    , clock(clock_)
{
}

} // namespace rovanta
