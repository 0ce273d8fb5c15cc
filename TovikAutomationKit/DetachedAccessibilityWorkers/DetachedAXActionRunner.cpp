#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedAXActionRunner.hpp"

#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationDeadline.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXError.hpp"
#include "Ulmark/AccessibilityCommandLayer/AccessibilitySystemError.hpp"

namespace tovik::automation {

namespace {

using Delivery = DesktopActionOutcome::Delivery;
using Evidence = DesktopActionOutcome::DispatchedUnverifiedEvidence;

DesktopActionOutcome outcome(const Delivery& delivery, Evidence evidence) {
    return DesktopActionOutcome::dispatchedUnverified(DesktopActionOutcome::Route::local, delivery, evidence,
                                                      std::nullopt);
}

DesktopActionFailure actionRunnerRefusal(std::string message, std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        std::move(message), std::move(hint), std::nullopt, StandardErrorCode::timeout);
}

} // namespace

struct DetachedAXActionRunner::CallCapacity::State {
    State(std::int64_t callLimit, std::function<void()> onRelease)
        : limit(callLimit), released(std::move(onRelease)) {}

    const std::int64_t limit;
    const std::function<void()> released;
    std::mutex mutex;
    std::int64_t running = 0;
};

// One admitted call's place, given back once: when its platform call returns, or when the call
// never started.
class DetachedAXActionRunner::CallCapacity::Place {
public:
    explicit Place(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() { release(); }

    void release() noexcept {
        if (released_.exchange(true))
            return;
        {
            std::lock_guard guard(state_->mutex);
            --state_->running;
        }
        if (state_->released)
            state_->released();
    }

private:
    const std::shared_ptr<State> state_;
    std::atomic<bool> released_{false};
};

DetachedAXActionRunner::CallCapacity::CallCapacity(std::int64_t limit, std::function<void()> released)
    : state_(std::make_shared<State>(limit, std::move(released))) {}

DetachedAXActionRunner::CallCapacity& DetachedAXActionRunner::CallCapacity::shared() {
    static auto* capacity = new CallCapacity(kMaximumRunningCalls);
    return *capacity;
}

std::int64_t DetachedAXActionRunner::CallCapacity::limit() const {
    return state_->limit;
}

std::int64_t DetachedAXActionRunner::CallCapacity::running() const {
    std::lock_guard guard(state_->mutex);
    return state_->running;
}

std::shared_ptr<DetachedAXActionRunner::CallCapacity::Place> DetachedAXActionRunner::CallCapacity::admit() {
    {
        std::lock_guard guard(state_->mutex);
        if (state_->running >= state_->limit)
            return nullptr;
        ++state_->running;
    }
    try {
        return std::make_shared<Place>(state_);
    } catch (...) {
        std::lock_guard guard(state_->mutex);
        --state_->running;
        throw;
    }
}

std::string DetachedAXActionRunner::deadlinePassedMessage() {
    return "The desktop operation's deadline passed before its accessibility action was sent; nothing was "
           "sent.";
}

std::string DetachedAXActionRunner::capacityReachedMessage(std::int64_t limit) {
    return std::to_string(limit) +
           " accessibility calls are still waiting for applications that have not answered; no further "
           "accessibility action is sent until one of them returns. Nothing was sent.";
}

std::optional<platform::Deadline>
DetachedAXActionRunner::graceDeadline(std::optional<double> gracePeriod,
                                      platform::ContinuousClock::time_point from) {
    if (!gracePeriod)
        return std::nullopt;
    // Not a number or not positive: due at once, so the still-running answer never over-claims.
    if (std::isnan(*gracePeriod) || *gracePeriod <= 0)
        return platform::Deadline::at(from);
    // Infinite, or an instant the clock cannot hold: no limit, as without a grace period.
    return platform::Deadline::make(*gracePeriod, from);
}

DesktopActionOutcome DetachedAXActionRunner::run(std::optional<double> gracePeriod,
                                                 std::optional<Delivery> delivery, Operation operation,
                                                 const Clock& clock, CallCapacity& capacity) {
    const Delivery resolved =
        delivery.value_or(Delivery{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background});
    const auto now = clock->now();
    // A wait bounded by a deadline that has passed would be no wait at all: what would be sent
    // now could only land after everybody stopped waiting for it.
    const std::optional<platform::Deadline> operationDeadline = desktopOperationDeadline().get();
    if (operationDeadline && operationDeadline->hasPassed(now))
        throw actionRunnerRefusal(deadlinePassedMessage(), "Observe the target before retrying.");
    platform::Deadline limit = operationDeadline.value_or(platform::Deadline::never());
    if (const std::optional<platform::Deadline> grace = graceDeadline(gracePeriod, now))
        limit = platform::Deadline::earliest(*grace, limit);

    const std::shared_ptr<CallCapacity::Place> place = capacity.admit();
    if (!place)
        throw actionRunnerRefusal(
            capacityReachedMessage(capacity.limit()),
            "Quit the application that does not answer, or wait for it, then observe the "
            "target before retrying.");
    // The code the call returned; nothing once the caller stopped waiting for it.
    auto answer =
        platform::runDetached([place, operation = std::move(operation)]() -> std::optional<std::int32_t> {
            const platform::ScopeExit giveBack([&place]() noexcept { place->release(); });
            return operation();
        });

    std::optional<platform::Task<void>> timer;
    if (const auto instant = limit.instant()) {
        try {
            timer = platform::Task<void>::detached([answer, clock, instant = *instant] {
                try {
                    clock->sleepUntil(instant);
                } catch (const platform::CancellationError&) {
                    return;
                }
                answer->deliverIfFirst(std::nullopt);
            });
        } catch (...) {
            // Without a timer nothing would end the wait when the call hangs.
            answer->deliverIfFirst(std::nullopt);
        }
    }
    const platform::ScopeExit stopTimer([&timer]() noexcept {
        if (timer)
            timer->cancel();
    });
    const std::optional<std::int32_t> code = answer->wait();
    if (!code)
        return outcome(resolved, Evidence::operationStillRunning);
    if (*code != 0)
        throw ulmark::AccessibilitySystemError(static_cast<ulmark::AXError>(*code));
    return outcome(resolved, Evidence::deliveryAccepted);
}

DesktopActionOutcome DetachedAXActionRunner::perform(const std::string& action,
                                                     const platform::ax::ElementRef& on,
                                                     std::optional<double> gracePeriod) {
    return run(gracePeriod, std::nullopt, [backend = platform::ax::backend(), on, action] {
        return backend->performAction(on, action);
    });
}

void DetachedAXActionRunner::focus(const platform::ax::ElementRef& on) {
    (void)run(std::nullopt, Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background},
              [backend = platform::ax::backend(), on] {
                  return backend->setAttributeValue(on, "AXFocused", platform::Value::boolean(true));
              });
}

} // namespace tovik::automation
