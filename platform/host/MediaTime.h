#pragma once

#include <cstdint>

namespace lumvar::host {

/// A time as the host reports it: a rational value over a timescale, or one of the special
/// values a host may hand out (invalid, indefinite, infinite).
struct MediaTime
{
    enum class Kind { Numeric, Invalid, Indefinite, PositiveInfinity, NegativeInfinity };

    std::int64_t value = 0;
    std::int32_t timescale = 600;
    Kind kind = Kind::Numeric;

    /// Seconds as a double: NaN for invalid, indefinite or a zero timescale, ±infinity for the
    /// infinite kinds.
    [[nodiscard]] double seconds() const;

    /// The nearest time on a 600 timescale; NaN becomes invalid, ±infinity the infinite kinds.
    [[nodiscard]] static MediaTime fromSeconds(double seconds);

    friend bool operator==(const MediaTime &, const MediaTime &) = default;
};

} // namespace lumvar::host
