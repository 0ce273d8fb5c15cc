#pragma once

// Agent execution hosts for tests: a runner that answers what the test scripted and records how
// it was asked, a server that hands the operation to it, and the attested road served as request
// intake hands it an operation, with the bundle the client rebuilds from the signed answer.
// Nothing here is used outside tests.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionRunning.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerAttestedRoadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge::fakes {

class ScriptedAgentExecutionRunner final : public TovikBridgeAgentExecutionRunning {
public:
    struct Call {
        TovikBridgeAgentExecutionTraceRequest request;
        TovikBridgePeer peer;
        std::string servingSocketPath;
    };

    std::function<TovikBridgeAgentExecutionTraceResponse()> answer;
    std::vector<Call> calls;

    TovikBridgeAgentExecutionTraceResponse run(const TovikBridgeAgentExecutionTraceRequest& request,
                                               const TovikBridgePeer& peer,
                                               const std::string& servingSocketPath) override {
        calls.push_back(Call{request, peer, servingSocketPath});
        return answer();
    }
};

// A host that allows only agent execution and, when it serves `socketPath`, runs through
// `runner` instead of the live runner.
inline std::shared_ptr<TovikBridgeServer>
agentExecutionServer(const platform::testing::TempDir& temp,
                     const std::shared_ptr<TovikBridgeAgentExecutionRunning>& runner,
                     std::optional<std::string> socketPath) {
    auto parameters = serverParameters(std::make_shared<FakeServices>(std::nullopt), temp);
    parameters.allowedOperations = {TovikBridgeOperation::agentExecutionTrace};
    parameters.servingSocketPath = std::move(socketPath);
    auto built = makeServer(std::move(parameters));
    if (built->agentExecutionRunner())
        platform::MainActor::run([&] { built->setAgentExecutionRunner(runner); });
    return built;
}

} // namespace tovik::bridge::fakes
