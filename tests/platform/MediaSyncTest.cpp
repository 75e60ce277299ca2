// Sound and picture stay together through the stream-copy cut and the transcode. The sources
// carry marks findable in both tracks: a white picture and the start of a 1 kHz beep at the
// same instants, on a black, silent background.
#include "media/ExportPreset.h"
#include "media/ExportRequest.h"
#include "media/MediaAsset.h"
#include "media/MediaError.h"
#include "media/MovieInput.h"
#include "media/StreamCopier.h"
#include "media/Transcoder.h"
#include "support/MediaFixtures.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar::media;
using lumvar::MediaError;
using lumvar::test::MediaFixtures;

namespace {

constexpr std::array kMarks{0.5, 1.7, 3.1, 4.3, 5.9, 7.2}; // seconds on the movie's clock
constexpr double kLength = 8.0;
constexpr double kFrame = 1.0 / 30;
constexpr TimeRange kTail{3.0, 5.0};

struct Source
{
    const char *name;
    QString fileName;
    QStringList videoCodec;
    double videoStart;
    std::optional<double> audioStart; // none: no sound track
    double keyframeBeforeTail;        // where the cut must start (the same for 3.0 and 3.15 s)
};

QString sumOf(const QStringList &terms) { return terms.join(u'+'); }

// Made with the ffmpeg command: each track starts at its own offset on the movie's clock (as
// remuxed and camera files do) and its marks sit at the same movie times.
QString make(const Source &source)
{
    QStringList flashes;
    QStringList beeps;
    for (const double mark : kMarks) {
        if (mark >= source.videoStart)
            flashes << u"eq(n,%1)"_s.arg(std::lround((mark - source.videoStart) * 30));
        beeps << u"between(t+%1,%2,%3)"_s.arg(source.audioStart.value_or(0)).arg(mark).arg(mark + 0.1);
    }
    QStringList args{u"-itsoffset"_s, QString::number(source.videoStart), u"-f"_s, u"lavfi"_s, u"-i"_s,
                     u"color=black:s=320x180:r=30:d=%1,drawbox=c=white:t=fill:enable='%2'"_s
                         .arg(kLength - source.videoStart)
                         .arg(sumOf(flashes))};
    if (source.audioStart) {
        args << u"-itsoffset"_s << QString::number(*source.audioStart) << u"-f"_s << u"lavfi"_s << u"-i"_s
             << u"aevalsrc='0.5*sin(2*PI*1000*t)*(%1)':s=48000:d=%2"_s.arg(sumOf(beeps)).arg(kLength - *source.audioStart)
             << u"-c:a"_s << u"aac"_s << u"-b:a"_s << u"96k"_s;
    }
    // Without passthrough the command would fill a late picture track's start with copies.
    args << u"-fps_mode:v"_s << u"passthrough"_s << u"-pix_fmt"_s << u"yuv420p"_s << source.videoCodec;
    return MediaFixtures::generate(source.fileName, args);
}

struct Timeline
{
    std::optional<double> firstPicture;
    std::vector<double> flashes;
    std::vector<double> beeps;
};

float sampleAt(const AVFrame *frame, int index)
{
    switch (frame->format) {
    case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float *>(frame->extended_data[0])[index];
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float *>(frame->extended_data[0])[index * frame->ch_layout.nb_channels];
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t *>(frame->extended_data[0])[index] / 32768.0F;
    default: throw MediaError(u"unexpected sample format"_s);
    }
}

// Decodes the whole movie and finds its marks by their own timestamps.
Timeline readTimeline(const QString &path)
{
    const InputFormatContext input = openMovieInput(path);
    const int videoIndex = firstVideoStream(input.get()).value();
    const int audioIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const CodecContext video = openDecoder(input->streams[videoIndex], DecodeMode::SingleFrames);
    const CodecContext audio = audioIndex >= 0 ? openDecoder(input->streams[audioIndex]) : CodecContext();

    Timeline timeline;
    double lastLoud = -1e9;
    auto onVideo = [&](const AVFrame *frame, double seconds) {
        timeline.firstPicture = std::min(timeline.firstPicture.value_or(seconds), seconds);
        double sum = 0;
        int count = 0;
        for (int y = 0; y < frame->height; y += 4) {
            for (int x = 0; x < frame->width; x += 4, ++count)
                sum += frame->data[0][y * frame->linesize[0] + x];
        }
        if (sum / count > 128)
            timeline.flashes.push_back(seconds);
    };
    auto onAudio = [&](const AVFrame *frame, double seconds) {
        for (int i = 0; i < frame->nb_samples; ++i) {
            if (std::abs(sampleAt(frame, i)) < 0.25F)
                continue;
            const double at = seconds + static_cast<double>(i) / frame->sample_rate;
            if (at - lastLoud > 0.05)
                timeline.beeps.push_back(at);
            lastLoud = at;
        }
    };
    auto drain = [&](AVCodecContext *decoder, const AVStream *stream, const AVPacket *packet, auto handle) {
        avcodec_send_packet(decoder, packet);
        Frame frame = makeFrame();
        while (avcodec_receive_frame(decoder, frame.get()) >= 0) {
            handle(frame.get(), toSeconds(frame->best_effort_timestamp, stream->time_base));
            av_frame_unref(frame.get());
        }
    };
    Packet packet = makePacket();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == videoIndex)
            drain(video.get(), input->streams[videoIndex], packet.get(), onVideo);
        else if (audio && packet->stream_index == audioIndex)
            drain(audio.get(), input->streams[audioIndex], packet.get(), onAudio);
        av_packet_unref(packet.get());
    }
    drain(video.get(), input->streams[videoIndex], nullptr, onVideo);
    if (audio)
        drain(audio.get(), input->streams[audioIndex], nullptr, onAudio);
    return timeline;
}

