#pragma once

// Drives a task to its end from a plain `main`. QCoro's own waitFor loses an exception thrown by
// the awaited task and then spins forever, so a failing run would never end.

#include <QEventLoop>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace lumvar::bench {

struct NoValue
{
};

template<typename T>
struct Outcome
{
    std::optional<std::conditional_t<std::is_void_v<T>, NoValue, T>> value;
    std::exception_ptr error;
    bool done = false;
};

// Catches everything the task throws: an exception escaping a task that nobody awaits would be
// lost, and the caller's loop would wait for it forever.
template<typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    loop->quit();
}

// Runs the event loop until `task` ends; returns its value or rethrows its error.
template<typename T>
T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    auto outcome = std::make_shared<Outcome<T>>();
    QCoro::Task<void> settling = settle(std::move(task), outcome, &loop);
    if (!outcome->done)
        loop.exec();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

} // namespace lumvar::bench
