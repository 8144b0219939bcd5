/*
 * The real clock: today() returns the system's current local date.
 */
#include "time/Clock.h"

namespace rovanta {

QDate Clock::today() const
{
    return QDate::currentDate();
}

} // namespace rovanta
