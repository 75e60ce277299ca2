#pragma once

#include "async/CancelToken.h"
#include "async/Clock.h"

#include <QCoroTask>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>

namespace lumvar {

struct RetryPolicy
{
    int maxAttempts = 1;
    /// The first backoff bound; it doubles after each failed attempt, up to `maxBackoff`.
    std::chrono::milliseconds initialBackoff{1000};
    std::chrono::milliseconds maxBackoff{20000};
};

/// After a failed attempt: true tries again, false rethrows that attempt's error.
using RetryDecision = std::function<bool(const std::exception_ptr &)>;
/// Picks the wait for one backoff, between zero and `bound` inclusive.
using JitterSource = std::function<std::chrono::milliseconds(std::chrono::milliseconds bound)>;

/// Full jitter: uniform between zero and the bound.
inline std::chrono::milliseconds fullJitter(std::chrono::milliseconds bound)
{
    if (bound.count() <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(QRandomGenerator::global()->bounded(static_cast<qint64>(bound.count()) + 1));
}

/// Runs `operation` (a callable returning `QCoro::Task<T>`) until it succeeds, `decide` says to
/// rethrow, or `policy.maxAttempts` attempts have failed; the last attempt's error is rethrown
/// unchanged. Backoff waits are measured on `clock` and end early with `Cancelled` through `token`.
template<typename T, typename Operation>
QCoro::Task<T> retry(Operation operation, RetryPolicy policy, RetryDecision decide, Clock &clock,
                     CancelToken token = CancelToken(), JitterSource jitter = fullJitter)
{
    auto bound = policy.initialBackoff;
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            co_return co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt >= policy.maxAttempts || !decide(failure))
            std::rethrow_exception(failure);
        co_await clock.sleep(jitter(bound), token);
        bound = std::min(bound * 2, policy.maxBackoff);
    }
}

} // namespace lumvar
