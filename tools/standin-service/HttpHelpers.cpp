#include "HttpHelpers.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace standin {

namespace {

// Far deeper than any request of the contract. Copying or printing a value is recursive, so a
// body nested a million levels deep would otherwise take the process down with it.
constexpr int maximumJsonDepth = 64;

} // namespace

void sendJson(httplib::Response &response, int status, const nlohmann::json &body)
{
    response.status = status;
    // Recorded headers and paths are raw bytes from the wire; an invalid sequence must not turn
    // the answer into an exception.
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void sendError(httplib::Response &response, int status, const std::string &message)
{
    sendJson(response, status, {{"error", message}});
}

std::string sessionToken(const httplib::Request &request)
{
    const std::string prefix = std::string(sessionCookieName) + "=";
    for (std::size_t i = 0; i < request.get_header_value_count("Cookie"); ++i) {
        const std::string header = request.get_header_value("Cookie", i);
        std::size_t start = 0;
        while (start < header.size()) {
            std::size_t end = header.find(';', start);
            if (end == std::string::npos)
                end = header.size();
            std::string pair = header.substr(start, end - start);
            pair.erase(0, pair.find_first_not_of(' '));
            if (pair.starts_with(prefix))
                return pair.substr(prefix.size());
            start = end + 1;
        }
    }
    return {};
}

std::optional<nlohmann::json> jsonBody(const httplib::Request &request)
{
    bool tooDeep = false;
    nlohmann::json body = nlohmann::json::parse(
        request.body,
        [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json &) {
            tooDeep = tooDeep || depth > maximumJsonDepth;
            return !tooDeep;
        },
        false);
    if (tooDeep || body.is_discarded())
        return std::nullopt;
    return body;
}

bool declaresJson(const httplib::Request &request)
{
    std::string type = request.get_header_value("Content-Type");
    type = type.substr(0, type.find(';'));
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    type.erase(type.begin(), std::find_if(type.begin(), type.end(), notSpace));
    type.erase(std::find_if(type.rbegin(), type.rend(), notSpace).base(), type.end());
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type == "application/json";
}

std::optional<std::string> stringMember(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::int64_t> integerMember(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::optional(static_cast<std::int64_t>(it->get<std::uint64_t>()))
                   : std::nullopt;
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    return std::nullopt;
}

} // namespace standin
