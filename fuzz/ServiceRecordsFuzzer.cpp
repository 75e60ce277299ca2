// Every answer the service can send, decoded from the same bytes: a decoder may only succeed or
// throw DecodingError, and what the rest of the panel computes from a decoded record (costs,
// snapped durations, labels, initials) must stay defined for any values the service sends.

#include "service/APIResponse.h"
#include "service/AuthManager.h"
#include "service/CurrentUser.h"
#include "service/JsonCodec.h"
#include "service/OutputResolution.h"
#include "service/SignedUpload.h"
#include "service/UserBenefits.h"
#include "service/VideoJobStatus.h"
#include "service/VideoJobSummary.h"
#include "service/VideoModel.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

using namespace lumvar;

namespace {

template<typename T>
std::optional<T> decodeAs(const nlohmann::json &json)
{
    try {
        return decodeJson<T>(json);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

void useModel(const VideoModel &model)
{
    constexpr double wanted[] = {-1.0, 0.0, 0.5, 5.0, 7.5, 1e18, std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    const DurationRange &range = model.capabilities.duration;
    for (const double seconds : wanted) {
        (void)range.snapped(seconds);
        const std::int64_t whole = range.snappedWholeSeconds(seconds);
        (void)formattedDuration(whole);
        for (const QString &resolution : model.capabilities.resolutions) {
            (void)model.creditCost(whole, resolution);
            (void)model.creditCost(whole, resolution, false);
        }
    }
    (void)model.supportedResolutions();
    for (const OutputResolution resolution : allOutputResolutions()) {
        (void)model.resolvedResolution(resolution);
        (void)model.usualTimeLabel(resolution);
    }
}

void useUser(const CurrentUser &user)
{
    (void)user.displayName();
    (void)user.initials();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    nlohmann::json json;
    try {
        json = parseJson(bytes);
    } catch (const DecodingError &) {
        return 0;
    }

    if (const auto session = decodeAs<std::optional<BetterAuthSession>>(json); session && *session)
        useUser((*session)->user);
    if (const auto catalog = decodeAs<APIResponse<VideoModelCatalog>>(json)) {
        for (const VideoModel &model : catalog->data.models)
            useModel(model);
    }
    (void)decodeAs<APIResponse<UserBenefits>>(json);
    (void)decodeAs<APIResponse<SignedUpload>>(json);
    (void)decodeAs<APIResponse<CreatedVideoJob>>(json);
    (void)decodeAs<APIResponse<VideoJobStatus>>(json);
    (void)decodeAs<APIResponse<VideoJobList>>(json);
    return 0;
}
