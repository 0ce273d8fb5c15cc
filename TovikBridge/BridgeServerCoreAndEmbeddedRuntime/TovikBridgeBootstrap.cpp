/*
 * Turns a service provider and a set of settings into a bridge host, starts it, and ties its
 * running time to the pointer the caller holds. A standalone start first fills a configuration,
 * from which makeHost builds the server and then the host around it in the main domain. From there
 * one path defers the start and returns at once, while the other starts on the calling thread and
 * reports failure by throwing. Both return a pointer that shares ownership of a hold object and
 * not of the host directly, so dropping its last copy issues a stop. Deferred work captures the
 * host itself, which keeps it alive until that work is done.
 */
#include "Platform/Core/LoggedError.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBootstrap.hpp"

#include <functional>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntimeError.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostLogger.hpp"

namespace tovik::bridge {

namespace {

// The task is not kept, so nobody can wait for it or learn how it ended. Work passed here must own
// what it uses and deal with its own errors.
void runBootstrapWorkDetached(std::function<void()> work) {
    platform::Task<void>::detached(std::move(work));
}

// The caller's hold on a host that startHost or startHostChecked started. A host dropped while
// it serves would leave its accept loop serving with the socket lease given up; so the hold's end
// stops it, in deferred work that keeps the host until the stop is over.
class StartedBootstrapHostHold {
public:
    StartedBootstrapHostHold(std::shared_ptr<TovikBridgeHost> host,
                             std::function<void(std::function<void()>)> defer)
        : host_(std::move(host)), defer_(std::move(defer)) {
        // Made now: the end logs a stop that failed from a destructor, where a first use's
        // allocation must not be met.
        (void)bridgeHostLogger();
    }
    // The end of each hold stops the host, so a second hold made by copying would stop it while
    // the first was still in use. Sharing goes through the shared pointer made in heldStartedHost.
    StartedBootstrapHostHold(const StartedBootstrapHostHold&) = delete;
    StartedBootstrapHostHold& operator=(const StartedBootstrapHostHold&) = delete;

