#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperationCoordinator.hpp"


#include <algorithm>
#include <chrono>
#include <variant>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitTimeoutRace.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using OperationRace = ScreenCaptureKitTimeoutRace<std::monostate>;

constexpr std::chrono::milliseconds kLeasePollInterval{10};

} // namespace

ScreenCaptureKitOperationCoordinator::ScreenCaptureKitOperationCoordinator(std::optional<std::string> lockFilePath,
                                                                           Clock clock)
    : lockFilePath_(std::move(lockFilePath)), clock_(std::move(clock)) {}

std::shared_ptr<ScreenCaptureKitOperationCoordinator>
ScreenCaptureKitOperationCoordinator::make(std::optional<std::string> lockFilePath, Clock clock) {
    return std::make_shared<ScreenCaptureKitOperationCoordinator>(std::move(lockFilePath), std::move(clock));
}

bool ScreenCaptureKitOperationCoordinator::isQuarantined() const {
    return platform::MainActor::run([&] { return activeLease_ && activeLease_->phase == LeasePhase::quarantined; });
}

void ScreenCaptureKitOperationCoordinator::runStored(double seconds, const std::string& operationName,
                                                     std::function<void()> operation) {
    platform::MainActor::run([&] {
        // NaN, zero and negative budgets have no time at all; an infinite or huge one saturates
        // to a deadline that never comes.
        if (!(seconds > 0)) throw TovikError::timeout(operationName, seconds);
        const Instant deadline = ElementDetectionClock::instantAfter(clock_->now(), seconds);
        const std::shared_ptr<Lease> lease = reserveLease(operationName, deadline, seconds);
        try {
            acquireCrossProcessLock(*lease, deadline, seconds);
        } catch (...) {
            release(lease);
            throw;
        }
        if (clock_->now() >= deadline) {
            release(lease);
            throw TovikError::timeout(operationName, seconds);
        }
        runOwnedOperation(lease, deadline, seconds, operationName, std::move(operation));
    });
}

std::shared_ptr<ScreenCaptureKitOperationCoordinator::Lease>
ScreenCaptureKitOperationCoordinator::reserveLease(const std::string& operationName, Instant deadline,
                                                   double timeoutSeconds) {
    for (;;) {
        if (activeLease_ && activeLease_->phase == LeasePhase::quarantined)
            throw TovikError::captureFailed("ScreenCaptureKit is quarantined after an abandoned " +
                                            activeLease_->operationName + " call");
        platform::checkCancellation();
        if (clock_->now() >= deadline) throw TovikError::timeout(operationName, timeoutSeconds);
        if (!activeLease_) {
            auto lease = std::make_shared<Lease>();
            lease->id = platform::UUID::random();
            lease->operationName = operationName;
            activeLease_ = lease;
            return lease;
        }
        pauseBefore(deadline);
    }
}

std::optional<platform::fs::UniqueFd>
ScreenCaptureKitOperationCoordinator::openCrossProcessLockFile(const std::string& path) {
    try {
        return platform::fs::openOptionalCheckedLockFile(platform::fs::atCurrentDirectory, path);
    } catch (const platform::fs::UnsafeFileError& error) {
        // Locking, or writing the settle record into, what stands there would reach a file that
        // is not this lock, while the exclusion would not hold against the user's other processes.
        throw TovikError::captureFailed(error.localizedDescription());
    } catch (const platform::PosixError&) {
        // The file opened but could not be inspected or secured: done without, as one that
        // cannot be made.
        return std::nullopt;
    }
}

