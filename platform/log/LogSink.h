#pragma once

#include <QMutex>
#include <QStringList>

#include <optional>

// Shared between the line writer and the test capture; not for other callers.
namespace lumvar::log::detail {
QMutex &sinkMutex();
std::optional<QStringList> &capturedLines();
} // namespace lumvar::log::detail