    // The stop is issued whatever state the host is in, because the hold doesn't track whether the
    // start succeeded or the caller has already stopped it. Nothing may escape from here, as an
    // exception leaving a destructor ends the process.
    ~StartedBootstrapHostHold() {
        // The closure has its own copy of the host pointer, since by the time the deferred work
        // runs this object and its members are gone. It also catches its own errors, so it can be
        // run both as a task and directly in the destructor.
        const auto stopping = [host = host_] {
            try {
                (void)host->stop();
            } catch (...) {
                // Run from a destructor: described inside the logger's own guard, so that a want of
                // memory for the text ends nothing.
                const std::exception_ptr failure = std::current_exception();
                bridgeHostLogger().error([&host, &failure] {
                    return platform::log::format("Failed to stop a dropped bridge host at {}: {}", host->socketPath(),
                                                 platform::loggedDescriptionOf(failure));
                });
            }
        };
        try {
            // Passed as a copy, not moved, so that the closure is still whole for the direct call
            // below. Making that copy may itself need memory, which is why it happens inside the
            // try.
            defer_(stopping);
        } catch (...) {
            // Without deferred work the stop runs here, rather than not at all.
            stopping();
        }
    }

private:
    const std::shared_ptr<TovikBridgeHost> host_;
    const std::function<void(std::function<void()>)> defer_;
};

// The pointer the caller holds `host` by: a copy of the hold, aliasing the host.
std::shared_ptr<TovikBridgeHost> heldStartedHost(const std::shared_ptr<TovikBridgeHost>& host,
                                                 std::function<void(std::function<void()>)> defer) {
    // The result dereferences to the host but counts references to the hold. With three copies of
    // it, dropping two changes nothing, and dropping the third destroys the hold and so stops the
    // host. The raw pointer stays valid meanwhile because the hold owns a share of the host.
    return std::shared_ptr<TovikBridgeHost>(
        std::make_shared<StartedBootstrapHostHold>(host, std::move(defer)), host.get());
}

} // namespace

// serverParameters passes this value to each server it sets up, so the versions are changed here
// and not in a configuration.
TovikBridgeServing::SupportedVersions TovikBridgeBootstrap::supportedVersions() { return {{1, 0}, {1, 44}}; }

TovikBridgeServer::Parameters TovikBridgeBootstrap::serverParameters(std::shared_ptr<TovikBridgeServiceProviding> services,
                                                                     const HostConfiguration& configuration) {
    TovikBridgeServer::Parameters parameters;
    // Has to come before the next line, which moves `services` away and leaves the pointer null.
    // The provider must not be null on entry, as it is dereferenced here without a check.
    parameters.browserSessionBootstrapProvider = services->browserSessionBootstrapProvider();
    parameters.services = std::move(services);
    parameters.hostKind = configuration.hostKind;
    parameters.allowlistedTeams = configuration.allowlistedTeams;
    parameters.allowlistedBundles = configuration.allowlistedBundles;
    parameters.supportedVersions = supportedVersions();
    parameters.operationReceiptSessionCapacity = operationReceiptSessionCapacity;
    parameters.allowedOperations = configuration.allowedOperations;
    parameters.hostIdentity = configuration.hostIdentity;
    parameters.hostCapabilities = configuration.hostCapabilities;
    parameters.servingSocketPath = configuration.socketPath;
    parameters.daemonControl = configuration.daemonControl;
    parameters.desktopMutationWatermarkStore = configuration.desktopMutationWatermarkStore;
    // The process-wide coordinator is never destroyed: the pointer to it owns nothing.
    parameters.desktopOperationLaneCoordinator =
        configuration.desktopOperationLaneCoordinator
            ? configuration.desktopOperationLaneCoordinator
            : std::shared_ptr<automation::DesktopOperationLaneCoordinator>(
                  std::shared_ptr<void>(), &automation::DesktopOperationLaneCoordinator::shared());
    parameters.screenCaptureKitOwnershipPreparer = configuration.screenCaptureKitOwnershipPreparer;
    // Assigned only when set, because an empty function would overwrite the default that the
    // parameters start with. The ownership preparer above is copied even when empty.
    if (configuration.screenCaptureKitProcessCapabilityRegistrar)
        parameters.screenCaptureKitProcessCapabilityRegistrar = configuration.screenCaptureKitProcessCapabilityRegistrar;
    parameters.screenCaptureKitOwnershipPreparationTimeoutSeconds = screenCaptureKitOwnershipPreparationTimeoutSeconds;
    parameters.automationActivityObserver = configuration.automationActivityObserver;
    parameters.browserHandoffGrantCapacity = browserHandoffGrantCapacity;
    parameters.browserHandoffGrantLifetimeMilliseconds = browserHandoffGrantLifetimeMilliseconds;
    parameters.encoder = platform::json::CoderOptions::bridge();
    parameters.decoder = platform::json::CoderOptions::bridge();
    return parameters;
}

std::shared_ptr<TovikBridgeHost> TovikBridgeBootstrap::host(const HostConfiguration& configuration,
                                                            std::shared_ptr<TovikBridgeServing> server) {
    // The arguments are positional, and several neighbours are plain numbers, so a swapped pair
    // could compile unnoticed. The team list goes to the host as well as to the server, while the
    // bundle list reaches the server alone. The sizes and timeouts are passed on unchecked.
    return std::make_shared<TovikBridgeHost>(configuration.socketPath, std::move(server), configuration.maxMessageBytes,
                                             configuration.allowlistedTeams, configuration.requestTimeoutSec,
                                             configuration.requestDrainTimeoutSec, maximumConcurrentRequests,
                                             configuration.operationReceiptTemporaryDirectory,
                                             configuration.requestDrainClock);
}

TovikBridgeBootstrap::MadeHost TovikBridgeBootstrap::makeHost(std::shared_ptr<TovikBridgeServiceProviding> services,
                                                              const HostConfiguration& configuration) {
    // Both standalone starts call this from inside a MainActor block of their own, so the call is
    // nested there. Capturing by reference works because the block's result is returned from here,
    // so it has finished before the parameters go away.
    return platform::MainActor::run([&] {
        auto server = std::make_shared<TovikBridgeServer>(serverParameters(std::move(services), configuration));
        // The server is passed as a copy of the pointer, since the next line still needs it.
        auto made = host(configuration, server);
        // Braced members are initialised in the order written, so the capabilities are read before
        // `server` is moved out. Reordering the members of MadeHost would have to keep that order.
        return MadeHost{std::move(made), server->hostCapabilities(), std::move(server)};
    });
}

void TovikBridgeBootstrap::startReleasingOnFailure(const std::shared_ptr<TovikBridgeHost>& host) {
    try {
        host->startChecked();
    } catch (...) {
        // The error is held before the cleanup so that the caller gets the start's own exception.
        // The stop is asked for first and then waited for, which means a failed start returns only
        // once the release is over, and a new host can then try the same path.
        const std::exception_ptr failure = std::current_exception();
        host->stop();
        host->waitUntilFullyStopped();
        std::rethrow_exception(failure);
    }
}

TovikBridgeBootstrap::HostConfiguration TovikBridgeBootstrap::standaloneConfiguration(
    TovikBridgeHostKind hostKind, std::string socketPath, std::set<std::string> allowlistedTeams,
    std::set<std::string> allowlistedBundles, std::shared_ptr<TovikDaemonControlProviding> daemonControl,
    std::function<void(std::int32_t)> automationActivityObserver, std::set<TovikBridgeOperation> allowedOperations,
    std::optional<TovikBridgeHostIdentity> hostIdentity, std::set<std::string> hostCapabilities,
    std::int64_t maxMessageBytes, double requestTimeoutSec) {
    // The lane coordinator, the capability registrar, the drain clock and the receipt directory
    // are left unset, so a standalone host uses the process-wide coordinator, the server's default
    // registrar, real time and the user's temporary directory.
    HostConfiguration configuration;
    configuration.hostKind = hostKind;
    configuration.socketPath = std::move(socketPath);
    configuration.allowlistedTeams = std::move(allowlistedTeams);
    configuration.allowlistedBundles = std::move(allowlistedBundles);
    configuration.daemonControl = std::move(daemonControl);
    configuration.automationActivityObserver = std::move(automationActivityObserver);
    configuration.allowedOperations = std::move(allowedOperations);
    configuration.hostIdentity = std::move(hostIdentity);
    configuration.hostCapabilities = std::move(hostCapabilities);
    // Made anew on each call, so two standalone hosts in one process don't share a store object.
    configuration.desktopMutationWatermarkStore = std::make_shared<automation::DesktopMutationWatermarkStore>();
    configuration.maxMessageBytes = maxMessageBytes;
    configuration.requestTimeoutSec = requestTimeoutSec;
    // The drain time is the fixed 1.0 second and not an argument, unlike the request timeout the
    // caller chooses.
    configuration.requestDrainTimeoutSec = standaloneRequestDrainTimeoutSec;
    configuration.screenCaptureKitOwnershipPreparer =
        automation::ScreenCaptureKitOwnerLease::awaitCurrentProcessCapabilityPreparation;
    return configuration;
}

std::shared_ptr<TovikBridgeHost> TovikBridgeBootstrap::startHost(
    std::shared_ptr<TovikBridgeServiceProviding> services, TovikBridgeHostKind hostKind, std::string socketPath,
    std::set<std::string> allowlistedTeams, std::set<std::string> allowlistedBundles,
    std::shared_ptr<TovikDaemonControlProviding> daemonControl,
    std::function<void(std::int32_t)> automationActivityObserver, std::set<TovikBridgeOperation> allowedOperations,
    std::optional<TovikBridgeHostIdentity> hostIdentity, std::set<std::string> hostCapabilities,
    std::int64_t maxMessageBytes, double requestTimeoutSec) {
    // Empty allow-lists are not refused on this path; that check belongs to startHostChecked. The
    // parameters are moved out through the reference captures, so they are spent once the block
    // has run.
    return platform::MainActor::run([&] {
        MadeHost made = makeHost(
            std::move(services),
            standaloneConfiguration(
                hostKind, std::move(socketPath), std::move(allowlistedTeams), std::move(allowlistedBundles),
                std::move(daemonControl), std::move(automationActivityObserver), std::move(allowedOperations),
                std::move(hostIdentity), std::move(hostCapabilities), maxMessageBytes, requestTimeoutSec));
        return startDeferred(std::move(made.host), runBootstrapWorkDetached);
    });
}

// The order matters: generation, then hold, then the request to start. If the generation read is 3
// and the caller stops the host before the work runs, the start still presents 3, which lets the
// host see that a stop came in between. A caller that drops the pointer at once is covered too,
// because that also issues a stop.
std::shared_ptr<TovikBridgeHost> TovikBridgeBootstrap::startDeferred(std::shared_ptr<TovikBridgeHost> host,
                                                                     const DeferredWork& defer) {
    // Read before anybody else has the host, so that every stop the caller issues counts.
    const std::uint64_t requestedAt = host->lifecycleGeneration();
    // Made before the start is asked for, so that if `defer` throws, unwinding ends the hold and
    // stops the host. The start work captures `host` and not `held`; otherwise it would keep the
    // hold alive, and a pointer dropped early would not stop anything until the start was over.
    auto held = heldStartedHost(host, defer);
    // The start needs the main domain, which startHost holds until it returns; the host logs a
    // start that fails or loses to a stop, and the work keeps the host alive until its start is
    // over.
    defer([host, requestedAt] { platform::MainActor::run([&] { host->start(requestedAt); }); });
    return held;
}

std::shared_ptr<TovikBridgeHost> TovikBridgeBootstrap::startHostChecked(
    std::shared_ptr<TovikBridgeServiceProviding> services, TovikBridgeHostKind hostKind, std::string socketPath,
    std::set<std::string> allowlistedTeams, std::set<std::string> allowlistedBundles,
    std::shared_ptr<TovikDaemonControlProviding> daemonControl,
    std::function<void(std::int32_t)> automationActivityObserver, std::set<TovikBridgeOperation> allowedOperations,
    std::optional<TovikBridgeHostIdentity> hostIdentity, std::set<std::string> hostCapabilities,
    std::int64_t maxMessageBytes, double requestTimeoutSec) {
    // Nothing but this call stands between the caller's lists and a host that would admit nobody.
    requireAllowlists(allowlistedTeams, allowlistedBundles);
    // The allow-lists are moved into the configuration here, so they can only be checked before
    // this point. Only the building is done inside the main domain block; the start follows after
    // it has returned.
    const MadeHost made = platform::MainActor::run([&] {
        return makeHost(std::move(services),
                        standaloneConfiguration(hostKind, std::move(socketPath), std::move(allowlistedTeams),
                                                std::move(allowlistedBundles), std::move(daemonControl),
                                                std::move(automationActivityObserver), std::move(allowedOperations),
                                                std::move(hostIdentity), std::move(hostCapabilities),
                                                maxMessageBytes, requestTimeoutSec));
    });
    startReleasingOnFailure(made.host);
    // The hold is made only for a host that has started. On failure the line above has already
    // stopped and released the host, then thrown, so no hold is needed.
    return heldStartedHost(made.host, runBootstrapWorkDetached);
}

void TovikBridgeBootstrap::requireAllowlists(const std::set<std::string>& allowlistedTeams,
                                             const std::set<std::string>& allowlistedBundles) {
    // Only emptiness is tested, not the entries. With both lists empty the caller sees the team
    // error, since the first throw ends the check.
    if (allowlistedTeams.empty()) throw TovikEmbeddedBridgeRuntimeError::emptyTeamAllowlist();
    if (allowlistedBundles.empty()) throw TovikEmbeddedBridgeRuntimeError::emptyBundleAllowlist();
}

} // namespace tovik::bridge
