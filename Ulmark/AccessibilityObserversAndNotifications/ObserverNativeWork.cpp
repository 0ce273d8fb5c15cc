/*
 * Runs native adds, clean-ups and identity reads through the templates of the header, which race
 * each call on its worker thread against a time-out. The functions here add what the race does not
 * tell by itself: whether the time-out won, and who then reports the native code.
 */
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeWork.hpp"

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"

namespace ulmark {

using namespace std::chrono_literals;

ObserverNativeWork::PendingNativeFirstResult ObserverNativeWork::runPendingAdd(
    const std::shared_ptr<ObserverNativeWorkerAdmission>& admission, std::chrono::nanoseconds timeout,
    std::function<AXError()> operation, std::function<void(AXError)> onFinished, const ObserverWaitClock& clock) {
    // Shared with the race's callback. Without a free place that callback never runs, so the same
    // error code comes back with `timedOut` false.
    auto box = std::make_shared<NativeAddTokenBox>();
    const AXError error = firstResult<AXError>(
        timeout, AXError::cannotComplete, admission, {},
        [box](bool fromTimeout) { box->markIfTimedOut(fromTimeout); }, std::move(onFinished), std::move(operation),
        clock);
    return PendingNativeFirstResult{error, box->timedOut()};
}

void ObserverNativeWork::runPendingCleanup(const std::shared_ptr<ObserverNativeWorkerAdmission>& admission,
                                           std::chrono::nanoseconds timeout, std::function<AXError()> operation,
                                           std::function<void(AXError)> onFinished,
                                           const ObserverWaitClock& clock) {
    if (!admission->acquireCleanup(timeout, clock)) {
        onFinished(AXError::cannotComplete);
        return;
    }
    auto box = std::make_shared<NativeAddTokenBox>();
    // `onFinished` is copied, not moved, because the in-time path below still calls it.
    const AXError error = performCleanup<AXError>(
        admission, AXError::cannotComplete, timeout, [box](bool fromTimeout) { box->markIfTimedOut(fromTimeout); },
        onFinished, std::move(operation), clock);
    // After a time-out the worker thread reports the native code itself, if the call returns.
    if (box->timedOut()) return;
    onFinished(error);
}

std::optional<std::uint64_t> ObserverNativeWork::boundedProcessUniqueIdentity(
    std::int32_t pid, const std::shared_ptr<ObserverNativeWorkerAdmission>& admission, const ObserverWaitClock& clock) {
    using Identity = std::optional<std::uint64_t>;
    // Fetched on the caller's side and held by the operation, so a read that hangs past the
    // time-out keeps its backend alive.
    const std::shared_ptr<platform::process::Backend> processes = platform::process::backend();
    return firstResult<Identity>(100ms, std::nullopt, admission, {}, {}, {}, [pid, processes]() -> Identity {
        if (pid <= 0) return std::nullopt;
        const Identity identity = processes->uniqueIdentity(pid);
        // An identity of 0 counts as none, so callers never compare processes by it.
        if (!identity || *identity == 0) return std::nullopt;
        return identity;
    }, clock);
}

} // namespace ulmark
