#include "log/LogCapture.h"
#include "service/APIClient.h"
#include "service/ModelCatalogManager.h"
#include "support/AwaitTask.h"
#include "support/FakeCookieSource.h"
#include "support/RecordingServer.h"
#include "support/StandinService.h"

#include <gtest/gtest.h>

using namespace lumvar;
using namespace std::chrono_literals;
using test::RecordingServer;

namespace {

const QStringList generativeExtendModels{QStringLiteral("bytedance/seedance-2.0"), QStringLiteral("wan-video/wan-2.7-r2v")};
const QStringList videoGenerationModels{QStringLiteral("bytedance/seedance-2.0"), QStringLiteral("wan-video/wan-2.7-t2v")};

QStringList idsOf(const std::vector<VideoModel> &models)
{
    QStringList ids;
    for (const VideoModel &model : models)
        ids.append(model.id);
    return ids;
}

std::string catalogOf(const std::vector<std::pair<std::string, std::string>> &idsAndNames)
{
    nlohmann::json models = nlohmann::json::array();
    for (const auto &[id, name] : idsAndNames) {
        models.push_back({{"id", id},
                          {"name", name},
                          {"capabilities",
                           {{"firstFrame", false},
                            {"lastFrame", false},
                            {"duration", {{"min", 4}, {"max", 10}, {"step", 1}}},
                            {"resolutions", {"480p", "720p"}},
                            {"generateAudio", false}}},
                          {"pricing", {{"resolution", {{"480p", 0.05}}}, {"audio", 1.0}}}});
    }
    return nlohmann::json{{"data", {{"models", models}}}}.dump();
}

size_t catalogRequests(const std::vector<test::StandinRequest> &requests)
{
    size_t n = 0;
    for (const auto &r : requests)
        n += r.path == QLatin1String("/api/ai/models");
    return n;
}

} // namespace

