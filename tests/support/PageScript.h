#pragma once

#include "support/AwaitTask.h"

#include <QString>
#include <QVariant>
#include <QWebEnginePage>

#include <chrono>
#include <memory>
#include <optional>

namespace lumvar::test {

/// Runs `script` in `page` and waits up to `limit` for its value; none if it did not come. The
/// value is shared with the page's callback, which may still come after the wait has given up.
inline std::optional<QVariant> runOnPage(QWebEnginePage &page, const QString &script,
                                         std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    auto result = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(script, [result](const QVariant &value) { *result = value; });
    waitUntil([&] { return result->has_value(); }, limit);
    return *result;
}

} // namespace lumvar::test
