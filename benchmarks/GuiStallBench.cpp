// How long the GUI thread stops answering while an editor goes through the whole panel: the
// same flow as the end-to-end test (sign-in page in the real web engine, a real 1080p clip
// prepared and generated against the stand-in service on loopback, the result playing, History,
// a purchase, sign-out). A precise 4 ms timer on the GUI thread records how late each of its
// ticks comes; one JSON line gives the longest stall and the 99th percentile, overall and per
// phase. Beside each lateness, the CPU time the GUI thread itself spent in the interval tells
// work on the thread ("busy") from a thread left waiting by a loaded machine or a blocking call.
// Every stall over the target also goes to standard error with its time, phase and busy part.
//
// Run (a Release tree; the stand-in and the test support library come with the tests):
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMVAR_BUILD_TESTS=ON -DLUMVAR_BUILD_BENCHMARKS=ON
//   cmake --build build-rel --target lumvar-gui-stall-bench
//   build-rel/benchmarks/lumvar-gui-stall-bench | tail -n 1
// (the report is the last line of standard output; the panel's own messages come before it).
#include "RootHarness.h"

#include "ui/shell/AccountPopoverView.h"
#include "ui/shell/AccountRailButton.h"
#include "ui/controls/GenerateExtensionButton.h"
#include "ui/preview/GenerationPreviewSection.h"
#include "ui/workspaces/GenerativeExtendView.h"
#include "ui/workspaces/HistoryPanel.h"
#include "ui/shell/IconRail.h"
#include "ui/gates/LoginGateView.h"
#include "ui/gates/LoginWebView.h"
#include "web/WebRendering.h"
#include "ui/gates/PurchaseGateView.h"
#include "ui/shell/RailIconButton.h"
#include "ui/preview/ResultPreview.h"
#include "ui/shell/SignedInScreen.h"
#include "ui/workspaces/SourceClipSection.h"
#include "ui/preview/VideoPreview.h"
#include "workflow/FCPClipDropZone.h"

#include "support/MediaFixtures.h"
#include "support/OffscreenEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace lumvar;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using Screen = ExtensionMainView::Screen;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr auto tickInterval = 4ms;
constexpr double targetMs = 16.0;
// The phases the target is set for; the rest of the flow is reported beside them.
const std::vector<std::string> measuredPhases{"preparation", "upload", "polling", "download", "playback"};
// Not part of the flow: the timer alone before anything starts (what the machine itself adds),
// and starting the stand-in service, which blocks on purpose.
const std::vector<std::string> outsideFlow{"baseline", "setUp"};

// Ticks a precise timer on the GUI thread and files each tick's lateness under the phases that
// were current at any point since the previous tick; a phase change also closes the interval,
// so a stall across it counts for the phase it started in, and what follows for the next.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(tickInterval);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    void start(const std::string &phase)
    {
        m_phase = phase;
        m_touched = {phase};
        m_start = m_last = SteadyClock::now();
        m_lastCpuMs = threadCpuMs();
        m_phaseStart = m_start;
        m_timer.start();
    }

    void stop()
    {
        tick();
        m_timer.stop();
        closePhase();
    }

    void setPhase(const std::string &phase)
    {
        if (phase == m_phase)
            return;
        // The interval so far is closed here and filed under the phases it covered. Left open,
        // it took in whatever the next step did before the timer could tick again: the pricing
        // page built on a click was counted as the result's playback.
        tick();
        m_touched.clear();
        closePhase();
        m_phase = phase;
        m_phaseStart = SteadyClock::now();
        m_touched.push_back(phase);
    }

    [[nodiscard]] nlohmann::json report() const
    {
        nlohmann::json phases = nlohmann::json::object();
        std::vector<Sample> measured;
        for (const auto &[name, samples] : m_samples) {
            phases[name] = summary(samples, m_seconds.contains(name) ? m_seconds.at(name) : 0.0);
            if (std::ranges::find(measuredPhases, name) != measuredPhases.end())
                measured.insert(measured.end(), samples.begin(), samples.end());
        }
        const nlohmann::json overall = summary(measured, 0.0);
        const nlohmann::json whole = summary(m_all, 0.0);
        return {{"targetMs", targetMs},
                {"tickMs", static_cast<double>(tickInterval.count())},
                {"longestStallMs", overall["longestMs"]},
                {"p99Ms", overall["p99Ms"]},
                {"longestBusyMs", overall["longestBusyMs"]},
                {"underTarget", overall["longestMs"].get<double>() < targetMs},
                {"phases", phases},
                {"wholeFlow", whole}};
    }

