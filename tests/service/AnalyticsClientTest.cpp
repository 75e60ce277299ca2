/*
 * Tests the analytics path at two levels. AnalyticsClient turns typed AnalyticsEvent values into
 * named calls on a backend, which RecordingAnalyticsBackend records in order. The client starts
 * itself on its first call by initialising the backend with its super properties and then tracking
 * "Extension Opened". IngestAnalyticsBackend runs against a local RecordingServer and is checked
 * for the gzip JSON batches it posts once per flush interval, which failures keep a batch or drop
 * it, its queue limit, refusing without a token or https, flushing at quit and its saved anonymous
 * id. The last tests check that the token never appears in log lines and that gzipCompress writes
 * gzip framing.
 */
#include "log/LogCapture.h"
#include "service/AnalyticsClient.h"
#include "service/AnalyticsEvent.h"
#include "service/CurrentUser.h"
#include "service/Gzip.h"
#include "service/IngestAnalyticsBackend.h"
#include "support/AwaitTask.h"
#include "support/RecordingAnalyticsBackend.h"
#include "support/RecordingServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <ostream>
#include <vector>

// Readable failure messages for property maps.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace lumvar;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using test::RecordingAnalyticsBackend;
using test::RecordingServer;
using Op = RecordingAnalyticsBackend::Op;

namespace {

// Expected in the initialize options and in each batch's "token" field, and searched for in every
// log line by the end-to-end test.
const QString token = u"0123456789abcdef0123456789abcdef"_s;

// The test at 47 pairs these values with properties: 1048576 with the clip size, 5.0 with the clip
// duration as a real, 12 with the prompt length, 5 with the output duration as an integer, and
// "720p" with the resolution.
AnalyticsEvent::GenerationContext sampleContext()
{
    return {1048576, 5.0, 12, 5, u"720p"_s};
}

AnalyticsProperties contextProperties()
{
    // Spelled out with their types: a whole-number duration must still arrive as a real.
    return {
        {u"Source Clip Size Bytes"_s, std::int64_t{1048576}},
        {u"Source Clip Duration Seconds"_s, 5.0},
        {u"Prompt Length"_s, std::int64_t{12}},
        {u"Output Duration Seconds"_s, std::int64_t{5}},
        {u"Resolution"_s, u"720p"_s},
    };
}

// base is taken by value, so the caller's map is untouched; a key in more replaces the same key in
// base and new keys are added.
AnalyticsProperties with(AnalyticsProperties base, const AnalyticsProperties &more)
{
    for (const auto &[key, value] : more)
        base.insert_or_assign(key, value);
    return base;
}

// The id becomes the distinct id passed to identify; the email becomes both the "Email" super
// property and the "$email" profile property.
CurrentUser sampleUser()
{
    CurrentUser user;
    user.id = u"user-42"_s;
    user.email = u"editor@example.com"_s;
    return user;
}

// Each test gets a fresh recording backend and a client that has not started yet, so call indices
// count from the client's own start-up.
class AnalyticsClientTest : public ::testing::Test
{
protected:
    RecordingAnalyticsBackend backend;
    // The empty app version is reported as "unknown" in the super properties (see 130), while
    // "12.0.0" becomes the macOS version.
    AnalyticsClient client{backend, {token, QString(), u"12.0.0"_s}};
};

} // namespace

