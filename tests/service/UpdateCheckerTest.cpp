#include "log/LogCapture.h"
#include "service/AppcastParser.h"
#include "service/UpdateChecker.h"
#include "support/AwaitTask.h"
#include "support/RecordingServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace lumvar;
using namespace std::chrono_literals;
using test::RecordingServer;

namespace {

constexpr std::int64_t localBuild = 100;
const std::string feedPath = "/releases/appcast.xml";

std::string item(std::int64_t build, const std::string &shortVersion)
{
    return "<item><title>Lumvar " + shortVersion + "</title><enclosure url=\"https://example.org/Lumvar.zip\" sparkle:version=\"" +
           std::to_string(build) + "\" sparkle:shortVersionString=\"" + shortVersion + "\" length=\"0\"/></item>\n";
}

std::string feed(const std::string &items, const std::string &prologue = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + prologue +
           "<rss version=\"2.0\" xmlns:sparkle=\"urn:lumvar:xml-namespaces:sparkle\">\n"
           "<channel><title>Lumvar</title>\n" + items + "</channel></rss>\n";
}

// Something the table can tell apart from "none", so every row shows the check resets it.
const AppcastRelease staleRelease{1, QStringLiteral("stale")};

class UpdateCheckerTest : public ::testing::Test
{
protected:
    RecordingServer server;
    UpdateChecker checker{server.url(QString::fromStdString(feedPath)), localBuild};
};

} // namespace

