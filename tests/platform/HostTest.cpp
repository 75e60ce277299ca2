#include "host/HostSdk.h"
#include "host/MediaTime.h"
#include "host/ProHost.h"
#include "host/SimulatedHostFile.h"
#include "host/SimulatedTimeline.h"
#include "host/TimelineObserver.h"

#include "support/AwaitTask.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace lumvar::host;

namespace {

struct CountingObserver final : TimelineObserver
{
    std::atomic<int> sequence{0};
    std::atomic<int> playhead{0};
    std::atomic<int> range{0};
    void activeSequenceChanged() override { ++sequence; }
    void playheadTimeChanged() override { ++playhead; }
    void sequenceTimeRangeChanged() override { ++range; }
};

TEST(MediaTimeTest, SecondsOfEachKind)
{
    EXPECT_DOUBLE_EQ((MediaTime{7500, 600}).seconds(), 12.5);
    EXPECT_TRUE(std::isnan((MediaTime{1, 0}).seconds()));
    EXPECT_TRUE(std::isnan((MediaTime{0, 600, MediaTime::Kind::Invalid}).seconds()));
    EXPECT_TRUE(std::isnan((MediaTime{0, 600, MediaTime::Kind::Indefinite}).seconds()));
    EXPECT_EQ((MediaTime{0, 600, MediaTime::Kind::PositiveInfinity}).seconds(), std::numeric_limits<double>::infinity());

    EXPECT_EQ(MediaTime::fromSeconds(-1.0).seconds(), -1.0);
    EXPECT_EQ(MediaTime::fromSeconds(std::nan("")).kind, MediaTime::Kind::Invalid);
    EXPECT_EQ(MediaTime::fromSeconds(1e300).kind, MediaTime::Kind::PositiveInfinity);
    EXPECT_EQ(MediaTime::fromSeconds(-std::numeric_limits<double>::infinity()).kind,
              MediaTime::Kind::NegativeInfinity);
}

TEST(ProTimelineTest, NotifiesLiveObserversAndDropsDeadOnes)
{
    SimulatedTimeline timeline;
    auto kept = std::make_shared<CountingObserver>();
    auto dropped = std::make_shared<CountingObserver>();
    timeline.addObserver(kept);
    timeline.addObserver(dropped);
    EXPECT_EQ(timeline.observerCount(), 2u);

    timeline.setPlayheadTime(MediaTime::fromSeconds(1));
    dropped.reset();
    timeline.setActiveSequence(ProSequence{u"A"_s});
    timeline.changeSequenceTimeRange();

    EXPECT_EQ(kept->playhead, 1);
    EXPECT_EQ(kept->sequence, 1);
    EXPECT_EQ(kept->range, 1);
    EXPECT_EQ(timeline.observerCount(), 1u);
}

TEST(ProTimelineTest, ObserversComeAndGoWhileOtherThreadsNotify)
{
    SimulatedTimeline timeline;
    std::atomic<bool> stop{false};
    std::vector<std::thread> notifiers;
    for (int i = 0; i < 3; ++i) {
        notifiers.emplace_back([&] {
            while (!stop)
                timeline.setPlayheadTime(MediaTime::fromSeconds(1));
        });
    }
    for (int i = 0; i < 2000; ++i) {
        auto observer = std::make_shared<CountingObserver>();
        timeline.addObserver(observer);
    } // each observer dies at once; no notification may reach a dead one
    stop = true;
    for (auto &thread : notifiers)
        thread.join();
    EXPECT_EQ(timeline.observerCount(), 0u);
}

TEST(HostSdkTest, NoHostByDefault)
{
    EXPECT_EQ(HostSdk::currentHost(), nullptr);
}

class SimulatedHostFileTest : public ::testing::Test
{
protected:
    void TearDown() override { HostSdk::setCurrentHost(nullptr); }

    void write(const QByteArray &json)
    {
        // Written the way editors save: a new file renamed over the old one.
        QSaveFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
        ASSERT_TRUE(file.commit());
    }

    QString path() const { return QDir(m_dir.path()).filePath(u"host.json"_s); }

    static std::shared_ptr<ProHost> currentProHost()
    {
        return std::dynamic_pointer_cast<ProHost>(HostSdk::currentHost());
    }

    QTemporaryDir m_dir;
};

TEST_F(SimulatedHostFileTest, InstallsTheHostAndFollowsFileChanges)
{
    write(R"({"hostName": "Host", "hostVersion": "11.1", "sequenceName": "Main", "playheadSeconds": 12.5})");
    SimulatedHostFile simulated(path());

    auto host = currentProHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->name(), u"Host"_s);
    EXPECT_EQ(host->versionString(), u"11.1"_s);
    auto timeline = host->timeline();
    ASSERT_NE(timeline, nullptr);
    EXPECT_EQ(timeline->activeSequence(), ProSequence{u"Main"_s});
    EXPECT_DOUBLE_EQ(timeline->playheadTime().seconds(), 12.5);

    auto observer = std::make_shared<CountingObserver>();
    timeline->addObserver(observer);

    // Only what changed is announced.
    write(R"({"hostName": "Host", "hostVersion": "11.1", "sequenceName": "Main", "playheadSeconds": 20})");
    ASSERT_TRUE(lumvar::test::waitUntil([&] { return observer->playhead == 1; }));
    EXPECT_DOUBLE_EQ(timeline->playheadTime().seconds(), 20.0);
    EXPECT_EQ(observer->sequence, 0);

    // A half-written file keeps the last good state.
    write(R"({"hostName": "Other", )");
    write(R"({"hostVersion": "12", "sequenceName": null, "playheadSeconds": 20})");
    ASSERT_TRUE(lumvar::test::waitUntil([&] { return observer->sequence == 1; }));
    EXPECT_EQ(timeline->activeSequence(), std::nullopt);
    EXPECT_EQ(host->versionString(), u"12"_s);

    write(R"({"timeline": false})");
    ASSERT_TRUE(lumvar::test::waitUntil([&] { return currentProHost()->timeline() == nullptr; }));
}

TEST_F(SimulatedHostFileTest, EnvironmentSelectsTheFile)
{
    qunsetenv(SimulatedHostFile::environmentVariable);
    EXPECT_EQ(SimulatedHostFile::installFromEnvironment(nullptr), nullptr);
    EXPECT_EQ(HostSdk::currentHost(), nullptr);

    write(R"({"hostVersion": "10.8"})");
    qputenv(SimulatedHostFile::environmentVariable, QFile::encodeName(path()));
    std::unique_ptr<SimulatedHostFile> simulated(SimulatedHostFile::installFromEnvironment(nullptr));
    qunsetenv(SimulatedHostFile::environmentVariable);
    ASSERT_NE(simulated, nullptr);
    EXPECT_EQ(currentProHost()->versionString(), u"10.8"_s);
    simulated.reset();
    EXPECT_EQ(HostSdk::currentHost(), nullptr);
}

} // namespace
