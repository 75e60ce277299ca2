#include "ui/controls/ExternalTextLink.h"
#include "ui/preview/FailedPreview.h"
#include "ui/preview/GeneratingPreview.h"
#include "ui/preview/GenerationPreviewSection.h"
#include "ui/preview/IdlePreview.h"
#include "ui/controls/InlineNotice.h"
#include "ui/preview/PreviewProgressRow.h"
#include "ui/preview/ResultPreview.h"
#include "ui/look/SymbolButton.h"
#include "ui/look/SymbolLabel.h"
#include "ui/preview/VideoPreview.h"
#include "ui/preview/ConversionPool.h"
#include "ui/preview/PreviewPlayer.h"

#include "workflow/TimelineDragSource.h"

#include "support/MediaFixtures.h"
#include "ui/FakePreviewModel.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;

namespace {

class GenerationPreviewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without a sound card the media backend falls back to the OpenAL sink, whose threads
        // crash the leak checker's thread scan at exit. Read when the backend starts, with the
        // first player.
        qputenv("GST_PLUGIN_FEATURE_RANK", "openalsink:NONE");
    }

    void SetUp() override
    {
        m_section = std::make_unique<GenerationPreviewSection>(m_model, QUrl(u"https://example.com/guide"_s),
                                                               [this] { ++m_guideOpened; });
        m_section->resize(480, 420);
        m_section->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_section.get()));
    }

    void TearDown() override
    {
        m_section.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// Movies without sound: the result plays through the real player and sink, while no audio
    /// device is opened on a machine that has none.
    [[nodiscard]] static QUrl movie() { return QUrl::fromLocalFile(test::MediaFixtures::path(test::Fixture::VideoOnly)); }
    [[nodiscard]] static QUrl otherMovie()
    {
        return QUrl::fromLocalFile(test::MediaFixtures::generate(
            u"portrait-silent-2s.mp4"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=180x320:rate=25:duration=2"_s,
                                          u"-c:v"_s, u"libx264"_s, u"-pix_fmt"_s, u"yuv420p"_s}));
    }

    [[nodiscard]] VideoPreview *video() const { return m_section->resultPreview()->video(); }

    test::FakePreviewModel m_model;
    std::unique_ptr<GenerationPreviewSection> m_section;
    int m_guideOpened = 0;
};

// Keeps a player's thread in a call of the test's own until let go, so whatever is queued to the
// player waits behind it.
class HeldPlayerThread
{
public:
    explicit HeldPlayerThread(PreviewPlayer *player)
        : m_gate(std::make_shared<Gate>())
    {
        QMetaObject::invokeMethod(player, [gate = m_gate] {
            gate->held.release();
            // Bounded, so a failing run still ends.
            (void)gate->letGo.tryAcquire(1, 20000);
        });
        m_isHeld = m_gate->held.tryAcquire(1, 10000);
    }
    HeldPlayerThread(const HeldPlayerThread &) = delete;
    HeldPlayerThread &operator=(const HeldPlayerThread &) = delete;
    ~HeldPlayerThread() { letGo(); }

    /// Whether the player's thread reached the call.
    [[nodiscard]] bool isHeld() const { return m_isHeld; }
    void letGo()
    {
        if (!std::exchange(m_isLetGo, true))
            m_gate->letGo.release();
    }

private:
    /// Shared with the player's thread, which may still be leaving the call after the test has
    /// ended.
    struct Gate
    {
        QSemaphore held;
        QSemaphore letGo;
    };
    std::shared_ptr<Gate> m_gate;
    bool m_isHeld = false;
    bool m_isLetGo = false;
};

