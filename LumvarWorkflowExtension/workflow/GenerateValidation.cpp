#include "workflow/GenerateValidation.h"

namespace lumvar {

const QString &GenerateBlock::text() const
{
    return std::visit([](const auto &reason) -> const QString & { return reason.text; }, m_value);
}

std::optional<GenerateValidation::Ready> GenerateValidation::readyValue() const
{
    if (const auto *ready = std::get_if<Ready>(&m_value))
        return *ready;
    return std::nullopt;
}

std::optional<GenerateBlock> GenerateValidation::block() const
{
    if (const auto *block = std::get_if<GenerateBlock>(&m_value))
        return *block;
    return std::nullopt;
}

} // namespace lumvar
