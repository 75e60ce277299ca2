#pragma once

#include "service/VideoJobSummary.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace lumvar {

/// One job of the history as the panel shows it: the service's summary, plus what we learned
/// locally about its result.
struct HistoryJob
{
    VideoJobSummary summary{};
    /// The result file on disk, once known.
    std::optional<QUrl> localURL{};
    /// e.g. "16:9", once the result file's track has been read.
    std::optional<QString> aspectRatioLabel{};

    [[nodiscard]] const QString &id() const { return summary.jobID; }
    bool operator==(const HistoryJob &) const = default;
};

} // namespace lumvar
