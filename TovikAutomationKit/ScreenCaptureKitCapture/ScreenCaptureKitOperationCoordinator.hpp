#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"

namespace tovik::automation {

// Serialises calls into ScreenCaptureKit and gives each a hard deadline. In this process at most
// one call is under way at a time (one active lease); across processes the call also holds an
// exclusive `flock` on the lock file while it runs. The caller always gets an answer by its
// deadline even when the call never returns: a call abandoned while it runs (its deadline passed
// or its caller was cancelled) quarantines the coordinator until it finally returns, so every new
// call here fails at once and other processes wait for the lock until their own deadlines. The
// call itself is never cancelled; its late result is dropped.
//
// Main-domain state: `run` and its steps, the operation and the quarantine run there; waits are
// suspensions on the injected clock, so the domain serves other work meanwhile. The lock file is
// opened as every lock file of the user is (`openCrossProcessLockFile`); it is never written or
// removed. When none can be made, or `flock` fails unexpectedly, the call runs with in-process
// coordination only; anything else standing at its name refuses the call.
class ScreenCaptureKitOperationCoordinator : public std::enable_shared_from_this<ScreenCaptureKitOperationCoordinator> {
public:
    using Clock = std::shared_ptr<const ElementDetectionClock>;

#define TOVIK_SCK_LEASE_PHASE_CASES(X) X(acquiring, "acquiring") X(running, "running") X(quarantined, "quarantined")
    PLATFORM_NESTED_ENUM(LeasePhase, TOVIK_SCK_LEASE_PHASE_CASES)
#undef TOVIK_SCK_LEASE_PHASE_CASES

    // No lock file path: in-process coordination only.
    ScreenCaptureKitOperationCoordinator(std::optional<std::string> lockFilePath, Clock clock);
    static std::shared_ptr<ScreenCaptureKitOperationCoordinator> make(
        std::optional<std::string> lockFilePath, Clock clock = platform::ReadBudgetClock::shared());

    const std::optional<std::string>& lockFilePath() const { return lockFilePath_; }

    // A cross-process lock file of ScreenCaptureKit work at `path`: a single-link regular file of
    // the effective user, opened without following a link, created and set 0600. Nothing when no
    // file stands there and none can be made (a missing directory, a full or read-only file
    // system): the work then runs with this process's exclusion only. Anything else standing
    // there (a link, a FIFO, another user's file, a file with a second link) refuses the work with
    // TovikError::captureFailed naming it, and is left as it was.
    static std::optional<platform::fs::UniqueFd> openCrossProcessLockFile(const std::string& path);

    // Whether the active lease is quarantined (an abandoned call has not returned yet).
    bool isQuarantined() const;

    // Runs `operation` in the main domain within `seconds` (the budget of the whole call, the
    // waits for the lease and the lock included) and answers its value or rethrows its error.
    // Fails with TovikError::timeout for `operationName` when the budget (NaN, zero or negative
    // ones at once) runs out, with the lock-wait time-out when another process keeps the lock,
    // with TovikError::captureFailed "ScreenCaptureKit is quarantined after an abandoned <name>
    // call" while an abandoned call is out, and with CancellationError when the caller is
    // cancelled. The operation sees the caller's task-local values but not its cancellation.
    template <typename F, typename T = std::invoke_result_t<F>>
    T run(double seconds, const std::string& operationName, F operation) {
        auto value = std::make_shared<std::optional<platform::detail::Stored<T>>>();
        runStored(seconds, operationName,
                  [value, operation = std::move(operation)]() mutable { value->emplace(platform::detail::invokeStored(operation)); });
        if constexpr (std::is_void_v<T>) {
            return;
        } else {
            return std::move(**value);
        }
    }

private:
    struct Lease {
        platform::UUID id;
        std::string operationName;
        LeasePhase phase = LeasePhase::acquiring;
        platform::fs::UniqueFd fileDescriptor;
        bool ownsFileLock = false;
        std::optional<platform::Task<void>> operationTask;
    };
    using Instant = ElementDetectionClock::Instant;

    // The whole call, with `operation` keeping its own value.
    void runStored(double seconds, const std::string& operationName, std::function<void()> operation);
    std::shared_ptr<Lease> reserveLease(const std::string& operationName, Instant deadline, double timeoutSeconds);
    void acquireCrossProcessLock(Lease& lease, Instant deadline, double timeoutSeconds);
    void runOwnedOperation(const std::shared_ptr<Lease>& lease, Instant deadline, double timeoutSeconds,
                           const std::string& operationName, std::function<void()> operation);
    void release(const std::shared_ptr<Lease>& lease);
    // Sleeps 10 ms, or what is left before `deadline` when that is less; a suspension.
    void pauseBefore(Instant deadline) const;

    const std::optional<std::string> lockFilePath_;
    const Clock clock_;
    std::shared_ptr<Lease> activeLease_;
};

} // namespace tovik::automation
