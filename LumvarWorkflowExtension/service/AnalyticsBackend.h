#pragma once

#include "service/AnalyticsEvent.h"

#include <QString>

#include <chrono>

namespace lumvar {

/// How the product-analytics client is set up, once per process.
struct AnalyticsOptions
{
    QString token; ///< the project token; empty means nothing is ever sent
    std::chrono::milliseconds flushInterval{60000};
    AnalyticsProperties superProperties; ///< sent with every event
    bool compressUploads = true;         ///< gzip the uploaded batches
};

/// The product-analytics client behind `AnalyticsClient`. Every call returns at once and never
/// fails; queueing and sending happen in the background. Main thread only.
class AnalyticsBackend
{
public:
    virtual ~AnalyticsBackend() = default;

    /// Only the first call counts; calls before it are ignored.
    virtual void initialize(const AnalyticsOptions &options) = 0;
    virtual void track(const QString &event, const AnalyticsProperties &properties) = 0;
    /// Adds to (or overwrites in) the super properties.
    virtual void registerSuperProperties(const AnalyticsProperties &properties) = 0;
    /// Later events belong to `distinctId`; profile updates are kept only with `usePeople`.
    virtual void identify(const QString &distinctId, bool usePeople) = 0;
    virtual void setProfileProperty(const QString &key, const AnalyticsValue &value) = 0;
    /// Forgets the identity and the super properties: what follows is a new anonymous user.
    virtual void reset() = 0;
};

} // namespace lumvar
