#include "workflow/ReferenceVideoPreparer.h"

#include "async/WorkerPool.h"
#include "files/TempDirectory.h"
#include "log/LogCapture.h"
#include "media/MediaError.h"
#include "media/MovieInput.h"
#include "service/MediaProbe.h"
#include "service/VideoTrackInfo.h"
#include "workflow/SourceClipValidator.h"
#include "support/AwaitTask.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;
using lumvar::test::awaitTask;
using lumvar::test::Fixture;
using lumvar::test::MediaFixtures;
using Preparer = ReferenceVideoPreparer;

namespace {

constexpr std::int64_t kMaxBytes = 52'428'800;

// A clip whose preparation runs as long as the test wants: opening a named pipe blocks until a
// writer comes, and reading it blocks while the writer stays. Once released, the preparation
// reads no movie and fails.
class HeldClip
{
public:
    explicit HeldClip(QString path)
        : m_path(std::move(path))
    {
        ::mkfifo(QFile::encodeName(m_path).constData(), 0600);
    }
    ~HeldClip()
    {
        // Whatever the test did: a reader still on its way finds no path, one inside gets EOF.
        const int keep = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_NONBLOCK);
        ::unlink(QFile::encodeName(m_path).constData());
        if (keep >= 0)
            ::close(keep);
        release();
    }
    HeldClip(const HeldClip &) = delete;
    HeldClip &operator=(const HeldClip &) = delete;

    [[nodiscard]] const QString &path() const { return m_path; }

    /// True once a preparation has the pipe open, i.e. it occupies a thread; it then waits
    /// there, reading, until `release`.
    bool isHeld()
    {
        if (m_writer < 0)
            m_writer = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
        return m_writer >= 0;
    }
    void release()
    {
        if (m_writer >= 0)
            ::close(m_writer);
        m_writer = -1;
    }

private:
    QString m_path;
    int m_writer = -1;
};

// The shared worker pool at the size a two-core machine gives it, for one test.
class SmallestWorkerPool
{
public:
    SmallestWorkerPool()
        : m_usual(workerPool().maxThreadCount())
    {
        workerPool().setMaxThreadCount(2);
    }
    ~SmallestWorkerPool() { workerPool().setMaxThreadCount(m_usual); }
    SmallestWorkerPool(const SmallestWorkerPool &) = delete;
    SmallestWorkerPool &operator=(const SmallestWorkerPool &) = delete;

private:
    int m_usual;
};

class ReferenceVideoPreparerTest : public ::testing::Test
{
protected:
    void SetUp() override { QDir(Preparer::preparedDirectory()).removeRecursively(); }

    // Runs a preparation as the panel does: off the main thread, progress on the main thread.
    Preparer::PreparedMedia prepare(const QString &source, std::int64_t maxBytes = kMaxBytes, double maxSeconds = 15.0,
                                    CancelToken token = CancelToken())
    {
        auto task = Preparer::prepare(source, maxBytes, 5.0, maxSeconds, &m_context,
                                      [this, token](double value) {
                                          m_progress.push_back(value);
                                          if (m_cancelAt && value >= *m_cancelAt)
                                              token.cancel();
                                      },
                                      token);
        auto result = awaitTask(std::move(task), std::chrono::seconds(120));
        settle();
        return result;
    }

    // Lets any straggling progress call arrive, so a report after 1.0 would be seen.
    static void settle() { lumvar::test::waitUntil([] { return false; }, std::chrono::milliseconds(300)); }

    static QStringList preparedFiles() { return QDir(Preparer::preparedDirectory()).entryList(QDir::Files); }

    QString copyAs(Fixture fixture, const QString &name)
    {
        const QString target = m_sources.filePath(name);
        QFile::copy(MediaFixtures::path(fixture), target);
        return target;
    }

    QObject m_context;
    std::vector<double> m_progress;
    std::optional<double> m_cancelAt;
    QTemporaryDir m_sources;
};

bool isUuidName(const QString &path, const QString &extension)
{
    static const QRegularExpression uuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\."_s);
    const QFileInfo info(path);
    return uuid.match(info.fileName()).hasMatch() && info.suffix() == extension
           && info.absolutePath() == QDir(ReferenceVideoPreparer::preparedDirectory()).absolutePath();
}

} // namespace

