#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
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
/// The request body as JSON, or none when it is not JSON or nests deeper than any real request.
[[nodiscard]] std::optional<nlohmann::json> jsonBody(const httplib::Request &request);
/// Whether the request says its body is JSON. A page of another site can send a form without
/// asking first, but never with this type, so routes that change state behind a browser's
/// back insist on it.
[[nodiscard]] bool declaresJson(const httplib::Request &request);

/// The member of `object` when it is there with the type asked for; none otherwise (also when
/// `object` is not an object). They never throw.
[[nodiscard]] std::optional<std::string> stringMember(const nlohmann::json &object, const char *key);
[[nodiscard]] std::optional<std::int64_t> integerMember(const nlohmann::json &object, const char *key);

} // namespace standin
