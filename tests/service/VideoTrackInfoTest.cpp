#include "service/MediaProbe.h"
#include "service/VideoTrackInfo.h"

#include "log/LogCapture.h"
#include "media/MediaAsset.h"
#include "support/AwaitTask.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;
using lumvar::test::awaitTask;
using lumvar::test::Fixture;
using lumvar::test::MediaFixtures;

TEST(VideoTrackInfoLabels, FrameRates)
{
    const std::vector<std::pair<double, QString>> cases{
        {23.976, u"23.98fps"_s},
        {29.97003, u"29.97fps"_s},
        {30.0, u"30fps"_s},
        {25.0, u"25fps"_s},
        {59.94, u"59.94fps"_s},
        {24.5, u"24.50fps"_s},
        {12.345, u"12.35fps"_s},
        // A rate stored in single precision reads as its float value, not the decimal it came from.
        {static_cast<double>(2.675F), u"2.67fps"_s},
        {2.675, u"2.68fps"_s},
    };
    for (const auto &[rate, label] : cases)
        EXPECT_EQ(VideoTrackInfo::frameRateLabel(rate), label) << rate;
}

TEST(VideoTrackInfoLabels, ResolutionsAndAspectRatios)
{
    struct Case
    {
        std::int64_t width, height;
        QString resolution, aspect;
    };
    const QString times = QString(QChar(0x00D7));
    const std::vector<Case> cases{
        {1920, 1080, u"1080p"_s, u"16:9"_s},
        {1080, 1920, u"1080p"_s, u"9:16"_s},
        {720, 480, u"480p"_s, u"3:2"_s},
        {480, 720, u"480"_s + times + u"720"_s, u"2:3"_s},
        {3840, 2160, u"4K"_s, u"16:9"_s},
        {2160, 3840, u"2160"_s + times + u"3840"_s, u"9:16"_s},
        {4096, 2160, u"4K"_s, u"256:135"_s},
        {1440, 1080, u"1440"_s + times + u"1080"_s, u"4:3"_s},
        {2560, 1080, u"2560"_s + times + u"1080"_s, u"21:9"_s},
        {1280, 544, u"1280"_s + times + u"544"_s, u"21:9"_s},
        {1000, 1000, u"1000"_s + times + u"1000"_s, u"1:1"_s},
        {1920, 800, u"1920"_s + times + u"800"_s, u"12:5"_s},
        {1998, 1080, u"1998"_s + times + u"1080"_s, u"37:20"_s},
        {5, 0, u"5"_s + times + u"0"_s, u"1:0"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VideoTrackInfo::resolutionLabel(c.width, c.height), c.resolution) << c.width << "x" << c.height;
        EXPECT_EQ(VideoTrackInfo::aspectRatioLabel(c.width, c.height), c.aspect) << c.width << "x" << c.height;
    }
}

TEST(VideoTrackInfoFormat, DetailsComeFromComponentsDepthThenSubtype)
{
    auto format = [](std::optional<int> bitsPerComponent, std::optional<int> depth, const char *subtype) {
        media::VideoTrackFormat f;
        f.naturalWidth = 1920;
        f.naturalHeight = 1080;
        f.nominalFrameRate = 29.97F;
        f.bitsPerComponent = bitsPerComponent;
        f.depth = depth;
        f.mediaSubtype = QString::fromLatin1(subtype);
        return f;
    };
    const auto raw422 = VideoTrackInfo::fromFormat(format(10, std::nullopt, "x422"));
    ASSERT_TRUE(raw422);
    EXPECT_EQ(raw422->bitDepth, 10);
    EXPECT_EQ(raw422->chromaSubsampling, u"422"_s);
    EXPECT_EQ(raw422->summary(), u"1080p  29.97fps  10-bit 422"_s);

    const auto compressed = VideoTrackInfo::fromFormat(format(std::nullopt, 24, "avc1"));
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->bitDepth, 24);
    EXPECT_FALSE(compressed->chromaSubsampling);
    EXPECT_EQ(compressed->summary(), u"1080p  29.97fps"_s);

    const auto fromTable = VideoTrackInfo::fromFormat(format(std::nullopt, std::nullopt, "v216"));
    ASSERT_TRUE(fromTable);
    EXPECT_EQ(fromTable->bitDepth, 16);
    EXPECT_EQ(fromTable->chromaSubsampling, u"422"_s);

    // A 90-degree matrix swaps the sides; a zero side or a useless rate gives no record.
    auto turned = format(8, std::nullopt, "avc1");
    turned.a = 0, turned.b = 1, turned.c = -1, turned.d = 0;
    const auto portrait = VideoTrackInfo::fromFormat(turned);
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->width, 1080);
    EXPECT_EQ(portrait->height, 1920);
    auto flat = format(8, std::nullopt, "avc1");
    flat.naturalHeight = 0.4;
    EXPECT_FALSE(VideoTrackInfo::fromFormat(flat));
    for (const float rate : {0.0F, -1.0F, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        auto f = format(8, std::nullopt, "avc1");
        f.nominalFrameRate = rate;
        EXPECT_FALSE(VideoTrackInfo::fromFormat(f)) << rate;
    }
}

