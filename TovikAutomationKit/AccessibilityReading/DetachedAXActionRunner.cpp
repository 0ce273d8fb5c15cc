#include "TovikAutomationKit/AccessibilityReading/DetachedAXActionRunner.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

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
    State(std::int64_t callLimit, std::int64_t callLimitPerTarget, std::function<void()> onRelease)
        : limit(callLimit), limitPerTarget(callLimitPerTarget), released(std::move(onRelease)) {}

    const std::int64_t limit;
    const std::int64_t limitPerTarget;
    const std::function<void()> released;
    std::mutex mutex;
    std::int64_t running = 0;
    // Only targets with a call left behind have an entry.
    std::map<CallTarget, std::int64_t> leftBehindPerTarget;

    // Under `mutex`.
    void leave(const CallTarget& target) { ++leftBehindPerTarget[target]; }
    void give(const std::optional<CallTarget>& target, bool leftBehind) {
        --running;
        if (!target || !leftBehind)
            return;
        const auto found = leftBehindPerTarget.find(*target);
        if (--found->second == 0)
            leftBehindPerTarget.erase(found);
    }
};

// One admitted call's place, given back once: when its platform call returns, or when the call
// never started. Counted against its target only from the moment its caller stops waiting for it
// until it is given back.
class DetachedAXActionRunner::CallCapacity::Place {
public:
    Place(std::shared_ptr<State> state, std::optional<CallTarget> target)
        : state_(std::move(state)), target_(std::move(target)) {}
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() { release(); }

    // The caller stopped waiting while the call may still be inside the platform; a call that
    // has already returned is left nowhere.
    void leaveBehind() noexcept {
        if (!target_)
            return;
        std::lock_guard guard(state_->mutex);
        if (released_ || leftBehind_)
            return;
        leftBehind_ = true;
        state_->leave(*target_);
    }

    void release() noexcept {
        {
            std::lock_guard guard(state_->mutex);
            if (released_)
                return;
            released_ = true;
            state_->give(target_, leftBehind_);
        }
        if (state_->released)
            state_->released();
    }

private:
    const std::shared_ptr<State> state_;
    const std::optional<CallTarget> target_;
    // Under the state's mutex.
    bool leftBehind_ = false;
    bool released_ = false;
};

std::optional<DetachedAXActionRunner::CallTarget>
DetachedAXActionRunner::CallTarget::of(const platform::ax::ElementRef& element) {
    const std::int32_t pid = element.pid();
    if (pid < 1)
        return std::nullopt;
    return CallTarget{pid, SystemIdentityResolver::processStartIdentity(pid)};
}

DetachedAXActionRunner::CallCapacity::CallCapacity(std::int64_t limit, std::int64_t limitPerTarget,
                                                   std::function<void()> released)
    : state_(std::make_shared<State>(limit, limitPerTarget, std::move(released))) {}

DetachedAXActionRunner::CallCapacity& DetachedAXActionRunner::CallCapacity::shared() {
    static auto* capacity = new CallCapacity(kMaximumRunningCalls, kMaximumLeftBehindCallsPerTarget);
    return *capacity;
}

std::int64_t DetachedAXActionRunner::CallCapacity::limit() const {
    return state_->limit;
}

std::int64_t DetachedAXActionRunner::CallCapacity::limitPerTarget() const {
    return state_->limitPerTarget;
}

std::int64_t DetachedAXActionRunner::CallCapacity::running() const {
    std::lock_guard guard(state_->mutex);
    return state_->running;
}

std::int64_t DetachedAXActionRunner::CallCapacity::leftBehind(const CallTarget& target) const {
    std::lock_guard guard(state_->mutex);
    const auto found = state_->leftBehindPerTarget.find(target);
    return found == state_->leftBehindPerTarget.end() ? 0 : found->second;
}

