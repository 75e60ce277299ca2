// What History's previews cost on a real X screen after the editor has signed in through the
// service's page, as on a first run: the sign-in page in the real web engine, clicked with the
// mouse; the pricing page opened from the account menu and closed; then History with five 720p
// 24 fps results looping. The CPU is read per thread from /proc over 10 s, beside ffmpeg decoding
// and scaling the same five files to the cards' size in the same run, and again over 10 s with
// the window minimised (the window manager's Iconic state). One JSON line gives
//   - panelCores, ffmpegCores and their ratio, with History playing;
//   - llvmpipeCores: Mesa's software rasteriser threads ("llvmpipe-N"), which compose the window
//     when it is drawn through OpenGL without a GPU, and the busiest threads by name;
//   - minimisedPanelCores, and the first frame a card draws once the window is restored.
//
// It needs an X screen with a window manager (minimising is the window manager's business);
// `benchmarks/run-on-screen.sh` starts one when none is named. `--default-scene-graph` leaves Qt
// Quick's graphics choice to Qt, to show what the page costs the window without the panel's own.
//
// Run (a Release tree; the stand-in and the test support library come with the tests):
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMVAR_BUILD_TESTS=ON -DLUMVAR_BUILD_BENCHMARKS=ON
//   cmake --build build-rel --target lumvar-on-screen-bench lumvar-standin
//   benchmarks/run-on-screen.sh build-rel/benchmarks/lumvar-on-screen-bench | tail -n 1
#include "PreviewBenchSupport.h"

#include "ui/gates/LoginGateView.h"
#include "ui/gates/LoginWebView.h"
#include "ui/gates/PurchaseGateView.h"
#include "ui/look/PanelLook.h"
#include "ui/shell/AccountPopoverView.h"
#include "web/WebRendering.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QWindow>

#include <nlohmann/json.hpp>

#include <cmath>
#include <iostream>
#include <map>

using namespace lumvar;
using namespace lumvar::bench;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using Screen = ExtensionMainView::Screen;

namespace {

constexpr auto measureWindow = 10s;

// CPU seconds of each of this process's threads so far, by thread id, with the thread's name.
struct ThreadTimes
{
    std::map<QString, std::pair<QString, double>> byId;

    static ThreadTimes now()
    {
        ThreadTimes times;
        const QDir tasks(u"/proc/self/task"_s);
        for (const QString &id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(id + u"/comm"_s));
            const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
            times.byId[id] = {name, statCpuSeconds(tasks.filePath(id + u"/stat"_s))};
        }
        return times;
    }
};

// Threads of one kind share a name but for a number ("llvmpipe-3", "Thread (pooled)").
QString kindOf(const QString &name)
{
    QString kind = name;
    while (!kind.isEmpty() && (kind.back().isDigit() || kind.back() == u'-' || kind.back() == u':'))
        kind.chop(1);
    return kind.isEmpty() ? name : kind;
}

struct CpuReading
{
    double cores = 0;
    double llvmpipeCores = 0;
    std::map<QString, double> coresByKind;
};

CpuReading measureCpu(std::chrono::milliseconds window)
{
    const ThreadTimes before = ThreadTimes::now();
    const double start = monotonicMs();
    QTest::qWait(int(window.count()));
    const ThreadTimes after = ThreadTimes::now();
    const double seconds = (monotonicMs() - start) / 1e3;
    CpuReading reading;
    for (const auto &[id, named] : after.byId) {
        const auto earlier = before.byId.find(id);
        const double used = named.second - (earlier == before.byId.end() ? 0.0 : earlier->second.second);
        const double cores = used / seconds;
        reading.cores += cores;
        reading.coresByKind[kindOf(named.first)] += cores;
        if (named.first.startsWith(u"llvmpipe"_s))
            reading.llvmpipeCores += cores;
    }
    return reading;
}

double rounded(double value, double unit = 0.01)
{
    return std::round(value / unit) * unit;
}

nlohmann::json busiestKinds(const CpuReading &reading, std::size_t count)
{
    std::vector<std::pair<QString, double>> kinds(reading.coresByKind.begin(), reading.coresByKind.end());
    std::ranges::sort(kinds, [](const auto &a, const auto &b) { return a.second > b.second; });
    nlohmann::json busiest = nlohmann::json::object();
    for (std::size_t i = 0; i < std::min(count, kinds.size()); ++i)
        busiest[kinds[i].first.toStdString()] = rounded(kinds[i].second);
    return busiest;
}

// Presses the page's element with the mouse, where the editor sees it.
void clickOnPage(LoginWebView &view, const QString &elementID)
{
    const QString centreOfElement = u"(function () { const r = document.getElementById('%1').getBoundingClientRect();"
                                   " return [r.left + r.width / 2, r.top + r.height / 2]; })()"_s.arg(elementID);
    const QVariantList xy = test::runOnPage(*view.page(), centreOfElement).value_or(QVariant()).toList();
    require(xy.size() == 2, "the page gave no place to click");
    const QPoint centre(qRound(xy[0].toDouble()), qRound(xy[1].toDouble()));
    auto *engineView = view.findChild<QWebEngineView *>();
    require(engineView && engineView->focusProxy(), "no web view to click in");
    QTest::mouseClick(engineView->focusProxy(), Qt::LeftButton, {}, centre);
}

