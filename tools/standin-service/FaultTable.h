#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin {

/// What to do instead of (or before) the normal answer of a route.
struct FaultRule
{
    /// A path; it also covers every path below it ("/api/ai/gen-video/status" covers each job).
    std::string route;
    /// Empty: any method.
    std::string method;
    std::optional<int> status;
    /// Present: answer {"error": <value>}, where the value may be JSON null.
    std::optional<nlohmann::json> error;
    /// A raw body sent as it stands (e.g. malformed JSON); wins over `error`.
    std::optional<std::string> body;
    int delayMs = 0;
    /// Announce the whole body but close the connection half-way through it.
    bool truncate = false;
    /// Close the connection without answering.
    bool drop = false;
    /// How many requests the rule applies to; none means until it is cleared.
    std::optional<int> times;

    [[nodiscard]] bool answersItself() const { return status || error || body || truncate || drop; }
    [[nodiscard]] bool covers(const std::string &requestMethod, const std::string &path) const;

    /// Throws std::invalid_argument on a malformed rule.
    static FaultRule fromJson(const nlohmann::json &json);
    /// "ROUTE=FAULT": FAULT is a bare status code or a JSON object of the same keys.
    static FaultRule fromArgument(const std::string &argument);
};

/// The fault rules in force; shared by all listener threads.
class FaultTable
{
public:
    void add(FaultRule rule);
    /// Empty route: clear all.
    void clear(const std::string &route = {});
    /// The first rule covering the request, counted as used once.
    [[nodiscard]] std::optional<FaultRule> take(const std::string &method, const std::string &path);

private:
    std::mutex m_mutex;
    std::vector<FaultRule> m_rules;
};

} // namespace standin