DetachedAXActionRunner::CallCapacity::Admission
DetachedAXActionRunner::CallCapacity::admit(const std::optional<CallTarget>& target) {
    {
        std::lock_guard guard(state_->mutex);
        if (target) {
            const auto found = state_->leftBehindPerTarget.find(*target);
            if (found != state_->leftBehindPerTarget.end() && found->second >= state_->limitPerTarget)
                return {nullptr, Refusal::targetFull};
        }
        if (state_->running >= state_->limit)
            return {nullptr, Refusal::processFull};
        ++state_->running;
    }
    try {
        return {std::make_shared<Place>(state_, target), std::nullopt};
    } catch (...) {
        std::lock_guard guard(state_->mutex);
        state_->give(target, false);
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

std::string DetachedAXActionRunner::targetCapacityReachedMessage(std::int64_t limit,
                                                                 const std::string& application) {
    return std::to_string(limit) + " accessibility calls into " + application +
           " are still waiting for it to answer; no further accessibility action is sent to it until one "
           "of them returns. Nothing was sent.";
}

std::string DetachedAXActionRunner::applicationName(const CallTarget& target) {
    const std::string pid = "PID " + std::to_string(target.processIdentifier);
    const std::optional<std::string> executable =
        platform::process::backend()->executablePath(target.processIdentifier);
    if (!executable)
        return pid;
    const std::string name = platform::fs::lastPathComponent(*executable);
    return name.empty() ? pid : name + " (" + pid + ")";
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
                                                 const std::optional<CallTarget>& into, const Clock& clock,
                                                 CallCapacity& capacity, const Clock& deadlineClock) {
    const Delivery resolved =
        delivery.value_or(Delivery{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background});
    // A wait bounded by a deadline that has passed would be no wait at all: what would be sent
    // now could only land after everybody stopped waiting for it.
    const std::optional<platform::Deadline> operationDeadline = desktopOperationDeadline().get();
    if (operationDeadline && operationDeadline->hasPassed(deadlineClock->now()))
        throw actionRunnerRefusal(deadlinePassedMessage(), "Observe the target before retrying.");
    const std::optional<platform::Deadline> grace = graceDeadline(gracePeriod, clock->now());

    const CallCapacity::Admission admission = capacity.admit(into);
    if (admission.refusal == CallCapacity::Refusal::targetFull) {
        const std::string application = applicationName(*into);
        throw actionRunnerRefusal(targetCapacityReachedMessage(capacity.limitPerTarget(), application),
                                  "Quit " + application +
                                      ", or wait for it to answer, then observe the target before retrying.");
    }
    if (admission.refusal)
        throw actionRunnerRefusal(
            capacityReachedMessage(capacity.limit()),
            "Quit the application that does not answer, or wait for it, then observe the "
            "target before retrying.");
    const std::shared_ptr<CallCapacity::Place>& place = admission.place;
    // The code the call returned; nothing once the caller stopped waiting for it.
    auto answer =
        platform::runDetached([place, operation = std::move(operation)]() -> std::optional<std::int32_t> {
            const platform::ScopeExit giveBack([&place]() noexcept { place->release(); });
            return operation();
        });

    // One timer for each limit, each on its own clock; the first to pass ends the wait.
    std::vector<platform::Task<void>> timers;
    const platform::ScopeExit stopTimers([&timers]() noexcept {
        for (const platform::Task<void>& timer : timers)
            timer.cancel();
    });
    const auto stopWaitingAt = [&](const std::optional<platform::Deadline>& deadline, const Clock& on) {
        const std::optional<platform::Deadline::TimePoint> instant =
            deadline ? deadline->instant() : std::nullopt;
        if (!instant)
            return;
        try {
            timers.push_back(platform::Task<void>::detached([answer, on, instant = *instant] {
                try {
                    on->sleepUntil(instant);
                } catch (const platform::CancellationError&) {
                    return;
                }
                answer->deliverIfFirst(std::nullopt);
            }));
        } catch (...) {
            // Without a timer nothing would end the wait when the call hangs.
            answer->deliverIfFirst(std::nullopt);
        }
    };
    stopWaitingAt(grace, clock);
    stopWaitingAt(operationDeadline, deadlineClock);
    const std::optional<std::int32_t> code = answer->wait();
    if (!code) {
        place->leaveBehind();
        return outcome(resolved, Evidence::operationStillRunning);
    }
    if (*code != 0)
        throw ulmark::AccessibilitySystemError(static_cast<ulmark::AXError>(*code));
    return outcome(resolved, Evidence::deliveryAccepted);
}

DesktopActionOutcome DetachedAXActionRunner::perform(const std::string& action,
                                                     const platform::ax::ElementRef& on,
                                                     std::optional<double> gracePeriod) {
    return run(
        gracePeriod, std::nullopt,
        [backend = platform::ax::backend(), on, action] { return backend->performAction(on, action); },
        CallTarget::of(on));
}

void DetachedAXActionRunner::focus(const platform::ax::ElementRef& on) {
    (void)run(
        std::nullopt, Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background},
        [backend = platform::ax::backend(), on] {
            return backend->setAttributeValue(on, "AXFocused", platform::Value::boolean(true));
        },
        CallTarget::of(on));
}

} // namespace tovik::automation
