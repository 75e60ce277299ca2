// The stand-in must outlast whatever a client sends it: bad bodies, odd names, form posts from a
// browser, racing uploads and a state folder it cannot write. Other tests rely on it answering
// correctly afterwards, so every case here checks that it still does.
#include "support/StandinService.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <sys/stat.h>

using lumvar::test::StandinService;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

bool answersWithErrorText(const httplib::Result &result)
{
    if (!result)
        return false;
    const json body = json::parse(result->body, nullptr, false);
    return body.is_object() && body.contains("error") && body["error"].is_string()
           && !body["error"].get<std::string>().empty();
}

json readJson(const fs::path &path)
{
    std::ifstream in(path);
    return json::parse(in, nullptr, false);
}

class StandinRobustnessTest : public ::testing::Test
{
protected:
    void SetUp() override { start(); }

    void start() { service.emplace(QStringList{QStringLiteral("--state-dir"), QString::fromStdString(stateDir)}); }

    [[nodiscard]] httplib::Client client(int port = 0) const
    {
        httplib::Client c("127.0.0.1", port != 0 ? port : service->baseUrl().port());
        c.set_read_timeout(30);
        return c;
    }
    httplib::Headers signIn(const QString &email = QStringLiteral("editor@example.com"))
    {
        const auto session = service->createSession(email);
        return {{"Cookie", QString(session.name + u'=' + session.value).toStdString()}};
    }
    std::int64_t credits(const httplib::Headers &cookie)
    {
        const auto result = client().Get("/api/usage/benefits", cookie);
        if (!result || result->status != 200)
            return -1;
        return json::parse(result->body)["data"]["totalAvailableCredits"].get<std::int64_t>();
    }
    httplib::Result buy(const httplib::Headers &cookie, int amount)
    {
        return client().Post("/ext/pricing/purchase", cookie, json{{"credits", amount}}.dump(), "application/json");
    }
    httplib::Result signUpload(const httplib::Headers &cookie, std::int64_t size)
    {
        return client().Post("/api/storage/sign-upload", cookie,
                             json{{"filename", "clip.mp4"}, {"content_type", "video/mp4"}, {"size_bytes", size}}.dump(),
                             "application/json");
    }

    QTemporaryDir scratch;
    const fs::path stateDir = fs::path(scratch.path().toStdString()) / "state";
    std::optional<StandinService> service;
};

