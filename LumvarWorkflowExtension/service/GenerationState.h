#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace lumvar {

/// The state of a tool panel. Two states are equal when they are the same case with equal
/// payloads; progress compares as a double, so a progress that is not a number equals nothing.
class GenerationState
{
public:
    struct Idle
    {
        bool operator==(const Idle &) const = default;
    };
    /// A generation is under way; `progress` runs from 0 to 1.
    struct Generating
    {
        double progress = 0.0;
        bool operator==(const Generating &) const = default;
    };
    /// A result file is ready.
    struct Result
    {
        bool operator==(const Result &) const = default;
    };
    /// The result was dragged onto the host's timeline.
    struct Inserted
    {
        bool operator==(const Inserted &) const = default;
    };
    /// The generation failed; `message` is shown to the editor.
    struct Failed
    {
        QString message;
        bool operator==(const Failed &) const = default;
    };

    using Value = std::variant<Idle, Generating, Result, Inserted, Failed>;

    /// Idle.
    GenerationState() = default;

    [[nodiscard]] static GenerationState idle() { return GenerationState(Idle{}); }
    [[nodiscard]] static GenerationState generating(double progress) { return GenerationState(Generating{progress}); }
    [[nodiscard]] static GenerationState result() { return GenerationState(Result{}); }
    [[nodiscard]] static GenerationState inserted() { return GenerationState(Inserted{}); }
    [[nodiscard]] static GenerationState failed(QString message) { return GenerationState(Failed{std::move(message)}); }

    [[nodiscard]] const Value &value() const { return m_value; }
    [[nodiscard]] bool isIdle() const { return std::holds_alternative<Idle>(m_value); }
    [[nodiscard]] bool isGenerating() const { return std::holds_alternative<Generating>(m_value); }
    [[nodiscard]] bool isResult() const { return std::holds_alternative<Result>(m_value); }
    [[nodiscard]] bool isInserted() const { return std::holds_alternative<Inserted>(m_value); }
    [[nodiscard]] bool isFailed() const { return std::holds_alternative<Failed>(m_value); }

    /// The progress while generating, else none.
    [[nodiscard]] std::optional<double> progress() const;
    /// The failure message when failed, else none.
    [[nodiscard]] std::optional<QString> failureMessage() const;

    bool operator==(const GenerationState &) const = default;

private:
    explicit GenerationState(Value value)
        : m_value(std::move(value))
    {
    }

    Value m_value;
};

} // namespace lumvar
