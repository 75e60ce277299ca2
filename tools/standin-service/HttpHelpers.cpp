#include "HttpHelpers.h"

#include <httplib.h>

namespace standin {

void sendJson(httplib::Response &response, int status, const nlohmann::json &body)
{
    response.status = status;
    response.set_content(body.dump(), "application/json");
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
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded())
        return std::nullopt;
    return body;
}

} // namespace standin