nlohmann::json run(test::RootHarness &harness)
{
    ExtensionMainView &view = harness.makeRoot();
    // Tall enough that all five cards are in view: every preview draws.
    view.resize(420, 1500);
    view.show();
    require(QTest::qWaitForWindowExposed(&view), "the window did not come up");

    // The editor's first run: signed in through the service's page.
    require(test::waitUntil([&] { return view.screen() == Screen::signIn; }, 30s), "no sign-in page");
    LoginWebView &login = *view.loginGate()->webView();
    require(test::waitUntil([&] { return test::pageShows(&login, u"/ext/login"_s, u"signin"_s); }, 60s),
            "the sign-in page did not load");
    QTest::qWait(500);
    clickOnPage(login, u"signin"_s);
    require(test::waitUntil([&] { return view.screen() == Screen::signedIn; }, 30s), "not signed in");
    SignedInScreen &screen = *view.signedInScreen();

    // The pricing page, opened from the account menu and closed again.
    require(test::waitUntil([&] { return harness.users.credits().has_value(); }, 30s), "no balance");
    AccountPopoverView *menu = test::openAccountMenu(screen);
    require(menu, "no account menu");
    QTest::mouseClick(menu->buyCreditsButton(), Qt::LeftButton);
    PurchaseGateView *purchase = screen.purchaseGate();
    require(purchase, "no pricing page");
    require(test::waitUntil([&] { return test::pageShows(purchase->webView(), u"/ext/pricing"_s, u"buy"_s); }, 60s),
            "the pricing page did not load");
    QTest::qWait(500);
    QTest::mouseClick(purchase->closeButton(), Qt::LeftButton);
    require(test::waitUntil([&] { return screen.purchaseGate() == nullptr; }, 30s), "the pricing page stayed");

    fillHistory(harness);
    clickRail(screen, WorkspaceDestination::history);
    require(test::waitUntil([&] { return historyPlays(screen); }, 120s), "History does not play its five results");
    QTest::qWait(2000);
    const CpuReading playing = measureCpu(measureWindow);

    // The reference, with the panel on a workspace that shows no preview.
    const auto [files, cardSize] = historyFiles(screen);
    clickRail(screen, WorkspaceDestination::videoGeneration);
    QTest::qWait(2000);
    const double referenceCores = ffmpegCores(files, cardSize, measureWindow);
    clickRail(screen, WorkspaceDestination::history);
    require(test::waitUntil([&] { return historyPlays(screen); }, 60s), "History does not play again");
    QTest::qWait(2000);

    // Minimised: nobody can see the cards.
    view.showMinimized();
    require(test::waitUntil([&] { return !view.windowHandle()->isExposed(); }, 10s),
            "the window was not minimised (is a window manager running?)");
    QTest::qWait(2000);
    const CpuReading minimised = measureCpu(measureWindow);

    // Restored: the cards draw at once and play on.
    VideoPreview *card = screen.historyPanel()->cards().front()->videoPreview();
    bool drawn = false;
    const QMetaObject::Connection connection = QObject::connect(card, &VideoPreview::frameShown, [&drawn] { drawn = true; });
    const double restoredAt = monotonicMs();
    view.showNormal();
    view.activateWindow();
    require(test::waitUntil([&] { return drawn; }, 10s), "no frame after the window was restored");
    const double firstFrameAfterRestoreMs = monotonicMs() - restoredAt;
    QObject::disconnect(connection);

    return {{"platform", QGuiApplication::platformName().toStdString()},
            {"cardPixels", std::to_string(cardSize.width()) + "x" + std::to_string(cardSize.height())},
            {"panelCores", rounded(playing.cores)},
            {"ffmpegCores", rounded(referenceCores)},
            {"cpuRatio", referenceCores > 0 ? rounded(playing.cores / referenceCores) : 0.0},
            {"llvmpipeCores", rounded(playing.llvmpipeCores)},
            {"busiestThreads", busiestKinds(playing, 12)},
            {"minimisedPanelCores", rounded(minimised.cores)},
            {"minimisedBusiestThreads", busiestKinds(minimised, 4)},
            {"firstFrameAfterRestoreMs", rounded(firstFrameAfterRestoreMs, 0.1)},
            {"targets", {{"cpuRatio", 1.0}, {"llvmpipeCores", 0.05}, {"minimisedPanelCores", 0.05}}}};
}

} // namespace

int main(int argc, char **argv)
{
    const bool defaultSceneGraph = argc > 1 && std::string(argv[1]) == "--default-scene-graph";
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::cerr << "lumvar-on-screen-bench: needs an X screen with a window manager (see run-on-screen.sh)\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // As the panel's own process: the web engine's sandbox cannot start for the superuser.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    const QString settings = QDir(scratch.path()).filePath(u"settings"_s);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    // Without a sound card the media backend falls back to the OpenAL sink.
    qputenv("GST_PLUGIN_FEATURE_RANK", "openalsink:NONE");

    if (defaultSceneGraph)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    else
        chooseWebRendering();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"LumvarBench"_s);
    PanelLook::install(app);
    try {
        auto harness = std::make_unique<test::RootHarness>(u"OnScreenBench"_s, QStringList{u"--job-polls"_s, u"1"_s});
        nlohmann::json report = run(*harness);
        report["sceneGraph"] = defaultSceneGraph ? "Qt's default" : "the panel's choice";
        std::cout << report.dump() << std::endl;
    } catch (const std::exception &error) {
        std::cerr << "lumvar-on-screen-bench: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