TEST_F(StandinRobustnessTest, BadBodiesGetA400WithTheReasonAndChangeNothing)
{
    const httplib::Headers cookie = signIn();
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case
    {
        const char *path;
        std::string body;
    };
    const Case cases[] = {
        {"/api/storage/sign-upload", "{not json"},
        {"/api/storage/sign-upload", "[]"},
        {"/api/storage/sign-upload", "null"},
        {"/api/storage/sign-upload", "{}"},
        {"/api/storage/sign-upload", R"({"filename": "a.mp4", "content_type": "video/mp4"})"},
        {"/api/storage/sign-upload", R"({"filename": 5, "content_type": "video/mp4", "size_bytes": 10})"},
        {"/api/storage/sign-upload", R"({"filename": "a.mp4", "content_type": "video/mp4", "size_bytes": "10"})"},
        {"/api/storage/sign-upload", R"({"filename": "a.mp4", "content_type": "video/mp4", "size_bytes": 1.5})"},
        {"/api/storage/sign-upload",
         R"({"filename": "a.mp4", "content_type": "video/mp4", "size_bytes": 18446744073709551615})"},
        {"/api/storage/sign-upload", deep},
        {"/api/ai/gen-video", "{not json"},
        {"/api/ai/gen-video", "[]"},
        {"/api/ai/gen-video", R"({"modelId": 1})"},
        {"/api/ai/gen-video", R"({"modelId": "wan-video/wan-2.7-t2v", "input": "x"})"},
        {"/api/ai/gen-video", deep},
        {"/ext/login/submit", "{not json"},
        {"/ext/login/submit", "[]"},
        {"/ext/login/submit", R"({"email": 5})"},
        {"/ext/login/submit", R"({"email": "a@b.example", "name": 5})"},
        {"/ext/pricing/purchase", "{not json"},
        {"/ext/pricing/purchase", "{}"},
        {"/ext/pricing/purchase", R"({"credits": "100"})"},
        {"/ext/pricing/purchase", R"({"credits": 1.5})"},
        {"/ext/pricing/purchase", "[100]"},
        {"/analytics/ingest", "{not json"},
        {"/analytics/ingest", deep},
        {"/_control/fault", R"({"route": 5})"},
        {"/_control/fault", "[]"},
        {"/_control/fault/clear", R"({"route": 1})"},
        {"/_control/session", R"({"email": 5})"},
        {"/_control/credits", "{}"},
        {"/_control/credits", R"({"credits": "many"})"},
        {"/_control/job-outcome", R"({"outcome": 1})"},
        {"/_control/appcast", R"({"mode": []})"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(std::string(row.path) + " " + row.body.substr(0, 80));
        const auto result = client().Post(row.path, cookie, row.body, "application/json");
        ASSERT_TRUE(result) << "the service went away";
        EXPECT_EQ(result->status, 400);
        EXPECT_TRUE(answersWithErrorText(result)) << result->body;
    }

    // Bytes that are not UTF-8 in a path or a header still leave the request log readable.
    EXPECT_EQ(client().Get("/api/ai/models%FF", {{"X-Note", "\xff\xfe"}})->status, 404);
    EXPECT_NO_THROW((void)service->requests());
    EXPECT_EQ(client().Get("/api/ai/models")->status, 200);
    EXPECT_EQ(credits(cookie), 500) << "no refused body bought or charged anything";
}

TEST_F(StandinRobustnessTest, LongNonAsciiNamesAreCutBetweenCharacters)
{
    struct Case
    {
        const char *email;
        std::string name;
        std::string kept; // the longest whole-character start of at most 120 bytes
    };
    std::string eAcute;
    std::string smile;
    std::string euro;
    for (int i = 0; i < 100; ++i)
        eAcute += "\u00e9";
    for (int i = 0; i < 40; ++i)
        smile += "\U0001F600";
    for (int i = 0; i < 50; ++i)
        euro += "\u20ac";
    const Case cases[] = {
        {"two@example.com", "x" + eAcute, "x" + eAcute.substr(0, 118)},
        {"four@example.com", "ab" + smile, "ab" + smile.substr(0, 116)},
        {"three@example.com", euro, euro.substr(0, 120)},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.email);
        const auto signedIn =
            client().Post("/ext/login/submit", json{{"email", row.email}, {"name", row.name}}.dump(), "application/json");
        ASSERT_TRUE(signedIn);
        ASSERT_EQ(signedIn->status, 200);
        const std::string setCookie = signedIn->get_header_value("Set-Cookie");
        const httplib::Headers cookie{{"Cookie", setCookie.substr(0, setCookie.find(';'))}};

        const auto session = client().Get("/api/auth/get-session", cookie);
        ASSERT_TRUE(session);
        ASSERT_EQ(session->status, 200);
        EXPECT_EQ(json::parse(session->body)["user"]["name"], row.kept);
        // Later changes are still saved and answered.
        const auto bought = buy(cookie, 10);
        ASSERT_TRUE(bought);
        EXPECT_EQ(bought->status, 200);
        EXPECT_EQ(client().Get("/api/auth/get-session", cookie)->status, 200);
    }
    const json saved = readJson(stateDir / "state.json");
    ASSERT_TRUE(saved.is_object());
    ASSERT_EQ(saved["accounts"].size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(saved["accounts"][i]["name"], cases[i].kept);
        EXPECT_EQ(saved["accounts"][i]["credits"], 510);
    }
}

