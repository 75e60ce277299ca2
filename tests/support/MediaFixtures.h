#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace lumvar::test {

/// Test movies, made on first use with the `ffmpeg` command. Sizes are small unless said.
enum class Fixture {
    ShortH264,         // 3 s, 320x180, 30 fps, H.264 + AAC, MP4
    LongH264,          // 20 s, 320x180, 30 fps, keyframe every second, H.264 + AAC, MP4
    Mov,               // 8 s, 320x180, 25 fps, H.264 + AAC, QuickTime (.mov)
    Portrait,          // 6 s, coded 1920x1080 at 5 fps with a 90-degree display matrix (shows 1080x1920), no audio
    Hevc10Bit422,      // 2 s, 320x180, HEVC Main 4:2:2 10, tag hvc1, QuickTime (.mov)
    VariableFrameRate, // 4 s, 320x180, H.264 with a stretch of dropped frames (average 25 fps, base 30)
    VideoOnly,         // 3 s, 320x180, H.264 without an audio track
    AudioOnly,         // 3 s AAC in a QuickTime file (.mov), no video track
    LongGop,           // 20 s, 320x180, 30 fps, keyframes only at 0 s and 10 s, H.264 + AAC
    TooLarge,          // 4 s, 640x360 lossless noise + AAC: more than 50 MiB
    Truncated,         // the first 60% of a movie whose index sits at its end: cannot be opened
    ZeroByte,          // an empty file named .mp4
    TextAsMp4,         // a text file named .mp4
    Uhd4K,             // 1 s, 3840x2160 at 2 fps, H.264
    ForgedSampleTable, // 1,029 bytes found by fuzzing (tests/platform/data): its tables ask FFmpeg for 2 GB
};

/// Where the fixtures are made and how to get them. Files are shared by every test process of one
/// build (written under a temporary name, then renamed), so each is made once. Tests must not
/// change them: copy a fixture first when a test needs to rename or delete it.
class MediaFixtures
{
public:
    /// The fixture's absolute path, made now if missing. Throws `std::runtime_error` when `ffmpeg`
    /// fails.
    [[nodiscard]] static QString path(Fixture fixture);

    /// A custom movie `fileName` in the fixture folder made by `ffmpeg -y <args> <output>`, unless
    /// it exists already. Use a name that says what the arguments make.
    [[nodiscard]] static QString generate(const QString &fileName, const QStringList &ffmpegArgs);

    /// A copy of `ShortH264` named `fileName` whose movie header claims `units` / `timescale`
    /// seconds (the tracks stay 3 s long), made unless it exists already.
    [[nodiscard]] static QString claimingDuration(const QString &fileName, quint32 timescale, quint32 units);

    /// A copy of `source` named `fileName` whose bytes `edit` changed (e.g. one box of a movie's
    /// header), made unless it exists already. `edit` throws `std::runtime_error` when the bytes
    /// are not what it expects.
    [[nodiscard]] static QString edited(const QString &fileName, const QString &source,
                                        const std::function<void(QByteArray &)> &edit);

    /// The folder holding the fixtures.
    [[nodiscard]] static QString folder();
};

} // namespace lumvar::test
