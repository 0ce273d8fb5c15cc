#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/MadeDirectories.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/LoggedError.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeAcceptLoop.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostLogger.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostError.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeTurnedAwayLog.hpp"

namespace tovik::bridge {

namespace {

constexpr TovikBridgeProtocolVersion kReceiptAuthorityProtocolVersion{1, 29};
constexpr std::chrono::milliseconds kDrainPollInterval{10};

std::int64_t activeRequestCapacity(std::int64_t maximumConcurrentRequests) {
    return std::max<std::int64_t>(maximumConcurrentRequests, 1);
}

std::int64_t acceptedConnectionLimit(std::int64_t maximumConcurrentRequests) {
    const std::int64_t c = activeRequestCapacity(maximumConcurrentRequests);
    const std::int64_t extra = std::min<std::int64_t>(c, 8);
    const std::int64_t sum = c > std::numeric_limits<std::int64_t>::max() - extra
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : c + extra;
    return std::max<std::int64_t>(sum, 8);
}

// Whether every connection task and every admitted request has ended, and the cancelled
// hand-off upkeep with them, before the drain time has passed on `clock`; all of them ended
// answers true even with no time left. A handler that never returns keeps none of this waiting
// past the drain time: the caller is told, and leaves the rest to whoever ends last.
bool waitForTovikBridgeRequestsToDrain(const TovikBridgeConnectionTracker& connections,
                                       const TovikBridgeRequestTracker& requests,
                                       const std::optional<platform::Task<void>>& maintenance,
                                       const platform::DeadlineClock& clock, double timeoutSeconds) {
    const auto deadline = platform::DeadlineClock::instantAfter(clock.now(), timeoutSeconds);
    for (;;) {
        if (connections.count() == 0 && requests.pendingRequestCount() == 0 &&
            (!maintenance || maintenance->isFinished()))
            return true;
        if (clock.now() >= deadline) return false;
        clock.pauseUntil(deadline, kDrainPollInterval);
    }
}

// Runs the shutdown upkeep of the browser hand-off grants detached; nothing waits for it.
// Never throws: without a thread for it the grants are left to expire on their own.
void startShutdownMaintenance(const std::shared_ptr<TovikBridgeServing>& server, std::int64_t intervalMilliseconds) {
    try {
        platform::Task<void>::detached([server, intervalMilliseconds] {
            TovikBridgeHost::continueBrowserHandoffShutdownMaintenance(server, intervalMilliseconds);
        });
    } catch (...) {
        // Run from the host's destructor: described inside the logger's own guard, so that a want
        // of memory for the text ends nothing.
        const std::exception_ptr failure = std::current_exception();
        bridgeHostLogger().error([&failure] {
            return platform::log::format("Failed to start the browser hand-off shutdown maintenance: {}",
                                         platform::loggedDescriptionOf(failure));
        });
    }
}

// Until a cancelled upkeep task has ended; how it ended does not matter.
void awaitEnd(const std::optional<platform::Task<void>>& task) {
    if (!task) return;
    try {
        task->value();
    } catch (...) {
        // Cancelled: it has ended.
    }
}

std::string parentDirectory(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Whoever may write the socket's directory may move the socket's names under the host: a
// directory of another user (root aside, who could anyway) or one that group or others may
// write is refused, unless it is sticky, where nobody removes or renames another's entries.
void requireSocketDirectory(const platform::fs::UniqueFd& directory, const std::string& path) {
    const auto status = platform::fs::statusOf(directory.get(), path);
    if (status.owner != platform::fs::effectiveUserID() && status.owner != 0) {
        throw platform::fs::UnsafeFileError(platform::fs::FileCheckFailure::wrongOwner, path);
    }
    if ((status.permissions & 022) != 0 && (status.permissions & S_ISVTX) == 0) {
        throw platform::fs::UnsafeFileError(platform::fs::FileCheckFailure::forbiddenPermissions, path);
    }
}

} // namespace

TovikBridgeHost::TovikBridgeHost(std::string socketPath, std::shared_ptr<TovikBridgeServing> server,
                                 std::int64_t maxMessageBytes, std::set<std::string> allowedTeamIDs,
                                 double requestTimeoutSec, double requestDrainTimeoutSec,
                                 std::int64_t maximumConcurrentRequests,
                                 std::optional<std::string> operationReceiptTemporaryDirectory,
                                 std::shared_ptr<const platform::DeadlineClock> requestDrainClock)
    : connectionTracker_(std::make_shared<TovikBridgeConnectionTracker>()),
      requestTracker_(std::make_shared<TovikBridgeRequestTracker>(activeRequestCapacity(maximumConcurrentRequests))),
      bodyReadLimiter_(std::make_shared<TovikBridgeCapacityLimiter>(
          maximumConcurrentRequests < 4 ? 4 : activeRequestCapacity(maximumConcurrentRequests))),
      admissionRefusalLimiter_(std::make_shared<TovikBridgeCapacityLimiter>(
          std::min<std::int64_t>(activeRequestCapacity(maximumConcurrentRequests), 4))),
      acceptedConnectionLimiter_(
          std::make_shared<TovikBridgeCapacityLimiter>(acceptedConnectionLimit(maximumConcurrentRequests))),
      socketPath_(std::move(socketPath)),
      maxMessageBytes_(maxMessageBytes),
      allowedTeamIDs_(std::move(allowedTeamIDs)),
      requestTimeoutSec_(requestTimeoutSec),
      requestDrainTimeoutSec_(std::max(requestDrainTimeoutSec, 0.01)),
      requestDrainClock_(requestDrainClock ? std::move(requestDrainClock) : platform::StateWaitClock::shared()),
      operationReceiptTemporaryDirectory_(std::move(operationReceiptTemporaryDirectory)),
      server_(std::move(server)),
      configuredConnectionCapacity_(acceptedConnectionLimit(maximumConcurrentRequests)),
      turnedAwayLog_(std::make_shared<const TovikBridgeTurnedAwayLog>()) {}

TovikBridgeHost::~TovikBridgeHost() {
    if (browserHandoffMaintenanceTask_) browserHandoffMaintenanceTask_->cancel();
    if (server_->supportsBrowserHandoffMaintenance())
        startShutdownMaintenance(server_, browserHandoffMaintenanceIntervalMilliseconds_);
}

void TovikBridgeHost::startBrowserHandoffMaintenanceIfNeeded() {
    domain_.run([&] {
        if (browserHandoffMaintenanceTask_ || !server_->supportsBrowserHandoffMaintenance()) return;
        const auto interval = std::chrono::milliseconds(browserHandoffMaintenanceIntervalMilliseconds_);
        try {
            browserHandoffMaintenanceTask_ = platform::Task<void>::detached([server = server_, interval] {
                try {
                    for (;;) {
                        platform::taskSleep(interval);
                        platform::MainActor::run([&] { server->maintainBrowserHandoffGrants(); });
                    }
                } catch (const platform::CancellationError&) {
                    // The stop or the destruction.
                }
            });
        } catch (...) {
            // The host serves on; the grants are left to expire on their own.
            bridgeHostLogger().error([] {
                return platform::log::format("Failed to start the browser hand-off maintenance: {}",
                                             platform::loggedDescriptionOf(std::current_exception()));
            });
        }
    });
}

void TovikBridgeHost::continueBrowserHandoffShutdownMaintenance(const std::shared_ptr<TovikBridgeServing>& server,
                                                                std::int64_t intervalMilliseconds) {
    while (platform::MainActor::run([&] { return server->maintainBrowserHandoffGrantsForShutdown(); })) {
        platform::taskSleep(std::chrono::milliseconds(intervalMilliseconds));
    }
}

bool TovikBridgeHost::hasOperationReceiptAuthority() const {
    return domain_.run([&] { return operationReceiptAuthority_ != nullptr; });
}

TovikBridgeClientContext TovikBridgeHost::clientContext() const {
    TovikBridgeClientContext context{server_,
                                     allowedTeamIDs_,
                                     maxMessageBytes_,
                                     requestTimeoutSec_,
                                     connectionTracker_,
                                     requestTracker_,
                                     bodyReadLimiter_,
                                     admissionRefusalLimiter_,
                                     acceptedConnectionLimiter_,
                                     operationReceiptAuthority_,
                                     authentication_};
    context.turnedAwayLog = turnedAwayLog_;
    return context;
}

void TovikBridgeHost::start(std::optional<std::uint64_t> requestedAt) {
    try {
        startChecked(requestedAt);
    } catch (...) {
        // Described inside the logger's guard: a start that failed for want of memory still
        // answers as failed, never by an exception.
        bridgeHostLogger().error([this] {
            return platform::log::format("Failed to start bridge host at {}: {}", socketPath_,
                                         platform::loggedDescriptionOf(std::current_exception()));
        });
    }
}

std::uint64_t TovikBridgeHost::lifecycleGeneration() const {
    return domain_.run([&] { return lifecycleGeneration_; });
}

void TovikBridgeHost::startChecked(std::optional<std::uint64_t> requestedAt) {
    TovikBridgeHostSocketOwnership::requireSocketFilePath(socketPath_);
    domain_.run([&] {
        // A start asked for before a stop that has come since loses to it.
        if (requestedAt && *requestedAt != lifecycleGeneration_)
            throw platform::CancellationError();
        if (stopTask_) {
            throw TovikBridgeHostError::requestsStillDraining(socketPath_, requestTracker_->pendingRequestCount());
        }
        if (listenFD_ != -1)
            return;
        const std::uint64_t generation = lifecycleGeneration_;
        // Suspends; a stop may run meanwhile.
        platform::MainActor::run([&] { server_->prepareScreenCaptureKitOwnershipForServing(); });
        platform::checkCancellation();
        if (generation != lifecycleGeneration_)
            throw platform::CancellationError();
        if (listenFD_ != -1)
            return;
        // A stop that failed partway (no memory, no thread) left the socket and the lease with no
        // task to release them: once nothing it let run is left, the start releases them itself,
        // where waiting for another stop would refuse every start until one came.
        if (ownershipLeftByAFailedStop_ && !stopTask_ && !ownershipCleanupTask_ && connectionTracker_->count() == 0 &&
            requestTracker_->pendingRequestCount() == 0) {
            releaseOwnership();
            ownershipLeftByAFailedStop_ = false;
        }
        if (stopTask_ || ownershipCleanupTask_ || leaseFD_ || requestTracker_->pendingRequestCount() > 0 ||
            operationReceiptAuthority_) {
            throw TovikBridgeHostError::requestsStillDraining(socketPath_, requestTracker_->pendingRequestCount());
        }

        // Nothing is made or taken for a path no host could publish at.
        TovikBridgeHostSocketOwnership::requirePublishablePath(socketPath_);
        const std::string socketDirectory = parentDirectory(socketPath_);
        // The folders made for the socket are the user's alone, and a start that fails takes back
        // those it made, as it gives back the lease.
        platform::fs::MadeDirectories madeFolders = platform::fs::MadeDirectories::create(socketDirectory, 0700);
        const platform::ScopeExit takeBackFolders([&madeFolders]() noexcept { madeFolders.remove(); });
        requireSocketDirectory(platform::fs::openDirectoryAt(platform::fs::atCurrentDirectory, socketDirectory),
                               socketDirectory);
        auto lease = TovikBridgeHostSocketOwnership::acquireLease(socketPath_);
        std::optional<TovikBridgeHostSocketOwnership::ListeningSocket> published;
        try {
            TovikBridgeHostSocketOwnership::clearLeaseIdentity(lease.fileDescriptor.get(), socketPath_);
            TovikBridgeHostSocketOwnership::removeLeftTemporaries(socketPath_);
            published = TovikBridgeHostSocketOwnership::makeListeningSocket(socketPath_, lease.recoverableIdentity,
                                                                           lease.fileDescriptor.get());
        } catch (...) {
            TovikBridgeHostSocketOwnership::giveUpLease(lease.fileDescriptor, socketPath_);
            throw;
        }
        auto& listening = *published;
        listenFD_ = listening.fileDescriptor.get();
        leaseFD_ = std::move(lease.fileDescriptor);
        socketIdentity_ = listening.identity;

        // Until the accept loop runs, a start that fails (no memory, no thread, no receipt
        // archive) gives back all it took: a host that only seemed to listen would keep the
        // socket and the lease from every later start, its own included.
        try {
            if (server_->supportedVersions().upperBound >= kReceiptAuthorityProtocolVersion) {
                operationReceiptAuthority_ = std::make_shared<TovikBridgeOperationReceiptAuthority>(
                    socketPath_, server_->operationReceiptSessionCapacity(), 64, 4, 16,
                    TovikBridgeOperationReceiptArchiveFileSystem::live(),
                    TovikBridgeOperationReceiptAuthority::defaultSessionAttestationWriter(),
                    operationReceiptTemporaryDirectory_
                        ? *operationReceiptTemporaryDirectory_
                        : TovikBridgeOperationReceiptAuthority::defaultTemporaryDirectory());
            }
            listenerReadiness_ = TovikBridgeListenerReadiness::make(std::move(listening.fileDescriptor));
            requestTracker_->resumeAcceptingIfIdle();
            // Only as many places as the descriptors left can hold: a connection that finds none
            // is answered busy, where one that found no descriptor for its probe would be lost.
            acceptedConnectionLimiter_->setMaximumCount(
                TovikBridgeAcceptLoop::connectionPlacesWithinDescriptorLimit(configuredConnectionCapacity_));
            const TovikBridgeClientContext context = clientContext();
            acceptTask_ = platform::Task<void>::detached([listenFD = listenFD_, readiness = listenerReadiness_, context,
                                                          record = servingFailure_, clock = acceptPauseClock_,
                                                          vettingDeadline = acceptVettingDeadline_] {
                const auto failure = TovikBridgeAcceptLoop::run(
                    listenFD, readiness, context,
                    [context](std::int32_t fd, const std::shared_ptr<TovikBridgeConnectionLiveness>& connection) {
                        handleClient(fd, connection, context);
                    },
                    clock, {}, {}, vettingDeadline);
                if (!failure) return;
                bridgeHostLogger().error("Bridge host stopped accepting connections: {}",
                                         platform::log::Public{*failure});
                std::function<void(const std::string&)> handler;
                {
                    const std::lock_guard guard(record->lock);
                    record->failure = *failure;
                    handler = record->handler;
                }
                if (handler) handler(*failure);
            });
        } catch (...) {
            // The listening descriptor is closed by the readiness that holds it, by `make` that
            // took it and failed, or here while it is still the start's own. The host stops
            // seeming to listen first: a start that comes in while the readiness's end is waited
            // for is refused by the lease still held, instead of taking this host as serving.
            const auto readiness = std::exchange(listenerReadiness_, nullptr);
            listening.fileDescriptor.reset();
            listenFD_ = -1;
            if (readiness) {
                readiness->cancel();
                readiness->waitForCancellation();
            }
            releaseOwnership();
            throw;
        }
        // Serving: the folders stay with the socket.
        madeFolders = platform::fs::MadeDirectories();
        startBrowserHandoffMaintenanceIfNeeded();
    });
}

TovikBridgeHostStopOutcome TovikBridgeHost::stop() {
    const auto self = shared_from_this();
    return domain_.run([&] {
        ++lifecycleGeneration_;
        if (stopTask_) {
            const auto running = *stopTask_;
            return running.value();
        }
        const auto task = platform::Task<TovikBridgeHostStopOutcome>::detached([self] { return self->stopOnce(); });
        stopTask_ = task;
        // However the stop ended: one that failed (no memory, no thread) leaves what it could not
        // do to the next stop, which does it again, and a start waits only for that.
        const platform::ScopeExit forgetTheStop([this]() noexcept { stopTask_.reset(); });
        return task.value();
    });
}

TovikBridgeHostStopOutcome TovikBridgeHost::stopOnce() {
    const auto self = shared_from_this();
    return domain_.run([&] {
        if (ownershipCleanupTask_) {
            const auto snapshot = requestTracker_->drainSnapshot();
            return TovikBridgeHostStopOutcome::ownershipRetained(snapshot.pendingRequestCount,
                                                                 snapshot.oldestRequestAgeSeconds);
        }
        // Until this stop has released what the host holds or left it to its clean-up task.
        ownershipLeftByAFailedStop_ = true;
        const auto maintenance = std::exchange(browserHandoffMaintenanceTask_, std::nullopt);
        if (maintenance) maintenance->cancel();
        requestTracker_->stopAcceptingAndCancelAll();
        const auto acceptTask = std::exchange(acceptTask_, std::nullopt);
        if (acceptTask) acceptTask->cancel();
        const auto readiness = std::exchange(listenerReadiness_, nullptr);
        if (readiness) readiness->finish();
        if (acceptTask) {
            try {
                acceptTask->value();
            } catch (...) {
                // The loop reports nothing; it has ended.
            }
        }
        if (readiness) {
            readiness->cancel();
            readiness->waitForCancellation();
        }
        // The readiness closed the descriptor.
        listenFD_ = -1;
        {
            const std::lock_guard guard(servingFailure_->lock);
            servingFailure_->failure.reset();
        }
        connectionTracker_->disconnectAll();
        requestTracker_->stopAcceptingAndCancelAll();
        if (server_->supportsBrowserHandoffMaintenance())
            startShutdownMaintenance(server_, browserHandoffMaintenanceIntervalMilliseconds_);

        // The disconnected connections, the cancelled requests and the upkeep share the one drain
        // time: a handler that ignores its cancellation must not hold the stop, nor through it
        // every later start of its owner.
        if (waitForTovikBridgeRequestsToDrain(*connectionTracker_, *requestTracker_, maintenance, *requestDrainClock_,
                                              requestDrainTimeoutSec_)) {
            releaseOwnership();
            ownershipLeftByAFailedStop_ = false;
            return TovikBridgeHostStopOutcome::stopped();
        }
        const auto snapshot = requestTracker_->drainSnapshot();
        bridgeHostLogger().error("Bridge ownership retained with {} request(s) still running after {}s",
                           platform::log::Public{platform::text::describe(snapshot.pendingRequestCount)},
                           platform::log::Public{platform::text::describe(snapshot.oldestRequestAgeSeconds)});
        // The task holds the host, and through it the server and what that serves with, until the
        // last of them has ended: nothing a running handler uses goes away under it.
        ownershipCleanupTask_ = platform::Task<void>::detached([self, maintenance] {
            self->connectionTracker_->waitForIdle();
            self->requestTracker_->waitForIdle();
            awaitEnd(maintenance);
            self->domain_.run([&] {
                self->releaseOwnership();
                self->ownershipCleanupTask_.reset();
            });
        });
        ownershipLeftByAFailedStop_ = false;
        return TovikBridgeHostStopOutcome::ownershipRetained(snapshot.pendingRequestCount,
                                                             snapshot.oldestRequestAgeSeconds);
    });
}

std::optional<std::string> TovikBridgeHost::servingFailure() const {
    const std::lock_guard guard(servingFailure_->lock);
    return servingFailure_->failure;
}

void TovikBridgeHost::setServingFailureHandler(std::function<void(const std::string&)> handler) {
    const std::lock_guard guard(servingFailure_->lock);
    servingFailure_->handler = std::move(handler);
}

void TovikBridgeHost::waitUntilFullyStopped() {
    domain_.run([&] {
        if (const auto cleanup = ownershipCleanupTask_) cleanup->value();
    });
}

std::optional<TovikBridgeHostStopOutcome::OwnershipRetained> TovikBridgeHost::retainedOwnership() const {
    return domain_.run([&]() -> std::optional<TovikBridgeHostStopOutcome::OwnershipRetained> {
        if (!ownershipCleanupTask_) return std::nullopt;
        const auto snapshot = requestTracker_->drainSnapshot();
        return TovikBridgeHostStopOutcome::OwnershipRetained{snapshot.pendingRequestCount,
                                                            snapshot.oldestRequestAgeSeconds};
    });
}

void TovikBridgeHost::releaseOwnership() {
    bool removalFailed = false;
    if (socketIdentity_) {
        try {
            // A false answer (the path holds another host's socket) leaves that socket alone.
            (void)TovikBridgeHostSocketOwnership::removeOwnedSocket(socketPath_, *socketIdentity_);
        } catch (...) {
            // Described inside the logger's guard: the clean-up goes on whatever memory is left.
            bridgeHostLogger().error([this] {
                return platform::log::format("Failed to remove bridge socket at {}: {}", socketPath_,
                                             platform::loggedDescriptionOf(std::current_exception()));
            });
            removalFailed = true;
        }
    }
    socketIdentity_.reset();
    operationReceiptAuthority_.reset();
    if (leaseFD_) {
        if (!removalFailed) {
            try {
                TovikBridgeHostSocketOwnership::clearLeaseIdentity(leaseFD_.get(), socketPath_);
            } catch (...) {
                bridgeHostLogger().error([this] {
                    return platform::log::format("Failed to clear bridge lease at {}: {}", socketPath_,
                                                 platform::loggedDescriptionOf(std::current_exception()));
                });
            }
        }
        TovikBridgeHostSocketOwnership::giveUpLease(leaseFD_, socketPath_);
    }
}

} // namespace tovik::bridge
