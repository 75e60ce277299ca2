#include "service/GenerationState.h"

namespace lumvar {

std::optional<double> GenerationState::progress() const
{
    if (const auto *generating = std::get_if<Generating>(&m_value))
        return generating->progress;
    return std::nullopt;
}

std::optional<QString> GenerationState::failureMessage() const
{
    if (const auto *failed = std::get_if<Failed>(&m_value))
        return failed->message;
    return std::nullopt;
}

} // namespace lumvar
