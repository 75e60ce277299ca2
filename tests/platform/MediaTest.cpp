#include "media/ExportSession.h"
#include "media/FfmpegSetup.h"
#include "media/ImageGenerator.h"
#include "media/MediaAsset.h"
#include "media/MediaError.h"
#include "media/Transcoder.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;
using namespace lumvar::media;
using lumvar::test::Fixture;
using lumvar::test::MediaFixtures;

namespace {

struct Outcome
{
    ExportSession::Status status;
    int completions;
};

// Runs the session to its end (bounded, so a hang fails instead of blocking the suite).
Outcome runToEnd(ExportSession &session)
{
    std::promise<void> done;
    std::atomic<int> completions{0};
    session.exportAsynchronously([&] {
        if (completions.fetch_add(1) == 0)
            done.set_value();
    });
    const bool finished = done.get_future().wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    EXPECT_TRUE(finished) << "export did not finish";
    return {session.status(), completions.load()};
}

VideoTrackFormat formatOf(const QString &path)
{
    auto asset = MediaAsset::open(path);
    auto format = asset.firstVideoTrackFormat();
    if (!format)
        throw MediaError(u"no video"_s);
    return *format;
}

double durationOf(const QString &path)
{
    return MediaAsset::open(path).durationSeconds().value_or(-1);
}

// How a movie's first picture says its colour is meant, and that picture's centre as RGB.
struct DecodedColour
{
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    int bitsPerComponent = 0;
    std::array<double, 3> centreRgb{}; // mean of a 16x16 patch, 0-255
};

// Decodes the first picture and converts it to RGB as a player would: with the picture's own
// matrix and range, and BT.709 (what players take for HD) when the file does not say.
DecodedColour decodeColour(const QString &path)
{
    auto asset = MediaAsset::open(path);
    const int index = firstVideoStream(asset.context()).value();
    CodecContext decoder = openDecoder(asset.context()->streams[index], DecodeMode::SingleFrames);
    Packet packet = makePacket();
    Frame frame = makeFrame();
    bool decoded = false;
    while (!decoded && av_read_frame(asset.context(), packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            decoded = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
        av_packet_unref(packet.get());
    }
    if (!decoded && avcodec_send_packet(decoder.get(), nullptr) >= 0)
        decoded = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
    if (!decoded)
        throw MediaError(u"no picture"_s);

    DecodedColour colour;
    colour.primaries = frame->color_primaries;
    colour.transfer = frame->color_trc;
    colour.matrix = frame->colorspace;
    colour.range = frame->color_range;
    colour.bitsPerComponent = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format))->comp[0].depth;

    ScaleContext scaler(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                       frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler)
        throw MediaError(u"no scaler"_s);
    const int matrix = colour.matrix == AVCOL_SPC_UNSPECIFIED ? SWS_CS_ITU709 : static_cast<int>(colour.matrix);
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(matrix), colour.range == AVCOL_RANGE_JPEG,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    std::vector<uint8_t> rgb(static_cast<std::size_t>(frame->width) * frame->height * 3);
    uint8_t *planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
    int strides[4] = {frame->width * 3, 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    for (int y = frame->height / 2 - 8; y < frame->height / 2 + 8; ++y) {
        for (int x = frame->width / 2 - 8; x < frame->width / 2 + 8; ++x) {
            for (int c = 0; c < 3; ++c)
                colour.centreRgb[c] += rgb[(static_cast<std::size_t>(y) * frame->width + x) * 3 + c] / 256.0;
        }
    }
    return colour;
}

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when it cannot be read.
long statusKiB(const QByteArray &key)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(key + ':')))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Lets VmHWM measure from now: the kernel sets the peak back to what is resident now.
void resetPeakResident()
{
    QFile clearRefs(u"/proc/self/clear_refs"_s);
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

class MediaTest : public ::testing::Test
{
protected:
    QString output(const QString &name) const { return m_folder.filePath(name); }
    QTemporaryDir m_folder;
};

} // namespace