TEST(ReferenceVideoPreparerPlan, TailRangeOnTheMediaTimeGrid)
{
    struct Case
    {
        double duration, assetDuration;
        media::TimeRange expected;
    };
    for (const Case &c : {Case{5.06, 5.06, {0.06, 5.0}}, Case{5.03, 5.03, {0.03, 5.0}}, Case{4.0, 4.0, {0.0, 4.0}},
                          Case{60.0, 60.0, {55.0, 5.0}}, Case{10.0, 9.99, {5.0, 4.99}}}) {
        const auto range = Preparer::tailRange(c.duration, 5.0, c.assetDuration);
        EXPECT_NEAR(range.startSeconds, c.expected.startSeconds, 1e-9) << c.duration;
        EXPECT_NEAR(range.durationSeconds, c.expected.durationSeconds, 1e-9) << c.duration;
    }
    EXPECT_EQ(Preparer::fileSize(MediaFixtures::path(Fixture::ZeroByte)), 0);
    EXPECT_FALSE(Preparer::fileSize(u"/nonexistent/clip.mp4"_s));
    EXPECT_FALSE(Preparer::fileSize(MediaFixtures::folder()));
    EXPECT_EQ(Preparer::PrepareError::stillTooLarge(52428801).description(), u"Prepared clip is still 52428801 bytes."_s);
}

TEST_F(ReferenceVideoPreparerTest, ShortSmallClipIsUsedAsItIs)
{
    log::LogCapture capture;
    const QString source = MediaFixtures::path(Fixture::ShortH264);
    const auto prepared = prepare(source);
    EXPECT_EQ(prepared.url, source);
    EXPECT_FALSE(prepared.didRewrite);
    EXPECT_NEAR(prepared.durationSeconds, 3.0, 0.05);
    EXPECT_EQ(prepared.fileSizeBytes, QFileInfo(source).size());
    EXPECT_EQ(m_progress, (std::vector<double>{0.04, 1.0}));
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_EQ(capture.lines()[0], u"Lumvar: 源片已在限制内，直接使用 · %1 bytes · 3.00s"_s.arg(prepared.fileSizeBytes));
    EXPECT_TRUE(preparedFiles().isEmpty());
}

TEST_F(ReferenceVideoPreparerTest, LongClipIsCutToItsLastSecondsByStreamCopy)
{
    struct Case
    {
        Fixture fixture;
        QString name;
        QString extension;
        double seconds; // from the keyframe at or before the cut point to the end
    };
    for (const Case &c : {Case{Fixture::LongH264, u"long.mp4"_s, u"mp4"_s, 5.0}, Case{Fixture::Mov, u"CLIP.MOV"_s, u"mov"_s, 8.0},
                          Case{Fixture::LongH264, u"no-extension"_s, u"mp4"_s, 5.0},
                          Case{Fixture::Portrait, u"portrait.mp4"_s, u"mp4"_s, 6.0}}) {
        log::LogCapture capture;
        m_progress.clear();
        const auto prepared = prepare(copyAs(c.fixture, c.name));
        EXPECT_TRUE(prepared.didRewrite);
        EXPECT_TRUE(isUuidName(prepared.url, c.extension)) << prepared.url.toStdString();
        EXPECT_NEAR(prepared.durationSeconds, c.seconds, 0.1) << c.name.toStdString();
        EXPECT_EQ(prepared.fileSizeBytes, QFileInfo(prepared.url).size());
        EXPECT_EQ(capture.linesStartingWith(u"Lumvar: passthrough 截尾完成 · "_s).size(), 1);
        ASSERT_GE(m_progress.size(), 3U);
        EXPECT_EQ(m_progress[0], 0.04);
        EXPECT_EQ(m_progress[1], 0.08);
        EXPECT_EQ(m_progress.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(m_progress.begin(), m_progress.end()));
        EXPECT_EQ(preparedFiles(), QStringList{QFileInfo(prepared.url).fileName()});
        QFile::remove(prepared.url);
    }
}

TEST_F(ReferenceVideoPreparerTest, RotationSurvivesCutAndTranscode)
{
    const auto cut = prepare(MediaFixtures::path(Fixture::Portrait));
    // A limit below the cut's size sends the clip down the ladder.
    const auto transcoded = prepare(MediaFixtures::path(Fixture::Portrait), QFileInfo(cut.url).size() - 1);
    for (const auto &prepared : {cut, transcoded}) {
        const auto info = VideoTrackInfo::loadBlocking(prepared.url);
        ASSERT_TRUE(info) << prepared.url.toStdString();
        EXPECT_LT(info->width, info->height) << prepared.url.toStdString();
    }
}