TEST_F(AnalyticsClientTest, EveryEventSendsItsExactNameAndTypedProperties)
{
    struct Row
    {
        AnalyticsEvent event;
        QString name;
        AnalyticsProperties properties;
    };
    const std::vector<Row> rows = {
        {AnalyticsEvent::extensionOpened(), u"Extension Opened"_s, {}},
        {AnalyticsEvent::loginSucceeded(), u"Login Succeeded"_s, {}},
        {AnalyticsEvent::loginFailed(), u"Login Failed"_s, {}},
        {AnalyticsEvent::sourceClipAdded(), u"Source Clip Added"_s, {}},
        {AnalyticsEvent::generationStarted(sampleContext()), u"Generation Started"_s, contextProperties()},
        {AnalyticsEvent::generationSucceeded(sampleContext(), 42.5), u"Generation Succeeded"_s,
         with(contextProperties(), {{u"Elapsed Seconds"_s, 42.5}})},
        {AnalyticsEvent::generationFailed(sampleContext(), 7.0, u"unknown"_s), u"Generation Failed"_s,
         with(contextProperties(), {{u"Elapsed Seconds"_s, 7.0}, {u"Error Code"_s, u"unknown"_s}})},
        {AnalyticsEvent::resultDraggedToTimeline(), u"Result Dragged To Timeline"_s, {}},
        {AnalyticsEvent::userMenuOpened(), u"User Menu Opened"_s, {}},
        {AnalyticsEvent::promptGuideOpened(), u"Prompt Guide Opened"_s, {}},
    };
    // back() is the row's own event: on the first row the initialize and start-up "Extension
    // Opened" calls come before it.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        client.track(row.event);
        const auto &call = backend.calls.back();
        EXPECT_EQ(call.op, Op::track);
        EXPECT_EQ(call.name, row.name);
        // Variant equality compares the alternative first, so an integer in place of a real fails.
        EXPECT_EQ(call.properties, row.properties);
    }
}

// Tracking before start() starts the client, and the later explicit start() adds nothing.
TEST_F(AnalyticsClientTest, FirstCallStartsOnceWithTheSettingsAndExtensionOpenedFirst)
{
    log::LogCapture capture;
    client.track(AnalyticsEvent::userMenuOpened());
    client.start();
    client.track(AnalyticsEvent::promptGuideOpened());

    // One initialize plus three tracks; a second start-up from start() would add an initialize and
    // an "Extension Opened", making six.
    ASSERT_EQ(backend.calls.size(), 4u);
    const auto &init = backend.calls[0];
    ASSERT_EQ(init.op, Op::initialize);
    ASSERT_TRUE(init.options);
    EXPECT_EQ(init.options->token, token);
    // Neither the interval nor compression is set by the fixture, so these are what the client
    // passes on its own.
    EXPECT_EQ(init.options->flushInterval, 60s);
    EXPECT_TRUE(init.options->compressUploads);
    // Email stays empty until identify, App Version falls back to "unknown" for the empty string,
    // and FCP Version is "unknown" until a host version is set.
    const AnalyticsProperties expectedSuper = {
        {u"Email"_s, QString()},
        {u"App Version"_s, u"unknown"_s},
        {u"macOS Version"_s, u"12.0.0"_s},
        {u"FCP Version"_s, u"unknown"_s},
    };
    EXPECT_EQ(init.options->superProperties, expectedSuper);
    EXPECT_EQ(backend.trackedNames(),
              (std::vector<QString>{u"Extension Opened"_s, u"User Menu Opened"_s, u"Prompt Guide Opened"_s}));
    // calls[1] is the start-up "Extension Opened", sent with no properties of its own.
    EXPECT_TRUE(backend.calls[1].properties.empty());
    EXPECT_TRUE(client.didStart());

    // Exactly one line: starting logs once and tracking logs nothing.
    EXPECT_EQ(capture.lines(), QStringList{u"Lumvar: analytics client initialised"_s});
}

