#pragma once

#include <utility>

namespace lumvar {

/// Stores `value` in `member` unless they are equal; tells whether it did. Published properties
/// announce a change only when there is one, so a poll that repeats a value redraws nothing.
template<typename T, typename U>
bool assignIfChanged(T &member, U &&value)
{
    if (member == value)
        return false;
    member = std::forward<U>(value);
    return true;
}

} // namespace lumvar