TEST_F(UpdateCheckerTest, OffersOnlyANewerBuildAndLogsEachOutcome)
{
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<x>";
    std::string laughs = "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>\n";
    const QString parseFailed = QStringLiteral("Lumvar: appcast parse returned no releases");

    struct Row
    {
        const char *name;
        RecordingServer::Reply reply;
        std::optional<AppcastRelease> expected;
        QStringList lines;
    };
    const std::vector<Row> rows = {
        {"newer",
         {200, feed(item(localBuild, "2.0") + item(130, "2.1") + item(120, "2.0.5")), "application/xml",
          {{"Set-Cookie", "tracker=1; Path=/"}}},
         AppcastRelease{130, QStringLiteral("2.1")},
         {QStringLiteral("Lumvar: update available · local=100 latest=130 (2.1)")}},
        {"same", {200, feed(item(localBuild, "2.0")), "application/xml"}, std::nullopt, {}},
        {"older", {200, feed(item(90, "1.9")), "application/xml"}, std::nullopt, {}},
        {"malformed after a newer item", {200, feed(item(130, "2.1") + "<item>"), "application/xml"}, std::nullopt, {parseFailed}},
        {"not a feed", {200, "<html><body>Moved</body></html>", "text/html"}, std::nullopt, {parseFailed}},
        {"404", {404, "Not found", "text/plain"}, std::nullopt, {QStringLiteral("Lumvar: appcast HTTP 404")}},
        {"a newer feed under a failure status", {503, feed(item(130, "2.1")), "application/xml"}, std::nullopt,
         {QStringLiteral("Lumvar: appcast HTTP 503")}},
        {"huge", {200, feed(item(130, "2.1") + "<!--" + std::string(6 * 1024 * 1024, 'x') + "-->"), "application/xml"},
         std::nullopt, {parseFailed}},
        {"entity expansion", {200, feed(item(130, "2.1") + "<item><title>&d;</title></item>", laughs), "application/xml"},
         std::nullopt, {parseFailed}},
        {"deep nesting", {200, feed(deep + item(130, "2.1")), "application/xml"}, std::nullopt, {parseFailed}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.on("GET", feedPath, row.reply);
        checker.setAvailableRelease(staleRelease);
        log::LogCapture capture;
        test::awaitTask(checker.check());
        EXPECT_EQ(checker.availableRelease(), row.expected);
        EXPECT_EQ(checker.availableVersion(), row.expected ? std::optional(row.expected->shortVersion) : std::nullopt);
        EXPECT_EQ(capture.lines(), row.lines);
        EXPECT_FALSE(checker.isChecking());
    }
    ASSERT_EQ(server.requests().size(), rows.size());
    for (const auto &request : server.requests())
        EXPECT_FALSE(request.hasHeader("cookie")) << "the feed request carries no cookies, not even the feed's own";
}

TEST_F(UpdateCheckerTest, ATransportFailureOrAStallEndsTheCheckWithNoRelease)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl closedURL(QStringLiteral("http://127.0.0.1:%1/releases/appcast.xml").arg(closed.serverPort()));
    closed.close();

    server.on("GET", feedPath, RecordingServer::Reply{200, feed(item(130, "2.1")), "application/xml", {}, 10s});
    checker.setTransferLimits(TransferLimits{300ms, 2s});
    UpdateChecker refused(closedURL, localBuild);

    struct Row
    {
        const char *name;
        UpdateChecker &checker;
        QString line;
    };
    const Row rows[] = {
        {"stall", checker, QStringLiteral("Lumvar: appcast check failed · The request timed out.")},
        {"refused", refused, QStringLiteral("Lumvar: appcast check failed · Could not connect to the server.")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.checker.setAvailableRelease(staleRelease);
        log::LogCapture capture;
        QElapsedTimer elapsed;
        elapsed.start();
        test::awaitTask(row.checker.check(), 5s);
        EXPECT_LT(elapsed.elapsed(), 3000);
        EXPECT_EQ(capture.lines(), QStringList{row.line});
        EXPECT_EQ(row.checker.availableRelease(), std::nullopt);
        EXPECT_FALSE(row.checker.isChecking());
    }
}

TEST_F(UpdateCheckerTest, ASecondCheckWhileOneRunsIsDropped)
{
    server.on("GET", feedPath, RecordingServer::Reply{200, feed(item(130, "2.1")), "application/xml", {}, 300ms});
    QSignalSpy checking(&checker, &UpdateChecker::isCheckingChanged);
    QSignalSpy released(&checker, &UpdateChecker::availableReleaseChanged);

    auto first = checker.check();
    EXPECT_TRUE(checker.isChecking());
    test::awaitTask(checker.check(), 50ms); // returns at once, while the first still waits
    EXPECT_TRUE(checker.isChecking());
    test::awaitTask(std::move(first));

    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(checking.count(), 2);
    EXPECT_EQ(released.count(), 1);
    EXPECT_EQ(checker.availableVersion(), QStringLiteral("2.1"));

    // The banner's dismissal clears the release; the next check may offer it again.
    checker.setAvailableRelease(std::nullopt);
    EXPECT_EQ(checker.availableVersion(), std::nullopt);
    test::awaitTask(checker.check());
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(checker.availableVersion(), QStringLiteral("2.1"));
}

TEST_F(UpdateCheckerTest, ACheckOutlivingItsCheckerEndsQuietly)
{
    server.on("GET", feedPath, RecordingServer::Reply{200, feed(item(130, "2.1")), "application/xml", {}, 10s});
    auto doomed = std::make_unique<UpdateChecker>(server.url(QString::fromStdString(feedPath)), localBuild);
    log::LogCapture capture;
    auto running = doomed->check();
    ASSERT_TRUE(test::waitUntil([&] { return !server.requests().empty(); }));
    doomed.reset();
    test::awaitTask(std::move(running), 3s);
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(UpdateCheckerFile, AFeedWithoutAnHttpStatusIsRead)
{
    const QString path = QDir::temp().filePath(QStringLiteral("appcast.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(feed(item(130, "2.1"))));
    file.close();

    UpdateChecker checker(QUrl::fromLocalFile(path), localBuild);
    test::awaitTask(checker.check());
    EXPECT_EQ(checker.availableRelease(), (AppcastRelease{130, QStringLiteral("2.1")}));
}

TEST(UpdateCheckerBuildNumber, ReadsTheBuildSettingByTheDecimalRuleElseZero)
{
    struct Row
    {
        const char *text;
        std::int64_t expected;
    };
    const Row rows[] = {{"42", 42}, {"+42", 42}, {"1.0.3", 0}, {"", 0}, {" 42", 0}, {"build-7", 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(UpdateChecker::readBuildNumber(QString::fromUtf8(row.text)), row.expected);
    }
}
