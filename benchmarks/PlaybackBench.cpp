// What the previews cost while they play: the real panel against the stand-in service, with the
// Generative Extend result in its tool panel and five 720p 24 fps results looping in History.
// One JSON line gives
//   - the panel process's CPU (all threads, in cores) over 10 s of History looping, beside the
//     CPU of `ffmpeg -re -stream_loop -1 -i FILE -vf scale=W:H -f rawvideo -` decoding and
//     scaling the same five files to the cards' size in real time, measured in the same run;
//   - the GUI thread's longest stall while they loop;
//   - the time from leaving that History for the Generative Extend workspace to its result's
//     first frame (the first switch and the slowest of ten);
//   - the resident memory after the second and after the tenth visit to History;
//   - the time from closing the window to the end of the panel's process, and the Qt thread
//     warnings it wrote on the way; and the same time for a panel that signed in and showed an
//     empty History, no preview ever playing, to tell what the previews add to closing.
// The panel runs as a child process of this tool (twice: with the previews, then without), so
// its exit is measured to the process's end.
//
// Run (a Release tree; the stand-in and the test support library come with the tests):
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMVAR_BUILD_TESTS=ON -DLUMVAR_BUILD_BENCHMARKS=ON
//   cmake --build build-rel --target lumvar-playback-bench lumvar-standin
//   build-rel/benchmarks/lumvar-playback-bench | tail -n 1
#include "PreviewBenchSupport.h"

#include "ui/controls/GenerateExtensionButton.h"
#include "ui/look/PanelLook.h"
#include "ui/preview/GenerationPreviewSection.h"
#include "ui/preview/ResultPreview.h"
#include "ui/preview/VideoPreview.h"
#include "ui/shell/IconRail.h"
#include "ui/shell/RailIconButton.h"
#include "ui/shell/SignedInScreen.h"
#include "ui/workspaces/GenerativeExtendView.h"
#include "ui/workspaces/HistoryJobCard.h"
#include "ui/workspaces/HistoryPanel.h"
#include "ui/workspaces/SourceClipSection.h"
#include "web/WebRendering.h"
#include "workflow/FCPClipDropZone.h"

#include "support/MediaFixtures.h"
#include "support/OffscreenEnvironment.h"
#include "support/StandinJobs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace lumvar;
using namespace lumvar::bench;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using Screen = ExtensionMainView::Screen;

namespace {

constexpr auto loopWindow = 10s;
constexpr int switches = 10;
const char *const closingLine = "closing at ";
const char *const servicesGoneLine = "services gone at ";

double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A number from /proc/self/status, such as "VmRSS" (in KiB) or "Threads".
double processStatus(const QByteArray &key)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = key + QByteArray(":");
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(key.size() + 1).trimmed().split(' ').front().toDouble();
    return 0;
}

double residentMiB()
{
    return processStatus("VmRSS") / 1024.0;
}

// The GUI thread's longest stall: how late a precise 4 ms timer's ticks come.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(4);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = monotonicMs();
            m_longest = std::max(m_longest, now - m_last - 4.0);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_last = monotonicMs();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    double m_last = 0;
    double m_longest = 0;
};

// The first frame the Generative Extend result draws after its workspace is chosen, in ms.
double switchToResult(SignedInScreen &screen)
{
    VideoPreview *result = screen.generativeExtendView()->previewSection()->resultPreview()->video();
    bool shown = false;
    const QMetaObject::Connection connection =
        QObject::connect(result, &VideoPreview::frameShown, [&shown] { shown = true; });
    const double start = monotonicMs();
    clickRail(screen, WorkspaceDestination::generativeExtend);
    const bool arrived = test::waitUntil([&] { return shown; }, 10s);
    const double ms = monotonicMs() - start;
    QObject::disconnect(connection);
    require(arrived, "the result showed no frame after the switch");
    return ms;
}

QString makeClip()
{
    return test::MediaFixtures::generate(
        u"playback-bench-720p24-8s.mp4"_s,
        {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=s=1280x720:r=24:d=8"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
         u"sine=f=440:d=8"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"veryfast"_s, u"-pix_fmt"_s, u"yuv420p"_s,
         u"-c:a"_s, u"aac"_s, u"-shortest"_s});
}