TEST_F(GenerationPreviewTest, EachStateShowsItsView)
{
    struct Row
    {
        const char *name;
        GenerationState state;
        bool hasFile;
        QWidget *(*view)(const GenerationPreviewSection &);
        QString text; // what the shown view says, if anything
        QString status;
    };
    const std::vector<Row> rows{
        {"idle", GenerationState::idle(), false, [](const auto &s) -> QWidget * { return s.idlePreview(); },
         u"Write a prompt, then generate."_s, u"Pending"_s},
        {"generating", GenerationState::generating(0.42), false,
         [](const auto &s) -> QWidget * { return s.generatingPreview(); }, u"Generating... 42%"_s, u"Pending"_s},
        {"failed", GenerationState::failed(u"<b>Service</b> unavailable"_s), false,
         [](const auto &s) -> QWidget * { return s.failedPreview(); }, u"<b>Service</b> unavailable"_s, u"Pending"_s},
        {"result", GenerationState::result(), true, [](const auto &s) -> QWidget * { return s.resultPreview(); }, {},
         u"Ready"_s},
        {"inserted", GenerationState::inserted(), true, [](const auto &s) -> QWidget * { return s.resultPreview(); },
         {}, u"Ready"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_model.setURL(row.hasFile ? std::optional<QUrl>(movie()) : std::nullopt);
        m_model.setState(row.state);
        EXPECT_EQ(m_section->currentStateView(), row.view(*m_section));
        EXPECT_EQ(m_section->progressRow()->status()->title(), row.status);
        if (row.view(*m_section) == m_section->idlePreview()) {
            EXPECT_EQ(m_section->idlePreview()->text(), row.text);
        }
        if (row.view(*m_section) == m_section->generatingPreview()) {
            EXPECT_EQ(m_section->generatingPreview()->statusLabel()->text(), row.text);
        }
        if (row.view(*m_section) == m_section->failedPreview()) {
            EXPECT_EQ(m_section->failedPreview()->text(), row.text);
            EXPECT_EQ(m_section->failedPreview()->textLabel()->textFormat(), Qt::PlainText);
        }
        // Only a shown result holds a player.
        EXPECT_EQ(video()->player() != nullptr, row.hasFile);
    }
}

TEST_F(GenerationPreviewTest, ProgressTextTruncatesThePercentage)
{
    const double accumulated = 0.42 + 0.03; // a poll tick's milestone, just below 0.45 in binary
    const std::vector<std::pair<double, QString>> rows{
        {0.0, u"Generating... 0%"_s},     {0.02, u"Generating... 2%"_s},  {0.999, u"Generating... 99%"_s},
        {1.0, u"Generating... 100%"_s},   {accumulated, u"Generating... 45%"_s},
        {0.879, u"Generating... 87%"_s},
    };
    for (const auto &[progress, text] : rows) {
        SCOPED_TRACE(progress);
        m_model.setState(GenerationState::generating(progress));
        EXPECT_EQ(m_section->generatingPreview()->statusLabel()->text(), text);
    }
}

TEST_F(GenerationPreviewTest, ResultWithoutItsFileSaysSoAndKeepsHintAndMute)
{
    m_model.setState(GenerationState::result());
    ResultPreview *result = m_section->resultPreview();
    EXPECT_TRUE(result->missingFile()->isVisible());
    EXPECT_EQ(result->missingFile()->text(), u"Generated video is missing."_s);
    EXPECT_FALSE(result->video()->isVisible());
    EXPECT_TRUE(result->dragHint()->isVisible());
    EXPECT_EQ(result->dragHint()->title(), u"Drag result back to your timeline"_s);
    EXPECT_TRUE(result->muteButton()->isVisible());
}

// Whatever the result shows, and whichever view came before it, the drag hint and the mute
// button are the topmost thing at their place: switching between the video and the missing-file
// message must not cover them.
TEST_F(GenerationPreviewTest, HintAndMuteStayOnTopOfEveryResult)
{
    ResultPreview *result = m_section->resultPreview();
    // The dragged surface lets presses through to the drag source, so it is asked itself.
    QWidget *surface = result->dragSource()->content();
    QWidget *pill = result->dragHint()->parentWidget();
    SymbolButton *mute = result->muteButton();
    const auto onTop = [](QWidget *ancestor, QWidget *overlay) {
        QWidget *hit = ancestor->childAt(overlay->mapTo(ancestor, overlay->rect().center()));
        return overlay->isVisible() && hit && (hit == overlay || overlay->isAncestorOf(hit));
    };

    struct Step
    {
        const char *name;
        GenerationState state;
        std::optional<QUrl> url;
    };
    const std::vector<Step> steps{
        {"a result", GenerationState::result(), movie()},
        {"generating again", GenerationState::generating(0.3), std::nullopt},
        {"a new result", GenerationState::result(), otherMovie()},
        {"failed", GenerationState::failed(u"Service unavailable"_s), std::nullopt},
        {"a result after the failure", GenerationState::result(), movie()},
        {"idle", GenerationState::idle(), std::nullopt},
        {"a result without its file", GenerationState::result(), std::nullopt},
        {"its file arrives", GenerationState::result(), otherMovie()},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        m_model.setURL(step.url);
        m_model.setState(step.state);
        if (m_section->currentStateView() != result)
            continue;
        EXPECT_EQ(result->video()->isVisible(), step.url.has_value());
        EXPECT_TRUE(onTop(surface, pill));
        EXPECT_TRUE(onTop(result, mute));
    }
}

TEST_F(GenerationPreviewTest, PlaysTheResultAndMuteKeepsThePlayer)
{
    m_model.setURL(movie());
    m_model.setState(GenerationState::result());
    PreviewPlayer *player = video()->player();
    ASSERT_TRUE(player);
    auto status = [this] { return video()->playbackStatus(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return status().isPlaying; }, 10000));
    EXPECT_EQ(status().source, movie());
    EXPECT_TRUE(status().isLooping);
    EXPECT_FALSE(status().isMuted);
    EXPECT_EQ(status().volume, 1.0f);

    // A real frame of the movie reaches the widget, scaled to fill it.
    QSignalSpy frames(video(), &VideoPreview::frameShown);
    ASSERT_TRUE(frames.wait(10000));
    EXPECT_EQ(video()->currentImage().size(), (QSizeF(video()->size()) * video()->devicePixelRatioF()).toSize());

    SymbolButton *mute = m_section->resultPreview()->muteButton();
    EXPECT_EQ(mute->toolTip(), u"Mute preview"_s);
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(m_model.isPreviewMuted());
    EXPECT_EQ(video()->player(), player);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status().isMuted; }, 10000));
    EXPECT_EQ(status().volume, 0.0f);
    EXPECT_EQ(mute->toolTip(), u"Unmute preview"_s);
    EXPECT_EQ(mute->symbol(), u"speaker.slash.fill"_s);
    EXPECT_TRUE(status().isPlaying);

    // Dragged onto the timeline, the result keeps playing in the same player.
    m_model.setState(GenerationState::inserted());
    EXPECT_EQ(video()->player(), player);
    EXPECT_EQ(m_section->progressRow()->status()->title(), u"Ready"_s);
    EXPECT_TRUE(m_model.dragEnds.empty());
}

