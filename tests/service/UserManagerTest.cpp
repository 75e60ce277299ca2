#include "service/APIClient.h"
#include "service/UserManager.h"
#include "support/AwaitTask.h"
#include "support/FakeCookieSource.h"
#include "support/RecordingServer.h"

#include <gtest/gtest.h>

using namespace lumvar;
using namespace std::chrono_literals;
using test::RecordingServer;

namespace {

CurrentUser user(const char *name, const char *email = "ada@example.org")
{
    CurrentUser u;
    u.id = QStringLiteral("u1");
    if (name)
        u.name = QString::fromUtf8(name);
    u.email = QString::fromUtf8(email);
    return u;
}

class UserManagerTest : public ::testing::Test
{
protected:
    RecordingServer server;
    test::FakeCookieSource cookies;
    APIClient client{server.url(), cookies};
    UserManager users{client};

    size_t benefitRequests() const
    {
        size_t n = 0;
        for (const auto &r : server.requests())
            n += r.path == "/api/usage/benefits";
        return n;
    }
};

} // namespace

TEST(CurrentUser, DisplayNameAndInitialsCountUserPerceivedCharacters)
{
    struct Row
    {
        const char *name;
        const char *email;
        const char *display;
        const char *initials;
    };
    const Row rows[] = {
        {"  Ada Lovelace \n", "ada@example.org", "Ada Lovelace", "AL"},
        {"ada king lovelace", "a@b.c", "ada king lovelace", "AK"},
        {"Ada", "a@b.c", "Ada", "AD"},
        {"z", "a@b.c", "z", "Z"},
        {"   ", "grace.hopper@example.org", "grace.hopper", "GR"},
        {nullptr, "no-at-sign", "no-at-sign", "NO"},
        {"Émile Zola", "a@b.c", "Émile Zola", "ÉZ"},
        {"e\u0301mile", "a@b.c", "e\u0301mile", "E\u0301M"},
        {"👩‍👩‍👧 family", "a@b.c", "👩‍👩‍👧 family", "👩‍👩‍👧F"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.display);
        const CurrentUser u = user(row.name, row.email);
        EXPECT_EQ(u.displayName(), QString::fromUtf8(row.display));
        EXPECT_EQ(u.initials(), QString::fromUtf8(row.initials));
    }
}

TEST(CurrentUser, DecodesTheSessionsUserStrictly)
{
    const auto full = CurrentUser::fromJson(nlohmann::json::parse(
        R"({"id":"u1","name":null,"email":"a@b.c","image":"https://cdn.example.org/a.png","extra":1})"));
    EXPECT_FALSE(full.name.has_value());
    EXPECT_EQ(full.image, QUrl(QStringLiteral("https://cdn.example.org/a.png")));
    EXPECT_THROW(CurrentUser::fromJson(nlohmann::json::parse(R"({"id":"u1","name":"A"})")), DecodingError);
    EXPECT_THROW(CurrentUser::fromJson(nlohmann::json::parse(R"({"id":"u1","email":"a@b.c","name":5})")), DecodingError);
}

TEST_F(UserManagerTest, RefreshReadsTheBalanceAndASubscriptionOnlyWhenBothPartsArePresent)
{
    test::awaitTask(users.refreshCredits());
    EXPECT_EQ(benefitRequests(), 0u) << "no user, no request";

    users.setUser(user("Ada"));
    server.on("GET", "/api/usage/benefits",
              RecordingServer::Reply(200, R"({"data":{"activePlanId":"pro","subscriptionStatus":"active","totalAvailableCredits":120}})"));
    test::awaitTask(users.refreshCredits());
    EXPECT_EQ(users.credits(), 120);
    EXPECT_EQ(users.subscription(), (UserSubscription{QStringLiteral("pro"), QStringLiteral("active")}));
    EXPECT_FALSE(users.isLoadingCredits());

    server.on("GET", "/api/usage/benefits", RecordingServer::Reply(200, R"({"data":{"activePlanId":"pro","totalAvailableCredits":80}})"));
    test::awaitTask(users.refreshCredits());
    EXPECT_EQ(users.credits(), 80);
    EXPECT_FALSE(users.subscription().has_value());
}

TEST_F(UserManagerTest, AFailedRefreshPrintsOneLineAndKeepsTheLastBalance)
{
    users.setUser(user("Ada"));
    server.on("GET", "/api/usage/benefits", RecordingServer::Reply(200, R"({"data":{"totalAvailableCredits":42}})"));
    test::awaitTask(users.refreshCredits());
    server.on("GET", "/api/usage/benefits", RecordingServer::Reply(503, R"({"error":"Benefits are unavailable"})"));
    testing::internal::CaptureStdout();
    test::awaitTask(users.refreshCredits());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Failed to refresh user credits: Benefits are unavailable\n");
    EXPECT_EQ(users.credits(), 42);
    EXPECT_FALSE(users.isLoadingCredits());
}

TEST_F(UserManagerTest, ASecondRefreshWhileOneRunsIsDropped)
{
    users.setUser(user("Ada"));
    server.on("GET", "/api/usage/benefits",
              RecordingServer::Reply(200, R"({"data":{"totalAvailableCredits":5}})", "application/json", {}, 300ms));
    auto first = users.refreshCredits();
    ASSERT_TRUE(test::waitUntil([&] { return users.isLoadingCredits(); }));
    test::awaitTask(users.refreshCredits()); // returns at once
    EXPECT_TRUE(users.isLoadingCredits());
    test::awaitTask(std::move(first));
    EXPECT_EQ(benefitRequests(), 1u);
    EXPECT_EQ(users.credits(), 5);
}

TEST_F(UserManagerTest, ARefreshForThePreviousAccountNeverWritesOverTheNextOne)
{
    users.setUser(user("Ada"));
    server.on("GET", "/api/usage/benefits",
              RecordingServer::Reply(200, R"({"data":{"totalAvailableCredits":999}})", "application/json", {}, 300ms));
    auto stale = users.refreshCredits();
    ASSERT_TRUE(test::waitUntil([&] { return users.isLoadingCredits(); }));
    users.clear();
    users.setUser(user("Grace", "grace@example.org"));
    test::awaitTask(std::move(stale));
    EXPECT_FALSE(users.credits().has_value()) << "the signed-out account's balance came back";
    EXPECT_FALSE(users.isLoadingCredits());

    server.on("GET", "/api/usage/benefits", RecordingServer::Reply(200, R"({"data":{"totalAvailableCredits":3}})"));
    test::awaitTask(users.refreshCredits());
    EXPECT_EQ(users.credits(), 3);
}