// The panel's root, shown and signed in.
ExtensionMainView &signedInRoot(test::RootHarness &harness)
{
    harness.storeSession();
    ExtensionMainView &view = harness.makeRoot();
    // Tall enough that all five cards are in view: every preview draws.
    view.resize(420, 1500);
    view.show();
    require(test::waitUntil([&] { return view.screen() == Screen::signedIn; }, 30s), "not signed in");
    return view;
}

nlohmann::json runPanel(test::RootHarness &harness)
{
    const QString clipPath = makeClip();
    ExtensionMainView &view = signedInRoot(harness);
    SignedInScreen &screen = *view.signedInScreen();

    // The tool panel's result.
    GenerativeExtendView *panel = screen.generativeExtendView();
    GenerativeExtendViewModel &tool = view.generativeExtendViewModel();
    require(test::waitUntil([&] { return !tool.models().empty(); }, 30s), "no models");
    QMimeData clip;
    clip.setUrls({QUrl::fromLocalFile(clipPath)});
    require(test::drop(*panel->sourceClipSection()->dropZone(), clip), "the drop was refused");
    require(test::waitUntil([&] { return tool.droppedClip() && !tool.isPreparingClip(); }, 120s), "no prepared clip");
    GenerateExtensionButton *generate = panel->generateButton();
    require(test::waitUntil([&] { return generate->validation().isReady(); }, 30s), "Generate is not ready");
    QTest::mouseClick(generate, Qt::LeftButton);
    require(test::waitUntil([&] { return tool.hasResult() || tool.state().isFailed(); }, 180s), "no outcome");
    require(tool.hasResult(), "the generation failed");

    // Five finished 720p results in the account's history.
    bench::fillHistory(harness);

    clickRail(screen, WorkspaceDestination::history);
    require(test::waitUntil([&] { return historyPlays(screen); }, 120s), "History does not play its five results");
    QTest::qWait(2000);

    // Ten seconds of looping.
    StallMeter meter;
    meter.start();
    const double cpuBefore = processCpuSeconds();
    const double start = monotonicMs();
    QTest::qWait(int(std::chrono::milliseconds(loopWindow).count()));
    const double panelCores = (processCpuSeconds() - cpuBefore) / ((monotonicMs() - start) / 1e3);
    const double longestStallMs = meter.stop();

    const auto [files, cardSize] = bench::historyFiles(screen);

    // Leaving History for the result, and coming back, ten times.
    std::vector<double> firstFrameMs;
    double residentAfterSecond = 0;
    double residentAfterTenth = 0;
    double threadsAfterSecond = 0;
    double threadsAfterTenth = 0;
    for (int visit = 1; visit <= switches; ++visit) {
        firstFrameMs.push_back(switchToResult(screen));
        QTest::qWait(1000);
        clickRail(screen, WorkspaceDestination::history);
        require(test::waitUntil([&] { return historyPlays(screen); }, 60s), "History does not play again");
        QTest::qWait(2000);
        if (visit == 2) {
            residentAfterSecond = residentMiB();
            threadsAfterSecond = processStatus("Threads");
        }
        if (visit == switches) {
            residentAfterTenth = residentMiB();
            threadsAfterTenth = processStatus("Threads");
        }
    }

    // The reference, with the panel on a workspace that plays nothing visible (the Generative
    // Extend result keeps playing hidden, as it must): what the panel costs meanwhile is given too.
    clickRail(screen, WorkspaceDestination::videoGeneration);
    QTest::qWait(2000);
    const double idleBefore = processCpuSeconds();
    const double idleStart = monotonicMs();
    const double referenceCores = ffmpegCores(files, cardSize, loopWindow);
    const double panelMeanwhileCores = (processCpuSeconds() - idleBefore) / ((monotonicMs() - idleStart) / 1e3);
    clickRail(screen, WorkspaceDestination::history);
    require(test::waitUntil([&] { return historyPlays(screen); }, 60s), "History does not play again");
    QTest::qWait(1000);

    auto rounded = [](double value, double unit) { return std::round(value / unit) * unit; };
    return {{"results", historyResults + 1},
            {"cardPixels", std::to_string(cardSize.width()) + "x" + std::to_string(cardSize.height())},
            {"panelCores", rounded(panelCores, 0.01)},
            {"ffmpegCores", rounded(referenceCores, 0.01)},
            {"cpuRatio", referenceCores > 0 ? rounded(panelCores / referenceCores, 0.01) : 0.0},
            {"panelCoresBesideFfmpeg", rounded(panelMeanwhileCores, 0.01)},
            {"longestStallMs", rounded(longestStallMs, 0.1)},
            {"firstFrameAfterSwitchMs", rounded(firstFrameMs.front(), 0.1)},
            {"slowestFirstFrameAfterSwitchMs", rounded(*std::ranges::max_element(firstFrameMs), 0.1)},
            {"residentMiBAfterSecondVisit", rounded(residentAfterSecond, 0.1)},
            {"residentMiBAfterTenthVisit", rounded(residentAfterTenth, 0.1)},
            {"residentGrowthMiB", rounded(residentAfterTenth - residentAfterSecond, 0.1)},
            {"threadsAfterSecondVisit", threadsAfterSecond},
            {"threadsAfterTenthVisit", threadsAfterTenth}};
}