TEST_F(AnalyticsClientTest, IdentityAndHostVersionFollowSignInAndSignOut)
{
    // Neither a sign-out nor a host version may start the client.
    client.reset();
    // A version made only of whitespace is ignored, while "  11.0\n" is trimmed to "11.0" and kept
    // for the later start-up.
    client.setFinalCutVersion(u" \n\t"_s);
    client.setFinalCutVersion(u"  11.0\n"_s);
    EXPECT_TRUE(backend.calls.empty());
    EXPECT_FALSE(client.didStart());

    // identify starts the client, giving five calls: initialize, "Extension Opened", identify with
    // usePeople set, a registration of Email alone, and the "$email" profile property.
    client.identify(sampleUser());
    ASSERT_EQ(backend.calls.size(), 5u);
    EXPECT_EQ(backend.calls[0].op, Op::initialize);
    EXPECT_EQ(backend.calls[0].options->superProperties.at(u"FCP Version"_s), AnalyticsValue(u"11.0"_s));
    EXPECT_EQ(backend.calls[1].name, u"Extension Opened"_s);
    EXPECT_EQ(backend.calls[2].op, Op::identify);
    EXPECT_EQ(backend.calls[2].name, u"user-42"_s);
    EXPECT_TRUE(backend.calls[2].usePeople);
    EXPECT_EQ(backend.calls[3].op, Op::registerSuperProperties);
    EXPECT_EQ(backend.calls[3].properties, (AnalyticsProperties{{u"Email"_s, u"editor@example.com"_s}}));
    EXPECT_EQ(backend.calls[4].op, Op::setProfileProperty);
    EXPECT_EQ(backend.calls[4].name, u"$email"_s);
    EXPECT_EQ(backend.calls[4].value, AnalyticsValue(u"editor@example.com"_s));
    EXPECT_EQ(client.superProperties().at(u"Email"_s), AnalyticsValue(u"editor@example.com"_s));

    backend.calls.clear();
    // Once started, a blank version sends nothing and "11.1" registers only the key that changed,
    // so one call in all.
    client.setFinalCutVersion(u"   "_s);
    client.setFinalCutVersion(u"11.1"_s);
    ASSERT_EQ(backend.calls.size(), 1u);
    EXPECT_EQ(backend.calls[0].properties, (AnalyticsProperties{{u"FCP Version"_s, u"11.1"_s}}));

    backend.calls.clear();
    // Signing out resets the backend and then registers the whole set again: Email cleared, while
    // App, macOS and FCP versions are kept.
    client.reset();
    ASSERT_EQ(backend.calls.size(), 2u);
    EXPECT_EQ(backend.calls[0].op, Op::reset);
    EXPECT_EQ(backend.calls[1].op, Op::registerSuperProperties);
    const AnalyticsProperties afterSignOut = {
        {u"Email"_s, QString()},
        {u"App Version"_s, u"unknown"_s},
        {u"macOS Version"_s, u"12.0.0"_s},
        {u"FCP Version"_s, u"11.1"_s},
    };
    EXPECT_EQ(backend.calls[1].properties, afterSignOut);

    // Still started: the next event does not initialise again.
    client.track(AnalyticsEvent::loginFailed());
    EXPECT_EQ(backend.calls.back().name, u"Login Failed"_s);
    // No call since the clear was an initialize, so reset did not stop the client.
    for (const auto &call : backend.calls)
        EXPECT_NE(call.op, Op::initialize);
}

TEST(AnalyticsClientVersion, ReportsTheAppVersionAndTheSystemVersionAsThreeNumbers)
{
    RecordingAnalyticsBackend backend;
    // The app version given here is reported unchanged as a super property.
    AnalyticsClient client{backend, {token, u"0.1.0"_s, u"12.0.0"_s}};
    EXPECT_EQ(client.superProperties().at(u"App Version"_s), AnalyticsValue(u"0.1.0"_s));

    struct Row
    {
        const char *name;
        QString product;
        QString kernel;
        QString expected;
    };
    // operatingSystemVersion pads the product version to three numbers and drops leading zeros, so
    // "22.04" gives 22.4.0. If the product has no number, the kernel's leading three numbers are
    // used: "6.9.2-arch1-1" gives 6.9.2. Otherwise it reports "unknown".
    const std::vector<Row> rows = {
        {"major only", u"12"_s, u"6.1.0-18-amd64"_s, u"12.0.0"_s},
        {"leading zero minor", u"22.04"_s, u"5.15.0"_s, u"22.4.0"_s},
        {"three parts", u"12.5.1"_s, {}, u"12.5.1"_s},
        {"rolling distribution", u"rolling"_s, u"6.9.2-arch1-1"_s, u"6.9.2"_s},
        {"no distribution version", {}, u"6.1.0-18-amd64"_s, u"6.1.0"_s},
        {"nothing readable", {}, u"unknown"_s, u"unknown"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AnalyticsClient::operatingSystemVersion(row.product, row.kernel), row.expected);
    }
}

namespace {

// A real backend posting to the local recording server; the 300 ms interval keeps timed flushes
// short enough to wait for.
class IngestAnalyticsBackendTest : public ::testing::Test
{
protected:
    static constexpr auto interval = 300ms;

    // The token can be replaced by an empty QString to test the no-token path; both super
    // properties are expected in every event.
    AnalyticsOptions options(QString withToken = token) const
    {
        AnalyticsOptions options;
        options.token = std::move(withToken);
        options.flushInterval = interval;
        options.superProperties = {{u"App Version"_s, u"0.1.0"_s}, {u"Email"_s, QString()}};
        return options;
    }

