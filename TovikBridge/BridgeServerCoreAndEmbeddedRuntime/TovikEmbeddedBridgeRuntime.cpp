// What the runtime itself takes, each held from the moment it is taken so that whatever throws
// after (no memory, no thread) leaves it held by someone who will give it back:
//
// - A queued lifecycle request: its task is made whole before it becomes the tail, so a request
//   is queued whole or, when its task cannot start, not at all; it runs after the one before it
//   however that one ended.
// - The started host, with the socket, the lease and the threads it serves with: recorded in
//   `startedHost_` once its start returned; a start or capability read that fails stops it there
//   and waits until it is fully stopped, and one whose stop fails too is recorded, its state
//   `stopping`, for the next stop or start to stop again. A stop forgets it only once its stop
//   returned, and a start stops a recorded one before it makes another.
// - A host whose requests outlived its stop: `retainedHost_`, kept until it says nothing of it
//   runs any more, so a start on its socket is refused at once rather than finding it taken.
// - The holds a stop asked to end: `endingHolds_`, kept while they have not ended, so a later stop
//   waits for them in its own drain time.
// - The process's ScreenCaptureKit capability, registered before each host is made: the
//   process's own for its life, given back by nothing.
// - A paste an earlier host left standing: let go at each stop and resumed at each start by the
//   paste gate, whose failure is logged and left to the next start.

#include "Platform/Core/LoggedError.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntime.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <string_view>
#include <utility>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntimeError.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostError.hpp"