void ScreenCaptureKitOperationCoordinator::acquireCrossProcessLock(Lease& lease, Instant deadline,
                                                                   double timeoutSeconds) {
    if (!lockFilePath_) return;
    auto descriptor = openCrossProcessLockFile(*lockFilePath_);
    // Optional coordination: without the file the call runs with this process's only.
    if (!descriptor) return;
    lease.fileDescriptor = std::move(*descriptor);
    for (;;) {
        // A cancelled wait leaves the descriptor with the lease, whose release closes it.
        platform::checkCancellation();
        if (clock_->now() >= deadline)
            throw TovikError::timeout(lease.operationName +
                                          " waiting for the ScreenCaptureKit gate; another process may be quarantined",
                                      timeoutSeconds);
        try {
            if (platform::fs::tryLock(lease.fileDescriptor.get(), platform::fs::LockMode::exclusive, *lockFilePath_)) {
                lease.ownsFileLock = true;
                return;
            }
        } catch (const platform::PosixError&) {
            // Neither EWOULDBLOCK nor EINTR: the lock cannot be had at all; run without it.
            lease.fileDescriptor.reset();
            return;
        }
        pauseBefore(deadline);
    }
}

void ScreenCaptureKitOperationCoordinator::runOwnedOperation(const std::shared_ptr<Lease>& lease, Instant deadline,
                                                             double timeoutSeconds, const std::string& operationName,
                                                             std::function<void()> operation) {
    const auto self = shared_from_this();
    // Until the operation's task exists, nothing else gives the lease back: a race that cannot
    // be made (for want of memory) must not leave it, and the lock file with it, held for good.
    std::shared_ptr<OperationRace> race;
    try {
        race = OperationRace::make(deadline, clock_,
                                   std::make_exception_ptr(TovikError::timeout(operationName, timeoutSeconds)),
                                   OperationRace::LateAnswers::stand);
    } catch (...) {
        release(lease);
        throw;
    }
    bool started = false;
    auto answer = [&] {
        try {
            race->await([&](const std::shared_ptr<OperationRace>& shared) -> std::optional<platform::Task<void>> {
                // Never handed to the race: an abandoned operation runs to its end and only its
                // return lifts the quarantine. It keeps the caller's task-local values, so that
                // what it calls finds the caller's transaction, but not its cancellation.
                lease->operationTask = platform::Task<void>::unstructured(
                    [self, lease, race = shared, operation = std::move(operation)]() mutable {
                        platform::MainActor::run([&] {
                            if (!race->claimWork()) {
                                self->release(lease);
                                return;
                            }
                            lease->phase = LeasePhase::running;
                            OperationRace::Outcome outcome = std::monostate{};
                            try {
                                operation();
                            } catch (...) {
                                outcome = platform::normalizeError(std::current_exception());
                            }
                            operation = nullptr;
                            self->release(lease);
                            race->resume(std::move(outcome));
                        });
                    });
                started = true;
                return std::nullopt;
            });
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    }();
    // Back in the main domain after the race. A time-out or a cancellation that won while the
    // operation runs leaves it abandoned: quarantined until it returns, which releases the lease.
    // Before it started, the operation task finds the race decided and releases the lease itself.
    const auto decision = race->decision();
    if ((decision == OperationRace::Decision::timedOut || decision == OperationRace::Decision::cancelled) &&
        activeLease_ == lease && lease->phase == LeasePhase::running)
        lease->phase = LeasePhase::quarantined;
    if (!started) release(lease);
    if (answer) std::rethrow_exception(answer);
}

void ScreenCaptureKitOperationCoordinator::release(const std::shared_ptr<Lease>& lease) {
    if (activeLease_ != lease) return;
    if (lease->ownsFileLock && lease->fileDescriptor) platform::fs::unlock(lease->fileDescriptor.get());
    lease->fileDescriptor.reset();
    lease->ownsFileLock = false;
    lease->operationTask.reset();
    activeLease_.reset();
}

void ScreenCaptureKitOperationCoordinator::pauseBefore(Instant deadline) const {
    // A pause, not a budget: it passes in real time on a clock that holds the budget still.
    const Instant now = clock_->now();
    clock_->pauseUntil(
        std::min(deadline, now + std::chrono::duration_cast<Instant::duration>(kLeasePollInterval)),
        kLeasePollInterval);
}

} // namespace tovik::automation
