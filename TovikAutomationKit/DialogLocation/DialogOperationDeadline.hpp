#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::automation {

// One time budget for a whole dialog operation, bound to the running task so that every read it
// makes, however deep, sees the same budget. A budget made inside a running operation never
// outlives the operation's own. The operation's own limit in real time, as a request's is: its
// deadline is an instant of `clock`, the state-wait clock unless a test gives it one of its own,
// and is judged there, whatever clock the reads' budgets are counted on.
struct DialogOperationDeadline {
    using TimePoint = platform::ContinuousClock::time_point;
    using Clock = std::shared_ptr<const platform::DeadlineClock>;

    // "Never" once the time-out lies past the clock's range.
    platform::Deadline deadline = platform::Deadline::never();
    // As the caller gave it; never capped.
    double timeoutSeconds = 0;
    std::string operationName;
    Clock clock = platform::StateWaitClock::shared();

    // The budget in force for the current task (absent outside any binding).
    static std::optional<DialogOperationDeadline> current();
    // Runs `fn` with `budget` as the current one; the previous value returns on every path.
    template <typename F> static decltype(auto) withCurrent(DialogOperationDeadline budget, F&& fn) {
        return currentBinding().withValue(std::optional<DialogOperationDeadline>(std::move(budget)),
                                          std::forward<F>(fn));
    }

    // `timeoutSeconds` from `now` on the state-wait clock, or the budget in force when that one
    // ends no later. Throws `TovikError::invalidInput` unless the time-out is finite and
    // positive.
    static DialogOperationDeadline bounded(double timeoutSeconds, const std::string& operationName,
                                           TimePoint now = platform::StateWaitClock::now());
    // The same counted from now on `clock`.
    static DialogOperationDeadline bounded(double timeoutSeconds, const std::string& operationName,
                                           Clock clock);
    // The budget in force, or a new one of `fallbackSeconds`.
    static DialogOperationDeadline resolve(const std::string& operationName, double fallbackSeconds,
                                           TimePoint now = platform::StateWaitClock::now());

    // Throws the cancellation error, or `TovikError::timeout` once the budget is spent on its
    // clock, or at `now`.
    void check() const;
    void check(TimePoint now) const;
    // Negative once spent; the clock's largest finite span for a budget that never ends, so no
    // runner is ever handed an infinite wait. Now on its clock, or at `now`.
    double remainingSeconds() const;
    double remainingSeconds(TimePoint now) const;
    bool hasPassed() const;

    friend bool operator==(const DialogOperationDeadline&, const DialogOperationDeadline&) = default;

private:
    static const platform::TaskLocal<std::optional<DialogOperationDeadline>>& currentBinding();
};

} // namespace tovik::automation