namespace tovik::bridge {

using State = TovikEmbeddedBridgeRuntimeState;
using Snapshot = TovikEmbeddedBridgeRuntimeSnapshot;

namespace {

std::set<TovikBridgeOperation> embeddable(const std::set<TovikBridgeOperation>& operations) {
    std::set<TovikBridgeOperation> kept;
    const auto& allowed = embeddedDefaultAllowlist();
    std::set_intersection(operations.begin(), operations.end(), allowed.begin(), allowed.end(),
                          std::inserter(kept, kept.end()));
    return kept;
}

// How often a stop looks whether the holds it asked to end have ended.
constexpr std::chrono::milliseconds kHoldEndPollInterval{10};

const platform::log::Logger& embeddedRuntimeLogger() {
    static const auto* const logger = new platform::log::Logger("app.tovik.bridge", "runtime");
    return *logger;
}

// Made at program start: it logs from catches, where a first use's allocation would throw.
[[maybe_unused]] const platform::log::Logger& embeddedRuntimeLoggerMadeAtStart = embeddedRuntimeLogger();

// Logs the failure being handled, after what it kept from happening, without throwing, memory or
// no memory.
void logRuntimeFailure(std::string_view what) noexcept {
    try {
        embeddedRuntimeLogger().error("{}: {}", platform::log::Public{what},
                                      platform::loggedDescriptionOf(std::current_exception()));
    } catch (...) {
    }
}

std::set<std::string> advertised(std::set<std::string> capabilities) {
    capabilities.erase("agentExecutionTrace");
    capabilities.insert("backgroundBridgeHost");
    return capabilities;
}

} // namespace

TovikEmbeddedBridgeRuntime::Configuration::Configuration(std::string socketPath, std::set<std::string> allowlistedTeams,
                                                         std::set<std::string> allowlistedBundles,
                                                         std::set<TovikBridgeOperation> allowedOperations,
                                                         TovikBridgeHostKind hostKind,
                                                         std::set<std::string> hostCapabilities,
                                                         std::int64_t maxMessageBytes, double requestTimeoutSeconds,
                                                         double requestDrainTimeoutSeconds)
    : screenCaptureKitProcessCapabilityRegistrar(automation::ScreenCaptureKitOwnerLease::registerCurrentProcessCapability),
      screenCaptureKitOwnershipPreparer(
          automation::ScreenCaptureKitOwnerLease::awaitCurrentProcessCapabilityPreparation),
      socketPath_(std::move(socketPath)), allowlistedTeams_(std::move(allowlistedTeams)),
      allowlistedBundles_(std::move(allowlistedBundles)), allowedOperations_(embeddable(allowedOperations)),
      hostKind_(hostKind), hostCapabilities_(advertised(std::move(hostCapabilities))),
      maxMessageBytes_(maxMessageBytes), requestTimeoutSeconds_(requestTimeoutSeconds),
      requestDrainTimeoutSeconds_(requestDrainTimeoutSeconds) {}

void TovikEmbeddedBridgeRuntime::Configuration::validate() const {
    TovikBridgeBootstrap::requireAllowlists(allowlistedTeams_, allowlistedBundles_);
}

TovikEmbeddedBridgeRuntime::TovikEmbeddedBridgeRuntime(Configuration configuration,
                                                       std::shared_ptr<TovikEmbeddedBridgeServices> services,
                                                       HostMaker makeHost)
    : TovikEmbeddedBridgeRuntime(std::move(configuration), std::move(services), std::move(makeHost), LifecycleHooks{}) {}

TovikEmbeddedBridgeRuntime::TovikEmbeddedBridgeRuntime(Configuration configuration,
                                                       std::shared_ptr<TovikEmbeddedBridgeServices> services,
                                                       HostMaker makeHost, LifecycleHooks lifecycleHooks)
    : configuration_(std::move(configuration)), services_(std::move(services)), makeHost_(std::move(makeHost)),
      lifecycleHooks_(std::move(lifecycleHooks)) {}

std::shared_ptr<TovikEmbeddedBridgeRuntime> TovikEmbeddedBridgeRuntime::make(
    Configuration configuration,
    std::shared_ptr<automation::DesktopMutationWatermarkStore> desktopMutationWatermarkStore,
    automation::InMemorySnapshotManager::Options snapshotOptions, automation::UIInputPolicy inputPolicy,
    std::shared_ptr<automation::AutomationFeedbackClient> feedbackClient, HostMaker makeHost,
    std::shared_ptr<automation::DesktopOperationLaneCoordinator> operationLaneCoordinator) {
    auto services = platform::MainActor::run([&] {
        return std::make_shared<TovikEmbeddedBridgeServices>(
            std::move(desktopMutationWatermarkStore), std::move(snapshotOptions), std::move(inputPolicy),
            std::move(feedbackClient), std::move(operationLaneCoordinator));
    });
    return std::make_shared<TovikEmbeddedBridgeRuntime>(std::move(configuration), std::move(services),
                                                        std::move(makeHost));
}

TovikEmbeddedBridgeRuntime::MadeHost
TovikEmbeddedBridgeRuntime::bootstrapHost(const std::shared_ptr<TovikBridgeServiceProviding>& services,
                                          const TovikBridgeBootstrap::HostConfiguration& configuration) {
    auto made = TovikBridgeBootstrap::makeHost(services, configuration);
    return MadeHost{std::move(made.host), [server = std::move(made.server)] { return server->hostCapabilities(); }};
}

Snapshot TovikEmbeddedBridgeRuntime::currentSnapshot() const {
    // A ready host whose accept loop could not go on is never said to serve.
    const bool deaf = state_ == State::ready && startedHost_ && startedHost_->host->servingFailure();
    return Snapshot{deaf ? State::failed : state_, configuration_.socketPath(),
                    startedHost_ ? startedHost_->capabilities : std::set<std::string>{}};
}

Snapshot TovikEmbeddedBridgeRuntime::snapshot() const {
    return domain_.run([this] { return currentSnapshot(); });
}

platform::Task<TovikEmbeddedBridgeRuntime::Completion> TovikEmbeddedBridgeRuntime::enqueue(Request request) {
    return domain_.run([this, request] {
        const auto self = shared_from_this();
        const std::optional<platform::Task<Completion>> previous = lifecycleTail_;
        // Detached: a caller that stops waiting, or is cancelled, leaves the request to run in turn.
        // It is the tail itself, so a request is queued whole or, when its task cannot start, not
        // at all: nothing runs that its caller was told had failed.
        const auto operation = platform::Task<Completion>::detached([self, previous, request] {
            // Whatever the request before ended with, this one runs after it.
            if (previous) {
                try {
                    (void)previous->waitUntil(platform::Deadline::never());
                } catch (...) {
                }
            }
            return self->domain_.run([&self, request]() -> Completion {
                switch (request) {
                case Request::start:
                    return Completion{self->performStart()};
                case Request::stop:
                    return Completion{std::nullopt, self->performStop()};
                case Request::restart: {
                    auto stopped = self->performStop();
                    return Completion{self->performStart(), std::move(stopped)};
                }
                }
                return Completion{};
            });
        });
        lifecycleTail_ = operation;
        switch (request) {
        case Request::start:
            lifecycleHooks_.didEnqueueStart();
            break;
        case Request::stop:
            lifecycleHooks_.didEnqueueStop();
            break;
        case Request::restart:
            lifecycleHooks_.didEnqueueRestart();
            break;
        }
        return operation;
    });
}

Snapshot TovikEmbeddedBridgeRuntime::startChecked() { return *enqueue(Request::start).value().snapshot; }

TovikBridgeHostStopOutcome TovikEmbeddedBridgeRuntime::stopChecked() {
    return enqueue(Request::stop).value().stopOutcome;
}

Snapshot TovikEmbeddedBridgeRuntime::restartChecked() { return *enqueue(Request::restart).value().snapshot; }

std::optional<TovikBridgeHostStopOutcome::OwnershipRetained> TovikEmbeddedBridgeRuntime::retainedOwnership() const {
    const auto host = domain_.run([this] { return retainedHost_; });
    return host ? host->retainedOwnership() : std::nullopt;
}

Snapshot TovikEmbeddedBridgeRuntime::performStart() {
    if (startedHost_ && state_ == State::ready && !startedHost_->host->servingFailure()) return currentSnapshot();
    configuration_.validate();
    // A host that can no longer serve, or whose stop failed, is stopped before another is made:
    // dropped, it would keep the socket and the lease, unstoppable.
    if (startedHost_) (void)performStop();
    if (const auto retained = std::exchange(retainedHost_, nullptr)) {
        // The old host still holds the socket and the lease for its running requests: a new one
        // would only find them taken. Refused at once, never queued until those requests end.
        if (const auto running = retained->retainedOwnership()) {
            retainedHost_ = retained;
            throw TovikBridgeHostError::requestsStillDraining(configuration_.socketPath(),
                                                              running->pendingRequestCount);
        }
    }
    state_ = State::starting;
    try {
        lifecycleHooks_.willStartHost();
        startedHost_ = makeStartedHost();
    } catch (...) {
        // What makeStartedHost could not release is kept, stopping, for the next stop or start.
        state_ = startedHost_ ? State::stopping : State::stopped;
        throw;
    }
    state_ = State::ready;
    try {
        // A paste a host that ended unstopped (killed) left standing is settled, or watched until
        // it is.
        automation::ClipboardPasteTransactionGate::resumeAbandonedPaste();
    } catch (...) {
        // The host serves all the same; the next start settles that paste.
        logRuntimeFailure("A paste an earlier host left standing was not settled");
    }
    return currentSnapshot();
}

bool TovikEmbeddedBridgeRuntime::holdsStillEnding() const {
    return domain_.run([this] { return endingHolds_ && !endingHolds_->isFinished(); });
}

const platform::DeadlineClock& TovikEmbeddedBridgeRuntime::drainClock() const {
    return configuration_.requestDrainClock ? *configuration_.requestDrainClock
                                            : *platform::StateWaitClock::shared();
}

std::optional<platform::Task<void>> TovikEmbeddedBridgeRuntime::askEveryHoldToEnd() const noexcept {
    try {
        return services_->askEveryHoldToEnd();
    } catch (...) {
        logRuntimeFailure("The holds a stop ended cannot be waited for");
        return std::nullopt;
    }
}

void TovikEmbeddedBridgeRuntime::awaitEndingHolds(const std::optional<platform::Task<void>>& ending,
                                                  platform::DeadlineClock::Instant deadline) {
    // Its holds include every one an earlier stop left, which had not completed either. Without
    // it (none was running, or none can be waited for) what an earlier stop asked is watched.
    const std::optional<platform::Task<void>> watched = ending ? ending : endingHolds_;
    if (!watched)
        return;
    const platform::DeadlineClock& clock = drainClock();
    try {
        while (!watched->isFinished() && clock.now() < deadline)
            clock.pauseUntil(deadline, kHoldEndPollInterval);
    } catch (...) {
        // No pause could be taken: the stop ends now, and the holds end without it.
    }
    if (watched->isFinished())
        endingHolds_.reset();
    else
        endingHolds_ = watched;
}

void TovikEmbeddedBridgeRuntime::finishDesktopMutationRecords(platform::DeadlineClock::Instant deadline) noexcept {
    // The completions and cancellations of mutations whose records could not be finished when
    // they ended (a full disk, no descriptor) are written while the drain time lasts; what still
    // cannot be written stays pending for a later start, or for the next process once this one
    // has ended.
    const auto& store = services_->desktopMutationWatermarkStore();
    if (!store)
        return;
    const auto left = std::max(deadline - drainClock().now(), platform::DeadlineClock::Instant::duration::zero());
    if (!store->finishDeferredResolutions(static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(left).count())))
        embeddedRuntimeLogger().error("Desktop mutation records this host could not finish stay pending");
}