// Stopping or taking down a playing pipeline holds the player's thread while the pipeline
// finishes its last picture; that picture must not wait for the thread the stop holds.
TEST_F(GenerationPreviewTest, PicturesKeepComingWhileThePlayersThreadIsHeld)
{
    m_model.setURL(movie());
    m_model.setState(GenerationState::result());
    PreviewPlayer *player = video()->player();
    ASSERT_TRUE(player);
    ASSERT_TRUE(QTest::qWaitFor([&] { return video()->framesReceived() > 0; }, 10000));

    HeldPlayerThread held(player);
    ASSERT_TRUE(held.isHeld());
    const int before = video()->framesReceived();
    // The movie loops at 30 frames a second: a second's worth arrives unless the frames wait.
    const bool framesCame = QTest::qWaitFor([&] { return video()->framesReceived() >= before + 30; }, 15000);
    held.letGo();
    EXPECT_TRUE(framesCame) << video()->framesReceived() - before << " frames while the player's thread was held";
}

TEST_F(GenerationPreviewTest, NewFileReplacesThePlayerAndReleasesTheOld)
{
    m_model.setURL(movie());
    m_model.setState(GenerationState::result());
    QPointer<PreviewPlayer> old = video()->player();
    ASSERT_TRUE(old);
    ASSERT_TRUE(QTest::qWaitFor([&] { return video()->playbackStatus().isPlaying; }, 10000));

    // The old player reports once more just before it is replaced: the report is on its way
    // when the new file comes.
    std::atomic<bool> reported{false};
    QObject::connect(old, &PreviewPlayer::statusChanged, old, [&reported] { reported.store(true); }, Qt::DirectConnection);
    QMetaObject::invokeMethod(old, [player = old.data()] { player->apply(true, true); });
    for (int waited = 0; !reported.load() && waited < 10000; ++waited)
        QThread::msleep(1);
    ASSERT_TRUE(reported.load());
    std::vector<PlaybackStatus> taken;
    QObject::connect(video(), &VideoPreview::playbackStatusChanged, video(),
                     [&] { taken.push_back(video()->playbackStatus()); });

    m_model.setURL(otherMovie());
    ASSERT_TRUE(video()->player());
    EXPECT_NE(video()->player(), old.data());
    // Nothing the old player reported is taken for the new one's.
    EXPECT_EQ(video()->playbackStatus(), PlaybackStatus{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return video()->playbackStatus().isPlaying; }, 10000));
    EXPECT_EQ(video()->playbackStatus().source, otherMovie());
    for (const PlaybackStatus &status : taken)
        EXPECT_NE(status.source, movie());
    // The old player is taken down on its own thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return old.isNull(); }, 10000));

    m_model.setState(GenerationState::idle());
    EXPECT_EQ(video()->player(), nullptr);
    EXPECT_EQ(video()->playbackStatus(), PlaybackStatus{});
}

