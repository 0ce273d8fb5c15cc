#pragma once

// A server over the host's own service graph, for tests on a simulated desktop. Nothing here is
// used outside tests.

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessRoutingBackend.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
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

// A simulated desktop for an embedded runtime whose real host serves this process: the
// simulation's applications, and this process, the host's peer, as it runs. Starting registers
// this process's ScreenCaptureKit capability marker in the user's private temporary directory:
// here, one of the test's own.
struct EmbeddedRuntimeDesktop {
    EmbeddedRuntimeDesktop() {
        environment.set("XDG_RUNTIME_DIR", runtimeDirectory.path());
        auto backends = desktop.backends();
        backends.process = std::make_shared<platform::process::RoutingBackend>(
            backends.process, std::make_shared<platform::linux_::ProcessBackend>());
        backends.children = std::make_shared<platform::linux_::ChildRunner>();
        backends.codeSigning =
            std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{});
        installed.emplace(std::move(backends));
    }

    platform::testing::TempDir runtimeDirectory;
    platform::testing::ScopedEnv environment;
    platform::sim::Desktop desktop;
    std::optional<platform::ScopedBackends> installed;
};

// Such a server that reaches nothing else.
inline std::shared_ptr<TovikBridgeServer> embeddedServicesServer(const platform::testing::TempDir& temp) {
    return makeServer(embeddedServicesParameters(temp));
}

} // namespace tovik::bridge::fakes