TovikBridgeHostStopOutcome TovikEmbeddedBridgeRuntime::performStop() {
    if (!startedHost_) {
        state_ = State::stopped;
        // A hold an earlier stop left ending, or one a request it left running began since.
        awaitEndingHolds(askEveryHoldToEnd(),
                         platform::DeadlineClock::instantAfter(drainClock().now(),
                                                               configuration_.requestDrainTimeoutSeconds()));
        // What an earlier stop left running is still running.
        if (retainedHost_) {
            if (const auto running = retainedHost_->retainedOwnership())
                return TovikBridgeHostStopOutcome::ownershipRetained(running->pendingRequestCount,
                                                                     running->oldestRequestAgeSeconds);
        }
        return TovikBridgeHostStopOutcome::stopped();
    }
    state_ = State::stopping;
    const auto host = startedHost_->host;
    try {
        lifecycleHooks_.willStopHost();
    } catch (...) {
        // A stop never fails: the host is stopped whatever the hook did.
    }
    // The holds' ends share the drain time.
    const auto deadline =
        platform::DeadlineClock::instantAfter(drainClock().now(), host->requestDrainTimeoutSec());
    // First, so that the buttons come up while the requests drain.
    const auto asked = askEveryHoldToEnd();
    // Bounded by the drain time. Requests still running then keep the socket and the lease, and
    // their host is kept here until they have released both. A stop that fails (no memory, no
    // thread) leaves the host recorded and the state stopping, so the next stop or start stops it
    // again: the host finishes what the failed one left undone.
    auto outcome = host->stop();
    if (outcome.is<TovikBridgeHostStopOutcome::OwnershipRetained>())
        retainedHost_ = host;
    else
        finishDesktopMutationRecords(deadline);
    try {
        // The user's clipboard under a paste this host left standing comes back with its end.
        automation::ClipboardPasteTransactionGate::relinquishPendingPaste();
    } catch (...) {
        // The host has stopped all the same; the next start settles that paste.
        logRuntimeFailure("A paste this host left standing was not let go");
    }
    // Again, for a hold a request began during the drain, and waited for in what is left of it.
    const auto askedAgain = askEveryHoldToEnd();
    awaitEndingHolds(askedAgain ? askedAgain : asked, deadline);
    startedHost_.reset();
    state_ = State::stopped;
    return outcome;
}