namespace {

// When a movie's picture first turns white and when its sound first turns loud, in seconds.
struct FirstMarks
{
    std::optional<double> picture;
    std::optional<double> sound;
    AVCodecID soundCodec = AV_CODEC_ID_NONE;
};

FirstMarks firstMarksOf(const QString &path)
{
    using namespace lumvar::media;
    const InputFormatContext input = openMovieInput(path);
    const int videoIndex = firstVideoStream(input.get()).value();
    const auto audioIndex = firstDecodableAudioStream(input.get());
    FirstMarks marks;
    const CodecContext video = openDecoder(input->streams[videoIndex], DecodeMode::SingleFrames);
    CodecContext audio;
    if (audioIndex) {
        audio = openDecoder(input->streams[*audioIndex]);
        marks.soundCodec = input->streams[*audioIndex]->codecpar->codec_id;
    }
    Frame frame = makeFrame();
    auto take = [&](AVCodecContext *decoder, const AVStream *stream, const AVPacket *packet) {
        avcodec_send_packet(decoder, packet);
        while (avcodec_receive_frame(decoder, frame.get()) >= 0) {
            const double seconds = toSeconds(frame->best_effort_timestamp, stream->time_base);
            if (decoder->codec_type == AVMEDIA_TYPE_VIDEO && frame->data[0][frame->linesize[0] * (frame->height / 2) + frame->width / 2] > 128)
                marks.picture = std::min(marks.picture.value_or(seconds), seconds);
            if (decoder->codec_type == AVMEDIA_TYPE_AUDIO && frame->format == AV_SAMPLE_FMT_FLTP && !marks.sound) {
                const auto *samples = reinterpret_cast<const float *>(frame->extended_data[0]);
                for (int i = 0; i < frame->nb_samples && !marks.sound; ++i) {
                    if (std::abs(samples[i]) > 0.25F)
                        marks.sound = seconds + static_cast<double>(i) / frame->sample_rate;
                }
            }
            av_frame_unref(frame.get());
        }
    };
    Packet packet = makePacket();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == videoIndex)
            take(video.get(), input->streams[videoIndex], packet.get());
        else if (audio && packet->stream_index == *audioIndex)
            take(audio.get(), input->streams[*audioIndex], packet.get());
        av_packet_unref(packet.get());
    }
    take(video.get(), input->streams[videoIndex], nullptr);
    if (audio)
        take(audio.get(), input->streams[*audioIndex], nullptr);
    return marks;
}

} // namespace

TEST_F(ReferenceVideoPreparerTest, CameraSoundTheCutCannotCarryIsTranscodedNotDropped)
{
    // H.264 with 16-bit PCM sound in an .mp4, as several camera lines write it: MPEG-4 cannot
    // carry that sound, so the cut is refused and the ladder makes it AAC. Picture and sound both
    // turn on at 6 s, 3 s into the prepared last five seconds.
    const QString source = MediaFixtures::generate(
        u"camera-pcm.mp4"_s,
        {u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=c=black:s=320x180:r=25:d=8,drawbox=c=white:t=fill:enable='gte(t,6)'"_s,
         u"-f"_s, u"lavfi"_s, u"-i"_s, u"aevalsrc='0.5*sin(2*PI*1000*t)*gte(t,6)':s=48000:d=8"_s, u"-c:v"_s, u"libx264"_s,
         u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s, u"pcm_s16be"_s, u"-f"_s, u"mov"_s});
    ASSERT_EQ(firstMarksOf(source).soundCodec, AV_CODEC_ID_PCM_S16BE) << "the fixture is not what the test says";

    log::LogCapture capture;
    const auto prepared = prepare(source);
    EXPECT_EQ(capture.linesStartingWith(u"Lumvar: passthrough 截尾失败 · Export preset does not support video/mp4."_s).size(), 1);
    EXPECT_EQ(capture.linesStartingWith(u"Lumvar: 转码 1920x1080 完成 · "_s).size(), 1);
    EXPECT_NEAR(prepared.durationSeconds, 5.0, 0.1);
    const FirstMarks marks = firstMarksOf(prepared.url);
    EXPECT_EQ(marks.soundCodec, AV_CODEC_ID_AAC);
    ASSERT_TRUE(marks.picture && marks.sound);
    EXPECT_NEAR(*marks.picture, 3.0, 0.001);
    EXPECT_NEAR(*marks.sound, *marks.picture, 0.04);
}