TEST_F(StandinRobustnessTest, FormPostsCannotSteerTheServiceOrItsPages)
{
    const httplib::Headers cookie = signIn();
    // What a form can send: JSON-looking text that only its type gives away.
    const std::pair<const char *, std::function<std::string(const std::string &)>> types[] = {
        {"application/x-www-form-urlencoded", [](const std::string &json) { return json; }},
        {"text/plain", [](const std::string &json) { return json; }},
        {"", [](const std::string &json) { return json; }},
        {"multipart/form-data; boundary=x",
         [](const std::string &json) {
             return "--x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" + json + "\r\n--x--\r\n";
         }},
    };
    const std::pair<const char *, const char *> routes[] = {
        {"/_control/reset", "{}"},
        {"/_control/credits", R"({"credits": 0})"},
        {"/ext/login/submit", R"({"email": "attacker@example.com"})"},
        {"/ext/pricing/purchase", R"({"credits": 100})"},
    };
    for (const auto &[path, body] : routes) {
        for (const auto &[type, wrap] : types) {
            SCOPED_TRACE(std::string(path) + " as \"" + type + "\"");
            const auto result = client().Post(path, cookie, wrap(body), type);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 415);
            EXPECT_TRUE(answersWithErrorText(result)) << result->body;
            EXPECT_FALSE(result->has_header("Set-Cookie"));
        }
    }
    EXPECT_EQ(credits(cookie), 500) << "the session survived and no credits moved";

    const auto withCharset =
        client().Post("/_control/appcast", json{{"mode", "newer"}}.dump(), "application/json; charset=utf-8");
    ASSERT_TRUE(withCharset);
    EXPECT_EQ(withCharset->status, 200);
}