TovikEmbeddedBridgeRuntime::StartedHost TovikEmbeddedBridgeRuntime::makeStartedHost() {
    configuration_.screenCaptureKitProcessCapabilityRegistrar();
    const MadeHost made = platform::MainActor::run([this] {
        TovikBridgeBootstrap::HostConfiguration hostConfiguration;
        hostConfiguration.hostKind = configuration_.hostKind();
        hostConfiguration.socketPath = configuration_.socketPath();
        hostConfiguration.allowlistedTeams = configuration_.allowlistedTeams();
        hostConfiguration.allowlistedBundles = configuration_.allowlistedBundles();
        hostConfiguration.allowedOperations = configuration_.allowedOperations();
        hostConfiguration.hostIdentity = TovikBridgeHostIdentity::current(platform::Bundle::main());
        hostConfiguration.hostCapabilities = configuration_.hostCapabilities();
        hostConfiguration.desktopMutationWatermarkStore = services_->desktopMutationWatermarkStore();
        hostConfiguration.desktopOperationLaneCoordinator = services_->operationLaneCoordinator();
        hostConfiguration.maxMessageBytes = configuration_.maxMessageBytes();
        hostConfiguration.requestTimeoutSec = configuration_.requestTimeoutSeconds();
        hostConfiguration.requestDrainTimeoutSec = configuration_.requestDrainTimeoutSeconds();
        hostConfiguration.requestDrainClock = configuration_.requestDrainClock;
        hostConfiguration.screenCaptureKitOwnershipPreparer = configuration_.screenCaptureKitOwnershipPreparer;
        hostConfiguration.operationReceiptTemporaryDirectory = configuration_.operationReceiptTemporaryDirectory;
        return makeHost_(services_, hostConfiguration);
    });
    if (configuration_.servingFailureHandler) made.host->setServingFailureHandler(configuration_.servingFailureHandler);
    // A host whose start failed is released before the failure is reported, so a later start
    // finds the path and the lease free; one that could not be released stays recorded, so that
    // the next stop stops it.
    std::set<std::string> capabilities;
    try {
        made.host->startChecked();
        capabilities = platform::MainActor::run([&made] { return made.capabilities(); });
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        try {
            made.host->stop();
            made.host->waitUntilFullyStopped();
        } catch (...) {
            startedHost_ = StartedHost{made.host, {}};
        }
        std::rethrow_exception(failure);
    }
    return StartedHost{made.host, std::move(capabilities)};
}

} // namespace tovik::bridge
