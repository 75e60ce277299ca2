#include "RequestRecorder.h"

namespace standin {

void RequestRecorder::record(Entry entry)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

void RequestRecorder::recordAnalytics(nlohmann::json batch)
{
    std::lock_guard lock(m_mutex);
    m_batches.push_back(std::move(batch));
}

void RequestRecorder::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_batches.clear();
}

nlohmann::json RequestRecorder::requestsJson() const
{
    std::lock_guard lock(m_mutex);
    auto list = nlohmann::json::array();
    for (const Entry &entry : m_entries) {
        // Header names keep their case as sent; a list keeps repeated headers apart.
        auto headers = nlohmann::json::array();
        for (const auto &[name, value] : entry.headers)
            headers.push_back({{"name", name}, {"value", value}});
        list.push_back({{"listener", entry.listener},
                        {"method", entry.method},
                        {"path", entry.path},
                        {"query", entry.query},
                        {"headers", headers},
                        {"bodySize", entry.bodySize}});
    }
    return {{"requests", list}};
}

nlohmann::json RequestRecorder::analyticsJson() const
{
    std::lock_guard lock(m_mutex);
    return {{"batches", m_batches}};
}

} // namespace standin