TEST_F(GenerationPreviewTest, APlayerLetGoAtOnceIsReleasedWhetherOrNotItStarted)
{
    // The playback thread may not have reached the start yet: either way the player goes.
    VideoPreview preview;
    preview.update(movie(), true, true);
    QPointer<PreviewPlayer> player = preview.player();
    ASSERT_TRUE(player);
    preview.update(std::nullopt, true, true);
    EXPECT_EQ(preview.player(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.isNull(); }, 10000));
    EXPECT_EQ(preview.playbackStatus(), PlaybackStatus{});
}

TEST_F(GenerationPreviewTest, DraggingTheResultCarriesTheExportedFile)
{
    m_model.setURL(movie());
    m_model.setState(GenerationState::result());
    TimelineDragSource *source = m_section->resultPreview()->dragSource();
    source->setThumbnailProvider(nullptr);
    QList<QUrl> carried;
    source->setDragRunner([&](QDrag &drag) {
        carried = drag.mimeData()->urls();
        return Qt::CopyAction;
    });

    // The press lands on the drag hint: the pill belongs to the dragged surface.
    SymbolLabel *hint = m_section->resultPreview()->dragHint();
    const QPoint onHint = hint->mapTo(m_section.get(), hint->rect().center());
    QWindow *window = m_section->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, onHint);
    QTest::mouseMove(window, onHint + QPoint(0, -12));
    QTest::mouseRelease(window, Qt::LeftButton, {}, onHint + QPoint(0, -12));

    EXPECT_EQ(carried, QList<QUrl>{movie()});
    EXPECT_EQ(m_model.dragExportCalls, 1);
    EXPECT_EQ(m_model.dragEnds, std::vector<bool>{true});

    // A click on the mute button never starts a drag.
    SymbolButton *mute = m_section->resultPreview()->muteButton();
    const QPoint onMute = mute->mapTo(m_section.get(), mute->rect().center());
    QTest::mousePress(window, Qt::LeftButton, {}, onMute);
    QTest::mouseMove(window, onMute + QPoint(-10, 0));
    QTest::mouseRelease(window, Qt::LeftButton, {}, onMute + QPoint(-10, 0));
    EXPECT_EQ(m_model.dragExportCalls, 1);
}

class UrlRecorder : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void open(const QUrl &url) { opened.push_back(url); }

public:
    std::vector<QUrl> opened;
};

