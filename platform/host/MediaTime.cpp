#include "host/MediaTime.h"

#include <cmath>
#include <limits>

namespace lumvar::host {

double MediaTime::seconds() const
{
    switch (kind) {
    case Kind::Numeric:
        if (timescale == 0)
            return std::numeric_limits<double>::quiet_NaN();
        return static_cast<double>(value) / static_cast<double>(timescale);
    case Kind::PositiveInfinity:
        return std::numeric_limits<double>::infinity();
    case Kind::NegativeInfinity:
        return -std::numeric_limits<double>::infinity();
    case Kind::Invalid:
    case Kind::Indefinite:
        break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

MediaTime MediaTime::fromSeconds(double seconds)
{
    constexpr std::int32_t scale = 600;
    if (std::isnan(seconds))
        return {0, scale, Kind::Invalid};
    // Anything beyond the integer range is as good as infinite, and converting it would be
    // undefined behaviour.
    constexpr double limit = 9.0e15;
    if (seconds * scale >= limit)
        return {0, scale, Kind::PositiveInfinity};
    if (seconds * scale <= -limit)
        return {0, scale, Kind::NegativeInfinity};
    return {static_cast<std::int64_t>(std::llround(seconds * scale)), scale, Kind::Numeric};
}

} // namespace lumvar::host
