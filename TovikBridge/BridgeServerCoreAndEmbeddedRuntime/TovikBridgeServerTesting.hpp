#pragma once

// Servers for bridge host tests: built over fake services, with lanes and the watermark store in
// a temporary directory and every process and window lookup answered by the test.

#include <memory>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"

#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProvidingTesting.hpp"

namespace tovik::bridge::fakes {

// The paste transaction gate on a lock file of the test's own, never the user's.
class TemporaryPasteTransactionGate final : public automation::ClipboardPasteTransactionGating {
public:
    explicit TemporaryPasteTransactionGate(std::string lockPath) : lockPath_(std::move(lockPath)) {}
    void withExclusiveTransaction(const std::function<void()>& operation) const override {
        automation::ClipboardPasteTransactionGate::withExclusiveTransaction(
            lockPath_, std::chrono::seconds(15), automation::ClipboardPasteTransactionGate::defaultNow(),
            automation::ClipboardPasteTransactionGate::defaultRetrySleep(), operation);
    }

private:
    std::string lockPath_;
};

// Parameters that reach nothing outside the test: no registration, no preparation, no live
// process or window lookups, lanes and the paste transaction lock under `temp`.
inline TovikBridgeServer::Parameters serverParameters(std::shared_ptr<TovikBridgeServiceProviding> services,
                                                      const platform::testing::TempDir& temp) {
    TovikBridgeServer::Parameters parameters;
    parameters.services = std::move(services);
    parameters.desktopOperationLaneCoordinator =
        std::make_shared<automation::DesktopOperationLaneCoordinator>(temp.path(".tovik"));
    parameters.screenCaptureKitProcessCapabilityRegistrar = [] {};
    parameters.screenCaptureKitOwnershipPreparer = [] {};
    parameters.windowOwnerProcessIdentifierProvider = [](std::uint32_t) { return std::nullopt; };
    parameters.windowBoundsProvider = [](std::uint32_t) { return std::nullopt; };
    parameters.processStartIdentityProvider = [](std::int32_t) { return std::nullopt; };
    parameters.processPresenceProvider = [](std::int32_t) { return std::nullopt; };
    parameters.permissionStatusEvaluator = [](bool) { return automation::PermissionsStatus{}; };
    parameters.clipboardPasteTransactionGate =
        std::make_shared<TemporaryPasteTransactionGate>(temp.path("Tovik/clipboard-paste-transaction.lock"));
    return parameters;
}

inline std::shared_ptr<TovikBridgeServer> makeServer(TovikBridgeServer::Parameters parameters) {
    return std::make_shared<TovikBridgeServer>(std::move(parameters));
}

// The request of case `name` with its sample payload (or none), decoded as a client sends it.
inline TovikBridgeRequest sampleRequest(std::string_view name) {
    const auto& payloads = testing::requestPayloads();
    const auto payload = payloads.find(std::string(name));
    const std::string document = payload == payloads.end()
                                     ? "{\"" + std::string(name) + "\":{}}"
                                     : "{\"" + std::string(name) + "\":{\"_0\":" + payload->second + "}}";
    return platform::json::decode<TovikBridgeRequest>(document, platform::json::CoderOptions::bridge());
}

} // namespace tovik::bridge::fakes