TEST_F(GenerationPreviewTest, TipShowsOverAResultUntilDismissed)
{
    EXPECT_EQ(m_section->tip(), nullptr);
    m_model.setURL(movie());
    m_model.setState(GenerationState::result());
    m_model.setTip(true);
    InlineNotice *tip = m_section->tip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->kind(), InlineNoticeKind::info);
    EXPECT_EQ(tip->titleLabel()->text(), u"Tip: More details in the prompt provide a stronger continuation."_s);
    ASSERT_NE(tip->link(), nullptr);

    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(u"https"_s, &recorder, "open");
    QTest::mouseClick(tip->link(), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(u"https"_s);
    EXPECT_EQ(recorder.opened, std::vector<QUrl>{QUrl(u"https://example.com/guide"_s)});
    EXPECT_EQ(m_guideOpened, 1);

    QPointer<InlineNotice> dismissed = tip;
    QTest::mouseClick(tip->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(m_model.dismissCalls, 1);
    EXPECT_EQ(m_section->tip(), nullptr);
    EXPECT_FALSE(dismissed && dismissed->isVisible());
}

TEST_F(GenerationPreviewTest, FrameKeepsSixteenByNine)
{
    for (const int width : {200, 333, 640}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(m_section->frame()->heightForWidth(width), int(std::lround(width * 9.0 / 16.0)));
    }
}

// A movie of one colour, to tell two files' frames apart on screen.
QUrl solidMovie(const QString &colour)
{
    return QUrl::fromLocalFile(test::MediaFixtures::generate(
        u"solid-%1-2s.mp4"_s.arg(colour), {u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=c=%1:size=320x180:rate=25:duration=2"_s.arg(colour),
                                          u"-c:v"_s, u"libx264"_s, u"-pix_fmt"_s, u"yuv420p"_s}));
}

QColor centreOf(const QImage &image)
{
    return QColor(image.pixel(image.width() / 2, image.height() / 2));
}

// A bare preview filling a small window, shown.
VideoPreview *previewFilling(QWidget &window)
{
    window.resize(320, 180);
    auto *preview = new VideoPreview(&window);
    preview->resize(window.size());
    window.show();
    return preview;
}

// A preview hidden in its window (a workspace not shown, a card scrolled away) plays on, sound
// and all, but converts nothing; seen again, it draws the last frame it received at once.
TEST_F(GenerationPreviewTest, AnUnseenPreviewPlaysOnButConvertsNothingAndShowsItsFrameAtOnce)
{
    QWidget window;
    VideoPreview *preview = previewFilling(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    preview->hide();
    QTest::qWait(50);

    // Played to its end unseen: every frame reached the preview, none was converted.
    preview->update(solidMovie(u"blue"_s), false, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->playbackStatus().isPlaying; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->playbackStatus().isPlaying; }, 15000));
    // The status and the frames come by different threads: the last frames may still be queued.
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->framesReceived() > 10; }, 10000));
    QTest::qWait(300);
    EXPECT_EQ(preview->conversionsStarted(), 0);
    EXPECT_TRUE(preview->currentImage().isNull());

    // Seen again with no frame to come: the last one it received is drawn.
    const int received = preview->framesReceived();
    QSignalSpy shown(preview, &VideoPreview::frameShown);
    preview->show();
    ASSERT_TRUE(shown.count() > 0 || shown.wait(10000));
    EXPECT_EQ(preview->framesReceived(), received);
    EXPECT_EQ(preview->conversionsStarted(), 1);
    EXPECT_EQ(preview->currentImage().size(), (QSizeF(preview->size()) * preview->devicePixelRatioF()).toSize());
    EXPECT_GT(centreOf(preview->currentImage()).blue(), 200);
}

// A second of red, then blue to the end: the picture tells where in the movie the player is.
QUrl redThenBlueMovie()
{
    return QUrl::fromLocalFile(test::MediaFixtures::generate(
        u"red-then-blue-10s.mp4"_s,
        {u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=c=blue:size=320x180:rate=25:duration=10,drawbox=c=red:t=fill:enable='lt(t,1)'"_s,
         u"-c:v"_s, u"libx264"_s, u"-pix_fmt"_s, u"yuv420p"_s}));
}

// Whether the preview draws a picture mostly of the colour `channel` reads (qRed, qBlue).
bool showsMostly(const VideoPreview &preview, int (*channel)(QRgb))
{
    const QImage image = preview.currentImage();
    return !image.isNull() && channel(centreOf(image).rgb()) > 200;
}

