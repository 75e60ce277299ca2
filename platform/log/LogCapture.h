#pragma once

#include <QStringList>

namespace lumvar::log {

/// Test sink: while one exists, every line is recorded here (and still goes to standard error,
/// but not to the system log). One capture at a time.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] QStringList lines() const;
    [[nodiscard]] QStringList linesStartingWith(const QString &prefix) const;
    void clear();
};

} // namespace lumvar::log
