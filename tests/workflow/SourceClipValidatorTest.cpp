/*
 * Runs the source-clip validator over a table of dropped clips and checks each outcome. Accepted
 * clips must report the file's size on disk and a duration within the row's tolerance. Rejected
 * ones must carry exactly the expected alert preset. The fixture gives the test its own temporary
 * folder, where helpers either copy fixture media under a chosen name, so only the name changes
 * between rows, or write raw bytes. Some rows pin which check wins: a zero-byte .mp4 is a load
 * failure rather than "not a video", and a .m4v is refused by its name without its content being
 * read.
 */
#include "workflow/SourceClipValidator.h"

#include "support/AwaitTask.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;
using namespace lumvar::SourceClipValidator;
using test::Fixture;
using test::MediaFixtures;

namespace {

class SourceClipValidatorTest : public ::testing::Test
{
protected:
    // Every helper builds paths inside this folder, so without it the test stops before any row
    // runs.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    /// A copy of `source` under `name`, so the name alone decides the extension.
    QString copy(const QString &source, const QString &name)
    {
        const QString target = m_dir.filePath(name);
        // EXPECT rather than ASSERT lets the helper return a value; a failed copy still returns
        // the target path, and that row then fails on its own expectation.
        EXPECT_TRUE(QFile::copy(source, target)) << name.toStdString();
        return target;
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        // The QFile closes and flushes when the helper returns, so the bytes are on disk before
        // the returned path is validated.
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QTemporaryDir m_dir;
};

TEST_F(SourceClipValidatorTest, JudgesTypeSizeAndDurationInThatOrder)
{
    const QString mp4 = MediaFixtures::path(Fixture::ShortH264);
    const QString mov = MediaFixtures::path(Fixture::Mov);
    // 20 fps: one frame lasts exactly the shortest refused duration, two frames pass.
    const QStringList oneFrameArgs{u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=c=red:s=64x64:r=20"_s, u"-frames:v"_s,
                                   u"1"_s, u"-c:v"_s, u"libx264"_s, u"-pix_fmt"_s, u"yuv420p"_s};
    QStringList twoFrameArgs = oneFrameArgs;
    // Index 5 is the value after "-frames:v", so the second clip differs from the first only in
    // frame count: 2 frames at 20 fps last 0.1 s, 1 frame lasts 0.05 s.
    twoFrameArgs[5] = u"2"_s;
    const QString oneFrame = MediaFixtures::generate(u"one-frame-20fps.mp4"_s, oneFrameArgs);
    const QString twoFrames = MediaFixtures::generate(u"two-frames-20fps.mp4"_s, twoFrameArgs);
    const QString audioM4a = MediaFixtures::generate(
        u"tone.m4a"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=d=2"_s, u"-c:a"_s, u"aac"_s});
    // A directory with a video name, for the row that drops a folder.
    QDir(m_dir.path()).mkdir(u"folder.mp4"_s);

    const Rejected loadFailed{AppAlert::clipLoadFailed()};
    const Rejected unsupported{AppAlert::unsupportedFile()};
    const Rejected notAVideo{AppAlert::notAVideo()};
    // The expected size is read from the file actually on disk, so no byte counts are written into
    // the table.
    const auto accepted = [](const QString &path, double seconds) {
        return Accepted{seconds, QFileInfo(path).size()};
    };
    const QString upperMov = copy(mov, u"Upper.MOV"_s);
    const QString mixedMp4 = copy(mp4, u"Mixed.Mp4"_s);
    const QString bareMp4 = copy(mp4, u"bare-mp4"_s);
    const QString bareMov = copy(mov, u"bare-mov"_s);
    const QString audioMov = MediaFixtures::path(Fixture::AudioOnly);

    const struct
    {
        const char *label;
        std::optional<QUrl> url;
        Outcome expected;
        // The default of 0.05 s absorbs container rounding; the two-frame row tightens it to 1e-6
        // because 2 / 20 must come out as exactly 0.1 s.
        double tolerance = 0.05;
    } cases[] = {
        {"upper-case .MOV", QUrl::fromLocalFile(upperMov), accepted(upperMov, 8.0)},
        {"mixed-case .Mp4", QUrl::fromLocalFile(mixedMp4), accepted(mixedMp4, 3.0)},
        {"extension-less MP4 by content", QUrl::fromLocalFile(bareMp4), accepted(bareMp4, 3.0)},
        {"extension-less QuickTime by content", QUrl::fromLocalFile(bareMov), accepted(bareMov, 8.0)},
        {"audio-only .mov is the preparer's to refuse", QUrl::fromLocalFile(audioMov), accepted(audioMov, 3.0)},
        {"two frames at 20 fps", QUrl::fromLocalFile(twoFrames), accepted(twoFrames, 0.1), 1e-6},
        {"a movie named .m4v is never looked into", QUrl::fromLocalFile(copy(mp4, u"clip.m4v"_s)), unsupported},
        {"extension-less text", QUrl::fromLocalFile(write(u"bare-text"_s, "hello\n")), unsupported},
        {"extension-less audio", QUrl::fromLocalFile(copy(audioM4a, u"bare-audio"_s)), unsupported},
        {"a missing extension-less file", QUrl::fromLocalFile(m_dir.filePath(u"gone"_s)), unsupported},
        {"no media file", std::nullopt, loadFailed},
        {"zero bytes: size comes before duration", QUrl::fromLocalFile(MediaFixtures::path(Fixture::ZeroByte)), loadFailed},
        {"a missing .mp4", QUrl::fromLocalFile(m_dir.filePath(u"gone.mp4"_s)), loadFailed},
        {"a folder named .mp4", QUrl::fromLocalFile(m_dir.filePath(u"folder.mp4"_s)), loadFailed},
        {"a remote address is never fetched", QUrl(u"https://example.com/clip.mp4"_s), loadFailed},
        {"text named .mp4", QUrl::fromLocalFile(MediaFixtures::path(Fixture::TextAsMp4)), notAVideo},
        {"forged tables asking for gigabytes", QUrl::fromLocalFile(MediaFixtures::path(Fixture::ForgedSampleTable)), notAVideo},
        {"a header claiming 136 years",
         QUrl::fromLocalFile(MediaFixtures::claimingDuration(u"claims-136-years.mp4"_s, 1, 0xFFFFFFFFU)), notAVideo},
        {"one frame at 20 fps lasts exactly 0.05 s", QUrl::fromLocalFile(oneFrame), notAVideo},
    };
    for (const auto &row : cases) {
        // Each row is validated on its own and awaited to completion; a row with no URL stands for
        // a clip that has no media file.
        const Outcome outcome = test::awaitTask(validate(DroppedClip{u"clip"_s, 99.0, row.url}));
        if (const auto *expected = std::get_if<Accepted>(&row.expected)) {
            const auto *got = std::get_if<Accepted>(&outcome);
            // On an unexpected rejection, the alert title shows which check fired.
            ASSERT_NE(got, nullptr) << row.label << ": " << std::get<Rejected>(outcome).alert.title.toStdString();
            EXPECT_EQ(got->fileSizeBytes, expected->fileSizeBytes) << row.label;
            EXPECT_NEAR(got->durationSeconds, expected->durationSeconds, row.tolerance) << row.label;
        } else {
            ASSERT_TRUE(std::holds_alternative<Rejected>(outcome)) << row.label;
            EXPECT_EQ(std::get<Rejected>(outcome).alert.title, std::get<Rejected>(row.expected).alert.title)
                << row.label;
            // The whole outcome is compared, not just the title, so a different preset that
            // happens to share a title still fails.
            EXPECT_EQ(outcome, row.expected) << row.label; // the preset itself, same id
        }
    }
}

} // namespace
