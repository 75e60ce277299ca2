#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace standin {

/// What the stand-in has been asked, for tests to read back: every request of both listeners
/// and every analytics batch.
class RequestRecorder
{
public:
    struct Entry
    {
        std::string listener; // "api" or "storage"
        std::string method;
        std::string path;
        std::string query;
        std::vector<std::pair<std::string, std::string>> headers;
        std::int64_t bodySize = 0;
    };

    void record(Entry entry);
    void recordAnalytics(nlohmann::json batch);
    void clear();

    [[nodiscard]] nlohmann::json requestsJson() const;
    [[nodiscard]] nlohmann::json analyticsJson() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::vector<nlohmann::json> m_batches;
};

} // namespace standin
