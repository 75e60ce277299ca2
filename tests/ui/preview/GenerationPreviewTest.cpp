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

#include "workflow/TimelineDragSource.h"

#include "support/MediaFixtures.h"
#include "ui/FakePreviewModel.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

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

TEST_F(GenerationPreviewTest, NewFileReplacesThePlayerAndReleasesTheOld)
{
    m_model.setURL(movie());
    m_model.setState(GenerationState::result());
    QPointer<PreviewPlayer> old = video()->player();
    ASSERT_TRUE(old);
    ASSERT_TRUE(QTest::qWaitFor([&] { return video()->playbackStatus().isPlaying; }, 10000));

    m_model.setURL(otherMovie());
    ASSERT_TRUE(video()->player());
    EXPECT_NE(video()->player(), old.data());
    // Nothing the old player reported is taken for the new one's.
    EXPECT_EQ(video()->playbackStatus(), PlaybackStatus{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return video()->playbackStatus().isPlaying; }, 10000));
    EXPECT_EQ(video()->playbackStatus().source, otherMovie());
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

TEST_F(GenerationPreviewTest, FrameKeepsSixteenByNineAndCropsToFill)
{
    for (const int width : {200, 333, 640}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(m_section->frame()->heightForWidth(width), int(std::lround(width * 9.0 / 16.0)));
    }
    // A portrait frame fills a landscape target: scaled to its width and cropped top and bottom,
    // so its red top quarter is cut off.
    QImage portrait(90, 160, QImage::Format_RGB32);
    portrait.fill(Qt::blue);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 90; ++x)
            portrait.setPixel(x, y, qRgb(255, 0, 0));
    QImage filled = VideoPreview::aspectFilled(portrait, {320, 180});
    EXPECT_EQ(filled.size(), QSize(320, 180));
    EXPECT_EQ(QColor(filled.pixel(0, 0)), QColor(Qt::blue));
    EXPECT_EQ(QColor(filled.pixel(319, 179)), QColor(Qt::blue));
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
