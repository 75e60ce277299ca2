#include "service/VideoModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace lumvar {
namespace {

using R = OutputResolution;

VideoModel modelOffering(std::vector<QString> resolutions)
{
    VideoModel model;
    model.id = QStringLiteral("m");
    model.capabilities.resolutions = std::move(resolutions);
    return model;
}

TEST(ModelRulesTest, SupportedResolutionsKeepServiceOrderAndDropUnknownTexts)
{
    const VideoModel model = modelOffering(
        {QStringLiteral("720p"), QStringLiteral("4k"), QStringLiteral("1080p"), QStringLiteral("720P"), QStringLiteral("720p")});
    EXPECT_EQ(model.supportedResolutions(), (std::vector<R>{R::p720, R::p1080, R::p720}));
    EXPECT_TRUE(modelOffering({QStringLiteral("2160p")}).supportedResolutions().empty());
}

TEST(ModelRulesTest, ResolvedResolutionWalksTheListInItsOwnOrder)
{
    struct Row
    {
        const char *name;
        std::vector<QString> offered;
        R wanted;
        R expected;
    };
    const QString p480 = QStringLiteral("480p"), p720 = QStringLiteral("720p"), p1080 = QStringLiteral("1080p");
    const Row rows[] = {
        {"next higher offered", {p480, p1080}, R::p720, R::p1080},
        {"wanted offered", {p480, p1080}, R::p480, R::p480},
        {"nothing higher: last entry", {p480, p720}, R::p1080, R::p720},
        {"nothing offered keeps the wish", {}, R::p1080, R::p1080},
        {"only unknown texts keep the wish", {QStringLiteral("4k")}, R::p480, R::p480},
        {"unsorted: first not below", {p1080, p720}, R::p480, R::p1080},
        {"unsorted: last entry", {p720, p480}, R::p1080, R::p480},
        {"wanted offered after a higher one", {p1080, p480}, R::p480, R::p480},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(modelOffering(row.offered).resolvedResolution(row.wanted), row.expected);
    }
}

TEST(ModelRulesTest, CreditCostIsTheCeilingInTheGivenOperationOrder)
{
    struct Row
    {
        const char *name;
        double price;
        std::int64_t seconds;
        std::optional<bool> audio;
        double audioFactor;
        std::optional<std::int64_t> expected;
    };
    constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
    const Row rows[] = {
        {"fraction rounds up", 0.05, 5, false, 2.0, 7},
        {"exact quotient stays", 0.1, 4, false, 2.0, 10},
        {"audio factor when the flag is absent", 0.05, 5, std::nullopt, 2.0, 13},
        {"audio factor when the flag is set", 0.05, 5, true, 2.0, 13},
        // 0.08 × 5 × 1.5 ÷ 0.04 is just above 15; price × factor first would give exactly 15.
        {"order decides the ceiling", 0.08, 5, std::nullopt, 1.5, 16},
        // 0.07 × 12 ÷ 0.04 is exactly 21; multiplying by 25 instead would give just above 21.
        {"divides by the credit value", 0.07, 12, false, 1.0, 21},
        {"no seconds", 0.05, 0, std::nullopt, 2.0, 0},
        {"past int64", 1e300, 10, false, 1.0, std::nullopt},
        {"infinite", 1e308, 10, false, 1.0, std::nullopt},
        {"below int64", 1.0, int64Min, false, 1.0, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VideoModel model;
        model.pricing.resolution = {{QStringLiteral("720p"), row.price}};
        model.pricing.audio = row.audioFactor;
        EXPECT_EQ(model.creditCost(row.seconds, QStringLiteral("720p"), row.audio), row.expected);
    }

    VideoModel model;
    model.pricing.audio = 1.0;
    EXPECT_EQ(model.creditCost(5, QStringLiteral("720p")), std::nullopt) << "empty price map";
    model.pricing.resolution = {{QStringLiteral("480p"), 0.05}};
    EXPECT_EQ(model.creditCost(5, QStringLiteral("720p")), std::nullopt) << "no price for the resolution";
    EXPECT_EQ(model.creditCost(5, QStringLiteral("480P")), std::nullopt) << "resolution text is exact";
}

TEST(ModelRulesTest, FormattedDuration)
{
    struct Row
    {
        std::int64_t seconds;
        const char *text;
    };
    const Row rows[] = {
        {0, "0s"},
        {45, "45s"},
        {59, "59s"},
        {60, "1 min"},
        {61, "1 min 1s"},
        {90, "1 min 30s"},
        {120, "2 min"},
        {125, "2 min 5s"},
        {3660, "61 min"},
        {-5, "-5s"},
        {-75, "-75s"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808s"},
        {std::numeric_limits<std::int64_t>::max(), "153722867280912930 min 7s"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(formattedDuration(row.seconds), QString::fromUtf8(row.text));
    }
}

TEST(ModelRulesTest, UsualTimeLabelUsesTheResolvedResolution)
{
    VideoModel model = modelOffering({QStringLiteral("480p"), QStringLiteral("1080p")});
    EXPECT_EQ(model.usualTimeLabel(R::p480), std::nullopt) << "no eta table";

    model.eta = std::map<QString, std::int64_t>{{QStringLiteral("720p"), 45}, {QStringLiteral("1080p"), 90}};
    EXPECT_EQ(model.usualTimeLabel(R::p720), QStringLiteral("1 min 30s")) << "720p resolves to 1080p";
    EXPECT_EQ(model.usualTimeLabel(R::p1080), QStringLiteral("1 min 30s"));
    EXPECT_EQ(model.usualTimeLabel(R::p480), std::nullopt) << "no entry for the resolved resolution";
}

TEST(ModelRulesTest, DurationSnapping)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
    constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
    struct Row
    {
        const char *name;
        DurationRange range;
        double wanted;
        double snapped;
        std::int64_t whole;
    };
    const Row rows[] = {
        {"inside, on a step", {4, 15, 1}, 4.0, 4, 4},
        {"half rounds up", {4, 15, 1}, 6.5, 7, 7},
        {"below half rounds down", {4, 15, 1}, 6.49, 6, 6},
        {"below the range", {5, 10, 5}, 4.0, 5, 5},
        {"half a step rounds away from min", {5, 10, 5}, 7.5, 10, 10},
        {"under half a step", {5, 10, 5}, 7.4, 5, 5},
        {"above the range", {4, 15, 1}, 100, 15, 15},
        {"step past max falls back to max", {4, 15, 2}, 15, 15, 15},
        {"last reachable step", {0, 10, 3}, 10, 9, 9},
        {"zero step gives min", {4, 15, 0}, 9, 4, 4},
        {"negative step gives min", {4, 15, -1}, 9, 4, 4},
        {"inverted range gives min", {10, 5, 1}, 7, 10, 10},
        {"negative range: the distance from min rounds up", {-10, -2, 1}, -3.5, -3, -3},
        {"not a number gives min", {4, 15, 1}, std::nan(""), 4, 4},
        {"infinity clamps to max", {4, 15, 1}, inf, 15, 15},
        {"minus infinity clamps to min", {4, 15, 1}, -inf, 4, 4},
        {"huge clamps to max", {4, 15, 1}, 1e308, 15, 15},
        {"widest range, huge", {int64Min, int64Max, 1}, 1e300, 9223372036854775808.0, int64Max},
        {"widest range, minus huge", {int64Min, int64Max, 1}, -1e300, -9223372036854775808.0, int64Min},
        {"widest range, not a number", {int64Min, int64Max, 1}, std::nan(""), -9223372036854775808.0, int64Min},
        {"huge step", {0, int64Max, int64Max}, 5e18, 9223372036854775808.0, int64Max},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.range.snapped(row.wanted), row.snapped);
        EXPECT_EQ(row.range.snappedWholeSeconds(row.wanted), row.whole);
    }
}

} // namespace
} // namespace lumvar
