#include "ApiRoutes.h"

#include "AppcastFeed.h"
#include "FaultTable.h"
#include "HttpHelpers.h"
#include "ModelCatalog.h"
#include "RequestRecorder.h"
#include "ServiceState.h"
#include "StopSignal.h"
#include "WebPages.h"

#include <httplib.h>

#include <charconv>

namespace standin {

namespace {

using nlohmann::json;
using httplib::Request;
using httplib::Response;

// Large enough for any prepared clip, small enough to refuse a nonsense size.
constexpr std::int64_t maximumUploadBytes = std::int64_t(2) * 1024 * 1024 * 1024;

// Max-Age 2592000 is 30 × 86400 seconds; HttpOnly keeps the token away from page scripts.
std::string sessionCookie(const std::string &token)
{
    // Thirty days, like a real sign-in: the session survives restarts of the panel.
    return std::string(sessionCookieName) + "=" + token + "; Path=/; HttpOnly; SameSite=Lax; Max-Age=2592000";
}

} // namespace

ApiRoutes::ApiRoutes(StandinContext context)
    : m_context(context)
{
}

void ApiRoutes::install(httplib::Server &server)
{
    // Turns a const member-function pointer into a callable httplib accepts. It captures this, so
    // the routes object must outlive the server's request handling.
    auto bind = [this](void (ApiRoutes::*handler)(const Request &, Response &) const) {
        return [this, handler](const Request &request, Response &response) { (this->*handler)(request, response); };
    };
    server.Get("/api/auth/get-session", bind(&ApiRoutes::getSession));
    server.Post("/api/auth/sign-out", bind(&ApiRoutes::signOut));
    server.Get("/api/usage/benefits", bind(&ApiRoutes::benefits));
    // The catalog is served without any session check.
    server.Get("/api/ai/models", [this](const Request &, Response &response) {
        sendJson(response, 200, {{"data", m_context.catalog.catalogJson()}});
    });
    server.Post("/api/storage/sign-upload", bind(&ApiRoutes::signUpload));
    server.Post("/api/ai/gen-video", bind(&ApiRoutes::createJob));
    // Capture group 1 is the job id that jobStatus reads from matches[1]; [^/]+ keeps slashes out
    // of it.
    server.Get(R"(/api/ai/gen-video/status/([^/]+))", bind(&ApiRoutes::jobStatus));
    server.Get("/api/ai/jobs", bind(&ApiRoutes::jobs));
    server.Get("/ext/login", [](const Request &, Response &response) {
        response.set_content(WebPages::login(), "text/html; charset=utf-8");
    });
    server.Post("/ext/login/submit", bind(&ApiRoutes::loginSubmit));
    server.Get("/ext/pricing", [](const Request &, Response &response) {
        response.set_content(WebPages::pricing(), "text/html; charset=utf-8");
    });
    server.Post("/ext/pricing/purchase", bind(&ApiRoutes::purchase));
    server.Get("/releases/appcast.xml", bind(&ApiRoutes::appcast));
    server.Post("/analytics/ingest", bind(&ApiRoutes::ingest));
}

std::optional<Account> ApiRoutes::requireAccount(const Request &request, Response &response) const
{
    // A missing or unknown token gives an empty account, and the 401 is written here so callers
    // only have to return.
    auto account = m_context.state.accountForSession(sessionToken(request));
    if (!account)
        sendError(response, 401, "Not signed in.");
    return account;
}

void ApiRoutes::getSession(const Request &request, Response &response) const
{
    const auto account = m_context.state.accountForSession(sessionToken(request));
    // A signed-out caller gets 200 with a JSON null, not 401, so an unknown session reads as
    // signed out rather than as an error.
    if (!account) {
        sendJson(response, 200, nullptr);
        return;
    }
    json user = {{"id", account->id}, {"email", account->email}, {"image", nullptr}};
    // An empty name is sent as null.
    user["name"] = account->name.empty() ? json(nullptr) : json(account->name);
    sendJson(response, 200, {{"session", {{"userId", account->id}}}, {"user", user}});
}

void ApiRoutes::signOut(const Request &request, Response &response) const
{
    // The session is ended and the cookie expired with Max-Age=0 even when the token matched no
    // session.
    m_context.state.endSession(sessionToken(request));
    response.set_header("Set-Cookie", std::string(sessionCookieName) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");
    sendJson(response, 200, {{"success", true}});
}

void ApiRoutes::benefits(const Request &request, Response &response) const
{
    const auto account = requireAccount(request, response);
    if (!account)
        return;
    json data = {{"totalAvailableCredits", account->credits}};
    // Plan and subscription fields appear only when the account has them.
    if (account->planId)
        data["activePlanId"] = *account->planId;
    if (account->subscriptionStatus)
        data["subscriptionStatus"] = *account->subscriptionStatus;
    sendJson(response, 200, {{"data", data}});
}

void ApiRoutes::signUpload(const Request &request, Response &response) const
{
    const auto account = requireAccount(request, response);
    if (!account)
        return;
    const auto body = jsonBody(request);
    // When the body is not JSON or lacks a member, that optional stays empty and the request fails
    // with 400 below.
    const auto filename = body ? stringMember(*body, "filename") : std::nullopt;
    const auto contentType = body ? stringMember(*body, "content_type") : std::nullopt;
    // Not a conditional expression: g++ 12 at -O3 wrongly warns that its empty branch is read.
    std::optional<std::int64_t> size;
    if (body)
        size = integerMember(*body, "size_bytes");
    if (!filename || !contentType || !size) {
        sendError(response, 400, "Invalid request: filename, content_type and size_bytes are required.");
        return;
    }
    // The content type is sent back as a required header value, where a CR or LF would split the
    // header.
    if (filename->empty() || contentType->empty() || contentType->find_first_of("\r\n") != std::string::npos) {
        sendError(response, 400, "Invalid request: filename and content_type must not be empty.");
        return;
    }
    // The accepted range is 1 byte up to 2 GiB (2,147,483,648 bytes), both ends included.
    if (*size <= 0 || *size > maximumUploadBytes) {
        sendError(response, 400, "Invalid request: size_bytes is out of range.");
        return;
    }
    // The object key, signature and upload URL all come from the service state, keyed by the
    // record's id.
    const SignedUploadRecord upload = m_context.state.signUpload(account->id, *filename, *contentType, *size);
    sendJson(response, 200,
             {{"data",
               {{"object_key", upload.objectKey},
                {"upload_url", m_context.state.uploadUrl(upload.id)},
                {"required_headers", {{"Content-Type", upload.contentType}, {"x-upload-signature", upload.signature}}}}}});
}

void ApiRoutes::createJob(const Request &request, Response &response) const
{
    const auto account = requireAccount(request, response);
    if (!account)
        return;
    const auto body = jsonBody(request);
    if (!body) {
        sendError(response, 400, "Invalid request: the body is not JSON.");
        return;
    }
    try {
        // check throws for a generation it refuses, and createJob throws when credits run short.
        const CheckedGeneration generation = m_context.catalog.check(*body);
        const JobRecord job = m_context.state.createJob(account->id, generation);
        sendJson(response, 200, {{"data", {{"job_id", job.id}, {"cost", job.generation.cost}}}});
    } catch (const InsufficientCredits &e) {
        sendError(response, 402, e.what());
    } catch (const std::invalid_argument &e) {
        sendError(response, 400, e.what());
    }
}

void ApiRoutes::jobStatus(const Request &request, Response &response) const
{
    const auto account = requireAccount(request, response);
    if (!account)
        return;
    // The account id is passed along with the job id, and any empty answer becomes a 404.
    const auto view = m_context.state.pollJob(account->id, request.matches[1].str());
    if (!view) {
        sendError(response, 404, "Job not found.");
        return;
    }
    json data = {{"status", view->status}};
    if (view->outputUrl)
        data["output_url"] = *view->outputUrl;
    if (view->error)
        data["error"] = *view->error;
    sendJson(response, 200, {{"data", data}});
}

void ApiRoutes::jobs(const Request &request, Response &response) const
{
    const auto account = requireAccount(request, response);
    if (!account)
        return;
    // The default is 20. The whole text must parse and fall within 1..100: "50x" leaves text
    // unread, while "0" and "101" are out of range; all three give 400.
    std::size_t limit = 20;
    if (request.has_param("limit")) {
        const std::string text = request.get_param_value("limit");
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
        if (error != std::errc() || end != text.data() + text.size() || limit == 0 || limit > 100) {
            sendError(response, 400, "Invalid limit.");
            return;
        }
    }
    sendJson(response, 200, {{"data", {{"jobs", m_context.state.recentJobs(account->id, limit)}}}});
}

void ApiRoutes::loginSubmit(const Request &request, Response &response) const
{
    // The content type is checked before the body is read, so a form post gets 415.
    if (!declaresJson(request)) {
        sendError(response, 415, "The sign-in form posts JSON.");
        return;
    }
    const auto body = jsonBody(request);
    const std::string email = body ? stringMember(*body, "email").value_or("") : "";
    // An address must be non-empty, at most 254 characters long and contain an '@'.
    if (email.empty() || email.size() > 254 || email.find('@') == std::string::npos) {
        sendError(response, 400, "Enter an e-mail address.");
        return;
    }
    // The body exists here, because a non-empty e-mail could only come from it. An absent name
    // becomes an empty string, while a name that is present but not text leaves name empty and
    // gives 400.
    const auto name = body->contains("name") ? stringMember(*body, "name") : std::string();
    if (!name) {
        sendError(response, 400, "The name must be text.");
        return;
    }
    const std::string token = m_context.state.createSession(email, *name);
    response.set_header("Set-Cookie", sessionCookie(token));
    sendJson(response, 200, {{"success", true}});
}

void ApiRoutes::purchase(const Request &request, Response &response) const
{
    if (!declaresJson(request)) {
        sendError(response, 415, "The pricing page posts JSON.");
        return;
    }
    // The session is looked up directly, not through requireAccount, so this 401 carries its own
    // message.
    const auto account = m_context.state.accountForSession(sessionToken(request));
    if (!account) {
        sendError(response, 401, "Sign in before buying credits.");
        return;
    }
    const auto body = jsonBody(request);
    // A missing or non-integer credits value counts as 0 and is refused; packs range from 1 to
    // 100000.
    const std::int64_t credits = body ? integerMember(*body, "credits").value_or(0) : 0;
    if (credits <= 0 || credits > 100000) {
        sendError(response, 400, "Choose a credit pack.");
        return;
    }
    const std::int64_t balance = m_context.state.addCredits(account->id, credits);
    // The checkout id is built from the new balance and the account id.
    sendJson(response, 200, {{"sessionId", "cs_" + std::to_string(balance) + "_" + account->id},
                             {"totalAvailableCredits", balance}});
}

void ApiRoutes::appcast(const Request &, Response &response) const
{
    // The mode is chosen in the service state: "missing" gives 404, "stall" holds the request, and
    // any other mode is passed to the feed builder.
    const std::string mode = m_context.state.appcastMode();
    if (mode == "missing") {
        response.status = 404;
        response.set_content("Not found\n", "text/plain");
        return;
    }
    if (mode == "stall") {
        // Held until the client gives up or the service stops.
        m_context.stop.sleepFor(std::chrono::minutes(10));
        // A stalled request ends with 503 and no body.
        response.status = 503;
        return;
    }
    response.set_content(AppcastFeed::body(mode), "application/xml");
}

void ApiRoutes::ingest(const Request &request, Response &response) const
{
    // The library has already undone a gzip Content-Encoding; the header says what was sent.
    const auto body = jsonBody(request);
    if (!body) {
        sendError(response, 400, "The batch is not JSON.");
        return;
    }
    // Both headers are kept as received next to the parsed body, so tests can check how a batch
    // was encoded.
    m_context.recorder.recordAnalytics({{"contentEncoding", request.get_header_value("Content-Encoding")},
                                        {"contentType", request.get_header_value("Content-Type")},
                                        {"body", *body}});
    sendJson(response, 200, {{"status", 1}});
}

} // namespace standin
