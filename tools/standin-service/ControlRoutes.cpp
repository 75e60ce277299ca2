#include "ControlRoutes.h"

#include "AppcastFeed.h"
#include "FaultTable.h"
#include "HttpHelpers.h"
#include "RequestRecorder.h"
#include "ServiceState.h"

#include <httplib.h>

#include <functional>
#include <stdexcept>

namespace standin {

namespace {

using nlohmann::json;
using httplib::Request;
using httplib::Response;

using ControlHandler = std::function<json(const json &body)>;

// Every control call takes an optional JSON object and answers JSON; a bad call is a 400 with
// the reason. A call that changes something must say it sends JSON: a browser sends that type
// only after asking the service, so a page on any site cannot steer the stand-in with a form.
httplib::Server::Handler control(ControlHandler handler)
{
    return [handler = std::move(handler)](const Request &request, Response &response) {
        if (request.remote_addr != "127.0.0.1") {
            sendError(response, 403, "The control API answers loopback callers only.");
            return;
        }
        if (request.method != "GET" && !declaresJson(request)) {
            sendError(response, 415, "Control calls must be sent as application/json.");
            return;
        }
        json body = json::object();
        if (!request.body.empty()) {
            const auto parsed = jsonBody(request);
            if (!parsed || !parsed->is_object()) {
                sendError(response, 400, "The control body must be a JSON object.");
                return;
            }
            body = *parsed;
        }
        try {
            sendJson(response, 200, handler(body));
        } catch (const StateNotSaved &e) {
            sendError(response, 500, e.what());
        } catch (const std::exception &e) {
            sendError(response, 400, e.what());
        }
    };
}

} // namespace

ControlRoutes::ControlRoutes(StandinContext context)
    : m_context(context)
{
}

void ControlRoutes::install(httplib::Server &server)
{
    StandinContext &c = m_context;
    server.Post("/_control/fault", control([&c](const json &body) {
        c.faults.add(FaultRule::fromJson(body));
        return json{{"ok", true}};
    }));
    server.Post("/_control/fault/clear", control([&c](const json &body) {
        c.faults.clear(body.value("route", ""));
        return json{{"ok", true}};
    }));
    server.Post("/_control/job-outcome", control([&c](const json &body) {
        c.state.setJobOutcome(body.value("outcome", "succeed"), body.value("error", ""));
        return json{{"ok", true}};
    }));
    server.Post("/_control/session", control([&c](const json &body) {
        const std::string email = body.value("email", "editor@example.com");
        const std::string token = c.state.createSession(email, body.value("name", "Demo Editor"));
        if (body.contains("credits"))
            c.state.setCredits(email, body["credits"].get<std::int64_t>(), std::nullopt, std::nullopt);
        return json{{"name", sessionCookieName}, {"value", token}, {"email", email}};
    }));
    server.Post("/_control/credits", control([&c](const json &body) {
        std::optional<std::string> plan;
        std::optional<std::string> status;
        if (body.contains("activePlanId"))
            plan = body["activePlanId"].get<std::string>();
        if (body.contains("subscriptionStatus"))
            status = body["subscriptionStatus"].get<std::string>();
        c.state.setCredits(body.value("email", ""), body.at("credits").get<std::int64_t>(), plan, status);
        return json{{"ok", true}};
    }));
    server.Post("/_control/appcast", control([&c](const json &body) {
        const std::string mode = body.value("mode", "");
        if (!AppcastFeed::isKnownMode(mode))
            throw std::invalid_argument("mode must be newer, same, malformed, missing or stall");
        c.state.setAppcastMode(mode);
        return json{{"ok", true}};
    }));
    server.Post("/_control/reset", control([&c](const json &) {
        // The state first: when it cannot be saved, nothing is reset.
        c.state.reset();
        c.faults.clear();
        c.recorder.clear();
        return json{{"ok", true}};
    }));
    server.Get("/_control/requests", control([&c](const json &) { return c.recorder.requestsJson(); }));
    server.Get("/_control/analytics", control([&c](const json &) { return c.recorder.analyticsJson(); }));
}

} // namespace standin
