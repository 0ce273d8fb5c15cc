#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProviding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikDaemonControlProviding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeServing.hpp"

namespace tovik::bridge {

// The settings every bridge host of this system shares, and how a host and its server are put
// together from a service provider and a host configuration. Everything here runs in the main
// domain, where the server and the services live.
class TovikBridgeBootstrap {
public:
    TovikBridgeBootstrap() = delete;

    struct HostConfiguration {
        TovikBridgeHostKind hostKind = TovikBridgeHostKind::gui;
        std::string socketPath;
        std::set<std::string> allowlistedTeams;
        std::set<std::string> allowlistedBundles;
        std::shared_ptr<TovikDaemonControlProviding> daemonControl;
        // Empty: none.
        std::function<void(std::int32_t)> automationActivityObserver;
        std::set<TovikBridgeOperation> allowedOperations;
        std::optional<TovikBridgeHostIdentity> hostIdentity;
        std::set<std::string> hostCapabilities;
        std::shared_ptr<automation::DesktopMutationWatermarkStore> desktopMutationWatermarkStore;
        // Empty: the process-wide coordinator.
        std::shared_ptr<automation::DesktopOperationLaneCoordinator> desktopOperationLaneCoordinator;
        std::int64_t maxMessageBytes = 0;
        double requestTimeoutSec = 0;
        double requestDrainTimeoutSec = 0;
        // The clock the drain time is counted on; empty: real time.
        std::shared_ptr<const platform::DeadlineClock> requestDrainClock;
        std::function<void()> screenCaptureKitOwnershipPreparer;
        // Registers this process for ScreenCaptureKit coordination while the server is built;
        // empty: in the user's temporary directory.
        std::function<void()> screenCaptureKitProcessCapabilityRegistrar;
        // Where the host keeps its receipt archive; empty: the user's temporary directory.
        std::optional<std::string> operationReceiptTemporaryDirectory;
    };

    static constexpr std::int64_t operationReceiptSessionCapacity = 16384;
    static constexpr double screenCaptureKitOwnershipPreparationTimeoutSeconds = 9.0;
    static constexpr std::int64_t browserHandoffGrantCapacity = 128;
    static constexpr std::int64_t browserHandoffGrantLifetimeMilliseconds = 60000;
    static constexpr std::int64_t maximumConcurrentRequests = 32;
    static constexpr double standaloneRequestDrainTimeoutSec = 1.0;
    static TovikBridgeServing::SupportedVersions supportedVersions();

    // What the server of a host with this configuration is built from: the configuration's
    // values, the fixed settings above, its lane coordinator (else the process-wide one), the
    // bridge coders and the server's own defaults for everything else.
    static TovikBridgeServer::Parameters serverParameters(std::shared_ptr<TovikBridgeServiceProviding> services,
                                                          const HostConfiguration& configuration);

    // The host around a server, not started: it binds the configured path and admits the
    // configured teams, with the shared request limit.
    static std::shared_ptr<TovikBridgeHost> host(const HostConfiguration& configuration,
                                                 std::shared_ptr<TovikBridgeServing> server);

    // A host built and not started, with the capability set its server computed when it was
    // built. The server is kept so a later reading can see what it advertises by then.
    struct MadeHost {
        std::shared_ptr<TovikBridgeHost> host;
        std::set<std::string> capabilities;
        std::shared_ptr<TovikBridgeServer> server;
    };

    // Builds the server and the host around it, in the main domain; starts nothing and never
    // fails: an unusable allow-list or socket path shows only when the host starts or serves.
    static MadeHost makeHost(std::shared_ptr<TovikBridgeServiceProviding> services,
                             const HostConfiguration& configuration);