TEST_F(ReferenceVideoPreparerTest, LongGopCutLongerThanAllowedFallsToTheLadder)
{
    // Keyframes 10 s apart: the cut starts at 10 s and honestly measures 10 s, over 5 + 0.25.
    log::LogCapture capture;
    const auto prepared = prepare(MediaFixtures::path(Fixture::LongGop), kMaxBytes, 5.0);
    EXPECT_TRUE(isUuidName(prepared.url, u"mp4"_s));
    EXPECT_NEAR(prepared.durationSeconds, 5.0, 0.1);
    const QStringList cut = capture.linesStartingWith(u"Lumvar: passthrough 截尾完成 · "_s);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_TRUE(cut[0].contains(QRegularExpression(u" · 10\\.0\\ds$"_s))) << cut[0].toStdString();
    EXPECT_EQ(capture.linesStartingWith(u"Lumvar: 转码 1920x1080 完成 · "_s).size(), 1);
    EXPECT_EQ(preparedFiles(), QStringList{QFileInfo(prepared.url).fileName()});
}

TEST_F(ReferenceVideoPreparerTest, ShortButLargeClipSkipsTheCutAndIsTranscodedWhole)
{
    const QString source = MediaFixtures::path(Fixture::TooLarge);
    ASSERT_GT(QFileInfo(source).size(), kMaxBytes);
    const auto prepared = prepare(source);
    EXPECT_TRUE(prepared.didRewrite);
    EXPECT_LE(prepared.fileSizeBytes, kMaxBytes);
    EXPECT_NEAR(prepared.durationSeconds, 4.0, 0.1);
    EXPECT_EQ(std::find(m_progress.begin(), m_progress.end(), 0.08), m_progress.end());
    EXPECT_EQ(m_progress.back(), 1.0);
    EXPECT_TRUE(std::all_of(m_progress.begin() + 1, m_progress.end() - 1, [](double v) { return v >= 0.45 && v <= 0.55; }));
}

TEST_F(ReferenceVideoPreparerTest, NothingFitsGivesStillTooLargeAndLeavesNoFile)
{
    log::LogCapture capture;
    try {
        prepare(MediaFixtures::path(Fixture::LongH264), 2000);
        FAIL() << "no error";
    } catch (const Preparer::PrepareError &error) {
        EXPECT_EQ(error.kind(), Preparer::PrepareError::Kind::StillTooLarge);
        const QStringList low = capture.linesStartingWith(u"Lumvar: 转码 LowQuality 完成 · "_s);
        ASSERT_EQ(low.size(), 1);
        const QString bytes = low[0].section(u" · "_s, 1, 1).section(u' ', 0, 0);
        EXPECT_EQ(error.description(), u"Prepared clip is still "_s + bytes + u" bytes."_s);
    }
    EXPECT_EQ(capture.linesStartingWith(u"Lumvar: 转码 "_s).size(), 5);
    EXPECT_TRUE(preparedFiles().isEmpty());
    // The poller never reports past its step's upper bound, and nothing reports 1.0 on failure.
    // The last step's first sample is its lower bound; a fast encode may end before a second one.
    EXPECT_GE(m_progress.back(), 0.85);
    EXPECT_LE(m_progress.back(), 0.95);
}

TEST_F(ReferenceVideoPreparerTest, EveryStepFailingReportsTheErrorNotASize)
{
    // The index survives but the pictures are gone: every export fails with an error.
    const QString whole = MediaFixtures::generate(u"index-first.mp4"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=s=320x180:r=30:d=8"_s,
                                                                         u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s,
                                                                         u"-movflags"_s, u"+faststart"_s});
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const qsizetype mdat = bytes.indexOf("mdat");
    ASSERT_GT(mdat, 0);
    const QString broken = m_sources.filePath(u"broken.mp4"_s);
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(mdat + 4));
    out.close();

    log::LogCapture capture;
    try {
        prepare(broken);
        FAIL() << "no error";
    } catch (const Preparer::PrepareError &error) {
        EXPECT_EQ(error.kind(), Preparer::PrepareError::Kind::ExportFailed);
        EXPECT_FALSE(error.description().contains(u"still"_s));
    }
    EXPECT_EQ(capture.linesStartingWith(u"Lumvar: passthrough 截尾失败 · "_s).size(), 1);
    EXPECT_EQ(capture.linesStartingWith(u"Lumvar: 转码预设 "_s).size(), 5);
    EXPECT_TRUE(preparedFiles().isEmpty());
}

