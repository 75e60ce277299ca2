#include "service/VideoTrackInfo.h"

#include "async/WorkerPool.h"
#include "log/Log.h"
#include "media/MediaAsset.h"
#include "media/MediaError.h"

#include <QFileInfo>

#include <array>
#include <cmath>
#include <numeric>

using namespace Qt::Literals::StringLiterals;

namespace lumvar {

namespace {

struct SubtypeFacts
{
    const char *subtype;
    const char *chroma; // nullptr when the subtype says nothing about chroma
    int bitDepth;       // 0 when the subtype says nothing about depth
};

// Uncompressed pixel-format subtypes and what they say about their samples.
constexpr std::array<SubtypeFacts, 21> subtypeTable{{
    {"-8f0", "420", 8}, {"-8v0", "420", 8}, {"-xv0", "420", 10}, {"420f", "420", 8}, {"420v", "420", 8},
    {"x420", "420", 10}, {"xf20", "420", 10}, {"2vuy", "422", 8}, {"sv22", "422", 16}, {"v210", "422", 10},
    {"v216", "422", 16}, {"x422", "422", 10}, {"xf22", "422", 10}, {"yuvs", "422", 8}, {"r408", "444", 8},
    {"v308", "444", 8}, {"v410", "444", 10}, {"x444", "444", 10}, {"xf44", "444", 10}, {"y416", "444", 16},
    {nullptr, nullptr, 0},
}};

const SubtypeFacts *factsFor(const QString &subtype)
{
    for (const auto &facts : subtypeTable) {
        if (facts.subtype && subtype == QLatin1String(facts.subtype))
            return &facts;
    }
    return nullptr;
}

// Half away from zero; none when the value cannot be a pixel count.
std::optional<std::int64_t> roundedSide(double value)
{
    const double magnitude = std::fabs(value);
    if (!std::isfinite(magnitude) || magnitude >= 9.0e18)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(magnitude));
}

} // namespace

std::optional<VideoTrackInfo> VideoTrackInfo::fromFormat(const media::VideoTrackFormat &format)
{
    const auto width = roundedSide(format.a * format.naturalWidth + format.c * format.naturalHeight);
    const auto height = roundedSide(format.b * format.naturalWidth + format.d * format.naturalHeight);
    if (!width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    const double rate = static_cast<double>(format.nominalFrameRate);
    if (!std::isfinite(rate) || rate <= 0)
        return std::nullopt;

    VideoTrackInfo info;
    info.width = *width;
    info.height = *height;
    info.frameRate = rate;
    const SubtypeFacts *facts = factsFor(format.mediaSubtype);
    if (format.bitsPerComponent)
        info.bitDepth = format.bitsPerComponent;
    else if (format.depth)
        info.bitDepth = format.depth;
    else if (facts && facts->bitDepth > 0)
        info.bitDepth = facts->bitDepth;
    if (facts && facts->chroma)
        info.chromaSubsampling = QString::fromLatin1(facts->chroma);
    return info;
}

std::optional<VideoTrackInfo> VideoTrackInfo::loadBlocking(const QString &filePath)
{
    try {
        auto asset = media::MediaAsset::open(filePath);
        const auto format = asset.firstVideoTrackFormat();
        if (!format)
            return std::nullopt;
        return fromFormat(*format);
    } catch (const Error &failure) {
        log::line("Lumvar: 读取视频元信息失败 · %@ · %@", {QFileInfo(filePath).fileName(), failure.description()});
    } catch (const std::exception &failure) {
        log::line("Lumvar: 读取视频元信息失败 · %@ · %@", {QFileInfo(filePath).fileName(), QString::fromUtf8(failure.what())});
    }
    return std::nullopt;
}

QCoro::Task<std::optional<VideoTrackInfo>> VideoTrackInfo::load(QString filePath)
{
    // Named, not temporary: g++ 12 destroys temporaries living across a co_await twice.
    auto work = [filePath] { return loadBlocking(filePath); };
    auto task = runInWorker(std::move(work));
    std::optional<VideoTrackInfo> info = co_await std::move(task);
    co_return info;
}

QString VideoTrackInfo::summary() const
{
    QStringList parts{resolutionLabel(width, height), frameRateLabel(frameRate)};
    if (bitDepth && chromaSubsampling)
        parts.append(QString::number(*bitDepth) + u"-bit "_s + *chromaSubsampling);
    return parts.join(u"  "_s);
}

QString VideoTrackInfo::resolutionLabel(std::int64_t width, std::int64_t height)
{
    struct Entry
    {
        std::int64_t width;
        std::int64_t height;
        const char *label;
    };
    static constexpr std::array<Entry, 11> table{{
        {1920, 1080, "1080p"}, {1080, 1920, "1080p"}, {1280, 720, "720p"}, {720, 1280, "720p"},
        {3840, 2160, "4K"}, {4096, 2160, "4K"}, {640, 480, "480p"}, {854, 480, "480p"},
        {720, 480, "480p"}, {480, 640, "480p"}, {480, 854, "480p"},
    }};
    for (const auto &entry : table) {
        if (entry.width == width && entry.height == height)
            return QString::fromLatin1(entry.label);
    }
    return QString::number(width) + QChar(0x00D7) + QString::number(height);
}

QString VideoTrackInfo::frameRateLabel(double framesPerSecond)
{
    // std::round rounds halves away from zero, as the labels want; printf would round to even.
    const double r = std::round(framesPerSecond * 100.0) / 100.0;
    const double n = std::round(r);
    if (std::isfinite(r) && std::fabs(n) < 9.0e15 && std::fabs(r - n) < 0.01)
        return QString::number(static_cast<qint64>(n)) + u"fps"_s;
    if (std::fabs(r - 23.98) < 0.02)
        return u"23.98fps"_s;
    if (std::fabs(r - 29.97) < 0.02)
        return u"29.97fps"_s;
    if (std::fabs(r - 59.94) < 0.02)
        return u"59.94fps"_s;
    // QString::number ignores the process locale, so a German desktop still gets a point.
    return QString::number(r, 'f', 2) + u"fps"_s;
}

QString VideoTrackInfo::aspectRatioLabel(std::int64_t width, std::int64_t height)
{
    const double x = static_cast<double>(width) / static_cast<double>(height);
    static constexpr std::array<std::array<int, 2>, 7> references{{{16, 9}, {9, 16}, {4, 3}, {3, 4}, {1, 1}, {21, 9}, {9, 21}}};
    for (const auto &[p, q] : references) {
        if (std::fabs(static_cast<double>(p) / q - x) < 0.04)
            return QString::number(p) + u":"_s + QString::number(q);
    }
    std::int64_t g = height == 0 ? std::abs(width) : std::gcd(std::abs(width), std::abs(height));
    if (g < 2)
        g = 1;
    return QString::number(width / g) + u":"_s + QString::number(height / g);
}

} // namespace lumvar
