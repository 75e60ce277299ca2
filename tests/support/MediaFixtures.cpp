#include "support/MediaFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace lumvar::test {

namespace {

std::mutex &fixtureMutex()
{
    static std::mutex mutex;
    return mutex;
}

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

QString temporarySibling(const QString &target)
{
    static std::atomic<int> counter{0};
    const QFileInfo info(target);
    return info.dir().filePath(u"%1.part-%2-%3.%4"_s.arg(info.completeBaseName())
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(counter.fetch_add(1))
                                   .arg(info.suffix()));
}

void runFfmpeg(const QStringList &args, const QString &output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-nostdin"_s, u"-y"_s} + args + QStringList{output});
    if (!process.waitForStarted(10'000))
        fail(u"ffmpeg could not be started"_s);
    if (!process.waitForFinished(180'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(5'000);
        QFile::remove(output);
        fail(u"ffmpeg failed for %1: %2"_s.arg(output, QString::fromUtf8(process.readAll())));
    }
}

// Publishes a finished file under its final name; a concurrent process may have won the race,
// in which case its identical file stays.
void publish(const QString &temporary, const QString &target)
{
    if (!QFile::rename(temporary, target)) {
        QFile::remove(temporary);
        if (!QFileInfo::exists(target))
            fail(u"could not publish fixture %1"_s.arg(target));
    }
}

void makeWithFfmpeg(const QString &target, const QStringList &args)
{
    const QString temporary = temporarySibling(target);
    runFfmpeg(args, temporary);
    publish(temporary, target);
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(u"could not read %1"_s.arg(path));
    return file.readAll();
}

void writeBytes(const QString &target, const QByteArray &bytes)
{
    const QString temporary = temporarySibling(target);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail(u"could not write %1"_s.arg(temporary));
    file.close();
    publish(temporary, target);
}

const QStringList x264Fast{u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s};

QStringList testPattern(const QString &size, int fps, double seconds)
{
    return {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=s=%1:r=%2:d=%3"_s.arg(size).arg(fps).arg(seconds)};
}

QStringList tone(double seconds)
{
    return {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=f=440:sample_rate=48000:d=%1"_s.arg(seconds)};
}

const QStringList aac{u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"96k"_s, u"-shortest"_s};

QString fileName(Fixture fixture)
{
    switch (fixture) {
    case Fixture::ShortH264: return u"short-h264.mp4"_s;
    case Fixture::LongH264: return u"long-h264.mp4"_s;
    case Fixture::Mov: return u"clip.mov"_s;
    case Fixture::Portrait: return u"portrait.mp4"_s;
    case Fixture::Hevc10Bit422: return u"hevc-10bit-422.mov"_s;
    case Fixture::VariableFrameRate: return u"variable-frame-rate.mp4"_s;
    case Fixture::VideoOnly: return u"video-only.mp4"_s;
    case Fixture::AudioOnly: return u"audio-only.mov"_s;
    case Fixture::LongGop: return u"long-gop.mp4"_s;
    case Fixture::TooLarge: return u"too-large.mp4"_s;
    case Fixture::Truncated: return u"truncated.mp4"_s;
    case Fixture::ZeroByte: return u"zero-byte.mp4"_s;
    case Fixture::TextAsMp4: return u"text.mp4"_s;
    case Fixture::Uhd4K: return u"uhd-4k.mp4"_s;
    case Fixture::ForgedSampleTable: return u"forged-sample-table.mp4"_s;
    }
    fail(u"unknown fixture"_s);
}

void make(Fixture fixture, const QString &target)
{
    switch (fixture) {
    case Fixture::ShortH264:
        return makeWithFfmpeg(target, testPattern(u"320x180"_s, 30, 3) + tone(3) + x264Fast + aac);
    case Fixture::LongH264:
        return makeWithFfmpeg(target, testPattern(u"320x180"_s, 30, 20) + tone(20) + x264Fast + QStringList{u"-g"_s, u"30"_s} + aac);
    case Fixture::Mov:
        return makeWithFfmpeg(target, testPattern(u"320x180"_s, 25, 8) + tone(8) + x264Fast + aac);
    case Fixture::Portrait: {
        // The encoder does not write a display matrix, so it is set by a remux afterwards.
        const QString landscape = temporarySibling(target);
        runFfmpeg(testPattern(u"1920x1080"_s, 5, 6) + x264Fast, landscape);
        const QString temporary = temporarySibling(target);
        try {
            runFfmpeg({u"-i"_s, landscape, u"-c"_s, u"copy"_s, u"-metadata:s:v:0"_s, u"rotate=90"_s}, temporary);
        } catch (...) {
            QFile::remove(landscape);
            throw;
        }
        QFile::remove(landscape);
        return publish(temporary, target);
    }
    case Fixture::Hevc10Bit422:
        return makeWithFfmpeg(target, testPattern(u"320x180"_s, 30, 2)
                                  + QStringList{u"-c:v"_s, u"libx265"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s,
                                                u"yuv422p10le"_s, u"-tag:v"_s, u"hvc1"_s, u"-x265-params"_s, u"log-level=error"_s});
    case Fixture::VariableFrameRate:
        // Frames 30-59 keep only every third one: the same stream holds 30 fps and 10 fps stretches.
        return makeWithFfmpeg(target, testPattern(u"320x180"_s, 30, 4)
                                  + QStringList{u"-vf"_s, u"select='not(between(n,30,59)*mod(n,3))'"_s, u"-vsync"_s, u"vfr"_s}
                                  + x264Fast);
    case Fixture::VideoOnly:
        return makeWithFfmpeg(target, testPattern(u"320x180"_s, 30, 3) + x264Fast);
    case Fixture::AudioOnly:
        return makeWithFfmpeg(target, tone(3) + QStringList{u"-c:a"_s, u"aac"_s});
    case Fixture::LongGop:
        return makeWithFfmpeg(target, testPattern(u"320x180"_s, 30, 20) + tone(20) + x264Fast
                                  + QStringList{u"-x264-params"_s, u"keyint=300:min-keyint=300:scenecut=0"_s} + aac);
    case Fixture::TooLarge:
        // Random noise coded losslessly cannot shrink: about 60 MB from 100 small frames, fast.
        return makeWithFfmpeg(target, QStringList{u"-f"_s, u"rawvideo"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-s"_s, u"640x360"_s,
                                                  u"-r"_s, u"25"_s, u"-t"_s, u"4"_s, u"-i"_s, u"/dev/urandom"_s}
                                  + tone(4) + x264Fast + QStringList{u"-qp"_s, u"0"_s} + aac);
    case Fixture::Truncated: {
        // Without faststart the index is written last, so cutting the tail loses it.
        const QString whole = temporarySibling(target);
        runFfmpeg(testPattern(u"320x180"_s, 30, 4) + x264Fast, whole);
        QFile file(whole);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        file.close();
        QFile::remove(whole);
        if (bytes.isEmpty())
            fail(u"could not read %1"_s.arg(whole));
        return writeBytes(target, bytes.left(bytes.size() * 6 / 10));
    }
    case Fixture::ZeroByte:
        return writeBytes(target, QByteArray());
    case Fixture::TextAsMp4:
        return writeBytes(target, QByteArrayLiteral("This is not a movie, only text with a movie's name.\n"));
    case Fixture::Uhd4K:
        return makeWithFfmpeg(target, testPattern(u"3840x2160"_s, 2, 1) + x264Fast);
    case Fixture::ForgedSampleTable:
        return writeBytes(target, readBytes(QStringLiteral(LUMVAR_TEST_MEDIA_DATA_DIR "/forged-sample-table.mp4")));
    }
}

} // namespace

QString MediaFixtures::folder()
{
    // ctest names one scratch folder per test directory; sharing it lets the many processes of
    // one test binary make each movie once. A directly started binary uses its own temp folder.
    const QString base = qEnvironmentVariable("LUMVAR_TEST_SCRATCH", QDir::tempPath());
    const QString path = QDir(base).filePath(u"media-fixtures"_s);
    if (!QDir().mkpath(path))
        fail(u"could not make %1"_s.arg(path));
    return path;
}

QString MediaFixtures::path(Fixture fixture)
{
    const std::lock_guard lock(fixtureMutex());
    const QString target = QDir(folder()).filePath(fileName(fixture));
    if (!QFileInfo::exists(target))
        make(fixture, target);
    return target;
}

QString MediaFixtures::generate(const QString &name, const QStringList &ffmpegArgs)
{
    const std::lock_guard lock(fixtureMutex());
    const QString target = QDir(folder()).filePath(name);
    if (!QFileInfo::exists(target))
        makeWithFfmpeg(target, ffmpegArgs);
    return target;
}

QString MediaFixtures::claimingDuration(const QString &fileName, quint32 timescale, quint32 units)
{
    const QString source = path(Fixture::ShortH264);
    return edited(fileName, source, [&](QByteArray &bytes) {
        // Version 0 'mvhd': version and flags, creation and modification times, then the
        // timescale and the duration, 32 bits each, big-endian.
        const qsizetype box = bytes.indexOf("mvhd");
        if (box < 0 || bytes.size() < box + 24 || bytes.at(box + 4) != 0)
            fail(u"no version 0 movie header in %1"_s.arg(source));
        for (int i = 0; i < 4; ++i) {
            bytes[box + 16 + i] = static_cast<char>((timescale >> (24 - 8 * i)) & 0xFF);
            bytes[box + 20 + i] = static_cast<char>((units >> (24 - 8 * i)) & 0xFF);
        }
    });
}

QString MediaFixtures::edited(const QString &fileName, const QString &source, const std::function<void(QByteArray &)> &edit)
{
    const std::lock_guard lock(fixtureMutex());
    const QString target = QDir(folder()).filePath(fileName);
    if (QFileInfo::exists(target))
        return target;
    QByteArray bytes = readBytes(source);
    edit(bytes);
    writeBytes(target, bytes);
    return target;
}

} // namespace lumvar::test
