#include "FaultTable.h"

#include <stdexcept>

namespace standin {

bool FaultRule::covers(const std::string &requestMethod, const std::string &path) const
{
    if (!method.empty() && method != requestMethod)
        return false;
    if (path == route)
        return true;
    const std::string prefix = route.ends_with('/') ? route : route + '/';
    return path.starts_with(prefix);
}

FaultRule FaultRule::fromJson(const nlohmann::json &json)
{
    if (!json.is_object())
        throw std::invalid_argument("a fault must be a JSON object");
    FaultRule rule;
    try {
        rule.route = json.value("route", std::string());
        rule.method = json.value("method", std::string());
        if (json.contains("status") && !json["status"].is_null())
            rule.status = json["status"].get<int>();
        if (json.contains("error"))
            rule.error = json["error"];
        if (json.contains("body") && !json["body"].is_null())
            rule.body = json["body"].get<std::string>();
        rule.delayMs = json.value("delayMs", 0);
        rule.truncate = json.value("truncate", false);
        rule.drop = json.value("drop", false);
        if (json.contains("times") && !json["times"].is_null())
            rule.times = json["times"].get<int>();
    } catch (const nlohmann::json::exception &e) {
        throw std::invalid_argument(std::string("bad fault: ") + e.what());
    }
    if (rule.route.empty() || rule.route.front() != '/')
        throw std::invalid_argument("a fault needs a \"route\" beginning with \"/\"");
    if (rule.status && (*rule.status < 100 || *rule.status > 599))
        throw std::invalid_argument("a fault's status must be between 100 and 599");
    if (rule.error && !rule.error->is_string() && !rule.error->is_null())
        throw std::invalid_argument("a fault's \"error\" must be a string or null");
    if (rule.delayMs < 0 || (rule.times && *rule.times <= 0))
        throw std::invalid_argument("a fault's \"delayMs\" and \"times\" must be positive");
    if (!rule.answersItself() && rule.delayMs == 0)
        throw std::invalid_argument("a fault needs at least one of status, error, body, truncate, drop or delayMs");
    return rule;
}

FaultRule FaultRule::fromArgument(const std::string &argument)
{
    const auto equals = argument.find('=');
    if (equals == std::string::npos)
        throw std::invalid_argument("--fault needs ROUTE=FAULT, got \"" + argument + "\"");
    const std::string faultText = argument.substr(equals + 1);
    nlohmann::json json = nlohmann::json::parse(faultText, nullptr, false);
    if (json.is_number_integer())
        json = nlohmann::json{{"status", json}};
    if (!json.is_object())
        throw std::invalid_argument("--fault FAULT must be a status code or a JSON object, got \"" + faultText + "\"");
    json["route"] = argument.substr(0, equals);
    return fromJson(json);
}

void FaultTable::add(FaultRule rule)
{
    std::lock_guard lock(m_mutex);
    m_rules.push_back(std::move(rule));
}

void FaultTable::clear(const std::string &route)
{
    std::lock_guard lock(m_mutex);
    if (route.empty())
        m_rules.clear();
    else
        std::erase_if(m_rules, [&](const FaultRule &rule) { return rule.route == route; });
}

std::optional<FaultRule> FaultTable::take(const std::string &method, const std::string &path)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!it->covers(method, path))
            continue;
        FaultRule rule = *it;
        if (it->times && --*it->times == 0)
            m_rules.erase(it);
        return rule;
    }
    return std::nullopt;
}

} // namespace standin
