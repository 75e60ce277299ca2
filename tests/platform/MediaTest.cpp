#include "media/ExportSession.h"
#include "media/FfmpegSetup.h"
#include "media/ImageGenerator.h"
#include "media/MediaAsset.h"
#include "media/MediaError.h"
#include "media/StreamCopier.h"
#include "media/Transcoder.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QColor>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <stdexcept>
#include <utility>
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

// How wide a player shows a movie's first video track relative to its height: the stored
// width times the pixel shape the container (or else the codec) states, as ffprobe's display
// aspect ratio. Read with FFmpeg's own lookup, not the product's.
double shownAspect(const QString &path)
{
    const InputFormatContext input = openMovieInput(path);
    findStreamInfo(input.get());
    AVStream *stream = input->streams[firstVideoStream(input.get()).value()];
    const AVRational shape = av_guess_sample_aspect_ratio(input.get(), stream, nullptr);
    const double pixel = shape.num > 0 && shape.den > 0 ? av_q2d(shape) : 1.0;
    return stream->codecpar->width * pixel / stream->codecpar->height;
}

float sampleAt(const AVFrame *frame, int index)
{
    switch (frame->format) {
    case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float *>(frame->extended_data[0])[index];
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t *>(frame->extended_data[0])[index * frame->ch_layout.nb_channels] / 32768.0F;
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t *>(frame->extended_data[0])[index] / 32768.0F;
    default: throw MediaError(u"unexpected sample format"_s);
    }
}

// Every sound track of a movie, in order, as the pitch of its tone in Hz (from the zero
// crossings of its first channel); 0 for a track that does not decode.
std::vector<double> tonesOf(const QString &path)
{
    const InputFormatContext input = openMovieInput(path);
    struct Track
    {
        int index;
        CodecContext decoder;
        std::int64_t samples = 0;
        std::int64_t crossings = 0;
        float last = 0;
        int rate = 0;
    };
    std::vector<Track> tracks;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        CodecContext decoder;
        try {
            decoder = openDecoder(input->streams[i]);
        } catch (const MediaError &) {
        }
        tracks.push_back(Track{static_cast<int>(i), std::move(decoder)});
    }
    Frame frame = makeFrame();
    auto take = [&](Track &track, const AVPacket *packet) {
        if (!track.decoder || avcodec_send_packet(track.decoder.get(), packet) < 0)
            return;
        while (avcodec_receive_frame(track.decoder.get(), frame.get()) >= 0) {
            for (int i = 0; i < frame->nb_samples; ++i) {
                const float sample = sampleAt(frame.get(), i);
                track.crossings += (sample >= 0) != (track.last >= 0);
                track.last = sample;
            }
            track.samples += frame->nb_samples;
            track.rate = frame->sample_rate;
            av_frame_unref(frame.get());
        }
    };
    Packet packet = makePacket();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        for (Track &track : tracks) {
            if (track.index == packet->stream_index)
                take(track, packet.get());
        }
        av_packet_unref(packet.get());
    }
    std::vector<double> tones;
    for (Track &track : tracks) {
        take(track, nullptr);
        tones.push_back(track.samples > 0 ? track.crossings / 2.0 / (static_cast<double>(track.samples) / track.rate) : 0.0);
    }
    return tones;
}

// Every picture of a movie's first video track by its time in milliseconds: the luma plane.
std::map<long, std::vector<uint8_t>> picturesOf(const QString &path)
{
    const InputFormatContext input = openMovieInput(path);
    const int index = firstVideoStream(input.get()).value();
    const AVStream *stream = input->streams[index];
    const CodecContext decoder = openDecoder(stream, DecodeMode::SingleFrames);
    std::map<long, std::vector<uint8_t>> pictures;
    Frame frame = makeFrame();
    auto take = [&](const AVPacket *packet) {
        avcodec_send_packet(decoder.get(), packet);
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            std::vector<uint8_t> luma;
            for (int y = 0; y < frame->height; ++y)
                luma.insert(luma.end(), frame->data[0] + y * frame->linesize[0], frame->data[0] + y * frame->linesize[0] + frame->width);
            pictures[std::lround(toSeconds(frame->best_effort_timestamp, stream->time_base) * 1000)] = std::move(luma);
            av_frame_unref(frame.get());
        }
    };
    Packet packet = makePacket();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index)
            take(packet.get());
        av_packet_unref(packet.get());
    }
    take(nullptr);
    return pictures;
}