private:
    static double threadCpuMs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    static double seconds(SteadyClock::time_point from, SteadyClock::time_point to)
    {
        return std::chrono::duration<double>(to - from).count();
    }

    struct Sample
    {
        double lateMs = 0;
        double busyMs = 0;
    };

    static nlohmann::json summary(const std::vector<Sample> &taken, double wallSeconds)
    {
        std::vector<double> samples;
        double busiest = 0;
        for (const Sample &sample : taken) {
            samples.push_back(sample.lateMs);
            busiest = std::max(busiest, sample.busyMs);
        }
        auto rounded = [](double ms) { return std::round(ms * 100) / 100; };
        nlohmann::json out{{"ticks", samples.size()}, {"longestBusyMs", rounded(busiest)}};
        if (wallSeconds > 0)
            out["seconds"] = std::round(wallSeconds * 100) / 100;
        if (samples.empty()) {
            out["longestMs"] = 0.0;
            out["p99Ms"] = 0.0;
            return out;
        }
        std::ranges::sort(samples);
        const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(samples.size()))) - 1;
        out["longestMs"] = rounded(samples.back());
        out["p99Ms"] = rounded(samples[std::min(rank, samples.size() - 1)]);
        out["over16Ms"] = std::ranges::count_if(samples, [](double ms) { return ms > targetMs; });
        return out;
    }

    void tick()
    {
        const SteadyClock::time_point now = SteadyClock::now();
        const double lateMs =
            std::max(0.0, std::chrono::duration<double, std::milli>(now - m_last - tickInterval).count());
        const double cpuMs = threadCpuMs();
        const Sample sample{lateMs, cpuMs - m_lastCpuMs};
        m_last = now;
        m_lastCpuMs = cpuMs;
        for (const std::string &phase : m_touched)
            m_samples[phase].push_back(sample);
        if (std::ranges::find(outsideFlow, m_phase) == outsideFlow.end())
            m_all.push_back(sample);
        if (lateMs > targetMs)
            std::fprintf(stderr, "stall %.1f ms (busy %.1f ms) at %.3f s in %s\n", lateMs, sample.busyMs,
                         seconds(m_start, now), m_phase.c_str());
        m_touched = {m_phase};
    }

    void closePhase() { m_seconds[m_phase] += seconds(m_phaseStart, SteadyClock::now()); }

    QTimer m_timer;
    std::string m_phase;
    std::vector<std::string> m_touched;
    SteadyClock::time_point m_start;
    SteadyClock::time_point m_last;
    SteadyClock::time_point m_phaseStart;
    double m_lastCpuMs = 0;
    std::map<std::string, std::vector<Sample>> m_samples;
    std::map<std::string, double> m_seconds;
    std::vector<Sample> m_all;
};

// Times every event the GUI thread delivers from its event loop (not the ones sent while
// handling another) and names those that ran longer than half the target on standard error:
// what took the time behind a stall.
class TimedApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++m_depth;
        const SteadyClock::time_point start = SteadyClock::now();
        const int type = event->type();
        const QByteArray receiverClass = receiver->metaObject()->className();
        const bool handled = QApplication::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        --m_depth;
        if (ms > targetMs / 2)
            std::fprintf(stderr, "  event %d to %s took %.1f ms\n", type, receiverClass.constData(), ms);
        return handled;
    }

private:
    int m_depth = 0;
};

void require(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(what);
}

void click(LoginWebView *view, const QString &elementID)
{
    require(test::runOnPage(*view->page(), u"document.getElementById('%1').click()"_s.arg(elementID)).has_value(),
            "a page did not run the click");
}

// A 10 s 1080p clip at 30 fps with sound: longer than the prepared length, so it is cut.
QString makeClip()
{
    const QStringList args{u"-f"_s,       u"lavfi"_s,   u"-i"_s,    u"testsrc2=s=1920x1080:r=30:d=10"_s,
                           u"-f"_s,       u"lavfi"_s,   u"-i"_s,    u"sine=f=440:d=10"_s,
                           u"-c:v"_s,     u"libx264"_s, u"-preset"_s, u"veryfast"_s,
                           u"-g"_s,       u"30"_s,      u"-pix_fmt"_s, u"yuv420p"_s,
                           u"-c:a"_s,     u"aac"_s,     u"-shortest"_s};
    return test::MediaFixtures::generate(u"stall-bench-1080p30-10s.mp4"_s, args);
}

// Follows the Generate run by its progress: the upload ends at 0.38, the download runs from 0.92
// to 1; from there on the result is brought up and played.
void followRun(StallMeter &meter, GenerativeExtendViewModel &tool)
{
    auto update = [&meter, &tool] {
        if (const std::optional<double> progress = tool.state().progress())
            meter.setPhase(*progress < 0.38   ? "upload"
                           : *progress < 0.92 ? "polling"
                           : *progress < 1.0  ? "download"
                                              : "playback");
    };
    QObject::connect(&tool, &GenerationPreviewing::stateChanged, update);
}