// Nobody sees a minimised window: its previews pause, decoding nothing, and play on where they
// were when it is restored, the picture kept meanwhile drawn at once. A preview given a new file
// while the window is down starts paused too.
TEST_F(GenerationPreviewTest, AMinimisedWindowsPreviewsPauseAndPlayOnWhenRestored)
{
    QWidget window;
    VideoPreview *preview = previewFilling(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Played once, so that a player started again from the beginning would show red again.
    preview->update(redThenBlueMovie(), false, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->playbackStatus().isPlaying && showsMostly(*preview, qBlue); }, 15000));

    // Minimised while the player's thread is held: the pause waits, so pictures certainly come
    // while the window is down. They are kept, not converted.
    const int conversions = preview->conversionsStarted();
    {
        HeldPlayerThread held(preview->player());
        ASSERT_TRUE(held.isHeld());
        const int minimisedAt = preview->framesReceived();
        window.showMinimized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview->framesReceived() >= minimisedAt + 3; }, 10000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->playbackStatus().isPlaying; }, 10000));
    // A frame already on its way may still land; a playing movie would bring a dozen more.
    QTest::qWait(200);
    const int pausedAt = preview->framesReceived();
    QTest::qWait(500);
    EXPECT_LE(preview->framesReceived(), pausedAt + 1);
    EXPECT_EQ(preview->conversionsStarted(), conversions);
    EXPECT_EQ(preview->playbackStatus().source, redThenBlueMovie());

    // Restored while the player's thread is held again, so no new picture can come yet: the one
    // kept while minimised is drawn all the same.
    {
        HeldPlayerThread held(preview->player());
        ASSERT_TRUE(held.isHeld());
        const int received = preview->framesReceived();
        QSignalSpy shown(preview, &VideoPreview::frameShown);
        window.showNormal();
        ASSERT_TRUE(shown.count() > 0 || shown.wait(10000)) << "the picture kept while minimised is not drawn";
        EXPECT_EQ(preview->framesReceived(), received);
        EXPECT_EQ(preview->conversionsStarted(), conversions + 1);
        EXPECT_TRUE(showsMostly(*preview, qBlue));
    }

    // Let go, it plays on from where it paused: blue to the end, never the red of its start.
    int shownSinceRestored = 0;
    bool sawRed = false;
    {
        QObject listener;
        QObject::connect(preview, &VideoPreview::frameShown, &listener, [&] {
            ++shownSinceRestored;
            sawRed = sawRed || showsMostly(*preview, qRed);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview->playbackStatus().isPlaying; }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownSinceRestored >= 10; }, 15000));
    }
    EXPECT_FALSE(sawRed) << "played from the start again";

    // Another file while minimised: made, but held until the window is back.
    window.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->playbackStatus().isPlaying; }, 10000));
    preview->update(solidMovie(u"red"_s), true, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->playbackStatus().source == solidMovie(u"red"_s); }, 10000));
    const int madeAt = preview->framesReceived();
    QTest::qWait(500);
    EXPECT_FALSE(preview->playbackStatus().isPlaying);
    EXPECT_LE(preview->framesReceived(), madeAt + 1);

    window.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->playbackStatus().isPlaying; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsMostly(*preview, qRed); }, 10000));
    const int restoredAt = preview->framesReceived();
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->framesReceived() > restoredAt + 10; }, 15000));
}

// A result that starts muted (the editor's choice is kept) is heard as soon as it is unmuted, in
// the same player, its pictures still coming; a preview that is never heard plays without sound.
TEST_F(GenerationPreviewTest, AResultStartedMutedIsHeardOnUnmuteAndPlaysOn)
{
    m_model.setMuted(true);
    m_model.setURL(movie());
    m_model.setState(GenerationState::result());
    PreviewPlayer *player = video()->player();
    ASSERT_TRUE(player);
    auto status = [this] { return video()->playbackStatus(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return status().isPlaying; }, 10000));
    EXPECT_TRUE(status().isMuted);
    EXPECT_EQ(status().volume, 0.0f);

    QTest::mouseClick(m_section->resultPreview()->muteButton(), Qt::LeftButton);
    EXPECT_FALSE(m_model.isPreviewMuted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status().isMuted; }, 10000));
    EXPECT_EQ(status().volume, 1.0f);
    EXPECT_EQ(video()->player(), player);
    QSignalSpy frames(video(), &VideoPreview::frameShown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames.size() >= 10; }, 15000));
    EXPECT_TRUE(status().isPlaying);

    VideoPreview silent;
    silent.setNeverHeard(true);
    silent.resize(160, 90);
    silent.show();
    silent.update(movie(), true, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.playbackStatus().isPlaying; }, 10000));
    EXPECT_TRUE(silent.playbackStatus().isMuted);
    EXPECT_EQ(silent.playbackStatus().volume, 0.0f);
    QSignalSpy silentFrames(&silent, &VideoPreview::frameShown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return silentFrames.size() >= 10; }, 15000));
}

