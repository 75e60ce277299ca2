#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace standin {

/// A change to the service's state that could not be written down, and so was not made.
class StateNotSaved : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// "state.json" in the state folder. It holds session tokens, so it is the owner's alone from
/// the moment it exists, and it is replaced whole, never rewritten in place.
class StateFile
{
public:
    explicit StateFile(std::filesystem::path directory);

    /// The file's text, or none when there is no file yet.
    [[nodiscard]] std::optional<std::string> read() const;
    /// Replaces the file with `text`. Throws std::runtime_error with the reason; the old file is
    /// then left as it was.
    void write(const std::string &text) const;

private:
    std::filesystem::path m_target;
    std::filesystem::path m_partial;
};

} // namespace standin