TEST_F(MediaTest, AssetReportsTracksDurationRotationAndCodecDetails)
{
    const auto shortClip = formatOf(MediaFixtures::path(Fixture::ShortH264));
    EXPECT_EQ(shortClip.naturalWidth, 320);
    EXPECT_EQ(shortClip.naturalHeight, 180);
    EXPECT_FLOAT_EQ(shortClip.nominalFrameRate, 30.0F);
    EXPECT_EQ(shortClip.mediaSubtype, u"avc1"_s); // byte order of the tag: first character first
    EXPECT_EQ(shortClip.bitsPerComponent, 8);
    EXPECT_NEAR(durationOf(MediaFixtures::path(Fixture::ShortH264)), 3.0, 0.05);

    const auto portrait = formatOf(MediaFixtures::path(Fixture::Portrait));
    EXPECT_EQ(portrait.naturalWidth, 1920);
    EXPECT_NEAR(std::abs(portrait.a * 1920 + portrait.c * 1080), 1080, 0.5);
    EXPECT_NEAR(std::abs(portrait.b * 1920 + portrait.d * 1080), 1920, 0.5);

    const auto hevc = formatOf(MediaFixtures::path(Fixture::Hevc10Bit422));
    EXPECT_EQ(hevc.mediaSubtype, u"hvc1"_s);
    EXPECT_EQ(hevc.bitsPerComponent, 10);

    EXPECT_FLOAT_EQ(formatOf(MediaFixtures::path(Fixture::VariableFrameRate)).nominalFrameRate, 25.0F);

    auto audioOnly = MediaAsset::open(MediaFixtures::path(Fixture::AudioOnly));
    EXPECT_FALSE(audioOnly.hasVideoTrack());
    EXPECT_FALSE(audioOnly.firstVideoTrackFormat().has_value());
    EXPECT_GT(audioOnly.durationSeconds().value_or(0), 2.9);
}

TEST_F(MediaTest, OnlyLocalMovieFilesOpen)
{
    for (const QString &path : {MediaFixtures::path(Fixture::Truncated), MediaFixtures::path(Fixture::ZeroByte),
                                MediaFixtures::path(Fixture::TextAsMp4), output(u"missing.mp4"_s),
                                u"http://127.0.0.1:1/clip.mp4"_s, u"concat:a.mp4|b.mp4"_s}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(MediaAsset::open(path), MediaError);
    }
}

TEST_F(MediaTest, ImagesComeOutUprightAndWithinTheBox)
{
    struct Case
    {
        Fixture fixture;
        QSize expected;
    };
    for (const Case &c : {Case{Fixture::Uhd4K, {480, 270}}, Case{Fixture::Portrait, {152, 270}},
                          Case{Fixture::ShortH264, {320, 180}}, Case{Fixture::Hevc10Bit422, {320, 180}}}) {
        ImageGenerator generator(MediaFixtures::path(c.fixture));
        generator.setMaximumSize({480, 270});
        const QImage image = generator.copyImage(0.1);
        EXPECT_EQ(image.size(), c.expected) << static_cast<int>(c.fixture);
    }
    // Past the end gives the last frame rather than nothing.
    ImageGenerator late(MediaFixtures::path(Fixture::ShortH264));
    EXPECT_FALSE(late.copyImage(30.0).isNull());
    EXPECT_THROW(ImageGenerator(MediaFixtures::path(Fixture::AudioOnly)).copyImage(0.1), MediaError);
}

TEST_F(MediaTest, StreamCopyStartsAtTheKeyframeWithoutHidingTheLeadIn)
{
    struct Case
    {
        Fixture fixture;
        double expectedSeconds; // keyframe every second vs. keyframe at 10 s
    };
    for (const Case &c : {Case{Fixture::LongH264, 5.0}, Case{Fixture::LongGop, 10.0}}) {
        const QString out = output(u"cut-%1.mp4"_s.arg(static_cast<int>(c.fixture)));
        ExportSession session(MediaFixtures::path(c.fixture), ExportPreset::Passthrough);
        session.setOutputPath(out);
        session.setFileType(MovieFileType::Mpeg4);
        session.setTimeRange({15.0, 5.0});
        session.setOptimizeForNetworkUse(true);
        const Outcome outcome = runToEnd(session);
        ASSERT_EQ(outcome.status, ExportSession::Status::Completed) << session.errorDescription().value_or(QString()).toStdString();
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_DOUBLE_EQ(session.progress(), 1.0);
        EXPECT_NEAR(durationOf(out), c.expectedSeconds, 0.1);
    }
}

