#include "async/Clock.h"

#include "async/SteadyClock.h"

namespace lumvar {

Clock &Clock::steady()
{
    static SteadyClock clock;
    return clock;
}

} // namespace lumvar