// Which corner of a picture holds its red mark: (right, bottom), from the red pixels' centre.
std::pair<bool, bool> redCorner(const QImage &image)
{
    double x = 0;
    double y = 0;
    int count = 0;
    for (int row = 0; row < image.height(); ++row) {
        for (int column = 0; column < image.width(); ++column) {
            const QColor colour = image.pixelColor(column, row);
            if (colour.red() > 150 && colour.green() < 100 && colour.blue() < 100) {
                x += column;
                y += row;
                ++count;
            }
        }
    }
    if (count == 0)
        throw MediaError(u"no red mark"_s);
    return {x / count > image.width() / 2.0, y / count > image.height() / 2.0};
}

// A movie's packets in the order the demuxer reads them, with the span each is shown.
struct StoredPacket
{
    bool picture;
    double begin;
    double end;
};

std::vector<StoredPacket> packetsOf(const QString &path)
{
    const InputFormatContext input = openMovieInput(path);
    const int videoIndex = firstVideoStream(input.get()).value();
    std::vector<StoredPacket> packets;
    for (Packet packet = makePacket(); av_read_frame(input.get(), packet.get()) >= 0; av_packet_unref(packet.get())) {
        const AVRational timeBase = input->streams[packet->stream_index]->time_base;
        packets.push_back({packet->stream_index == videoIndex, toSeconds(packet->pts, timeBase),
                           toSeconds(packet->pts + packet->duration, timeBase)});
    }
    return packets;
}

// A copy of `source` whose sound is stored `lateSeconds` after the pictures it plays with, as
// cameras store it: each sound packet goes to the file once a picture that much later has. The
// packets bypass the muxer's interleaving, so the file holds them in exactly this order.
void remuxWithSoundStoredLate(const QString &source, const QString &target, double lateSeconds)
{
    const InputFormatContext input = openMovieInput(source);
    const int videoIndex = firstVideoStream(input.get()).value();
    AVFormatContext *rawOutput = nullptr;
    const QByteArray targetName = QFile::encodeName(target);
    checkAv(avformat_alloc_output_context2(&rawOutput, nullptr, "mp4", targetName.constData()), "output");
    const OutputFormatContext output(rawOutput);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream *out = avformat_new_stream(output.get(), nullptr);
        if (!out)
            throw MediaError(u"no stream"_s);
        checkAv(avcodec_parameters_copy(out->codecpar, input->streams[i]->codecpar), "parameters");
        out->codecpar->codec_tag = 0;
        out->time_base = input->streams[i]->time_base;
    }
    checkAv(avio_open(&output->pb, targetName.constData(), AVIO_FLAG_WRITE), "open");
    checkAv(avformat_write_header(output.get(), nullptr), "header");
    auto write = [&](AVPacket *packet) {
        av_packet_rescale_ts(packet, input->streams[packet->stream_index]->time_base,
                             output->streams[packet->stream_index]->time_base);
        packet->pos = -1;
        checkAv(av_write_frame(output.get(), packet), "write");
    };
    std::deque<Packet> sound;
    for (Packet packet = makePacket(); av_read_frame(input.get(), packet.get()) >= 0; packet = makePacket()) {
        const AVStream *stream = input->streams[packet->stream_index];
        if (packet->stream_index != videoIndex) {
            sound.push_back(std::move(packet));
            continue;
        }
        const double pictureDecoded = toSeconds(packet->dts, stream->time_base);
        write(packet.get());
        for (; !sound.empty(); sound.pop_front()) {
            const AVPacket *next = sound.front().get();
            if (toSeconds(next->pts, input->streams[next->stream_index]->time_base) + lateSeconds > pictureDecoded)
                break;
            write(sound.front().get());
        }
    }
    for (; !sound.empty(); sound.pop_front())
        write(sound.front().get());
    checkAv(av_write_trailer(output.get()), "trailer");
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
        EXPECT_LT(peakGrowthKiB, 64L * 1024)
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

