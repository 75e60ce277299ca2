#include "service/AnalyticsEvent.h"

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

nlohmann::json toJson(const AnalyticsValue &value)
{
    return std::visit(
        [](const auto &v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>)
                return v.toStdString();
            else
                return v;
        },
        value);
}

nlohmann::json toJson(const AnalyticsProperties &properties)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto &[key, value] : properties)
        object[key.toStdString()] = toJson(value);
    return object;
}

AnalyticsProperties AnalyticsEvent::GenerationContext::properties() const
{
    return {
        {u"Source Clip Size Bytes"_s, sourceClipSizeBytes},
        {u"Source Clip Duration Seconds"_s, sourceClipDurationSeconds},
        {u"Prompt Length"_s, promptLength},
        {u"Output Duration Seconds"_s, outputDurationSeconds},
        {u"Resolution"_s, resolution},
    };
}

AnalyticsEvent AnalyticsEvent::generationStarted(GenerationContext context)
{
    AnalyticsEvent event(Kind::generationStarted);
    event.m_context = std::move(context);
    return event;
}

AnalyticsEvent AnalyticsEvent::generationSucceeded(GenerationContext context, double elapsedSeconds)
{
    AnalyticsEvent event(Kind::generationSucceeded);
    event.m_context = std::move(context);
    event.m_elapsedSeconds = elapsedSeconds;
    return event;
}

AnalyticsEvent AnalyticsEvent::generationFailed(GenerationContext context, double elapsedSeconds, QString errorCode)
{
    AnalyticsEvent event(Kind::generationFailed);
    event.m_context = std::move(context);
    event.m_elapsedSeconds = elapsedSeconds;
    event.m_errorCode = std::move(errorCode);
    return event;
}

QString AnalyticsEvent::name() const
{
    switch (m_kind) {
    case Kind::extensionOpened:
        return u"Extension Opened"_s;
    case Kind::loginSucceeded:
        return u"Login Succeeded"_s;
    case Kind::loginFailed:
        return u"Login Failed"_s;
    case Kind::sourceClipAdded:
        return u"Source Clip Added"_s;
    case Kind::generationStarted:
        return u"Generation Started"_s;
    case Kind::generationSucceeded:
        return u"Generation Succeeded"_s;
    case Kind::generationFailed:
        return u"Generation Failed"_s;
    case Kind::resultDraggedToTimeline:
        return u"Result Dragged To Timeline"_s;
    case Kind::userMenuOpened:
        return u"User Menu Opened"_s;
    case Kind::promptGuideOpened:
        return u"Prompt Guide Opened"_s;
    }
    return {};
}

AnalyticsProperties AnalyticsEvent::properties() const
{
    AnalyticsProperties properties;
    if (m_context)
        properties = m_context->properties();
    if (m_elapsedSeconds)
        properties.emplace(u"Elapsed Seconds"_s, *m_elapsedSeconds);
    if (m_errorCode)
        properties.emplace(u"Error Code"_s, *m_errorCode);
    return properties;
}

} // namespace lumvar