TEST_F(GenerationPreviewTest, NoFrameOfAReplacedFileIsShown)
{
    m_model.setURL(solidMovie(u"red"_s));
    m_model.setState(GenerationState::result());
    QSignalSpy first(video(), &VideoPreview::frameShown);
    ASSERT_TRUE(first.wait(10000));
    EXPECT_GT(centreOf(video()->currentImage()).red(), 200);

    // A conversion of the old file is held in flight: every conversion thread is kept busy until
    // the next red frame waits for one.
    QThreadPool &pool = ConversionPool::instance();
    // Shared with the pool's threads, which may still be leaving their wait after this test ends.
    struct Hold
    {
        std::atomic<int> busy{0};
        std::atomic<bool> holding{true};
    };
    const auto hold = std::make_shared<Hold>();
    for (int i = 0; i < pool.maxThreadCount(); ++i)
        pool.start([hold] {
            ++hold->busy;
            while (hold->holding.load())
                QThread::msleep(1);
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold->busy.load() == pool.maxThreadCount(); }, 10000));
    // Every conversion started so far showed its frame, but the one held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return video()->conversionsStarted() > first.size(); }, 10000));

    // From the moment the file is replaced, only the new file's frames are drawn; the old
    // player's frame converted meanwhile is not.
    std::vector<QColor> drawn;
    QObject::connect(video(), &VideoPreview::frameShown, video(), [&] { drawn.push_back(centreOf(video()->currentImage())); });
    m_model.setURL(solidMovie(u"blue"_s));
    EXPECT_TRUE(video()->currentImage().isNull());
    hold->holding.store(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.size() >= 10; }, 15000));
    for (const QColor &colour : drawn)
        EXPECT_TRUE(colour.blue() > 200 && colour.red() < 60) << colour.name().toStdString();
}

TEST_F(GenerationPreviewTest, AFileThatCannotPlayReportsNotPlayingAndShowsTheMissingLook)
{
    const QString missing = QDir(test::MediaFixtures::folder()).filePath(u"no-such-result.mp4"_s);
    for (const QString &path : {missing, test::MediaFixtures::path(test::Fixture::Truncated),
                                test::MediaFixtures::path(test::Fixture::TextAsMp4)}) {
        SCOPED_TRACE(path.toStdString());
        m_model.setState(GenerationState::idle());
        m_model.setURL(QUrl::fromLocalFile(path));
        m_model.setState(GenerationState::result());
        ResultPreview *result = m_section->resultPreview();
        ASSERT_TRUE(QTest::qWaitFor([&] { return video()->playbackStatus().failed; }, 15000));
        EXPECT_FALSE(video()->playbackStatus().isPlaying);
        EXPECT_TRUE(result->missingFile()->isVisible());
        EXPECT_FALSE(video()->isVisible());
        EXPECT_TRUE(result->muteButton()->isVisible());
    }
    // A file that plays brings the video back.
    m_model.setURL(movie());
    ASSERT_TRUE(QTest::qWaitFor([&] { return video()->playbackStatus().isPlaying; }, 10000));
    EXPECT_TRUE(video()->isVisible());
}

// An event loop run again after a quit, as several of the panel's flows do: a preview opened then
// starts as usual, and a file that cannot play shows the missing look, not black.
TEST_F(GenerationPreviewTest, APreviewOpenedAfterAQuitStarts)
{
    m_model.setURL(movie());
    m_model.setState(GenerationState::result());
    ASSERT_TRUE(QTest::qWaitFor([&] { return video()->playbackStatus().isPlaying; }, 10000));
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();

    m_model.setURL(QUrl::fromLocalFile(QDir(test::MediaFixtures::folder()).filePath(u"no-such-result.mp4"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return video()->playbackStatus().failed; }, 15000));
    EXPECT_TRUE(m_section->resultPreview()->missingFile()->isVisibleTo(m_section.get()));
    m_model.setURL(otherMovie());
    EXPECT_TRUE(QTest::qWaitFor([&] { return video()->playbackStatus().isPlaying; }, 10000));
}

