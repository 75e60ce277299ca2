// Runs the media work on any movie file the way the panel does and prints one JSON line.
//   lumvar-media-bench prepare FILE   the clip preparation (kept, cut, or the preset used)
//   lumvar-media-bench step FILE      only the "1920x1080" transcode of the clip's last 5 s
//   lumvar-media-bench probe FILE     track info, duration and a thumbnail, in-process
#include "RunTask.h"
#include "log/LogCapture.h"
#include "media/ExportSession.h"
#include "service/MediaProbe.h"
#include "service/VideoTrackInfo.h"
#include "workflow/ReferenceVideoPreparer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <exception>
#include <iostream>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;
using lumvar::bench::wait;

namespace {

// Runs ReferenceVideoPreparer::prepare to its end with a throwaway context and an ignored progress
// callback. Only that call is timed; the result then says what happened to the file.
int prepare(const QString &file)
{
    // Collects the log lines written during the run, which are searched below for the preset name.
    log::LogCapture capture;
    QObject context;
    QElapsedTimer timer;
    timer.start();
    const auto prepared = wait(ReferenceVideoPreparer::prepare(file, 52'428'800, 5.0, 15.0, &context, [](double) {}));
    const auto elapsed = timer.elapsed();
    // A file that was not rewritten stays "kept". A rewritten one is "cut" unless a log line names
    // the preset, and since the loop goes on after a match, the last matching line wins.
    QString action = u"kept"_s;
    if (prepared.didRewrite) {
        action = u"cut"_s;
        // Static so the pattern is compiled once; group 1 is the run of non-space characters after
        // the fixed prefix.
        static const QRegularExpression preset(u"^Lumvar: 转码 (\\S+) 完成"_s);
        for (const QString &line : capture.lines()) {
            if (const auto match = preset.match(line); match.hasMatch())
                action = match.captured(1);
        }
    }
    std::cout << nlohmann::json{{"action", action.toStdString()},
                                {"output", prepared.url.toStdString()},
                                {"bytes", prepared.fileSizeBytes},
                                {"duration", prepared.durationSeconds},
                                {"milliseconds", elapsed}}
                     .dump()
              << std::endl;
    return 0;
}

// Times a single ExportSession with the HD 1080 preset over the tail of the clip, apart from the
// preparer's own choice of preset, and writes it under a fixed name in the prepared directory.
int step(const QString &file)
{
    // An unreadable duration becomes 0, and the tail range is then built from 0.
    const auto duration = loadDurationSecondsBlocking(file).value_or(0);
    const QString output = QDir(ReferenceVideoPreparer::preparedDirectory()).filePath(u"bench-step.mp4"_s);
    QElapsedTimer timer;
    timer.start();
    media::ExportSession session(file, media::ExportPreset::Hd1080);
    session.setOutputPath(output);
    session.setFileType(media::MovieFileType::Mpeg4);
    session.setTimeRange(ReferenceVideoPreparer::tailRange(duration, 5.0, duration));
    session.setOptimizeForNetworkUse(true);
    // Runs the session to its end, ignoring progress, with a fresh token that nothing here
    // cancels.
    ReferenceVideoPreparer::run(session, 0.45, 0.55, [](double) {}, CancelToken());
    const auto elapsed = timer.elapsed();
    // Bytes and duration are read back from the written file, and each is 0 when it cannot be
    // read.
    std::cout << nlohmann::json{{"action", "1920x1080"},
                                {"output", output.toStdString()},
                                {"bytes", ReferenceVideoPreparer::fileSize(output).value_or(0)},
                                {"duration", loadDurationSecondsBlocking(output).value_or(0)},
                                {"milliseconds", elapsed}}
                     .dump()
              << std::endl;
    return 0;
}

// Runs the three probes one after another on one timer, so each part is a difference of two
// readings. Track info is the first reading, duration is the second minus the first, and the
// thumbnail is the total minus the second.
int probe(const QString &file)
{
    QElapsedTimer timer;
    timer.start();
    const auto info = wait(VideoTrackInfo::load(file));
    const auto infoDone = timer.elapsed();
    const auto duration = wait(loadDurationSeconds(file));
    const auto durationDone = timer.elapsed();
    const auto thumbnail = makeThumbnail(file, 0.1);
    const auto elapsed = timer.elapsed();
    std::cout << nlohmann::json{{"action", "probe"},
                                {"summary", info ? info->summary().toStdString() : std::string()},
                                {"duration", duration.value_or(0)},
                                {"thumbnail", thumbnail ? QStringLiteral("%1x%2").arg(thumbnail->width()).arg(thumbnail->height()).toStdString() : std::string()},
                                {"milliseconds", elapsed},
                                {"trackInfoMilliseconds", infoDone},
                                {"durationMilliseconds", durationDone - infoDone},
                                {"thumbnailMilliseconds", elapsed - durationDone}}
                     .dump()
              << std::endl;
    // The reason is in the log line the probe wrote.
    return info ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The program name, a mode and a file make exactly three arguments; anything else is a usage
    // error with code 2.
    if (args.size() != 3) {
        std::cerr << "usage: lumvar-media-bench prepare|step|probe FILE" << std::endl;
        return 2;
    }
    // Error is caught before std::exception so that its own description is printed; every failure
    // exits with 1.
    try {
        if (args[1] == u"prepare"_s)
            return prepare(args[2]);
        if (args[1] == u"step"_s)
            return step(args[2]);
        if (args[1] == u"probe"_s)
            return probe(args[2]);
    } catch (const Error &error) {
        std::cerr << error.description().toStdString() << std::endl;
        return 1;
    } catch (const std::exception &error) {
        std::cerr << error.what() << std::endl;
        return 1;
    } catch (...) {
        std::cerr << "failed with an unknown error" << std::endl;
        return 1;
    }
    // Reached only when the mode matched none of the three.
    std::cerr << "unknown mode" << std::endl;
    return 2;
}
