#include "workflow/FCPClipDropZone.h"
#include "workflow/TimelineDragSource.h"

#include "log/LogCapture.h"
#include "support/MediaFixtures.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QMimeData>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;

namespace {

const QString xmlType = u"com.apple.finalcutpro.xml.v1-10"_s;

/// Delivers a drag to `target` the way Qt's drag loop does: enter, move, then drop if taken.
/// Returns the action the target took.
Qt::DropAction dragOnto(QWidget &target, const QMimeData &data, Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction)
{
    const QPoint point(5, 5);
    QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDragMoveEvent move(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &move);
    QDropEvent drop(QPointF(point), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

class FCPClipDropZoneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_zone.resize(200, 100);
        m_zone.setOnDrop([this](const DroppedClip &clip) { m_dropped.push_back(clip); });
        m_zone.setOnHoverChanged([this](bool hovering) { m_hover.push_back(hovering); });
    }

    FCPClipDropZone m_zone;
    std::vector<DroppedClip> m_dropped;
    std::vector<bool> m_hover;
    log::LogCapture m_log;
};

TEST_F(FCPClipDropZoneTest, TakesAClipFromTheHostXML)
{
    QMimeData data;
    data.setData(xmlType, R"(<fcpxml><asset-clip name="Shot 1" duration="10s"/></fcpxml>)");
    EXPECT_EQ(dragOnto(m_zone, data), Qt::CopyAction);
    ASSERT_EQ(m_dropped.size(), 1u);
    EXPECT_EQ(m_dropped[0], (DroppedClip{u"Shot 1"_s, 10.0, {}}));
    EXPECT_EQ(m_hover, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_log.lines(), QStringList{u"Lumvar: 收到拖入片段 Shot 1"_s});
}

TEST_F(FCPClipDropZoneTest, TakesAMovieFileFromAFileManager)
{
    QMimeData data;
    const QString movie = test::MediaFixtures::path(test::Fixture::ShortH264);
    data.setUrls({QUrl::fromLocalFile(movie)});
    EXPECT_EQ(dragOnto(m_zone, data, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction), Qt::CopyAction);
    ASSERT_EQ(m_dropped.size(), 1u);
    EXPECT_EQ(m_dropped[0].mediaURL, QUrl::fromLocalFile(movie));
    EXPECT_FALSE(m_dropped[0].durationSeconds);
}

TEST_F(FCPClipDropZoneTest, RefusesWhatGivesNoClip)
{
    QMimeData useless;
    useless.setData(xmlType, "<fcpxml><resources/></fcpxml>");
    EXPECT_EQ(dragOnto(m_zone, useless), Qt::IgnoreAction);
    EXPECT_TRUE(m_dropped.empty());
    EXPECT_EQ(m_hover, (std::vector<bool>{true, false})); // the content is read only on drop
    EXPECT_EQ(m_log.lines(), QStringList{u"Lumvar: 无法从拖入的粘贴板解析出片段"_s});

    // Neither text nor a link dragged out of a browser (a URL, but not a file) is offered the
    // zone: no highlight for what can never be a clip.
    m_hover.clear();
    m_log.clear();
    QMimeData text;
    text.setText(u"hello"_s);
    QMimeData browserLink;
    browserLink.setUrls({QUrl(u"https://example.com/videos/clip.mp4"_s)});
    browserLink.setText(u"https://example.com/videos/clip.mp4"_s);
    browserLink.setHtml(u"<a href=\"https://example.com/videos/clip.mp4\">clip</a>"_s);
    for (const QMimeData *data : {&text, &browserLink})
        EXPECT_EQ(dragOnto(m_zone, *data), Qt::IgnoreAction);
    EXPECT_TRUE(m_hover.empty());
    EXPECT_TRUE(m_log.lines().isEmpty());
    EXPECT_TRUE(m_dropped.empty());
}

TEST_F(FCPClipDropZoneTest, LeavingEndsTheHover)
{
    QMimeData data;
    data.setData(xmlType, "<fcpxml/>");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m_zone, &enter);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&m_zone, &leave);
    EXPECT_EQ(m_hover, (std::vector<bool>{true, false}));
}

class TimelineDragSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_source.resize(200, 120);
        m_source.setContent(new QLabel(u"Result"_s));
        m_source.setThumbnailProvider(nullptr); // the result file here is imaginary
        m_source.setMediaURL([this]() -> std::optional<QUrl> {
            ++m_providerCalls;
            return m_url;
        });
        m_source.setOnDragStarted([this] { m_events.push_back("started"); });
        m_source.setOnDragEnded([this](bool accepted) { m_events.push_back(accepted ? "accepted" : "refused"); });
        m_source.setDragRunner([this](QDrag &drag) {
            m_events.push_back("run");
            m_urls = drag.mimeData()->urls();
            m_pixmap = drag.pixmap();
            m_hotSpot = drag.hotSpot();
            return m_runner ? m_runner(drag) : m_result;
        });
    }

    void send(QEvent::Type type, QPointF position, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, position, m_source.mapToGlobal(position), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_source, &event);
    }
    void press(QPointF at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void moveTo(QPointF at) { send(QEvent::MouseMove, at, Qt::LeftButton); }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at, Qt::NoButton); }

    [[nodiscard]] long runs() const { return std::count(m_events.begin(), m_events.end(), "run"); }

    TimelineDragSource m_source;
    std::optional<QUrl> m_url = QUrl::fromLocalFile(u"/tmp/result.mp4"_s);
    int m_providerCalls = 0;
    Qt::DropAction m_result = Qt::CopyAction;
    DragRunner m_runner;
    std::vector<std::string> m_events;
    QList<QUrl> m_urls;
    QPixmap m_pixmap;
    QPoint m_hotSpot;
    log::LogCapture m_log;
};

TEST_F(TimelineDragSourceTest, StartsOnceAMoveIsFurtherThanFourPointsFromThePress)
{
    const QPointF origin(50, 50);
    press(origin);
    moveTo(origin + QPointF(4, 0)); // exactly 4: still a click
    EXPECT_EQ(runs(), 0);
    moveTo(origin + QPointF(5, 0));
    EXPECT_EQ(runs(), 1);
    moveTo(origin + QPointF(30, 0)); // the same press never drags twice
    release(origin + QPointF(30, 0));
    EXPECT_EQ(runs(), 1);

    press(origin);
    moveTo(origin + QPointF(3, 3)); // 4.24 points away, though neither axis reaches 4
    EXPECT_EQ(runs(), 2);

    release(origin);
    moveTo(origin + QPointF(20, 0)); // no press, no drag
    press(origin);
    release(origin);
    moveTo(origin + QPointF(20, 0)); // a release forgets the press
    EXPECT_EQ(runs(), 2);
}

TEST_F(TimelineDragSourceTest, DragCarriesTheFileAskedForOnceAndReportsTheOutcome)
{
    for (const Qt::DropAction result : {Qt::CopyAction, Qt::IgnoreAction}) {
        m_events.clear();
        m_providerCalls = 0;
        m_log.clear();
        m_result = result;
        press({50, 50});
        moveTo({50, 60});
        const bool accepted = result != Qt::IgnoreAction;
        EXPECT_EQ(m_events, (std::vector<std::string>{"started", "run", accepted ? "accepted" : "refused"}));
        EXPECT_EQ(m_providerCalls, 1);
        EXPECT_EQ(m_urls, QList<QUrl>{*m_url});
        EXPECT_EQ(m_log.lines(),
                  (QStringList{u"Lumvar: 开始向 Final Cut Pro 拖拽生成结果"_s,
                               accepted ? u"Lumvar: 拖拽结束，操作掩码: 1，目标是否接受: 是"_s
                                        : u"Lumvar: 拖拽结束，操作掩码: 0，目标是否接受: 否"_s}));
        release({50, 60});
    }
}

