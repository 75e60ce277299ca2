#pragma once

#include <random>
#include <string>

namespace standin {

/// `bytes` bytes of the system's random source as lower-case hex: session tokens and upload
/// signatures must not be guessable, ids merely unique.
inline std::string randomHex(std::size_t bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device source;
    std::string text;
    text.reserve(bytes * 2);
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto byte = static_cast<unsigned>(source() & 0xffU);
        text += digits[byte >> 4];
        text += digits[byte & 0xfU];
    }
    return text;
}

} // namespace standin