class MediaSyncTest : public ::testing::TestWithParam<Source>
{
protected:
    // Runs the job directly so every progress report is seen, not only the session's maximum.
    template<typename Job>
    void runJob(Job job)
    {
        const ExportControl control{[this](double value) { m_progress.push_back(value); }, [] {}};
        job.run(control);
        for (std::size_t i = 1; i < m_progress.size(); ++i)
            ASSERT_GE(m_progress[i], m_progress[i - 1]) << "progress stepped back at report " << i;
    }

    void expectInSync(const QString &output, double origin, double expectedLength)
    {
        const Timeline marks = readTimeline(output);
        ASSERT_TRUE(marks.firstPicture);
        EXPECT_NEAR(*marks.firstPicture, 0.0, 1e-3) << "the first picture must be shown at once";
        EXPECT_NEAR(MediaAsset::open(output).durationSeconds().value_or(-1), expectedLength, 0.03);

        std::vector<double> expected;
        for (const double mark : kMarks) {
            if (mark >= origin)
                expected.push_back(mark - origin);
        }
        ASSERT_EQ(marks.flashes.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(marks.flashes[i], expected[i], kFrame / 2) << "flash " << i;
        if (!GetParam().audioStart) {
            EXPECT_TRUE(marks.beeps.empty());
            return;
        }
        ASSERT_EQ(marks.beeps.size(), marks.flashes.size());
        for (std::size_t i = 0; i < marks.flashes.size(); ++i)
            EXPECT_NEAR(marks.beeps[i], marks.flashes[i], kFrame) << "mark " << i << " at " << marks.flashes[i] << " s";
    }

    QTemporaryDir m_folder;
    std::vector<double> m_progress;
};

TEST_P(MediaSyncTest, CutKeepsSoundWithPictureFromTheKeyframe)
{
    const Source &source = GetParam();
    const QString input = make(source);
    // At 3.15 s the next keyframe (3.2 s) is already decoded but not yet shown: the cut must
    // still start at the keyframe shown before the point.
    for (const TimeRange range : {kTail, TimeRange{3.15, kLength - 3.15}}) {
        SCOPED_TRACE(range.startSeconds);
        const QString output = m_folder.filePath(u"cut-%1.%2"_s.arg(range.startSeconds).arg(QFileInfo(input).suffix()));
        ExportRequest request{input, output,
                              input.endsWith(u".mov"_s) ? MovieFileType::QuickTime : MovieFileType::Mpeg4, range, true};
        m_progress.clear();
        runJob(StreamCopier(request));
        expectInSync(output, source.keyframeBeforeTail, kLength - source.keyframeBeforeTail);
    }
}

TEST_P(MediaSyncTest, TranscodeKeepsSoundWithPictureFromTheRangeStart)
{
    const QString output = m_folder.filePath(u"step.mp4"_s);
    ExportRequest request{make(GetParam()), output, MovieFileType::Mpeg4, kTail, true};
    runJob(Transcoder(request, *transcodeSettings(ExportPreset::Sd640x480)));
    expectInSync(output, kTail.startSeconds, kTail.durationSeconds);
}

const QStringList kX264Medium{u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"medium"_s, u"-g"_s, u"24"_s, u"-sc_threshold"_s, u"0"_s};

INSTANTIATE_TEST_SUITE_P(
    Sources, MediaSyncTest,
    ::testing::Values(
        Source{"BFramesMp4", u"sync-bframes.mp4"_s, kX264Medium, 0.0, 0.0, 2.4},
        Source{"HevcBFramesMov", u"sync-hevc.mov"_s,
               {u"-c:v"_s, u"libx265"_s, u"-preset"_s, u"fast"_s, u"-tag:v"_s, u"hvc1"_s, u"-x265-params"_s,
                u"keyint=24:min-keyint=24:scenecut=0:bframes=3:log-level=error"_s},
               0.0, 0.0, 2.4},
        // A keyframe only at 0: the cut starts before the sound does.
        Source{"AudioLate", u"sync-audio-late.mp4"_s,
               {u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"medium"_s, u"-g"_s, u"300"_s, u"-sc_threshold"_s, u"0"_s},
               0.0, 0.478, 0.0},
        Source{"AudioEarly", u"sync-audio-early.mp4"_s, kX264Medium, 0.3, 0.0, 2.7},
        Source{"NoAudio", u"sync-no-audio.mp4"_s, kX264Medium, 0.0, std::nullopt, 2.4}),
    [](const ::testing::TestParamInfo<Source> &info) { return std::string(info.param.name); });

} // namespace