TEST_F(MediaTest, DisplayMatrixSurvivesCopyAndTranscode)
{
    for (const ExportPreset preset : {ExportPreset::Passthrough, ExportPreset::Hd720}) {
        const QString out = output(u"portrait-%1.mov"_s.arg(static_cast<int>(preset)));
        ExportSession session(MediaFixtures::path(Fixture::Portrait), preset);
        session.setOutputPath(out);
        session.setFileType(MovieFileType::QuickTime);
        session.setTimeRange({1.0, 5.0});
        ASSERT_EQ(runToEnd(session).status, ExportSession::Status::Completed)
            << session.errorDescription().value_or(QString()).toStdString();
        const auto format = formatOf(out);
        const double shownWidth = std::abs(format.a * format.naturalWidth + format.c * format.naturalHeight);
        const double shownHeight = std::abs(format.b * format.naturalWidth + format.d * format.naturalHeight);
        EXPECT_GT(shownHeight, shownWidth) << exportPresetName(preset).toStdString();
        if (preset == ExportPreset::Hd720) {
            EXPECT_EQ(format.naturalWidth, 1280);
            EXPECT_EQ(format.naturalHeight, 720);
        }
    }
}

TEST_F(MediaTest, TranscodeMakesEightBitH264AndAacOfTheRange)
{
    const QString out = output(u"hevc.mp4"_s);
    ExportSession session(MediaFixtures::path(Fixture::Hevc10Bit422), ExportPreset::MediumQuality);
    session.setOutputPath(out);
    session.setTimeRange({0.5, 1.0});
    session.setOptimizeForNetworkUse(true);
    ASSERT_EQ(runToEnd(session).status, ExportSession::Status::Completed)
        << session.errorDescription().value_or(QString()).toStdString();
    const auto format = formatOf(out);
    EXPECT_EQ(format.mediaSubtype, u"avc1"_s);
    EXPECT_EQ(format.bitsPerComponent, 8);
    EXPECT_NEAR(durationOf(out), 1.0, 0.1);

    // The sound is cut to the range too.
    const QString withSound = output(u"sound.mp4"_s);
    ExportSession second(MediaFixtures::path(Fixture::LongH264), ExportPreset::LowQuality);
    second.setOutputPath(withSound);
    second.setTimeRange({17.0, 3.0});
    ASSERT_EQ(runToEnd(second).status, ExportSession::Status::Completed);
    const auto asset = MediaAsset::open(withSound);
    ASSERT_EQ(asset.context()->nb_streams, 2U);
    EXPECT_NEAR(durationOf(withSound), 3.0, 0.1);
}

TEST_F(MediaTest, PresetsFitTheirBoxWithEvenSidesAndNeverEnlarge)
{
    struct Case
    {
        QSize source;
        QSize box;
        QSize expected;
    };
    for (const Case &c : {Case{{3840, 2160}, {1920, 1080}, {1920, 1080}}, Case{{1080, 1920}, {1280, 720}, {720, 1280}},
                          Case{{320, 180}, {1920, 1080}, {320, 180}}, Case{{1440, 1080}, {854, 480}, {640, 480}},
                          Case{{333, 201}, {320, 240}, {320, 192}}}) {
        EXPECT_EQ(Transcoder::outputSize(c.source, c.box), c.expected);
    }
    // Each rung asks for fewer bits than the one above it.
    int previous = std::numeric_limits<int>::max();
    for (const ExportPreset preset : {ExportPreset::Hd1080, ExportPreset::Hd720, ExportPreset::MediumQuality,
                                      ExportPreset::Sd640x480, ExportPreset::LowQuality}) {
        const auto settings = transcodeSettings(preset);
        ASSERT_TRUE(settings);
        EXPECT_LT(settings->videoBitrate, previous);
        previous = settings->videoBitrate;
    }
}