// The same panel with nothing ever playing: signed in, on an empty History.
nlohmann::json runPanelWithoutPreviews(test::RootHarness &harness)
{
    ExtensionMainView &view = signedInRoot(harness);
    SignedInScreen &screen = *view.signedInScreen();
    require(test::waitUntil([&] { return !view.generativeExtendViewModel().models().empty(); }, 30s), "no models");
    clickRail(screen, WorkspaceDestination::history);
    require(test::waitUntil([&] { return screen.historyPanel() && !harness.history.isLoading(); }, 30s),
            "History did not load");
    QTest::qWait(3000);
    return {{"results", 0}};
}

// The panel's process: runs the flow, reports, then closes its window as an editor would and
// ends the way the panel's own process does.
int panelProcess(int argc, char **argv, bool withPreviews)
{
    // The scratch folder (the clip, the downloaded results, the web profile) belongs to the tool's
    // process, which removes it once the panel's has ended: the panel's own process leaves its
    // files in place at exit, and removing them is no part of its closing.
    const QString scratch = qEnvironmentVariable("LUMVAR_PLAYBACK_BENCH_SCRATCH");
    if (scratch.isEmpty())
        return 1;
    qputenv("TMPDIR", QFile::encodeName(scratch));
    const QString settings = QDir(scratch).filePath(u"settings"_s);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    // Without a sound card the media backend falls back to the OpenAL sink.
    qputenv("GST_PLUGIN_FEATURE_RANK", "openalsink:NONE");

    chooseWebRendering();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"LumvarBench"_s);
    PanelLook::install(app);
    auto harness = std::make_unique<test::RootHarness>(u"PlaybackBench"_s, QStringList{u"--job-polls"_s, u"1"_s});
    try {
        std::cout << (withPreviews ? runPanel(*harness) : runPanelWithoutPreviews(*harness)).dump() << std::endl;
    } catch (const std::exception &error) {
        std::cerr << "lumvar-playback-bench: " << error.what() << std::endl;
        return 1;
    }
    // Closing the window ends the event loop; the window and then the services go, and the
    // application object last, as in the panel's own process.
    std::cout << closingLine << std::fixed << monotonicMs() << std::endl;
    QTimer::singleShot(0, harness->root.get(), [&harness] {
        harness->root->close();
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    harness->settleOnExit = false;
    harness.reset();
    std::cout << servicesGoneLine << std::fixed << monotonicMs() << std::endl;
    return 0;
}

int countThreadWarnings(const QString &path)
{
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    for (const QByteArray &line : log.readAll().split('\n'))
        count += line.contains("Timers cannot be stopped from another thread") ||
                 line.contains("QThread: Destroyed while thread") || line.contains("Cannot send events to objects owned by a different thread");
    return count;
}

struct PanelRun
{
    nlohmann::json report;
    double closeToExitMs = 0;
    double closeToServicesGoneMs = 0;
    int threadWarnings = 0;
};

double roundedMs(double ms)
{
    return std::round(ms * 10) / 10;
}

// Starts the panel's process in `mode`, waits for it to end and reads what it wrote.
PanelRun runPanelProcess(const char *argv0, const char *mode)
{
    QTemporaryDir logs;
    QTemporaryDir scratch;
    if (!logs.isValid() || !scratch.isValid())
        throw std::runtime_error("no scratch folder for the panel");
    qputenv("LUMVAR_PLAYBACK_BENCH_SCRATCH", QFile::encodeName(scratch.path()));
    const QString out = QDir(logs.path()).filePath(u"panel.out"_s);
    const QString err = QDir(logs.path()).filePath(u"panel.err"_s);
    const std::string self = QFile::decodeName(argv0).toStdString();
    std::vector<char *> childArgv{const_cast<char *>(argv0), const_cast<char *>(mode), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, self.c_str(), &actions, nullptr, childArgv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error("could not start the panel");
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    const double endedAt = monotonicMs();

    QFile output(out);
    output.open(QIODevice::ReadOnly);
    PanelRun run;
    double closingAt = 0;
    double servicesGoneAt = 0;
    for (const QByteArray &line : output.readAll().split('\n')) {
        if (line.startsWith('{'))
            run.report = nlohmann::json::parse(line.toStdString(), nullptr, false);
        else if (line.startsWith(closingLine))
            closingAt = line.mid(int(std::strlen(closingLine))).toDouble();
        else if (line.startsWith(servicesGoneLine))
            servicesGoneAt = line.mid(int(std::strlen(servicesGoneLine))).toDouble();
    }
    QFile errors(err);
    errors.open(QIODevice::ReadOnly);
    std::cerr << errors.readAll().toStdString();
    if (!run.report.is_object() || closingAt == 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string("the panel's run failed (") + mode + ")");
    // Noted a little before the window is closed: the figure errs on the long side.
    run.closeToExitMs = roundedMs(endedAt - closingAt);
    run.closeToServicesGoneMs = roundedMs(servicesGoneAt - closingAt);
    run.threadWarnings = countThreadWarnings(err);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    test::useOffscreenEnvironment();
    if (argc > 1 && std::string(argv[1]) == "--panel")
        return panelProcess(argc, argv, true);
    if (argc > 1 && std::string(argv[1]) == "--panel-without-previews")
        return panelProcess(argc, argv, false);

    // This process only starts the panel's, twice, and waits for each to end.
    PanelRun playing;
    PanelRun idle;
    try {
        playing = runPanelProcess(argv[0], "--panel");
        idle = runPanelProcess(argv[0], "--panel-without-previews");
    } catch (const std::exception &error) {
        std::cerr << "lumvar-playback-bench: " << error.what() << std::endl;
        return 1;
    }
    nlohmann::json report = playing.report;
    report["closeToExitMs"] = playing.closeToExitMs;
    // Of which: the window, the panel's services and the test stand-in gone; the rest is the
    // application object's teardown, which joins the players' and the conversion threads.
    report["closeToServicesGoneMs"] = playing.closeToServicesGoneMs;
    report["closeToExitWithoutPreviewsMs"] = idle.closeToExitMs;
    report["closeToServicesGoneWithoutPreviewsMs"] = idle.closeToServicesGoneMs;
    report["previewsAddToClosingMs"] = roundedMs(playing.closeToExitMs - idle.closeToExitMs);
    report["threadWarnings"] = playing.threadWarnings + idle.threadWarnings;
    report["targets"] = {{"cpuRatio", 1.5}, {"longestStallMs", 16}, {"firstFrameAfterSwitchMs", 250},
                         {"residentGrowthMiB", 64}, {"closeToExitMs", 1000}, {"previewsAddToClosingMs", 200}};
    std::cout << report.dump() << std::endl;
    return 0;
}
