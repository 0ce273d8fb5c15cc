#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Desktop/ScreenCaptureKitBackend.hpp"
#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperationCoordinator.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"

namespace tovik::automation {

// The single door through which the system touches ScreenCaptureKit, in two layers:
//  - a capture transaction (`withExclusiveCaptureOperation`) makes one whole capture exclusive
//    among the user's processes and this process's tasks with an `flock` on the operation lock
//    file; a transaction started inside another (same task or one it started) simply runs while
//    that other one lasts, and takes the lock itself once it has ended.
//    ScreenCaptureKit needs 100 ms to settle after a use before the next one. The pause protects
//    that next transaction, not the caller that just finished: a transaction that made a
//    ScreenCaptureKit call records the instant its last call ended (the end of its body while a
//    call is still going) in the operation lock file before unlocking (in-process only when
//    there is no lock file), and the next transaction, once it holds the lock, waits out what
//    remains of the 100 ms before its body starts;
//  - a single platform call (`runOwnedOperation`) runs only while this process owns
//    ScreenCaptureKit (the owner lease, checked before the call queues and again right before
//    it is made) and only inside the operation coordinator, which admits one call at a time,
//    takes the capture lock file, bounds the call and quarantines after an abandoned one.
// Lock order: a transaction's operation lock before the capture lock of any call inside it.
//
// Both lock files live in the user's private temporary directory (never in a directory every
// user may write to) and are opened as every lock file of the user is: a single-link regular
// file of the effective user, opened without following a link, created and set 0600. They guard
// optional coordination and fail open only where no file can be made, or `flock` fails
// unexpectedly: the work then runs with in-process coordination only. Anything else standing at
// a lock's name (a link, a FIFO, another user's file, a file with a second link) refuses the
// capture, naming it: the settle record would otherwise land in that file. Ownership never fails
// open: a lease that cannot be made (no usable private directory) is a failure remembered for
// the process.
//
// Main-domain code throughout; every wait is a suspension (10 ms polls of the lock on the
// monotonic clock, the settle pause), so the domain serves other work meanwhile.
class ScreenCaptureKitCaptureGate {
public:
    using OwnerReceipt = ScreenCaptureKitOwnerLease::OwnerReceipt;
    using OwnerClaim = std::function<OwnerReceipt()>;
    // The settle pause's clock (monotonic nanoseconds, shared by every process of the system)
    // and its sleep; `immediate` keeps the real clock and never waits.
    struct SettleTiming {
        std::function<std::uint64_t()> now;
        std::function<void(std::uint64_t nanoseconds)> sleep;
        static SettleTiming immediate();
    };

    // The operation lock path and the coordinator to use instead of the process's.
    struct Coordination {
        std::string operationLockPath;
        std::shared_ptr<ScreenCaptureKitOperationCoordinator> coordinator;
    };

    // The process's owner lease, made once on first use; a failure to make it is kept and
    // reported by every later claim, never retried.
    class ProcessOwnerLease {
    public:
        using Maker = std::function<ScreenCaptureKitOwnerLease()>;
        explicit ProcessOwnerLease(Maker maker);
        // The lease at the default lock URL.
        static ProcessOwnerLease& shared();
        // Claims (or finds) ownership and answers the receipt; throws the lease's errors.
        OwnerReceipt claim();

    private:
        Maker maker_;
        std::once_flag made_;
        std::variant<std::monostate, std::shared_ptr<const ScreenCaptureKitOwnerLease>, std::exception_ptr>
            lease_;
    };

    ScreenCaptureKitCaptureGate() = delete;

    // Task-scoped injection points: each is seen by the task that binds it and the tasks it
    // starts, never by any other.
    // Replaces the owner lease's claim.
    static const platform::TaskLocal<std::optional<OwnerClaim>>& processOwnerClaimOverride();
    // Replaces the settle pause's clock and sleep.
    static const platform::TaskLocal<std::optional<SettleTiming>>& postCaptureSettleOverride();
    // Replaces the operation lock path and the process's coordinator.
    static const platform::TaskLocal<std::optional<Coordination>>& coordinationOverride();

