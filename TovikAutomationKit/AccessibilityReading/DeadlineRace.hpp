#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"

namespace tovik::automation {

// One race between an operation, a timer and the waiting caller's cancellation, decided exactly
// once: whichever resolves it first decides what the caller gets, and every later resolution is
// dropped. How the operation is started (a task in a domain, a worker lane, a thread) is the
// caller's business; the race only admits it once, keeps the tasks and resumes the caller.
// Shared by all of them through `std::shared_ptr`. The lock guards the fields below it and is
// never held while anything is called out: tasks are cancelled and the caller resumed after it
// is left.
template <typename Result> class DeadlineRace : public std::enable_shared_from_this<DeadlineRace<Result>> {
public:
    using Instant = ElementDetectionClock::Instant;
    using Clock = std::shared_ptr<const ElementDetectionClock>;
    using Continuation = std::shared_ptr<platform::OneShot<Result>>;
    // The operation's outcome: its value or the error it threw.
    using Outcome = std::variant<Result, std::exception_ptr>;

    // Whether an answer that comes at or after the deadline still counts as the answer, or as
    // the time-out.
    enum class LateAnswers { stand, timeOut };
    // What decided the race.
    enum class Decision { open, answered, timedOut, cancelled };

    // `timedOut` is what a time-out answers.
    DeadlineRace(Instant deadline, Clock clock, std::exception_ptr timedOut, LateAnswers lateAnswers)
        : clock_(std::move(clock)), deadline_(deadline), timedOut_(std::move(timedOut)), lateAnswers_(lateAnswers) {}

    static std::shared_ptr<DeadlineRace> make(Instant deadline, Clock clock, std::exception_ptr timedOut,
                                              LateAnswers lateAnswers) {
        return std::make_shared<DeadlineRace>(deadline, std::move(clock), std::move(timedOut), lateAnswers);
    }

    DeadlineRace(const DeadlineRace&) = delete;
    DeadlineRace& operator=(const DeadlineRace&) = delete;

    Instant deadline() const { return deadline_; }
    const Clock& clock() const { return clock_; }
    bool hasPassed() const { return clock_->now() >= deadline_; }

    Decision decision() const {
        std::lock_guard guard(lock_);
        return decision_;
    }

    // Registers the suspended caller; true while the race is open. A caller that comes after the
    // decision is resumed at once with the outcome that decided it.
    bool setContinuation(Continuation continuation) {
        std::optional<Outcome> decided;
        {
            std::lock_guard guard(lock_);
            // A claimed race has its answer still to come.
            if (decision_ == Decision::open || claimed_) {
                continuation_ = std::move(continuation);
                return decision_ == Decision::open;
            }
            decided = std::move(terminal_);
        }
        if (decided) deliver(*continuation, std::move(*decided));
        return false;
    }

    // Keeps the operation's task (cancelled when something else decides the race; none for an
    // operation that must never be cancelled) and the timer's, or cancels both when the race is
    // already decided. An operation that has claimed the race is left to deliver its answer.
    void setTasks(std::optional<platform::Task<void>> work, std::optional<platform::Task<void>> timeout) {
        {
            std::lock_guard guard(lock_);
            if (decision_ == Decision::open) {
                workTask_ = std::move(work);
                timeoutTask_ = std::move(timeout);
                return;
            }
            if (claimed_)
                work.reset();
        }
        if (work) work->cancel();
        if (timeout) timeout->cancel();
    }
    void setTimeoutTask(platform::Task<void> timeout) {
        {
            std::lock_guard guard(lock_);
            if (decision_ == Decision::open) {
                timeoutTask_ = std::move(timeout);
                return;
            }
        }
        timeout.cancel();
    }

    // Permission to start the operation: given once, while the race is open and before the
    // deadline. An operation whose turn comes at or after the deadline is refused and decides
    // the race as a time-out.
    bool claimWork() {
        {
            std::lock_guard guard(lock_);
            if (decision_ != Decision::open || started_) return false;
            if (clock_->now() < deadline_) {
                started_ = true;
                return true;
            }
        }
        timeOut();
        return false;
    }

    // The operation's outcome (a late one as the time-out when the race says so); true when it
    // decided the race.
    bool complete(Outcome outcome) {
        if (lateAnswers_ == LateAnswers::timeOut && hasPassed()) return timeOut();
        return finish(std::move(outcome), Decision::answered);
    }
    // Decides the race for the operation before its answer is known, for an operation that must
    // not do its last step (one the caller would have to hear of) unless the caller gets its
    // answer: one step under the lock, after which neither the timer nor the caller's
    // cancellation can win. A late claim counts as a late answer. True when the race is the
    // operation's: it then ends the race with `answerClaimed`, whatever its last step does; the
    // caller waits for that.
    bool claimAnswer() {
        std::optional<platform::Task<void>> timeout;
        bool late = false;
        {
            std::lock_guard guard(lock_);
            if (decision_ != Decision::open)
                return false;
            late = lateAnswers_ == LateAnswers::timeOut && clock_->now() >= deadline_;
            if (!late) {
                decision_ = Decision::answered;
                claimed_ = true;
                timeout = std::exchange(timeoutTask_, std::nullopt);
            }
        }
        if (late) {
            timeOut();
            return false;
        }
        if (timeout)
            timeout->cancel();
        return true;
    }
    // The answer of an operation whose claim was granted.
    void answerClaimed(Outcome outcome) {
        Continuation continuation;
        std::optional<platform::Task<void>> work;
        std::optional<platform::Task<void>> timeout;
        {
            std::lock_guard guard(lock_);
            PLATFORM_PRECONDITION(claimed_, "only a granted claim delivers an answer");
            claimed_ = false;
            continuation = std::exchange(continuation_, nullptr);
            work = std::exchange(workTask_, std::nullopt);
            timeout = std::exchange(timeoutTask_, std::nullopt);
            if (!continuation)
                terminal_ = std::move(outcome);
        }
        if (work)
            work->cancel();
        if (timeout)
            timeout->cancel();
        if (continuation)
            deliver(*continuation, std::move(outcome));
    }
    // Decides with any outcome, as the operation's answer.
    bool resume(Outcome outcome) { return finish(std::move(outcome), Decision::answered); }
    bool timeOut() { return finish(timedOut_, Decision::timedOut); }
    bool cancel() { return finish(std::make_exception_ptr(platform::CancellationError()), Decision::cancelled); }

    // Sleeps until the deadline; throws CancellationError when the sleeping task is cancelled.
    void waitForDeadline() const { clock_->sleepUntil(deadline_); }

    // The race as a whole: suspends the caller until it is decided and answers the outcome.
    // `start(race)` starts the operation (which claims its turn with `claimWork` and reports with
    // `complete`) and answers the task to cancel when something else decides, or nothing; it is
    // not called when the race was decided before the caller was registered (a caller cancelled
    // on entry). The timer sleeps until the deadline and then calls `expire(race)`. The caller's
    // cancellation decides the race at once, on whichever thread cancels it, unless something
    // else decided it first.
    template <typename Start, typename Expire> Result await(Start start, Expire expire) {
        const auto self = this->shared_from_this();
        const auto continuation = platform::OneShot<Result>::make();
        const std::stop_callback onCancel(platform::detail::currentTaskContext().cancellation,
                                          [self] { self->cancel(); });
        if (setContinuation(continuation)) {
            std::optional<platform::Task<void>> work;
            std::optional<platform::Task<void>> timer;
            try {
                work = start(self);
                timer = platform::Task<void>::detached([self, expire]() mutable {
                    try {
                        self->waitForDeadline();
                    } catch (const platform::CancellationError&) {
                        return;
                    }
                    expire(self);
                });
            } catch (...) {
                // Without a thread nothing would answer.
                resume(platform::normalizeError(std::current_exception()));
            }
            setTasks(std::move(work), std::move(timer));
        }
        return continuation->wait();
    }
    template <typename Start> Result await(Start start) {
        return await(std::move(start), [](const std::shared_ptr<DeadlineRace>& race) { race->timeOut(); });
    }

private:
    static void deliver(platform::OneShot<Result>& continuation, Outcome outcome) {
        // Moved in, so that the one-shot holds the only reference and the error is released
        // where the caller's one-shot goes.
        if (auto* error = std::get_if<std::exception_ptr>(&outcome)) {
            continuation.fail(std::move(*error));
        } else {
            continuation.deliver(std::move(std::get<Result>(outcome)));
        }
    }

    bool finish(Outcome outcome, Decision decision) {
        Continuation continuation;
        std::optional<platform::Task<void>> work;
        std::optional<platform::Task<void>> timeout;
        {
            std::lock_guard guard(lock_);
            if (decision_ != Decision::open) return false;
            decision_ = decision;
            continuation = std::exchange(continuation_, nullptr);
            work = std::exchange(workTask_, std::nullopt);
            timeout = std::exchange(timeoutTask_, std::nullopt);
            if (!continuation) terminal_ = std::move(outcome);
        }
        if (work) work->cancel();
        if (timeout) timeout->cancel();
        if (continuation) deliver(*continuation, std::move(outcome));
        return true;
    }

    const Clock clock_;
    const Instant deadline_;
    const std::exception_ptr timedOut_;
    const LateAnswers lateAnswers_;

    mutable std::mutex lock_;
    Continuation continuation_;
    std::optional<platform::Task<void>> workTask_;
    std::optional<platform::Task<void>> timeoutTask_;
    // Kept for a caller that registers after the decision.
    std::optional<Outcome> terminal_;
    Decision decision_ = Decision::open;
    bool started_ = false;
    // Decided for the operation, whose answer is still to come.
    bool claimed_ = false;
};

} // namespace tovik::automation