nlohmann::json runFlow(StallMeter &meter)
{
    const QString clipPath = makeClip();

    meter.start("baseline");
    QTest::qWait(3000);
    meter.setPhase("setUp");
    // Three status checks (about 9 s of polling at the service's 3 s pace) before the result.
    test::RootHarness harness(u"GuiStallBench"_s, {u"--job-polls"_s, u"3"_s});
    meter.setPhase("signIn");
    ExtensionMainView &view = harness.makeRoot();
    view.resize(420, 860);
    view.show();

    require(test::waitUntil([&] { return view.screen() == Screen::signIn; }, 30s), "no sign-in screen");
    LoginGateView *gate = view.loginGate();
    require(test::waitUntil([&] { return test::pageShows(gate->webView(), u"/ext/login"_s, u"signin"_s); }, 60s),
            "no sign-in page");
    click(gate->webView(), u"signin"_s);
    require(test::waitUntil([&] { return view.screen() == Screen::signedIn; }, 30s), "not signed in");

    SignedInScreen *screen = view.signedInScreen();
    require(screen != nullptr, "no signed-in screen");
    GenerativeExtendView *panel = screen->generativeExtendView();
    GenerativeExtendViewModel &tool = view.generativeExtendViewModel();
    followRun(meter, tool);
    meter.setPhase("ready");
    require(test::waitUntil([&] { return !tool.models().empty(); }, 30s), "no models");
    // An editor's pause between steps keeps one step's stall out of the next step's figures.
    QTest::qWait(500);

    QMimeData clip;
    clip.setUrls({QUrl::fromLocalFile(clipPath)});
    meter.setPhase("preparation");
    require(test::drop(*panel->sourceClipSection()->dropZone(), clip), "the drop was refused");
    require(test::waitUntil([&] { return tool.droppedClip() && !tool.isPreparingClip(); }, 120s), "no prepared clip");
    meter.setPhase("ready");
    QTest::qWait(500);
    const double preparedSeconds = tool.droppedClip()->durationSeconds.value_or(0);

    GenerateExtensionButton *generate = panel->generateButton();
    require(test::waitUntil([&] { return generate->validation().isReady(); }, 30s), "Generate is not ready");
    QTest::mouseClick(generate, Qt::LeftButton);
    require(test::waitUntil([&] { return tool.hasResult() || tool.state().isFailed(); }, 180s), "no outcome");
    require(tool.hasResult(), "the generation failed");

    // The result plays for a few seconds.
    ResultPreview *result = panel->previewSection()->resultPreview();
    bool shown = false;
    const QMetaObject::Connection frames =
        QObject::connect(result->video(), &VideoPreview::frameShown, [&shown] { shown = true; });
    // Below the fold of this window: a preview draws only once it can be seen.
    panel->scrollArea()->ensureWidgetVisible(result);
    const bool playing = test::waitUntil([&] { return shown; }, 30s);
    QObject::disconnect(frames);
    require(playing, "the result shows no picture");
    QTest::qWait(3000);

    meter.setPhase("history");
    QTest::mouseClick(screen->rail()->button(WorkspaceDestination::history), Qt::LeftButton);
    HistoryPanel *history = screen->historyPanel();
    require(history != nullptr, "no History");
    require(test::waitUntil([&] { return history->cards().size() == 1; }, 30s), "the job is not in History");

    meter.setPhase("purchase");
    require(test::waitUntil([&] { return harness.users.credits().has_value(); }), "no balance");
    const std::int64_t before = *harness.users.credits();
    AccountPopoverView *menu = test::openAccountMenu(*screen);
    require(menu != nullptr, "no account menu");
    QTest::mouseClick(menu->buyCreditsButton(), Qt::LeftButton);
    PurchaseGateView *purchase = screen->purchaseGate();
    require(purchase != nullptr, "no pricing page");
    require(test::waitUntil([&] { return test::pageShows(purchase->webView(), u"/ext/pricing"_s, u"buy"_s); }, 60s),
            "the pricing page did not load");
    click(purchase->webView(), u"buy"_s);
    require(test::waitUntil([&] { return screen->purchaseGate() == nullptr; }, 30s), "the pricing page stayed");
    require(test::waitUntil([&] { return harness.users.credits() == before + 100; }, 30s), "the balance did not rise");

    meter.setPhase("signOut");
    menu = test::openAccountMenu(*screen);
    require(menu != nullptr && menu->signOutButton() != nullptr, "no sign-out");
    QTest::mouseClick(menu->signOutButton(), Qt::LeftButton);
    require(test::waitUntil([&] { return view.screen() == Screen::signIn; }, 30s), "not signed out");
    require(test::waitUntil([&] { return test::pageShows(view.loginGate()->webView(), u"/ext/login"_s, u"signin"_s); }, 60s),
            "no sign-in page after sign-out");
    meter.stop();

    return {{"clip", "1920x1080 30 fps 10 s H.264 + AAC"}, {"preparedSeconds", std::round(preparedSeconds * 100) / 100}};
}

} // namespace

int main(int argc, char **argv)
{
    test::useOffscreenEnvironment();

    // Files, web profile and settings of the run stay in a folder of its own.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::cerr << "no scratch folder" << std::endl;
        return 1;
    }
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    const QString settings = QDir(scratch.path()).filePath(u"settings"_s);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);

    chooseWebRendering();
    TimedApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"LumvarBench"_s);

    try {
        StallMeter meter;
        nlohmann::json out = runFlow(meter);
        nlohmann::json report = meter.report();
        report.update(out);
        std::cout << report.dump() << std::endl;
    } catch (const std::exception &error) {
        std::cerr << "lumvar-gui-stall-bench: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