TEST(PreviewPlayerTest, AStartSkippedSaysSoInTheStatus)
{
    const QUrl url = QUrl::fromLocalFile(test::MediaFixtures::path(test::Fixture::VideoOnly));
    PreviewPlayer player;
    player.markReleased();
    std::vector<PlaybackStatus> reports;
    QObject::connect(&player, &PreviewPlayer::statusChanged, [&](const PlaybackStatus &status) { reports.push_back(status); });
    player.open(url, true, true, false);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front().source, url);
    EXPECT_FALSE(reports.front().isPlaying);
    EXPECT_FALSE(reports.front().failed);
    EXPECT_TRUE(reports.front().isMuted);
}

// The child's half of the quitting test: previews playing when the application quits, each
// replaced a few times while its frames flow, then released as the window goes after the event
// loop has ended, as in the panel's own process.
TEST(GenerationPreviewQuitChild, PreviewsLiveAtQuit)
{
    if (!qEnvironmentVariableIsSet("LUMVAR_PREVIEW_QUIT_CHILD"))
        GTEST_SKIP() << "runs only as the quitting test's child process";
    qputenv("GST_PLUGIN_FEATURE_RANK", "openalsink:NONE");
    const QUrl files[] = {QUrl::fromLocalFile(test::MediaFixtures::path(test::Fixture::VideoOnly)),
                          QUrl::fromLocalFile(test::MediaFixtures::generate(
                              u"portrait-silent-2s.mp4"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s,
                                                            u"testsrc2=size=180x320:rate=25:duration=2"_s, u"-c:v"_s,
                                                            u"libx264"_s, u"-pix_fmt"_s, u"yuv420p"_s}))};
    auto window = std::make_unique<QWidget>();
    window->resize(640, 180);
    std::vector<VideoPreview *> previews;
    for (int i = 0; i < 3; ++i) {
        auto *preview = new VideoPreview(window.get());
        preview->setGeometry(i * 210, 0, 200, 112);
        previews.push_back(preview);
    }
    window->show();
    for (int round = 0; round < 4; ++round) {
        std::vector<std::unique_ptr<QSignalSpy>> shown;
        for (VideoPreview *preview : previews) {
            preview->update(files[round % 2], true, true);
            shown.push_back(std::make_unique<QSignalSpy>(preview, &VideoPreview::frameShown));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return std::ranges::all_of(shown, [](const auto &spy) { return spy->size() >= 3; });
        }, 20000)) << "round " << round;
    }
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    std::fprintf(stdout, "quit\n");
    std::fflush(stdout);
    window.reset();
}

// With either of the media backends: GStreamer hands frames out on the player's thread, FFmpeg on
// threads of its own.
TEST(GenerationPreviewQuit, QuittingWithLivePreviewsEndsWithoutAThreadWarning)
{
    for (const char *backend : {"gstreamer", "ffmpeg"}) {
        SCOPED_TRACE(backend);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LUMVAR_PREVIEW_QUIT_CHILD"_s, u"1"_s);
        environment.insert(u"QT_MEDIA_BACKEND"_s, QString::fromLatin1(backend));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=GenerationPreviewQuitChild.*"_s});
        ASSERT_TRUE(child.waitForFinished(90000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(out.contains(u"quit\n"_s)) << out.toStdString();
        for (const char *warning : {"Timers cannot be stopped", "QThread: Destroyed while thread", "QObject::"})
            EXPECT_FALSE(err.contains(QLatin1String(warning))) << err.toStdString();
    }
}

TEST_F(GenerationPreviewTest, SourceLockFollowsTheViewModel)
{
    EXPECT_TRUE(m_section->progressRow()->sourceLock()->isVisible());
    test::FakePreviewModel other;
    other.m_sourceLock = false;
    GenerationPreviewSection section(other, {}, {});
    section.show();
    EXPECT_FALSE(section.progressRow()->sourceLock()->isVisible());
}

} // namespace

#include "GenerationPreviewTest.moc"