TEST_F(StandinRobustnessTest, StateFileIsOwnerOnlyAndLoadsBack)
{
    // A leftover of an interrupted save, readable by anyone.
    service.reset();
    fs::create_directories(stateDir);
    std::ofstream(stateDir / "state.json.partial") << "{}";
    fs::permissions(stateDir / "state.json.partial", fs::perms(0644));
    start();

    const httplib::Headers cookie = signIn();
    struct stat info {};
    ASSERT_EQ(::stat((stateDir / "state.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_FALSE(fs::exists(stateDir / "state.json.partial"));

    ASSERT_EQ(buy(cookie, 25)->status, 200);
    service.reset();
    start();
    EXPECT_EQ(credits(cookie), 525) << "the session and the purchase outlive a restart";

    // An emptied state is still a state the next start can read.
    service->reset(); // the service's own reset: no accounts, sessions or jobs
    service.reset();  // stops it
    EXPECT_NO_THROW(start());
}

TEST_F(StandinRobustnessTest, ASecondStandinOnATakenPortStopsWithAClearErrorAndTheFirstServesOn)
{
    const int port = service->baseUrl().port();
    QProcess second;
    second.setProgram(StandinService::program());
    second.setArguments({QStringLiteral("--port"), QString::number(port)});
    second.start();
    ASSERT_TRUE(second.waitForStarted(10000));
    if (!second.waitForFinished(10000)) {
        second.kill();
        second.waitForFinished(5000);
        FAIL() << "a second stand-in kept running on the taken port: " << second.readAllStandardOutput().toStdString();
    }
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    const std::string said = second.readAllStandardError().toStdString();
    EXPECT_NE(said.find("cannot listen on 127.0.0.1:" + std::to_string(port) + ": the port is already in use"),
              std::string::npos)
        << said;
    EXPECT_EQ(second.readAllStandardOutput().toStdString().find("LISTENING"), std::string::npos);

    // Every request still reaches the first one: none is answered by a second listener.
    const httplib::Headers cookie = signIn();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(credits(cookie), 500) << "request " << i;

    // Its port is free again as soon as it stops, so a restart takes it at once; told to stop
    // right after it said it listens, the new one stops.
    service.reset();
    QProcess again;
    again.setProgram(second.program());
    again.setArguments(second.arguments());
    again.start();
    ASSERT_TRUE(again.waitForStarted(10000));
    ASSERT_TRUE(again.waitForReadyRead(10000));
    EXPECT_TRUE(again.readAllStandardOutput().startsWith("LISTENING")) << "the port was not taken again";
    again.terminate();
    EXPECT_TRUE(again.waitForFinished(10000));
}

TEST_F(StandinRobustnessTest, AChangeThatCannotBeSavedIsRefusedAndNotMade)
{
    // Run as root, so permissions would not stop a write: a folder sits where a file must go.
    struct Case
    {
        const char *name;
        fs::path blocker;
    };
    const Case cases[] = {
        {"temporary file blocked", "state.json.partial"},
        {"state file cannot be replaced", "state.json"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        service.reset();
        fs::remove_all(stateDir);
        start();
        const httplib::Headers cookie = signIn();
        ASSERT_EQ(buy(cookie, 100)->status, 200);

        fs::remove(stateDir / row.blocker);
        fs::create_directories(stateDir / row.blocker / "in-the-way");
        const auto refusedPurchase = buy(cookie, 100);
        ASSERT_TRUE(refusedPurchase);
        EXPECT_EQ(refusedPurchase->status, 500);
        EXPECT_TRUE(answersWithErrorText(refusedPurchase)) << refusedPurchase->body;
        const auto refusedSigning = signUpload(cookie, 1000);
        ASSERT_TRUE(refusedSigning);
        EXPECT_EQ(refusedSigning->status, 500);
        EXPECT_TRUE(answersWithErrorText(refusedSigning));
        const auto refusedReset = client().Post("/_control/reset", "{}", "application/json");
        ASSERT_TRUE(refusedReset);
        EXPECT_EQ(refusedReset->status, 500);
        EXPECT_TRUE(answersWithErrorText(refusedReset));
        EXPECT_EQ(credits(cookie), 600) << "neither the purchase nor the reset took effect";

        fs::remove_all(stateDir / row.blocker);
        ASSERT_EQ(buy(cookie, 1)->status, 200);
        const json saved = readJson(stateDir / "state.json");
        ASSERT_TRUE(saved.is_object());
        EXPECT_EQ(saved["accounts"][0]["credits"], 601);
        EXPECT_FALSE(saved.contains("uploads")) << "the refused signing was not kept";
    }
}

TEST_F(StandinRobustnessTest, OfTwoPutsToOneAddressExactlyOneWrites)
{
    const httplib::Headers cookie = signIn();
    constexpr std::size_t size = 256 * 1024;
    const auto signedUpload = signUpload(cookie, size);
    ASSERT_TRUE(signedUpload);
    ASSERT_EQ(signedUpload->status, 200);
    const json data = json::parse(signedUpload->body)["data"];
    const QUrl url(QString::fromStdString(data["upload_url"].get<std::string>()));
    const std::string path = url.path().toStdString();
    const fs::path partial = stateDir / "uploads" / (path.substr(path.rfind('/') + 1) + ".partial");
    const fs::path stored = stateDir / "uploads" / path.substr(path.rfind('/') + 1);
    const httplib::Headers headers{{"x-upload-signature", data["required_headers"]["x-upload-signature"]}};

    // The first PUT sends half its body, then waits until the second has its answer.
    std::promise<void> secondAnswered;
    auto secondDone = secondAnswered.get_future().share();
    auto first = std::async(std::launch::async, [&] {
        const std::string bytes(size, 'a');
        auto c = client(url.port());
        const auto result = c.Put(
            path, headers, size,
            [&](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                if (offset == size / 2)
                    secondDone.wait_for(std::chrono::seconds(20));
                const std::size_t length = offset < size / 2 ? size / 2 : size - offset;
                return sink.write(bytes.data() + offset, length);
            },
            "video/mp4");
        return result ? result->status : -1;
    });
    // Its half body reaching the disk shows that it holds the address.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(partial) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(partial));

    const auto second = client(url.port()).Put(path, headers, std::string(size, 'b'), "video/mp4");
    secondAnswered.set_value();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 409);
    EXPECT_TRUE(answersWithErrorText(second));
    EXPECT_EQ(first.get(), 200);

    std::ifstream in(stored, std::ios::binary);
    const std::string kept{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(kept == std::string(size, 'a')) << "the stored file is not the winner's body, whole: " << kept.size()
                                                << " bytes, starting with " << kept.substr(0, 8);
    EXPECT_EQ(client(url.port()).Put(path, headers, std::string(size, 'c'), "video/mp4")->status, 409);
}

} // namespace