TEST(VideoTrackInfoLoad, ReadsRealMovies)
{
    log::LogCapture capture;
    const auto portrait = awaitTask(VideoTrackInfo::load(MediaFixtures::path(Fixture::Portrait)));
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->width, 1080);
    EXPECT_EQ(portrait->height, 1920);
    EXPECT_EQ(VideoTrackInfo::resolutionLabel(portrait->width, portrait->height), u"1080p"_s);
    EXPECT_EQ(VideoTrackInfo::aspectRatioLabel(portrait->width, portrait->height), u"9:16"_s);

    const auto h264 = awaitTask(VideoTrackInfo::load(MediaFixtures::path(Fixture::ShortH264)));
    ASSERT_TRUE(h264);
    EXPECT_EQ(*h264, (VideoTrackInfo{320, 180, 30.0, 8, std::nullopt}));
    EXPECT_EQ(h264->summary(), u"320"_s + QChar(0x00D7) + u"180  30fps"_s);

    // A compressed subtype says nothing about chroma, whatever the pixel format is.
    const auto hevc = awaitTask(VideoTrackInfo::load(MediaFixtures::path(Fixture::Hevc10Bit422)));
    ASSERT_TRUE(hevc);
    EXPECT_EQ(hevc->bitDepth, 10);
    EXPECT_FALSE(hevc->chromaSubsampling);

    // An uncompressed 10-bit 4:2:2 track is recognised by its four-character code.
    const QString v210 = MediaFixtures::generate(u"v210.mov"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=s=320x180:r=25:d=0.2"_s,
                                                               u"-c:v"_s, u"v210"_s});
    const auto raw = awaitTask(VideoTrackInfo::load(v210));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->bitDepth, 10);
    EXPECT_EQ(raw->chromaSubsampling, u"422"_s);

    const auto vfr = awaitTask(VideoTrackInfo::load(MediaFixtures::path(Fixture::VariableFrameRate)));
    ASSERT_TRUE(vfr);
    EXPECT_EQ(vfr->frameRate, 25.0);
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join(u'\n').toStdString();
}

TEST(VideoTrackInfoLoad, UnreadableFilesGiveNoneAndOneLineNamingTheFile)
{
    struct Case
    {
        QString path;
        bool logged;
    };
    const QString missing = QDir(MediaFixtures::folder()).filePath(u"missing-clip.mp4"_s);
    const std::vector<Case> cases{
        {MediaFixtures::path(Fixture::AudioOnly), false}, {MediaFixtures::path(Fixture::TextAsMp4), true},
        {MediaFixtures::path(Fixture::ZeroByte), true},   {MediaFixtures::path(Fixture::Truncated), true},
        {missing, true},
    };
    for (const Case &c : cases) {
        log::LogCapture capture;
        EXPECT_FALSE(awaitTask(VideoTrackInfo::load(c.path))) << c.path.toStdString();
        const QStringList lines = capture.lines();
        if (c.logged) {
            ASSERT_EQ(lines.size(), 1) << c.path.toStdString();
            EXPECT_TRUE(lines[0].startsWith(u"Lumvar: 读取视频元信息失败 · "_s + QFileInfo(c.path).fileName() + u" · "_s))
                << lines[0].toStdString();
            EXPECT_FALSE(lines[0].contains(MediaFixtures::folder())); // the name, not the path
        } else {
            EXPECT_TRUE(lines.isEmpty());
        }
    }
}

TEST(MediaProbe, DurationIsPositiveOrNoneAndNeverLogged)
{
    log::LogCapture capture;
    EXPECT_NEAR(awaitTask(loadDurationSeconds(MediaFixtures::path(Fixture::ShortH264))).value_or(0), 3.0, 0.05);
    EXPECT_NEAR(awaitTask(loadDurationSeconds(MediaFixtures::path(Fixture::AudioOnly))).value_or(0), 3.0, 0.05);
    EXPECT_NEAR(loadDurationSecondsBlocking(MediaFixtures::path(Fixture::Mov)).value_or(0), 8.0, 0.05);
    for (const Fixture bad : {Fixture::Truncated, Fixture::ZeroByte, Fixture::TextAsMp4})
        EXPECT_FALSE(awaitTask(loadDurationSeconds(MediaFixtures::path(bad)))) << static_cast<int>(bad);
    EXPECT_FALSE(loadDurationSecondsBlocking(u"/nonexistent/clip.mov"_s));
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(MediaProbe, ThumbnailsAreUprightBoundedOrLogged)
{
    log::LogCapture capture;
    const auto uhd = makeThumbnail(MediaFixtures::path(Fixture::Uhd4K), 0.1);
    ASSERT_TRUE(uhd);
    EXPECT_EQ(uhd->size(), QSize(480, 270));
    const auto portrait = makeThumbnail(MediaFixtures::path(Fixture::Portrait), 0.1);
    ASSERT_TRUE(portrait);
    EXPECT_LT(portrait->width(), portrait->height());
    EXPECT_TRUE(capture.lines().isEmpty());

    const QString missing = u"/nonexistent/folder/clip.mp4"_s;
    EXPECT_FALSE(makeThumbnail(missing, 0.1));
    EXPECT_FALSE(makeThumbnail(MediaFixtures::path(Fixture::AudioOnly), 0.1));
    ASSERT_EQ(capture.lines().size(), 2);
    EXPECT_EQ(capture.lines()[0], u"Lumvar: 无法从 "_s + missing + u" 抽取缩略图"_s);
}