TEST(ModelCatalogManager, CallersAskingTogetherShareOneRequestAndEachToolGetsItsModelsInOrder)
{
    test::StandinService standin;
    test::FakeCookieSource cookies;
    APIClient client(standin.baseUrl(), cookies);
    ModelCatalogManager catalog(client);

    std::vector<bool> loading;
    QObject::connect(&catalog, &ModelCatalogManager::isLoadingChanged, [&] { loading.push_back(catalog.isLoading()); });
    auto first = catalog.loadIfNeeded();
    auto second = catalog.loadIfNeeded();
    auto third = catalog.load();
    test::awaitTask(std::move(first));
    EXPECT_EQ(loading, (std::vector<bool>{true, false}));
    EXPECT_FALSE(catalog.models().empty()) << "every caller resumes after the shared request";
    test::awaitTask(std::move(second));
    test::awaitTask(std::move(third));
    EXPECT_EQ(catalogRequests(standin.requests()), 1u);
    EXPECT_FALSE(catalog.isLoading());

    test::awaitTask(catalog.loadIfNeeded());
    EXPECT_EQ(catalogRequests(standin.requests()), 1u) << "models are there: no request";

    log::LogCapture capture;
    EXPECT_EQ(idsOf(catalog.configuredModels(generativeExtendModels)), generativeExtendModels);
    EXPECT_EQ(idsOf(catalog.configuredModels(videoGenerationModels)), videoGenerationModels);
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(ModelCatalogManager, AFailedLoadIsLoggedKeepsTheModelsAndIsAskedAgainNextTime)
{
    RecordingServer server;
    test::FakeCookieSource cookies;
    APIClient client(server.url(), cookies);
    ModelCatalogManager catalog(client);
    log::LogCapture capture;

    server.on("GET", "/api/ai/models", RecordingServer::Reply(503, R"({"error":"Catalog is warming up"})"));
    test::awaitTask(catalog.loadIfNeeded());
    EXPECT_TRUE(catalog.models().empty());
    EXPECT_EQ(capture.linesStartingWith(QStringLiteral("Lumvar: 加载模型目录失败")),
              QStringList{QStringLiteral("Lumvar: 加载模型目录失败 · Catalog is warming up")});

    server.on("GET", "/api/ai/models", RecordingServer::Reply(200, catalogOf({{"bytedance/seedance-2.0", "Seedance"}})));
    test::awaitTask(catalog.loadIfNeeded());
    ASSERT_EQ(catalog.models().size(), 1u);

    server.on("GET", "/api/ai/models", RecordingServer::Reply(200, R"({"data":{"models":[{"id":"broken"}]}})"));
    test::awaitTask(catalog.load());
    EXPECT_EQ(catalog.models().size(), 1u) << "an undecodable catalog keeps the previous models";
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(ModelCatalogManager, ConfiguredModelsFollowTheGivenIdsSkippingAndLoggingMissingOnes)
{
    RecordingServer server;
    test::FakeCookieSource cookies;
    APIClient client(server.url(), cookies);
    ModelCatalogManager catalog(client);
    server.on("GET", "/api/ai/models",
              RecordingServer::Reply(200, catalogOf({{"wan-video/wan-2.7-t2v", "Wan"},
                                                     {"bytedance/seedance-2.0", "First"},
                                                     {"bytedance/seedance-2.0", "Second"}})));
    test::awaitTask(catalog.load());

    log::LogCapture capture;
    const auto extend = catalog.configuredModels(generativeExtendModels);
    EXPECT_EQ(idsOf(extend), QStringList{QStringLiteral("bytedance/seedance-2.0")});
    EXPECT_EQ(extend.front().name, QStringLiteral("First")) << "a repeated catalog id yields its first entry";
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("Lumvar: 目录缺少已配置的模型 · wan-video/wan-2.7-r2v")});

    capture.clear();
    const QStringList twice{QStringLiteral("wan-video/wan-2.7-t2v"), QStringLiteral("WAN-VIDEO/WAN-2.7-T2V"),
                            QStringLiteral("wan-video/wan-2.7-t2v")};
    EXPECT_EQ(idsOf(catalog.configuredModels(twice)),
              (QStringList{QStringLiteral("wan-video/wan-2.7-t2v"), QStringLiteral("wan-video/wan-2.7-t2v")}));
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("Lumvar: 目录缺少已配置的模型 · WAN-VIDEO/WAN-2.7-T2V")});

    capture.clear();
    EXPECT_TRUE(catalog.configuredModels({}).empty());
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(ModelCatalogManager, AFailureAfterTheRequestStillReleasesEveryCallerAndIsReported)
{
    RecordingServer server;
    test::FakeCookieSource cookies;
    APIClient client(server.url(), cookies);
    ModelCatalogManager catalog(client);
    server.on("GET", "/api/ai/models", RecordingServer::Reply(200, catalogOf({{"bytedance/seedance-2.0", "Seedance"}})));
    bool observerThrows = true;
    QObject::connect(&catalog, &ModelCatalogManager::modelsChanged, [&] {
        if (observerThrows)
            throw std::runtime_error("observer broke");
    });
    log::LogCapture capture;

    auto first = catalog.load();
    auto second = catalog.load();
    EXPECT_NO_THROW(test::awaitTask(std::move(first), 10s));
    EXPECT_NO_THROW(test::awaitTask(std::move(second), 10s)) << "a joiner is released too";
    EXPECT_FALSE(catalog.isLoading());
    EXPECT_EQ(catalog.models().size(), 1u);
    EXPECT_EQ(capture.linesStartingWith(QStringLiteral("Lumvar: unhandled failure in model catalog load")).size(), 1);

    // The broken load is no longer the running one: the next load sends its own request.
    observerThrows = false;
    EXPECT_NO_THROW(test::awaitTask(catalog.load(), 10s));
    EXPECT_EQ(server.requests().size(), 2u);
}