TEST_F(MediaTest, AnamorphicFootageShowsAtItsDisplayShape)
{
    // HDV-style footage: 1440x1080 stored with 4:3 pixels, shown 16:9. H.264 also states the
    // shape in its own parameters; ProRes leaves it to the container's 'pasp' box alone.
    const struct
    {
        const char *name;
        QString fileName;
        QStringList codec;
        MovieFileType type;
        TimeRange range;
    } cases[] = {
        {"H.264 in MPEG-4", u"hdv-h264.mp4"_s, {u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s},
         MovieFileType::Mpeg4, {1.0, 1.0}},
        {"ProRes in QuickTime", u"hdv-prores.mov"_s, {u"-c:v"_s, u"prores_ks"_s, u"-profile:v"_s, u"0"_s},
         MovieFileType::QuickTime, {0.6, 0.4}},
    };
    constexpr double kWide = 16.0 / 9.0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = MediaFixtures::generate(
            c.fileName, QStringList{u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=s=1440x1080:r=25:d=%1"_s.arg(c.range.endSeconds()),
                                    u"-vf"_s, u"setsar=4/3"_s}
                            + c.codec);
        ASSERT_NEAR(shownAspect(source), kWide, 0.01) << "the fixture is not what the case says";

        ImageGenerator generator(source);
        generator.setMaximumSize({480, 270});
        EXPECT_EQ(generator.copyImage(0.1).size(), QSize(480, 270));

        for (const ExportPreset preset : {ExportPreset::Passthrough, ExportPreset::Hd1080}) {
            SCOPED_TRACE(exportPresetName(preset).toStdString());
            const QString out = output(u"shape-%1-%2"_s.arg(static_cast<int>(preset)).arg(c.fileName));
            ExportSession session(source, preset);
            session.setOutputPath(out);
            session.setFileType(c.type);
            session.setTimeRange(c.range);
            ASSERT_EQ(runToEnd(session).status, ExportSession::Status::Completed)
                << session.errorDescription().value_or(QString()).toStdString();
            EXPECT_NEAR(shownAspect(out), kWide, 0.01);
            ImageGenerator thumbnail(out);
            thumbnail.setMaximumSize({480, 270});
            EXPECT_EQ(thumbnail.copyImage(0.1).size(), QSize(480, 270));
        }
    }
}

