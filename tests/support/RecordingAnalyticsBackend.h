#pragma once

#include "service/AnalyticsBackend.h"

#include <QString>

#include <optional>
#include <vector>

namespace lumvar::test {

/// An analytics client that only writes down what it was asked, in order, for tests of the
/// layers above it. Header-only so it needs nothing but the service library the test links.
class RecordingAnalyticsBackend final : public AnalyticsBackend
{
public:
    enum class Op { initialize, track, registerSuperProperties, identify, setProfileProperty, reset };

    struct Call
    {
        Op op = Op::track;
        QString name;                      ///< event name, distinct id or profile key
        AnalyticsProperties properties;    ///< event or super properties
        std::optional<AnalyticsValue> value; ///< profile value
        bool usePeople = false;
        std::optional<AnalyticsOptions> options;
    };

    void initialize(const AnalyticsOptions &options) override
    {
        calls.push_back({Op::initialize, {}, options.superProperties, {}, false, options});
    }
    void track(const QString &event, const AnalyticsProperties &properties) override
    {
        calls.push_back({Op::track, event, properties, {}, false, {}});
    }
    void registerSuperProperties(const AnalyticsProperties &properties) override
    {
        calls.push_back({Op::registerSuperProperties, {}, properties, {}, false, {}});
    }
    void identify(const QString &distinctId, bool usePeople) override
    {
        calls.push_back({Op::identify, distinctId, {}, {}, usePeople, {}});
    }
    void setProfileProperty(const QString &key, const AnalyticsValue &value) override
    {
        calls.push_back({Op::setProfileProperty, key, {}, value, false, {}});
    }
    void reset() override { calls.push_back({Op::reset, {}, {}, {}, false, {}}); }

    /// The names of the tracked events, in order.
    [[nodiscard]] std::vector<QString> trackedNames() const
    {
        std::vector<QString> names;
        for (const Call &call : calls)
            if (call.op == Op::track)
                names.push_back(call.name);
        return names;
    }

    std::vector<Call> calls;
};

} // namespace lumvar::test