TEST_F(ReferenceVideoPreparerTest, BadSourcesFailWithATypedErrorAndWriteNothing)
{
    EXPECT_THROW(
        try { prepare(MediaFixtures::path(Fixture::AudioOnly)); } catch (const Preparer::PrepareError &error) {
            EXPECT_EQ(error.description(), u"This file has no video track."_s);
            throw;
        },
        Preparer::PrepareError);
    // A header claiming a duration no movie has is no duration, as for a file without one.
    EXPECT_THROW(
        try {
            prepare(MediaFixtures::claimingDuration(u"claims-136-years.mp4"_s, 1, 0xFFFFFFFFU));
        } catch (const Preparer::PrepareError &error) {
            EXPECT_EQ(error.description(), u"This file has no video track."_s);
            throw;
        },
        Preparer::PrepareError);
    for (const Fixture bad : {Fixture::Truncated, Fixture::ZeroByte, Fixture::TextAsMp4, Fixture::ForgedSampleTable})
        EXPECT_THROW(prepare(MediaFixtures::path(bad)), MediaError) << static_cast<int>(bad);
    EXPECT_TRUE(preparedFiles().isEmpty());
}

TEST_F(ReferenceVideoPreparerTest, CancellingStopsTheExportAndLeavesNoFile)
{
    // Before the start.
    CancelToken early;
    early.cancel();
    EXPECT_THROW(prepare(MediaFixtures::path(Fixture::LongH264), kMaxBytes, 15.0, early), Cancelled);

    // During the 1280x720 step: no later preset is tried.
    log::LogCapture capture;
    m_progress.clear();
    m_cancelAt = 0.55;
    EXPECT_THROW(prepare(MediaFixtures::path(Fixture::Portrait), 1000, 15.0, CancelToken()), Cancelled);
    EXPECT_TRUE(capture.linesStartingWith(u"Lumvar: 转码 MediumQuality"_s).isEmpty());
    EXPECT_TRUE(capture.linesStartingWith(u"Lumvar: 转码预设 "_s).isEmpty()); // a cancellation is no failure
    EXPECT_LT(m_progress.back(), 0.65);
    EXPECT_TRUE(preparedFiles().isEmpty());
}

TEST_F(ReferenceVideoPreparerTest, SupersededPreparationsNeverHoldUpTheNewestDrop)
{
    const SmallestWorkerPool smallest;
    // Two drops the user has since replaced: their preparations run on, as many as the worker
    // pool has threads, and stay in the middle of their work until released.
    HeldClip first(m_sources.filePath(u"first.mp4"_s));
    HeldClip second(m_sources.filePath(u"second.mp4"_s));
    auto firstRun = Preparer::prepare(first.path(), kMaxBytes, 5.0, 15.0, &m_context, {});
    auto secondRun = Preparer::prepare(second.path(), kMaxBytes, 5.0, 15.0, &m_context, {});
    ASSERT_TRUE(lumvar::test::waitUntil([&] { return first.isHeld() && second.isHeld(); }));

    // The newest drop goes through at once: validation, its own preparation, then the
    // thumbnail and track information; the history's probing too.
    const QString newest = copyAs(Fixture::LongH264, u"newest.mp4"_s);
    constexpr auto noQueueing = std::chrono::seconds(60);
    auto validation = SourceClipValidator::validate(DroppedClip{u"newest.mp4"_s, std::nullopt, QUrl::fromLocalFile(newest)});
    const auto outcome = awaitTask(std::move(validation), noQueueing);
    EXPECT_TRUE(std::holds_alternative<SourceClipValidator::Accepted>(outcome));
    const Preparer::PreparedMedia prepared = prepare(newest);
    EXPECT_TRUE(prepared.didRewrite);
    auto thumbnail = runInWorker([path = prepared.url] { return makeThumbnail(path, 0.1).has_value(); });
    EXPECT_TRUE(awaitTask(std::move(thumbnail), noQueueing));
    auto trackInfo = VideoTrackInfo::load(prepared.url);
    EXPECT_TRUE(awaitTask(std::move(trackInfo), noQueueing).has_value());
    auto probe = loadDurationSeconds(newest);
    EXPECT_TRUE(awaitTask(std::move(probe), noQueueing).has_value());

    // Only now do the superseded runs go on, to their end.
    first.release();
    second.release();
    EXPECT_ANY_THROW(awaitTask(std::move(firstRun)));
    EXPECT_ANY_THROW(awaitTask(std::move(secondRun)));
    EXPECT_EQ(preparedFiles(), QStringList{QFileInfo(prepared.url).fileName()});
}