TEST_F(MediaTest, EveryExportCarriesTheFirstSoundTrackThatDecodes)
{
    const QStringList picture{u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=s=320x180:r=25:d=2"_s};
    const QStringList tones{u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=440:sample_rate=48000:d=2"_s,
                            u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=1000:sample_rate=48000:d=2"_s,
                            u"-map"_s, u"0"_s, u"-map"_s, u"1"_s, u"-map"_s, u"2"_s,
                            u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s};
    // A track of a codec nothing here decodes: the first sound track's sample description
    // renamed to a code no one knows.
    const QString pcmFirst = MediaFixtures::generate(
        u"pcm-then-aac.mov"_s, picture + tones + QStringList{u"-c:a:0"_s, u"pcm_s16le"_s, u"-c:a:1"_s, u"aac"_s});
    const QString unknownFirst = MediaFixtures::edited(u"unknown-then-aac.mov"_s, pcmFirst, [](QByteArray &bytes) {
        const qsizetype at = bytes.indexOf("sowt", bytes.indexOf("moov"));
        if (bytes.indexOf("moov") < 0 || at < 0)
            throw std::runtime_error("no PCM sample description");
        bytes.replace(at, 4, "xxxx");
    });
    const struct
    {
        const char *name;
        QString source;
        double expectedTone;
    } cases[] = {
        // As a camera with a second microphone writes it: FFmpeg's "best" is the 320 kb/s one.
        {"two stereo tracks, 96 then 320 kb/s", MediaFixtures::generate(u"two-sound-tracks.mov"_s,
                                                                         picture + tones
                                                                             + QStringList{u"-c:a"_s, u"aac"_s, u"-b:a:0"_s, u"96k"_s,
                                                                                           u"-b:a:1"_s, u"320k"_s}),
         440},
        {"an undecodable track first", unknownFirst, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const ExportPreset preset : {ExportPreset::Passthrough, ExportPreset::LowQuality}) {
            SCOPED_TRACE(exportPresetName(preset).toStdString());
            const QString out = output(u"sound-%1.mov"_s.arg(static_cast<int>(preset)));
            QFile::remove(out);
            ExportSession session(c.source, preset);
            session.setOutputPath(out);
            session.setFileType(MovieFileType::QuickTime);
            session.setTimeRange({0.0, 2.0});
            ASSERT_EQ(runToEnd(session).status, ExportSession::Status::Completed)
                << session.errorDescription().value_or(QString()).toStdString();
            const std::vector<double> found = tonesOf(out);
            ASSERT_EQ(found.size(), 1U);
            EXPECT_NEAR(found[0], c.expectedTone, c.expectedTone * 0.05);
        }
    }
}

TEST_F(MediaTest, MirroredAndTurnedPicturesShowAsFfmpegShowsThem)
{
    // A 160x90 picture marked red in its top left corner: each of the eight ways of showing it
    // puts the mark in a different corner of a landscape or a portrait picture.
    const QString marked = MediaFixtures::generate(
        u"marked-corner.mp4"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s,
                                 u"color=c=black:s=160x90:r=10:d=1,drawbox=x=0:y=0:w=40:h=30:c=red:t=fill"_s,
                                 u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s});
    const struct
    {
        const char *name;
        std::array<qint32, 4> abcd; // the matrix's linear part, in whole units
    } cases[] = {
        {"identity", {1, 0, 0, 1}}, {"90", {0, 1, -1, 0}},     {"180", {-1, 0, 0, -1}},     {"270", {0, -1, 1, 0}},
        {"hflip", {-1, 0, 0, 1}},   {"vflip", {1, 0, 0, -1}}, {"transpose", {0, 1, 1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = MediaFixtures::edited(u"marked-corner-%1.mp4"_s.arg(QLatin1String(c.name)), marked, [&](QByteArray &bytes) {
            // The track header's matrix (a b u c d v x y w, big-endian, a-d in 16.16, w in 2.30)
            // sits 44 bytes past the name of a version 0 'tkhd'.
            const qsizetype box = bytes.indexOf("tkhd");
            if (box < 0 || bytes.size() < box + 80 || bytes.at(box + 4) != 0)
                throw std::runtime_error("no version 0 track header");
            const qint32 matrix[9] = {c.abcd[0] << 16, c.abcd[1] << 16, 0, c.abcd[2] << 16, c.abcd[3] << 16, 0, 0, 0, 1 << 30};
            for (int i = 0; i < 9; ++i) {
                for (int byte = 0; byte < 4; ++byte)
                    bytes[box + 44 + 4 * i + byte] = static_cast<char>((static_cast<quint32>(matrix[i]) >> (24 - 8 * byte)) & 0xFF);
            }
        });
        // What the ffmpeg command shows of it (it turns and mirrors by the matrix by default).
        const QImage shown(MediaFixtures::generate(u"marked-corner-%1.png"_s.arg(QLatin1String(c.name)),
                                                   {u"-i"_s, source, u"-frames:v"_s, u"1"_s}));
        ASSERT_FALSE(shown.isNull());

        const QString transcoded = output(u"transcoded-%1.mp4"_s.arg(QLatin1String(c.name)));
        ExportSession session(source, ExportPreset::LowQuality);
        session.setOutputPath(transcoded);
        session.setTimeRange({0.0, 1.0});
        ASSERT_EQ(runToEnd(session).status, ExportSession::Status::Completed)
            << session.errorDescription().value_or(QString()).toStdString();
        for (const QString &movie : {source, transcoded}) {
            SCOPED_TRACE(movie.toStdString());
            ImageGenerator generator(movie);
            generator.setMaximumSize({480, 270});
            const QImage image = generator.copyImage(0.1);
            EXPECT_EQ(image.size(), shown.size());
            EXPECT_EQ(redCorner(image), redCorner(shown));
        }
    }
}

TEST_F(MediaTest, TheLargestRealPictureFitsTheAllocationCap)
{
    // 8K DCI in a packed 16-bit RGBA codec, as grading tools write it: one decoded picture is a
    // single block of 8192 x 4320 x 8 bytes (270 MiB).
    constexpr std::size_t kPicture = std::size_t{8192} * 4320 * 8;
    EXPECT_LT(kPicture, kLargestFfmpegAllocation * 3 / 4) << "the cap leaves no room";
    const QString source = MediaFixtures::generate(
        u"png16-8k.mov"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=c=gray:s=8192x4320:r=24"_s, u"-frames:v"_s, u"1"_s,
                            u"-pix_fmt"_s, u"rgba64be"_s, u"-c:v"_s, u"png"_s});
    ImageGenerator generator(source);
    generator.setMaximumSize({480, 270});
    EXPECT_EQ(generator.copyImage(0.0).size(), QSize(480, 253));
}

TEST_F(MediaTest, CopiedRangeKeepsThePicturesItsPicturesAreDecodedFrom)
{
    // Three B-frames between references: the last pictures of a range that ends mid-movie are
    // predicted from a picture shown after the end.
    const QString source = MediaFixtures::generate(
        u"bframes.mp4"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=s=320x180:r=30:d=8"_s, u"-c:v"_s, u"libx264"_s,
                           u"-preset"_s, u"veryfast"_s, u"-bf"_s, u"3"_s, u"-g"_s, u"90"_s, u"-x264-params"_s,
                           u"b-adapt=0:scenecut=0"_s, u"-pix_fmt"_s, u"yuv420p"_s});
    const QString out = output(u"middle.mp4"_s);
    ExportSession session(source, ExportPreset::Passthrough);
    session.setOutputPath(out);
    session.setTimeRange({3.0, 2.5});
    ASSERT_EQ(runToEnd(session).status, ExportSession::Status::Completed)
        << session.errorDescription().value_or(QString()).toStdString();

    const auto original = picturesOf(source);
    const auto copied = picturesOf(out);
    int inRange = 0;
    for (const auto &[milliseconds, luma] : copied) {
        if (milliseconds >= 2500)
            continue; // kept only as a reference
        ++inRange;
        const auto same = original.find(milliseconds + 3000); // the copy starts at the keyframe at 3 s
        ASSERT_NE(same, original.end()) << milliseconds << " ms";
        EXPECT_TRUE(luma == same->second) << "the picture at " << milliseconds << " ms decodes differently";
    }
    EXPECT_EQ(inRange, 75);
}

