#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <variant>

namespace lumvar {

/// One property value. Whole numbers and reals are distinct alternatives so a count stays an
/// integer and a measured time stays a real (5.0, not 5) all the way to the wire.
using AnalyticsValue = std::variant<QString, std::int64_t, double, bool>;
using AnalyticsProperties = std::map<QString, AnalyticsValue>;

[[nodiscard]] nlohmann::json toJson(const AnalyticsValue &value);
[[nodiscard]] nlohmann::json toJson(const AnalyticsProperties &properties);

/// The closed catalogue of usage events, each with its name and property set.
class AnalyticsEvent
{
public:
    /// What a tool panel measured at Generate; carried by the three generation events.
    struct GenerationContext
    {
        std::int64_t sourceClipSizeBytes = 0;
        double sourceClipDurationSeconds = 0;
        std::int64_t promptLength = 0;
        std::int64_t outputDurationSeconds = 0;
        QString resolution;

        [[nodiscard]] AnalyticsProperties properties() const;
        bool operator==(const GenerationContext &) const = default;
    };

    enum class Kind {
        extensionOpened,
        loginSucceeded,
        loginFailed,
        sourceClipAdded,
        generationStarted,
        generationSucceeded,
        generationFailed,
        resultDraggedToTimeline,
        userMenuOpened,
        promptGuideOpened,
    };

    static AnalyticsEvent extensionOpened() { return AnalyticsEvent(Kind::extensionOpened); }
    static AnalyticsEvent loginSucceeded() { return AnalyticsEvent(Kind::loginSucceeded); }
    static AnalyticsEvent loginFailed() { return AnalyticsEvent(Kind::loginFailed); }
    static AnalyticsEvent sourceClipAdded() { return AnalyticsEvent(Kind::sourceClipAdded); }
    static AnalyticsEvent generationStarted(GenerationContext context);
    static AnalyticsEvent generationSucceeded(GenerationContext context, double elapsedSeconds);
    static AnalyticsEvent generationFailed(GenerationContext context, double elapsedSeconds, QString errorCode);
    static AnalyticsEvent resultDraggedToTimeline() { return AnalyticsEvent(Kind::resultDraggedToTimeline); }
    static AnalyticsEvent userMenuOpened() { return AnalyticsEvent(Kind::userMenuOpened); }
    static AnalyticsEvent promptGuideOpened() { return AnalyticsEvent(Kind::promptGuideOpened); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QString name() const;
    /// Empty for the events that carry nothing.
    [[nodiscard]] AnalyticsProperties properties() const;

    bool operator==(const AnalyticsEvent &) const = default;

private:
    explicit AnalyticsEvent(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind;
    std::optional<GenerationContext> m_context;
    std::optional<double> m_elapsedSeconds;
    std::optional<QString> m_errorCode;
};

} // namespace lumvar