TEST_F(MediaTest, CancelAndFailureEndOnceAndLeaveNoFile)
{
    // Cancelled before it starts.
    {
        const QString out = output(u"never.mp4"_s);
        ExportSession session(MediaFixtures::path(Fixture::ShortH264), ExportPreset::Hd1080);
        session.setOutputPath(out);
        session.setTimeRange({0, 3});
        session.cancel();
        const Outcome outcome = runToEnd(session);
        EXPECT_EQ(outcome.status, ExportSession::Status::Cancelled);
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    // Cancelled while it runs.
    {
        const QString out = output(u"stopped.mp4"_s);
        ExportSession session(MediaFixtures::path(Fixture::Portrait), ExportPreset::Hd1080);
        session.setOutputPath(out);
        session.setTimeRange({0, 6});
        std::promise<void> done;
        std::atomic<int> completions{0};
        session.exportAsynchronously([&] {
            if (completions.fetch_add(1) == 0)
                done.set_value();
        });
        // Bounded, and left once the export ends: a regression that fails it must not spin forever.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (session.progress() <= 0.0 && std::chrono::steady_clock::now() < giveUp
               && (session.status() == ExportSession::Status::Waiting || session.status() == ExportSession::Status::Exporting))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        session.cancel();
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(session.status(), ExportSession::Status::Cancelled);
        EXPECT_EQ(completions.load(), 1);
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    // Fails on a file it cannot read.
    for (const Fixture bad : {Fixture::Truncated, Fixture::TextAsMp4, Fixture::AudioOnly}) {
        for (const ExportPreset preset : {ExportPreset::Passthrough, ExportPreset::LowQuality}) {
            const QString out = output(u"bad.mp4"_s);
            ExportSession session(MediaFixtures::path(bad), preset);
            session.setOutputPath(out);
            session.setTimeRange({0, 1});
            const Outcome outcome = runToEnd(session);
            EXPECT_EQ(outcome.status, ExportSession::Status::Failed);
            EXPECT_EQ(outcome.completions, 1);
            EXPECT_TRUE(session.errorDescription().has_value());
            EXPECT_FALSE(QFileInfo::exists(out));
        }
    }
}

TEST_F(MediaTest, TranscodeKeepsTheSourcesColour)
{
    // A flat, strongly saturated green: read with the wrong matrix or range it moves by far more
    // than the tolerance (BT.709 for BT.2020 brightens it by about 20 levels).
    const QStringList flatGreen{u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=c=0x20c040:s=640x360:r=25:d=1"_s};
    const QStringList hevc10{u"-c:v"_s, u"libx265"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p10le"_s,
                             u"-tag:v"_s, u"hvc1"_s};
    const QStringList h264{u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s};
    const QStringList hlgTags{u"-color_primaries"_s, u"bt2020"_s, u"-color_trc"_s, u"arib-std-b67"_s,
                              u"-colorspace"_s, u"bt2020nc"_s};
    struct Case
    {
        const char *name;
        QString fileName;
        QStringList arguments;
        AVColorSpace expectedMatrix;
    };
    const Case cases[] = {
        // As phones record HDR: 10-bit HEVC, BT.2020 primaries and matrix, HLG transfer.
        {"10-bit HLG, tagged in the container and the stream", u"hlg-10bit.mp4"_s,
         flatGreen + hevc10 + QStringList{u"-x265-params"_s, u"log-level=error"_s} + hlgTags, AVCOL_SPC_BT2020_NCL},
        // The same described only inside the HEVC stream: the container's header says nothing.
        {"10-bit HLG, tagged in the stream only", u"hlg-10bit-stream-tags.mp4"_s,
         flatGreen + hevc10
             + QStringList{u"-x265-params"_s, u"log-level=error:colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc"_s},
         AVCOL_SPC_BT2020_NCL},
        {"8-bit BT.709", u"bt709-8bit.mp4"_s,
         flatGreen + h264
             + QStringList{u"-color_primaries"_s, u"bt709"_s, u"-color_trc"_s, u"bt709"_s, u"-colorspace"_s, u"bt709"_s},
         AVCOL_SPC_BT709},
        {"8-bit BT.601, full range", u"bt601-full-8bit.mp4"_s,
         flatGreen + h264
             + QStringList{u"-color_range"_s, u"pc"_s, u"-color_primaries"_s, u"bt470bg"_s, u"-color_trc"_s,
                           u"smpte170m"_s, u"-colorspace"_s, u"bt470bg"_s},
         AVCOL_SPC_BT470BG},
        // Nothing stated: the output states nothing either, rather than a guess such as BT.709.
        {"8-bit, no colour description", u"untagged-8bit.mp4"_s, flatGreen + h264, AVCOL_SPC_UNSPECIFIED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = MediaFixtures::generate(c.fileName, c.arguments);
        const DecodedColour in = decodeColour(source);
        ASSERT_EQ(in.matrix, c.expectedMatrix) << "the fixture is not what the case says";

        // "1920x1080" is the ladder's first step; a small source still goes through the encoder.
        const QString out = output(u"colour-%1"_s.arg(c.fileName));
        ExportSession session(source, ExportPreset::Hd1080);
        session.setOutputPath(out);
        session.setTimeRange({0.0, 1.0});
        session.setOptimizeForNetworkUse(true);
        ASSERT_EQ(runToEnd(session).status, ExportSession::Status::Completed)
            << session.errorDescription().value_or(QString()).toStdString();

        const DecodedColour result = decodeColour(out);
        EXPECT_EQ(result.bitsPerComponent, 8);
        EXPECT_EQ(result.primaries, in.primaries);
        EXPECT_EQ(result.transfer, in.transfer);
        EXPECT_EQ(result.matrix, in.matrix);
        EXPECT_EQ(result.range, in.range);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(result.centreRgb[channel], in.centreRgb[channel], 3.0) << "RGB channel " << channel;

        // What the container states too, as players read it before decoding.
        auto probed = MediaAsset::open(out);
        const AVCodecParameters *tags = probed.context()->streams[0]->codecpar;
        EXPECT_EQ(tags->color_primaries, in.primaries);
        EXPECT_EQ(tags->color_trc, in.transfer);
        EXPECT_EQ(tags->color_space, in.matrix);
    }
}

TEST_F(MediaTest, ForgedSizesFailAtOnceWithoutTakingMemory)
{
    // Found by fuzzing: 1,029 bytes whose tables ask FFmpeg for 2 GB in one block. Without the
    // allocation cap FFmpeg takes it: ffprobe needs 3.5 s and 740 MB resident for it. Every way
    // in must refuse it at once, as a read error, without ever holding much memory. The peak is
    // read from the kernel (VmHWM), which works under AddressSanitizer where RLIMIT_AS cannot.
    const QString forged = MediaFixtures::path(Fixture::ForgedSampleTable);
    const auto probe = [&] { (void)MediaAsset::open(forged); };
    const auto thumbnail = [&] { (void)ImageGenerator(forged).copyImage(0.1); };
    const auto transcode = [&] {
        ExportSession session(forged, ExportPreset::LowQuality);
        session.setOutputPath(output(u"forged.mp4"_s));
        session.setTimeRange({0, 1});
        if (runToEnd(session).status == ExportSession::Status::Failed)
            throw MediaError(session.errorDescription().value_or(QString()));
    };
    const struct
    {
        const char *way;
        std::function<void()> run;
    } ways[] = {{"probe", probe}, {"thumbnail", thumbnail}, {"transcode", transcode}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        resetPeakResident();
        const long residentBefore = statusKiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        try {
            way.run();
            ADD_FAILURE() << "the forged movie was read";
        } catch (const MediaError &error) {
            EXPECT_TRUE(error.description().contains(u"more memory than any real movie needs"_s))
                << error.description().toStdString();
        }
        EXPECT_LT(timer.elapsed(), 1000);
        const long peakGrowthKiB = statusKiB("VmHWM") - residentBefore;
        ASSERT_GE(residentBefore, 0);
        EXPECT_LT(peakGrowthKiB, static_cast<long>(kLargestFfmpegAllocation / 1024 / 4))
            << "peak resident memory grew by " << peakGrowthKiB << " KiB";
    }
}

TEST_F(MediaTest, DurationsNoMovieHasAreRefused)
{
    const struct
    {
        const char *claim;
        quint32 timescale;
        quint32 units;
        std::optional<double> expected;
    } cases[] = {
        {"an hour", 1, 3600, 3600.0},
        {"a day", 1, 86'400, 86'400.0},
        {"a day and a second", 1, 86'401, std::nullopt},
        {"136 years", 1, 0xFFFFFFFFU, std::nullopt},
        {"ten milliseconds", 1000, 10, 0.01},
        {"nothing: the tracks' own length counts", 1000, 0, 3.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.claim);
        const QString path = MediaFixtures::claimingDuration(u"claims-%1-%2.mp4"_s.arg(c.timescale).arg(c.units), c.timescale, c.units);
        EXPECT_EQ(MediaAsset::open(path).durationSeconds(), c.expected);
    }
}