TEST_F(MediaTest, CopyHoldsBackABoundedRunOfPicturesShownAfterTheEnd)
{
    // Decode times that advance one tick a picture never get a second past the range's end: only
    // the bound stops the copy from holding back every later picture of the movie.
    const QString source = MediaFixtures::generate(
        u"decode-times-one-tick-apart.mp4"_s,
        {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=s=160x90:r=30:d=10"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s,
         u"veryfast"_s, u"-bf"_s, u"0"_s, u"-g"_s, u"30"_s, u"-x264-params"_s, u"scenecut=0"_s, u"-pix_fmt"_s,
         u"yuv420p"_s, u"-bsf:v"_s, u"setts=dts=N"_s, u"-video_track_timescale"_s, u"15360"_s});
    const QString out = output(u"one-second.mp4"_s);
    int checks = 0; // the copier looks at cancellation before it starts and before each packet
    // From the start, so the seek (led by the decode times) plays no part.
    StreamCopier({source, out, MovieFileType::Mpeg4, {0.0, 1.0}, false}).run({[](double) {}, [&checks] { ++checks; }});
    // The 30 pictures of the range, the held ones and the one that met the bound, of 300.
    EXPECT_LE(checks, 1 + 30 + static_cast<int>(StreamCopier::kMostPicturesHeldPastEnd) + 1);

    const auto original = picturesOf(source);
    const auto copied = picturesOf(out);
    ASSERT_EQ(copied.size(), 30u);
    for (const auto &[milliseconds, luma] : copied) {
        const auto same = original.find(milliseconds);
        ASSERT_NE(same, original.end()) << milliseconds << " ms";
        EXPECT_TRUE(luma == same->second) << "the picture at " << milliseconds << " ms decodes differently";
    }
}

TEST_F(MediaTest, CopyKeepsSoundStoredAfterThePicturesShownPastTheEnd)
{
    // At 240 fps the held pictures reach their bound 0.27 s past the range's end, while the sound
    // of the range's last half second is stored after the pictures half a second later.
    const QString generated = MediaFixtures::generate(
        u"h264-240fps-aac.mp4"_s,
        {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=s=64x36:r=240:d=3"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
         u"sine=f=440:sample_rate=48000:d=3"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-bf"_s,
         u"0"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s, u"aac"_s, u"-shortest"_s});
    const QString source = output(u"sound-stored-late.mp4"_s);
    remuxWithSoundStoredLate(generated, source, 0.5);
    double furthestPictureBeforeEndSound = 0;
    for (const StoredPacket &packet : packetsOf(source)) {
        if (!packet.picture && packet.end >= 1.0)
            break;
        if (packet.picture)
            furthestPictureBeforeEndSound = std::max(furthestPictureBeforeEndSound, packet.begin);
    }
    ASSERT_GT(furthestPictureBeforeEndSound, 1.0 + StreamCopier::kMostPicturesHeldPastEnd / 240.0)
        << "the fixture's sound is not read after the pictures past the bound";

    const QString out = output(u"first-second.mp4"_s);
    // From the start, so the seek plays no part.
    StreamCopier({source, out, MovieFileType::Mpeg4, {0.0, 1.0}, false}).run({[](double) {}, [] {}});
    int pictures = 0;
    double lastSoundBegin = 0;
    double soundEnd = 0;
    for (const StoredPacket &packet : packetsOf(out)) {
        if (packet.picture) {
            ++pictures;
        } else {
            lastSoundBegin = std::max(lastSoundBegin, packet.begin);
            soundEnd = std::max(soundEnd, packet.end);
        }
    }
    EXPECT_EQ(pictures, 240);
    EXPECT_LT(lastSoundBegin, 1.0);
    EXPECT_GE(soundEnd, 1.0) << "the sound ends at " << soundEnd << " s";
    EXPECT_LE(soundEnd, 1.0 + 1024.0 / 48000) << "the sound ends at " << soundEnd << " s";
}