TEST_F(TimelineDragSourceTest, TheDragOutlivesTheDropSoTheTargetCanStillFetchTheFile)
{
    // On X11 the drop returns before the other application has asked for the data; the drag
    // (and its data) must still be there when it does.
    QPointer<QDrag> ran;
    m_runner = [&](QDrag &drag) {
        ran = &drag;
        return Qt::CopyAction;
    };
    press({50, 50});
    moveTo({50, 60});
    release({50, 60});
    ASSERT_EQ(runs(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->mimeData()->urls(), QList<QUrl>{*m_url});
}

TEST_F(TimelineDragSourceTest, WithoutAFileNothingStarts)
{
    m_url.reset();
    press({50, 50});
    moveTo({60, 60});
    EXPECT_TRUE(m_events.empty());
    EXPECT_EQ(m_log.lines(), QStringList{u"Lumvar: 找不到生成结果文件，无法开始拖拽"_s});
}

TEST_F(TimelineDragSourceTest, DragImageIsAThumbnailOnABlackRoundedCard)
{
    QString askedPath;
    double askedSeconds = -1;
    const auto redFrame = [&](const QString &path, double seconds) -> std::optional<QImage> {
        askedPath = path;
        askedSeconds = seconds;
        QImage image(32, 18, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    };
    for (const bool withThumbnail : {false, true}) {
        m_source.setThumbnailProvider(withThumbnail ? TimelineDragSource::ThumbnailProvider(redFrame) : nullptr);
        press({50, 50});
        moveTo({56, 50});
        release({56, 50});
        ASSERT_FALSE(m_pixmap.isNull());
        EXPECT_EQ(m_pixmap.deviceIndependentSize(), QSizeF(120, 68));
        const QImage image = m_pixmap.toImage();
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        if (withThumbnail) {
            EXPECT_NEAR(centre.red(), 242, 2); // 95% red over black
            EXPECT_EQ(centre.green(), 0);
        } else {
            EXPECT_EQ(centre, QColor(Qt::black));
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the card's corners are rounded off";
        }
        // Centred on the press, not on where the pointer is when the drag starts.
        EXPECT_EQ(m_hotSpot, QPoint(66, 34));
    }
    EXPECT_EQ(askedPath, u"/tmp/result.mp4"_s);
    EXPECT_EQ(askedSeconds, 0.1);
}

TEST_F(TimelineDragSourceTest, ContentNeverTakesThePress)
{
    m_source.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_source));
    QWidget *content = m_source.content();
    ASSERT_NE(content, nullptr);
    const QPoint onContent = content->geometry().center();
    EXPECT_EQ(m_source.childAt(onContent), nullptr); // the content is invisible to the mouse
    QTest::mousePress(m_source.windowHandle(), Qt::LeftButton, {}, onContent);
    QTest::mouseMove(m_source.windowHandle(), onContent + QPoint(10, 0));
    QTest::mouseRelease(m_source.windowHandle(), Qt::LeftButton, {}, onContent + QPoint(10, 0));
    EXPECT_EQ(runs(), 1);
}

TEST(DragOutAndInTest, OurOwnResultIsNotTakenBackAsASourceClip)
{
    FCPClipDropZone zone;
    int dropped = 0;
    zone.setOnDrop([&](const DroppedClip &) { ++dropped; });

    TimelineDragSource source;
    const QString movie = test::MediaFixtures::path(test::Fixture::ShortH264);
    source.setMediaURL([&] { return std::optional<QUrl>(QUrl::fromLocalFile(movie)); });
    std::optional<bool> ended;
    source.setOnDragEnded([&](bool accepted) { ended = accepted; });
    QPixmap image;
    source.setDragRunner([&](QDrag &drag) {
        image = drag.pixmap();
        return dragOnto(zone, *drag.mimeData());
    });

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&source, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 10), QPointF(20, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&source, &move);
    EXPECT_EQ(ended, false);
    EXPECT_EQ(dropped, 0);

    // The drag image shows the movie's own frame, not just the black card.
    const QImage frame = image.toImage();
    int coloured = 0;
    for (int y = 0; y < frame.height(); y += 4)
        for (int x = 0; x < frame.width(); x += 4)
            coloured += frame.pixelColor(x, y).value() > 40 ? 1 : 0;
    EXPECT_GT(coloured, (frame.width() / 4) * (frame.height() / 4) / 4);

    // The same file coming from another application is a clip.
    QMimeData fromElsewhere;
    fromElsewhere.setUrls({QUrl::fromLocalFile(movie)});
    EXPECT_EQ(dragOnto(zone, fromElsewhere), Qt::CopyAction);
    EXPECT_EQ(dropped, 1);
}

TEST(DragOutAndInTest, NoOtherTargetInsideTheApplicationTakesOurResult)
{
    // A text editor takes dropped file addresses as text; our result is for the host only.
    QPlainTextEdit field;
    TimelineDragSource source;
    source.setThumbnailProvider(nullptr);
    source.setMediaURL([] { return std::optional<QUrl>(QUrl::fromLocalFile(u"/tmp/result.mp4"_s)); });
    std::optional<bool> ended;
    source.setOnDragEnded([&](bool accepted) { ended = accepted; });
    source.setDragRunner([&](QDrag &drag) { return dragOnto(*field.viewport(), *drag.mimeData()); });

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&source, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 10), QPointF(20, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&source, &move);
    EXPECT_EQ(ended, false);
    EXPECT_TRUE(field.toPlainText().isEmpty()) << field.toPlainText().toStdString();

    // Once our drag is over, the field takes drops from elsewhere as before.
    QMimeData text;
    text.setText(u"hello"_s);
    EXPECT_NE(dragOnto(*field.viewport(), text), Qt::IgnoreAction);
    EXPECT_EQ(field.toPlainText(), u"hello"_s);
}

} // namespace
