#pragma once

// A server over the host's own service graph, for tests on a simulated desktop. Nothing here is
// used outside tests.

#include <memory>

#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"

namespace tovik::bridge::fakes {

// The parameters of a server over the embedded services as the host builds them (watermarks
// under `temp`, 25 snapshots for 600 s, the background-first input policy), on whatever desktop
// is installed. The graph and the server share the one coordinator of `serverParameters`, whose
// lanes lie under `temp`.
inline TovikBridgeServer::Parameters embeddedServicesParameters(const platform::testing::TempDir& temp) {
    TovikBridgeServer::Parameters parameters = serverParameters(nullptr, temp);
    parameters.services = std::make_shared<TovikEmbeddedBridgeServices>(
        std::make_shared<automation::DesktopMutationWatermarkStore>(temp.path("watermarks")),
        automation::InMemorySnapshotManager::Options(600, 25, false, true),
        TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
        std::make_shared<automation::NoopAutomationFeedbackClient>(),
        parameters.desktopOperationLaneCoordinator);
    return parameters;
}

// Such a server that reaches nothing else.
inline std::shared_ptr<TovikBridgeServer> embeddedServicesServer(const platform::testing::TempDir& temp) {
    return makeServer(embeddedServicesParameters(temp));
}

} // namespace tovik::bridge::fakes
