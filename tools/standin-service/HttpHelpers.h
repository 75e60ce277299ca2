#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
}

namespace standin {

/// The name of the session cookie the sign-in page sets.
inline constexpr char sessionCookieName[] = "lumvar_session";

void sendJson(httplib::Response &response, int status, const nlohmann::json &body);
/// {"error": message}, the service's error form.
void sendError(httplib::Response &response, int status, const std::string &message);
/// The session cookie's value, if the request carries one.
[[nodiscard]] std::string sessionToken(const httplib::Request &request);
/// The request body as JSON, or none when it is not JSON.
[[nodiscard]] std::optional<nlohmann::json> jsonBody(const httplib::Request &request);

} // namespace standin
