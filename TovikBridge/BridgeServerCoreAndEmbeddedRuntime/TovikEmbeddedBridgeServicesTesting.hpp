#pragma once

// A server over the host's own service graph, for tests on a simulated desktop. Nothing here is
// used outside tests.

#include <memory>

#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"

namespace tovik::bridge::fakes {

// The parameters of a server over the embedded services as the host builds them (watermarks
// under `temp`, 25 snapshots for 600 s, the background-first input policy), on whatever desktop
// is installed.
inline TovikBridgeServer::Parameters embeddedServicesParameters(const platform::testing::TempDir& temp) {
    return serverParameters(
        std::make_shared<TovikEmbeddedBridgeServices>(
            std::make_shared<automation::DesktopMutationWatermarkStore>(temp.path("watermarks")),
            automation::InMemorySnapshotManager::Options(600, 25, false, true),
            TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
            std::make_shared<automation::NoopAutomationFeedbackClient>()),
        temp);
}

// `parameters` of a host served over the installed desktop: the host's own probes of processes
// and windows, every permission granted and this process's own identity.
inline TovikBridgeServer::Parameters servedOverTheDesktop(TovikBridgeServer::Parameters parameters) {
    const TovikBridgeServer::Parameters builtIn;
    parameters.processStartIdentityProvider = builtIn.processStartIdentityProvider;
    parameters.windowOwnerProcessIdentifierProvider = builtIn.windowOwnerProcessIdentifierProvider;
    parameters.windowBoundsProvider = builtIn.windowBoundsProvider;
    parameters.permissionStatusEvaluator = [](bool) {
        return automation::PermissionsStatus{true, true, true, true};
    };
    parameters.hostIdentity = TovikBridgeHostIdentity::current(platform::Bundle::main());
    return parameters;
}

// Such a server that reaches nothing else.
inline std::shared_ptr<TovikBridgeServer> embeddedServicesServer(const platform::testing::TempDir& temp) {
    return makeServer(embeddedServicesParameters(temp));
}

} // namespace tovik::bridge::fakes