    // Builds a host for a process that has no runtime of its own, as startHostChecked does, and
    // starts it in a task of its own bound to the main domain; returns the host at once, before
    // it listens. A failed start is only logged by the host: the returned host never listens. A
    // stop issued before that task runs wins over the start, which then binds nothing. The
    // returned pointer is the caller's hold on the host: when its last copy goes, the host is
    // stopped (its accept loop ended, its socket removed, its lease given back) in a task that
    // keeps it until the stop is over. Pointers taken with shared_from_this are not such copies.
    static std::shared_ptr<TovikBridgeHost>
    startHost(std::shared_ptr<TovikBridgeServiceProviding> services, TovikBridgeHostKind hostKind,
              std::string socketPath, std::set<std::string> allowlistedTeams, std::set<std::string> allowlistedBundles,
              std::shared_ptr<TovikDaemonControlProviding> daemonControl,
              std::function<void(std::int32_t)> automationActivityObserver,
              std::set<TovikBridgeOperation> allowedOperations, std::optional<TovikBridgeHostIdentity> hostIdentity,
              std::set<std::string> hostCapabilities, std::int64_t maxMessageBytes, double requestTimeoutSec);

    // Builds and starts a host for a process that has no runtime of its own, with a new
    // watermark store, the standalone drain time and the process's ScreenCaptureKit preparation.
    // Refuses empty allow-lists before anything is built (TovikEmbeddedBridgeRuntimeError), and
    // throws the host's own start error once that host has been stopped and fully released, so
    // no half-started host keeps the path or the lease. Returns the listening host as startHost
    // does: the pointer is the caller's hold, whose last copy's end stops the host.
    static std::shared_ptr<TovikBridgeHost>
    startHostChecked(std::shared_ptr<TovikBridgeServiceProviding> services, TovikBridgeHostKind hostKind,
                     std::string socketPath, std::set<std::string> allowlistedTeams,
                     std::set<std::string> allowlistedBundles,
                     std::shared_ptr<TovikDaemonControlProviding> daemonControl,
                     std::function<void(std::int32_t)> automationActivityObserver,
                     std::set<TovikBridgeOperation> allowedOperations,
                     std::optional<TovikBridgeHostIdentity> hostIdentity, std::set<std::string> hostCapabilities,
                     std::int64_t maxMessageBytes, double requestTimeoutSec);

    // Starts a made host. When the start fails the host is stopped and awaited until it has
    // released its socket and lease, then the start's error is rethrown unchanged.
    static void startReleasingOnFailure(const std::shared_ptr<TovikBridgeHost>& host);

    // Refuses an allow-list that would admit nobody, before anything is built: the empty team
    // list first, then the empty bundle list. A standalone host has no other check of them.
    static void requireAllowlists(const std::set<std::string>& allowlistedTeams,
                                  const std::set<std::string>& allowlistedBundles);

private:
    friend struct TovikBridgeBootstrapTesting;

    // Runs work later, on a thread of its own; only test support supplies another.
    using DeferredWork = std::function<void(std::function<void()>)>;

    // What startHost does with the host it made: asks for its start through `defer` and answers
    // the caller's hold on it, whose end stops the host through `defer`.
    static std::shared_ptr<TovikBridgeHost> startDeferred(std::shared_ptr<TovikBridgeHost> host,
                                                          const DeferredWork& defer);

    // The configuration of a standalone host: the arguments, a new watermark store in its
    // default place, the standalone drain time and the process's ScreenCaptureKit preparation.
    static HostConfiguration
    standaloneConfiguration(TovikBridgeHostKind hostKind, std::string socketPath, std::set<std::string> allowlistedTeams,
                            std::set<std::string> allowlistedBundles,
                            std::shared_ptr<TovikDaemonControlProviding> daemonControl,
                            std::function<void(std::int32_t)> automationActivityObserver,
                            std::set<TovikBridgeOperation> allowedOperations,
                            std::optional<TovikBridgeHostIdentity> hostIdentity, std::set<std::string> hostCapabilities,
                            std::int64_t maxMessageBytes, double requestTimeoutSec);
};

} // namespace tovik::bridge
