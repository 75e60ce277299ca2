#pragma once

// What the preview benchmarks share: timing and CPU readings from /proc, the ffmpeg reference
// that decodes and scales the same files, and the steps that fill and show History.
#include "RootHarness.h"

#include "ui/preview/VideoPreview.h"
#include "ui/shell/IconRail.h"
#include "ui/shell/RailIconButton.h"
#include "ui/shell/SignedInScreen.h"
#include "ui/workspaces/HistoryJobCard.h"
#include "ui/workspaces/HistoryPanel.h"

#include "support/StandinJobs.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace lumvar::bench {

constexpr int historyResults = 5;

inline double monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

inline void require(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(what);
}

/// CPU seconds (user + system) from a /proc ".../stat" file: a process's (all its threads) or
/// one thread's.
inline double statCpuSeconds(const QString &statPath)
{
    QFile stat(statPath);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return fields.size() > 12 ? (fields[11].toDouble() + fields[12].toDouble()) / ticks : 0;
}

/// CPU seconds a child process has used so far.
inline double childCpuSeconds(pid_t pid)
{
    return statCpuSeconds(QStringLiteral("/proc/%1/stat").arg(pid));
}

inline pid_t spawn(const std::vector<std::string> &arguments, const char *outputPath)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error("could not start " + arguments.front());
    return pid;
}

/// Cores used by five ffmpeg processes decoding and scaling the files to `size` in real time, as
/// the panel's previews do, over `window`.
inline double ffmpegCores(const std::vector<QString> &files, QSize size, std::chrono::milliseconds window)
{
    std::vector<pid_t> children;
    for (const QString &file : files)
        children.push_back(spawn({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i",
                                  file.toStdString(), "-vf",
                                  "scale=" + std::to_string(size.width()) + ":" + std::to_string(size.height()),
                                  "-f", "rawvideo", "-"},
                                 "/dev/null"));
    QTest::qWait(1000);
    auto total = [&] {
        double sum = 0;
        for (const pid_t child : children)
            sum += childCpuSeconds(child);
        return sum;
    };
    const double before = total();
    const double start = monotonicMs();
    QTest::qWait(int(window.count()));
    const double cores = (total() - before) / ((monotonicMs() - start) / 1e3);
    for (const pid_t child : children) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return cores;
}

/// Five finished 720p results in the account's history.
inline void fillHistory(test::RootHarness &harness)
{
    for (int i = 0; i < historyResults; ++i) {
        const QString id =
            test::createStandinJob(harness.client, QStringLiteral("Result %1").arg(i + 1), QStringLiteral("720p"));
        for (int step = 0; step < 10 && test::stepStandinJob(harness.client, id) != QStringLiteral("succeeded"); ++step) {
        }
    }
}

inline void clickRail(SignedInScreen &screen, WorkspaceDestination workspace)
{
    QTest::mouseClick(screen.rail()->button(workspace), Qt::LeftButton);
}

/// History is up with all five results downloaded and each showing a picture.
inline bool historyPlays(SignedInScreen &screen)
{
    HistoryPanel *history = screen.historyPanel();
    if (!history || history->cards().size() != historyResults)
        return false;
    return std::ranges::all_of(history->cards(), [](HistoryJobCard *card) {
        return card->look() == HistoryJobCard::Look::localPreview && card->videoPreview() &&
               !card->videoPreview()->currentImage().isNull();
    });
}

/// The files History's cards play, and the size (in device pixels) they are drawn at.
inline std::pair<std::vector<QString>, QSize> historyFiles(SignedInScreen &screen)
{
    std::vector<QString> files;
    VideoPreview *card = screen.historyPanel()->cards().front()->videoPreview();
    const QSize cardSize = (QSizeF(card->size()) * card->devicePixelRatioF()).toSize();
    for (HistoryJobCard *each : screen.historyPanel()->cards())
        files.push_back(each->job().localURL->toLocalFile());
    return {files, cardSize};
}

} // namespace lumvar::bench
