#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace lumvar {

/// Why Generate is disabled.
class GenerateBlock
{
public:
    /// A neutral reason: nothing is wrong yet (a clip or prompt is missing, work is in progress,
    /// models are loading).
    struct Hint
    {
        QString text;
        bool operator==(const Hint &) const = default;
    };
    /// A problem the editor must solve (not enough credits).
    struct Warning
    {
        QString text;
        bool operator==(const Warning &) const = default;
    };
    using Value = std::variant<Hint, Warning>;

    [[nodiscard]] static GenerateBlock hint(QString text) { return GenerateBlock(Hint{std::move(text)}); }
    [[nodiscard]] static GenerateBlock warning(QString text) { return GenerateBlock(Warning{std::move(text)}); }

    [[nodiscard]] const Value &value() const { return m_value; }
    [[nodiscard]] bool isWarning() const { return std::holds_alternative<Warning>(m_value); }
    /// The reason's text, whichever kind it is.
    [[nodiscard]] const QString &text() const;

    bool operator==(const GenerateBlock &) const = default;

private:
    explicit GenerateBlock(Value value)
        : m_value(std::move(value))
    {
    }

    Value m_value;
};

/// The gate's verdict for the next generation. Equal when the same case with equal payloads.
class GenerateValidation
{
public:
    /// A generation may start. `credits` is the estimated cost of the next generation (not the
    /// balance); `durationLabel` the selected model's usual generation time, e.g. "45s".
    struct Ready
    {
        std::int64_t credits = 0;
        std::optional<QString> durationLabel;
        bool operator==(const Ready &) const = default;
    };
    using Value = std::variant<Ready, GenerateBlock>;

    [[nodiscard]] static GenerateValidation ready(std::int64_t credits, std::optional<QString> durationLabel)
    {
        return GenerateValidation(Ready{credits, std::move(durationLabel)});
    }
    [[nodiscard]] static GenerateValidation blocked(GenerateBlock block) { return GenerateValidation(std::move(block)); }

    [[nodiscard]] const Value &value() const { return m_value; }
    [[nodiscard]] bool isReady() const { return std::holds_alternative<Ready>(m_value); }
    /// The payload when ready, else none.
    [[nodiscard]] std::optional<Ready> readyValue() const;
    /// The reason when blocked, else none.
    [[nodiscard]] std::optional<GenerateBlock> block() const;

    bool operator==(const GenerateValidation &) const = default;

private:
    explicit GenerateValidation(Value value)
        : m_value(std::move(value))
    {
    }

    Value m_value;
};

} // namespace lumvar