    // Runs `body` as one exclusive capture; waits at most `exclusiveWaitNanoseconds` for the
    // operation lock, then fails with TovikError::captureFailed "Timed out waiting for the
    // exclusive ScreenCaptureKit operation lock before <operationName>." (CancellationError when
    // cancelled while waiting). The body's value or error comes back unchanged.
    template <typename F, typename T = std::invoke_result_t<F>>
    static T withExclusiveCaptureOperation(const std::string& operationName,
                                           std::uint64_t exclusiveWaitNanoseconds, F body) {
        auto value = std::make_shared<std::optional<platform::detail::Stored<T>>>();
        runTransaction(operationName, exclusiveWaitNanoseconds,
                       [value, &body] { value->emplace(platform::detail::invokeStored(body)); });
        if constexpr (std::is_void_v<T>) {
            return;
        } else {
            return std::move(**value);
        }
    }

    // Runs one ScreenCaptureKit call `operation` (main domain) as an owned call within
    // `seconds`. Ownership failures are ScreenCaptureKitOwnershipDiagnostic (stage entry, the
    // operation name); the coordinator's and the operation's own errors pass unchanged.
    template <typename F, typename T = std::invoke_result_t<F>>
    static T runOwnedOperation(double seconds, const std::string& operationName, F operation) {
        auto value = std::make_shared<std::optional<platform::detail::Stored<T>>>();
        runOwned(seconds, operationName, [value, operation = std::move(operation)]() mutable {
            value->emplace(platform::detail::invokeStored(operation));
        });
        if constexpr (std::is_void_v<T>) {
            return;
        } else {
            return std::move(**value);
        }
    }

    // One screenshot (3 s, "SCScreenshotManager.captureImage"): an image, even when an error
    // comes with it; else the error; else TovikError::captureFailed "SCScreenshotManager
    // returned neither an image nor an error".
    static std::shared_ptr<const platform::graphics::Image>
    captureImage(const platform::sck::SCContentFilter& contentFilter,
                 const platform::sck::SCStreamConfiguration& configuration);
    // The current shareable content (5 s, "SCShareableContent.current").
    static platform::sck::SCShareableContent currentShareableContent();
    // The shareable content with the two flags (5 s, "SCShareableContent.excludingDesktopWindows").
    static platform::sck::SCShareableContent shareableContent(bool excludingDesktopWindows,
                                                              bool onScreenWindowsOnly);

    // Proves that this process owns ScreenCaptureKit now; throws the ownership diagnostic.
    static OwnerReceipt requireProcessOwner(const std::string& operationName);
    // The operation lock file, opened read-write as the coordinator opens its own
    // (`ScreenCaptureKitOperationCoordinator::openCrossProcessLockFile`); negative when none can
    // be made, TovikError::captureFailed naming it when something else stands there. The caller
    // closes it.
    static std::int32_t openExclusiveOperationLockDescriptor();
    // The coordinator owned calls go through here: the bound override's, else the process's
    // (on "app.tovik.sckit-capture.lock").
    static std::shared_ptr<ScreenCaptureKitOperationCoordinator> currentCoordinator();

private:
    static void runTransaction(const std::string& operationName, std::uint64_t exclusiveWaitNanoseconds,
                               const std::function<void()>& body);
    static void runOwned(double seconds, const std::string& operationName, std::function<void()> operation);
};

// Turns a completion-handler call into a waiting one: `start` receives the callback (to be
// called exactly once, on any thread) and starts the platform call; the caller suspends until
// the callback delivers and gets its value or error.
struct ScreenCaptureKitCallbackBridge {
    template <typename T> using Result = std::variant<T, std::exception_ptr>;
    template <typename T> using Callback = std::function<void(Result<T>)>;

    template <typename T> static T wait(const std::function<void(Callback<T>)>& start) {
        const auto delivered = platform::OneShot<T>::make();
        start([delivered](Result<T> result) {
            if (auto* error = std::get_if<std::exception_ptr>(&result)) {
                delivered->fail(std::move(*error));
            } else {
                delivered->deliver(std::move(std::get<T>(result)));
            }
        });
        return delivered->wait();
    }
};

} // namespace tovik::automation
