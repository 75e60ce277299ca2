#include "workflow/ProExtensionBridge.h"

#include "host/HostSdk.h"
#include "host/SimulatedHost.h"
#include "host/SimulatedTimeline.h"

#include "support/AwaitTask.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar;
using host::HostSdk;
using host::MediaTime;
using host::ProSequence;
using host::SimulatedHost;
using host::SimulatedTimeline;

namespace {

class ProExtensionBridgeTest : public ::testing::Test
{
protected:
    void TearDown() override { HostSdk::setCurrentHost(nullptr); }

    void startBridge()
    {
        m_bridge.start([this](const TimelineSnapshot &snapshot) {
            m_onMainThread = m_onMainThread && QThread::currentThread() == qApp->thread();
            m_delivered.push_back(snapshot);
        });
    }

    /// Runs the event loop until `count` snapshots arrived, then a little longer to catch extras.
    void settle(std::size_t count)
    {
        ASSERT_TRUE(test::waitUntil([&] { return m_delivered.size() >= count; }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    std::shared_ptr<SimulatedTimeline> installHost(std::optional<ProSequence> sequence = ProSequence{u"Main"_s})
    {
        auto timeline = std::make_shared<SimulatedTimeline>(MediaTime::fromSeconds(3.0), std::move(sequence));
        m_host = std::make_shared<SimulatedHost>(u"Host"_s, u"11.1"_s, timeline);
        HostSdk::setCurrentHost(m_host);
        return timeline;
    }

    ProExtensionBridge m_bridge;
    std::shared_ptr<SimulatedHost> m_host;
    std::vector<TimelineSnapshot> m_delivered;
    bool m_onMainThread = true;
};

TEST_F(ProExtensionBridgeTest, WithoutHostDeliversTheFallbackOnceAndLater)
{
    startBridge();
    EXPECT_TRUE(m_delivered.empty()); // never from inside start
    settle(1);
    ASSERT_EQ(m_delivered.size(), 1u);
    EXPECT_EQ(m_delivered[0], (TimelineSnapshot{u"Final Cut Pro"_s, QString(), u"Timeline unavailable"_s, 0.0}));
}

struct NotAHost final : host::HostObject
{
};

TEST_F(ProExtensionBridgeTest, UnusableHostsGiveTheFallbackAndRegisterNothing)
{
    auto laterTimeline = std::make_shared<SimulatedTimeline>();
    auto hostWithoutTimeline = std::make_shared<SimulatedHost>(u"Host"_s, u"1"_s, nullptr);
    const std::vector<std::shared_ptr<host::HostObject>> hosts{std::make_shared<NotAHost>(), hostWithoutTimeline};
    for (const auto &candidate : hosts) {
        m_delivered.clear();
        HostSdk::setCurrentHost(candidate);
        startBridge();
        settle(1);
        ASSERT_EQ(m_delivered.size(), 1u);
        EXPECT_EQ(m_delivered[0], TimelineSnapshot::fallback());
    }
    // A timeline that turns up later is read by a refresh but never observed.
    hostWithoutTimeline->setTimeline(laterTimeline);
    m_delivered.clear();
    m_bridge.refresh();
    settle(1);
    EXPECT_EQ(m_delivered.at(0).hostName, u"Host"_s);
    EXPECT_EQ(laterTimeline->observerCount(), 0u);
}

TEST_F(ProExtensionBridgeTest, ReadsHostAndTimelineAndNamesAMissingSequence)
{
    auto timeline = installHost(std::nullopt);
    startBridge();
    settle(1);
    EXPECT_EQ(m_delivered.at(0), (TimelineSnapshot{u"Host"_s, u"11.1"_s, u"Active timeline"_s, 3.0}));
    EXPECT_EQ(timeline->observerCount(), 1u);
}

TEST_F(ProExtensionBridgeTest, PlayheadIsNeverNegativeOrNaN)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        MediaTime playhead;
        double expected;
    } cases[] = {
        {MediaTime::fromSeconds(-1.0), 0.0},
        {MediaTime{0, 600, MediaTime::Kind::Invalid}, 0.0},
        {MediaTime{5, 0}, 0.0}, // a zero timescale is not a number
        {MediaTime::fromSeconds(12.5), 12.5},
        {MediaTime{0, 600, MediaTime::Kind::PositiveInfinity}, inf},
        {MediaTime{0, 600, MediaTime::Kind::NegativeInfinity}, 0.0},
    };
    auto timeline = installHost();
    startBridge();
    settle(1);
    for (const auto &row : cases) {
        m_delivered.clear();
        timeline->setPlayheadTime(row.playhead);
        settle(1);
        ASSERT_EQ(m_delivered.size(), 1u);
        EXPECT_EQ(m_delivered[0].playheadSeconds, row.expected) << row.playhead.seconds();
        EXPECT_EQ(m_delivered[0].sequenceName, u"Main"_s);
    }
}

TEST_F(ProExtensionBridgeTest, EveryNotificationFromAnotherThreadLeadsToOneDeliveryOnTheMainThread)
{
    auto timeline = installHost();
    startBridge();
    settle(1);
    m_delivered.clear();

    std::thread host([&] {
        timeline->setPlayheadTime(MediaTime::fromSeconds(1.0));
        timeline->setActiveSequence(ProSequence{u"Second"_s});
        timeline->changeSequenceTimeRange();
        timeline->setPlayheadTime(MediaTime::fromSeconds(2.0));
    });
    host.join();
    settle(4);
    ASSERT_EQ(m_delivered.size(), 4u); // nothing is coalesced
    EXPECT_TRUE(m_onMainThread);
    for (const auto &snapshot : m_delivered)
        EXPECT_EQ(snapshot, (TimelineSnapshot{u"Host"_s, u"11.1"_s, u"Second"_s, 2.0}));

    // A playhead change alone makes snapshots differ.
    TimelineSnapshot moved = m_delivered.back();
    moved.playheadSeconds = 2.5;
    EXPECT_NE(moved, m_delivered.back());
}

TEST_F(ProExtensionBridgeTest, TimelineGoneAfterStartGivesTheFallbackOnTheNextNotification)
{
    auto timeline = installHost();
    startBridge();
    settle(1);
    m_delivered.clear();
    m_host->setTimeline(nullptr);
    timeline->setPlayheadTime(MediaTime::fromSeconds(4.0));
    settle(1);
    ASSERT_EQ(m_delivered.size(), 1u);
    EXPECT_EQ(m_delivered[0], TimelineSnapshot::fallback());
}

TEST(ProExtensionBridgeLifetimeTest, HostNotifyingWhileBridgesComeAndGo)
{
    auto timeline = std::make_shared<SimulatedTimeline>();
    HostSdk::setCurrentHost(std::make_shared<SimulatedHost>(u"Host"_s, u"1"_s, timeline));
    std::atomic<bool> stop{false};
    std::thread host([&] {
        while (!stop)
            timeline->changeSequenceTimeRange();
    });
    int delivered = 0;
    for (int i = 0; i < 200; ++i) {
        auto bridge = std::make_unique<ProExtensionBridge>();
        bridge->start([&](const TimelineSnapshot &) { ++delivered; });
        QCoreApplication::processEvents();
    } // refreshes posted to a destroyed bridge are dropped
    stop = true;
    host.join();
    QCoreApplication::processEvents();
    EXPECT_GT(delivered, 0);
    EXPECT_EQ(timeline->observerCount(), 0u);
    HostSdk::setCurrentHost(nullptr);
}

TEST(TimelineURLSettingsTest, CompiledSettingsAreAbsoluteAndCheckingRejectsOthers)
{
    for (const QUrl *url : {&appcastURL(), &updateURL(), &promptGuideURL(), &promptExamplesURL()}) {
        EXPECT_TRUE(url->isValid());
        EXPECT_FALSE(url->isRelative()) << url->toString().toStdString();
    }
    EXPECT_EQ(updateURL(), QUrl(u"lumvarpro://update"_s));
    EXPECT_TRUE(appcastURL().path().endsWith(u"/releases/appcast.xml"_s));

    EXPECT_TRUE(absoluteURLSetting(u"https://example.com/guide"_s));
    for (const QString &bad : {QString(), u"/releases/appcast.xml"_s, u"example.com"_s, u"http://exa mple.com"_s, u"http://[::1"_s})
        EXPECT_FALSE(absoluteURLSetting(bad)) << bad.toStdString();
}

} // namespace