    // Each request the server recorded is one post, so this counts batches sent.
    std::size_t ingestCount() const { return server.requests().size(); }

    // Parses one recorded request body as JSON; the server has already undone the gzip encoding
    // (see 278).
    nlohmann::json batch(std::size_t index) const
    {
        return nlohmann::json::parse(server.requests().at(index).body);
    }

    // Event names in batch order; at() throws if a batch has no "events" array or an event has no
    // name.
    static std::vector<std::string> eventNames(const nlohmann::json &batch)
    {
        std::vector<std::string> names;
        for (const auto &event : batch.at("events"))
            names.push_back(event.at("event").get<std::string>());
        return names;
    }

    RecordingServer server;
    IngestAnalyticsBackend backend{server.url(u"/analytics/ingest"_s)};
};

} // namespace

TEST_F(IngestAnalyticsBackendTest, PostsOneGzipBatchPerIntervalWithTypedValuesAndProfiles)
{
    server.on("POST", "/analytics/ingest", RecordingServer::Reply{200, R"({"status":1})"});
    // identify and registerSuperProperties queue nothing; only track and setProfileProperty add a
    // record each, which is why two are queued below.
    backend.initialize(options());
    backend.identify(u"user-42"_s, true);
    backend.registerSuperProperties({{u"Email"_s, u"editor@example.com"_s}});
    const auto failed = AnalyticsEvent::generationFailed(sampleContext(), 5.0, u"upload_failed"_s);
    backend.track(failed.name(), failed.properties());
    backend.setProfileProperty(u"$email"_s, u"editor@example.com"_s);

    // The timer sends, not the calls: both records still wait in the queue.
    EXPECT_EQ(backend.queuedCount(), 2u);
    EXPECT_EQ(ingestCount(), 0u);
    // The first timed flush sends both records in one post: the event under "events" and the
    // profile under "profiles".
    ASSERT_TRUE(test::waitUntil([&] { return ingestCount() == 1; }));

    const auto request = server.lastRequest();
    EXPECT_EQ(request.header("content-encoding"), "gzip");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_FALSE(request.hasHeader("cookie"));
    // The server undid the gzip encoding; a body that was not gzip would not parse.
    const auto body = batch(0);
    EXPECT_EQ(body.at("token"), token.toStdString());
    ASSERT_EQ(body.at("events").size(), 1u);
    const auto &event = body["events"][0];
    EXPECT_EQ(event.at("event"), "Generation Failed");
    const auto &properties = event.at("properties");
    // distinct_id comes from identify, and the later registered Email replaces the empty one from
    // the options, while App Version comes from the options.
    EXPECT_EQ(properties.at("distinct_id"), "user-42");
    EXPECT_EQ(properties.at("Email"), "editor@example.com");
    EXPECT_EQ(properties.at("App Version"), "0.1.0");
    EXPECT_EQ(properties.at("Error Code"), "upload_failed");
    EXPECT_EQ(properties.at("Resolution"), "720p");
    // Whole numbers, including the added "time", must stay JSON integers.
    for (const char *key : {"Source Clip Size Bytes", "Prompt Length", "Output Duration Seconds", "time"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(properties.at(key).is_number_integer());
    }
    for (const char *key : {"Source Clip Duration Seconds", "Elapsed Seconds"}) {
        SCOPED_TRACE(key);
        // Both values are 5.0 and must be written with a decimal point so that they are read as
        // reals.
        EXPECT_TRUE(properties.at(key).is_number_float());
        EXPECT_EQ(properties.at(key).dump(), "5.0");
    }
    EXPECT_TRUE(properties.at("$insert_id").is_string());
    // The profile record carries the identified id and a "$set" holding the property.
    EXPECT_EQ(body.at("profiles"),
              nlohmann::json::parse(R"([{"$distinct_id":"user-42","$set":{"$email":"editor@example.com"}}])"));

    // An empty queue posts nothing.
    QTest::qWait(2 * interval.count());
    EXPECT_EQ(ingestCount(), 1u);
}

TEST_F(IngestAnalyticsBackendTest, KeepsABatchWhoseFailureMayPassAndDropsOneTheIngestRefused)
{
    // The answers in order: 503 keeps A, 200 sends A and B, 400 drops C, 200 sends D, 302 drops E,
    // and 200 sends F. After that, std::min keeps repeating the last status.
    std::vector<int> statuses = {503, 200, 400, 200, 302, 200};
    std::size_t answered = 0;
    std::mutex mutex;
    // The handler runs on the server's own thread, so the mutex guards the shared counter.
    server.on("POST", "/analytics/ingest", [&](const RecordingServer::Request &) {
        std::lock_guard lock(mutex);
        const int status = statuses.at(std::min(answered++, statuses.size() - 1));
        // The Location header only matters for the 302 answer, which must not be followed.
        return RecordingServer::Reply{status, "{}", "application/json", {{"Location", "https://elsewhere.example/ingest"}}};
    });
    log::LogCapture capture;
    backend.initialize(options());

    backend.track(u"A"_s, {});
    ASSERT_TRUE(test::waitUntil([&] { return ingestCount() == 1; }));
    // A is back in the queue. B joins it in the same turn of the loop, before the next timed
    // flush can take A away on its own on a slow machine.
    bool requeued = false;
    // The flag makes B tracked exactly once, on the first poll that sees A back in the queue.
    ASSERT_TRUE(test::waitUntil([&] {
        if (!requeued && backend.queuedCount() == 1) {
            requeued = true;
            backend.track(u"B"_s, {});
        }
        return requeued;
    }));
    ASSERT_TRUE(test::waitUntil([&] { return ingestCount() == 2; }));
    // The requeued A stays ahead of the newer B in the next batch.
    EXPECT_EQ(eventNames(batch(1)), (std::vector<std::string>{"A", "B"}));

    backend.track(u"C"_s, {});
    ASSERT_TRUE(test::waitUntil([&] { return ingestCount() == 3; }));
    backend.track(u"D"_s, {});
    ASSERT_TRUE(test::waitUntil([&] { return ingestCount() == 4; }));
    // C was refused with 400 and dropped, so the next batch holds D alone.
    EXPECT_EQ(eventNames(batch(3)), (std::vector<std::string>{"D"}));

    // A redirect is no passing trouble either: the batch is dropped, not sent every interval.
    backend.track(u"E"_s, {});
    ASSERT_TRUE(test::waitUntil([&] { return ingestCount() == 5; }));
    backend.track(u"F"_s, {});
    ASSERT_TRUE(test::waitUntil([&] { return ingestCount() == 6; }));
    EXPECT_EQ(eventNames(batch(5)), (std::vector<std::string>{"F"}));
    // After F is accepted nothing is left, so two more intervals bring no post.
    QTest::qWait(2 * interval.count());
    EXPECT_EQ(ingestCount(), 6u);

    // One line per failed post with its status after the dot; 200 answers write nothing.
    EXPECT_EQ(capture.lines(), (QStringList{u"Lumvar: analytics upload failed · HTTP 503"_s,
                                            u"Lumvar: analytics upload failed · HTTP 400"_s,
                                            u"Lumvar: analytics upload failed · HTTP 302"_s}));
}

TEST_F(IngestAnalyticsBackendTest, QueueStaysBoundedWhileTheIngestIsUnreachable)
{
    // Nothing listens here, so every post fails and its batch is kept.
    IngestAnalyticsBackend unreachable{QUrl(u"http://127.0.0.1:9/analytics/ingest"_s)};
    log::LogCapture capture;
    unreachable.initialize(options());
    // Ten records beyond the limit are tracked, yet the count stays at the limit.
    for (std::size_t i = 0; i < IngestAnalyticsBackend::maxQueuedRecords + 10; ++i)
        unreachable.track(QString::number(i), {});
    EXPECT_EQ(unreachable.queuedCount(), IngestAnalyticsBackend::maxQueuedRecords);
    // Checked between posts: each flush takes the whole queue out until its post has failed.
    ASSERT_TRUE(test::waitUntil([&] {
        // Waits for a failure to be logged and for the kept batch to be back in the queue at full
        // size.
        return !capture.lines().isEmpty() && unreachable.queuedCount() == IngestAnalyticsBackend::maxQueuedRecords;
    }));
    EXPECT_EQ(capture.lines().first(), u"Lumvar: analytics upload failed · Could not connect to the server."_s);
}

TEST_F(IngestAnalyticsBackendTest, SendsNothingWithoutATokenOrToAnAddressInClearText)
{
    server.on("POST", "/analytics/ingest", RecordingServer::Reply{200, "{}"});
    log::LogCapture capture;
    // With an empty token, identify, track and profile calls queue nothing.
    backend.initialize(options(QString()));
    backend.identify(u"user-42"_s, true);
    backend.track(u"Extension Opened"_s, {});
    backend.setProfileProperty(u"$email"_s, u"editor@example.com"_s);
    EXPECT_EQ(backend.queuedCount(), 0u);

    // An http address is refused at initialize: nothing is queued and the only log line in this
    // test is written.
    IngestAnalyticsBackend clearText{QUrl(u"http://ingest.example.com/analytics/ingest"_s)};
    clearText.initialize(options());
    clearText.track(u"Extension Opened"_s, {});
    EXPECT_EQ(clearText.queuedCount(), 0u);

    // Two intervals pass with no post from either backend.
    QTest::qWait(2 * interval.count());
    EXPECT_EQ(ingestCount(), 0u);
    EXPECT_EQ(capture.lines(), QStringList{u"Lumvar: analytics disabled · the ingest address must use https"_s});
}

TEST_F(IngestAnalyticsBackendTest, WhatIsQueuedAtQuitGoesOutOnceWithoutWaitingForTheTimer)
{
    server.on("POST", "/analytics/ingest", RecordingServer::Reply{200, "{}"});
    AnalyticsOptions everyMinute = options();
    // A one-minute interval means only the quit path can send within this test.
    everyMinute.flushInterval = 60s;
    backend.initialize(everyMinute);
    backend.track(u"Extension Opened"_s, {});

    // The application is about to quit: the post is answered before the signal returns.
    QMetaMethod::fromSignal(&QCoreApplication::aboutToQuit).invoke(QCoreApplication::instance(), Qt::DirectConnection);
    ASSERT_EQ(ingestCount(), 1u);
    EXPECT_EQ(eventNames(batch(0)), (std::vector<std::string>{"Extension Opened"}));
    EXPECT_EQ(backend.queuedCount(), 0u);

    backend.track(u"Late"_s, {});
    // The second quit signal does not send "Late", and no timed flush sends it afterwards.
    QMetaMethod::fromSignal(&QCoreApplication::aboutToQuit).invoke(QCoreApplication::instance(), Qt::DirectConnection);
    QTest::qWait(2 * interval.count());
    EXPECT_EQ(ingestCount(), 1u) << "once, and the regular flushes end with it";
}

TEST_F(IngestAnalyticsBackendTest, QuittingWaitsForASilentIngestOnlyUpToTheLimit)
{
    // The reply is held for 10 s, longer than the limit given below.
    server.on("POST", "/analytics/ingest", RecordingServer::Reply{200, "{}", "application/json", {}, 10s});
    AnalyticsOptions everyMinute = options();
    everyMinute.flushInterval = 60s;
    backend.initialize(everyMinute);
    backend.track(u"Extension Opened"_s, {});

    QElapsedTimer elapsed;
    elapsed.start();
    // Long enough for the batch to go out on a loaded machine; the answer takes 10 s.
    backend.flushBeforeQuit(2s);
    // 1900 ms allows for timer slack under the 2 s limit; staying under 8000 ms shows the 10 s
    // reply was not awaited.
    EXPECT_GE(elapsed.elapsed(), 1900);
    EXPECT_LT(elapsed.elapsed(), 8000);
    // The server counts a request once it has read all of it, on a thread of its own.
    EXPECT_TRUE(test::waitUntil([&] { return ingestCount() == 1u; }))
        << "the batch was sent; only its answer was not awaited";
}

TEST(IngestAnalyticsIdentity, TheAnonymousIdOutlivesALaunchAndOnlyResetRenewsIt)
{
    RecordingServer server;
    server.on("POST", "/analytics/ingest", RecordingServer::Reply{200, "{}"});
    // One launch: a new backend, one event, sent as the application quits.
    auto distinctIdOfALaunch = [&](const std::function<void(IngestAnalyticsBackend &)> &during) {
        IngestAnalyticsBackend backend{server.url(u"/analytics/ingest"_s)};
        AnalyticsOptions options;
        options.token = token;
        options.flushInterval = 60s;
        backend.initialize(options);
        during(backend);
        backend.track(u"Extension Opened"_s, {});
        backend.flushBeforeQuit();
        const auto body = nlohmann::json::parse(server.lastRequest().body);
        return body.at("events").at(0).at("properties").at("distinct_id").get<std::string>();
    };
    const auto nothing = [](IngestAnalyticsBackend &) {};

    const std::string first = distinctIdOfALaunch(nothing);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(distinctIdOfALaunch(nothing), first) << "the next launch is the same person";
    // The anonymous id is stored in QSettings under this organisation, application and key, which
    // is how it lasts from one launch to the next.
    EXPECT_EQ(QSettings(u"Lumvar"_s, u"LumvarWorkflowExtension"_s).value(u"analyticsAnonymousId"_s).toString().toStdString(), first);

    // A launch that identifies sends the user id in place of the anonymous one.
    EXPECT_EQ(distinctIdOfALaunch([](IngestAnalyticsBackend &b) { b.identify(u"user-42"_s, true); }), "user-42");
    EXPECT_EQ(distinctIdOfALaunch(nothing), first) << "signing in leaves the anonymous id alone";

    // reset makes a new anonymous id, and the next launch keeps using it.
    const std::string renewed = distinctIdOfALaunch([](IngestAnalyticsBackend &b) { b.reset(); });
    EXPECT_NE(renewed, first);
    EXPECT_EQ(distinctIdOfALaunch(nothing), renewed);
}

TEST(AnalyticsEndToEnd, TheTokenNeverReachesTheLog)
{
    // Through the whole path, with a failing ingest so the failure lines are written too.
    RecordingServer server;
    // Every post fails with 500, so each 50 ms flush writes a failure line.
    server.on("POST", "/analytics/ingest", RecordingServer::Reply{500, "{}"});
    IngestAnalyticsBackend backend{server.url(u"/analytics/ingest"_s)};
    log::LogCapture capture;
    AnalyticsOptions options;
    options.token = token;
    options.flushInterval = 50ms;
    backend.initialize(options);
    // The client's identify starts it and writes its own start-up line, so lines from both the
    // client and the backend are checked.
    AnalyticsClient client{backend, {token, u"0.1.0"_s, u"12.0.0"_s}};
    client.identify(sampleUser());
    client.track(AnalyticsEvent::sourceClipAdded());
    // At least the client's start-up line and one upload failure line.
    ASSERT_TRUE(test::waitUntil([&] { return capture.lines().size() >= 2; }));
    for (const QString &line : capture.lines())
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
}

TEST(AnalyticsGzip, WritesGzipFramingThatAGzipOnlyReaderRestores)
{
    QByteArray input;
    // 200 copies of one record give repetitive input that must shrink once compressed.
    for (int i = 0; i < 200; ++i)
        input += R"({"event":"Generation Started","properties":{"Prompt Length":12}})";
    const auto compressed = gzipCompress(input);
    ASSERT_TRUE(compressed);
    // A gzip header alone takes 10 bytes, so a result this short could hold no data.
    ASSERT_GT(compressed->size(), 10);
    EXPECT_LT(compressed->size(), input.size());
    // The gzip magic and deflate method; zlib framing would begin 0x78.
    EXPECT_EQ(static_cast<unsigned char>(compressed->at(0)), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(compressed->at(1)), 0x8b);
    EXPECT_EQ(static_cast<unsigned char>(compressed->at(2)), 0x08);

    z_stream stream{};
    ASSERT_EQ(inflateInit2(&stream, 16 + 15), Z_OK); // accepts gzip framing only
    // Inflating with Z_FINISH in a single call needs room for all of the output; the 16 spare
    // bytes would reveal output longer than the input.
    QByteArray output(input.size() + 16, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed->constData()));
    stream.avail_in = static_cast<uInt>(compressed->size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    const int result = inflate(&stream, Z_FINISH);
    // total_out is read before inflateEnd releases the stream.
    const auto produced = static_cast<qsizetype>(stream.total_out);
    inflateEnd(&stream);
    // Z_STREAM_END means the whole stream, including its gzip trailer, was read and checked.
    ASSERT_EQ(result, Z_STREAM_END);
    output.resize(produced);
    EXPECT_EQ(output, input);
}
