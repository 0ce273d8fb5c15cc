#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBootstrap.hpp"

#include "Platform/Core/Json/CoderOptions.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntimeError.hpp"

namespace tovik::bridge {

TovikBridgeServing::SupportedVersions TovikBridgeBootstrap::supportedVersions() { return {{1, 0}, {1, 43}}; }

TovikBridgeServer::Parameters TovikBridgeBootstrap::serverParameters(std::shared_ptr<TovikBridgeServiceProviding> services,
                                                                     const HostConfiguration& configuration) {
    TovikBridgeServer::Parameters parameters;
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
    // The coordinator is process-wide and never destroyed: the pointer owns nothing.
    parameters.desktopOperationLaneCoordinator = std::shared_ptr<automation::DesktopOperationLaneCoordinator>(
        std::shared_ptr<void>(), &automation::DesktopOperationLaneCoordinator::shared());
    parameters.screenCaptureKitOwnershipPreparer = configuration.screenCaptureKitOwnershipPreparer;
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
    return std::make_shared<TovikBridgeHost>(configuration.socketPath, std::move(server), configuration.maxMessageBytes,
                                             configuration.allowlistedTeams, configuration.requestTimeoutSec,
                                             configuration.requestDrainTimeoutSec, maximumConcurrentRequests);
}

void TovikBridgeBootstrap::requireAllowlists(const std::set<std::string>& allowlistedTeams,
                                             const std::set<std::string>& allowlistedBundles) {
    if (allowlistedTeams.empty()) throw TovikEmbeddedBridgeRuntimeError::emptyTeamAllowlist();
    if (allowlistedBundles.empty()) throw TovikEmbeddedBridgeRuntimeError::emptyBundleAllowlist();
}

} // namespace tovik::bridge
