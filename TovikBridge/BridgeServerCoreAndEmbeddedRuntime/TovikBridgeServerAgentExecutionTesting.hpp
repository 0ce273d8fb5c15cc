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
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptBundle.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestContext.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"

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

// A signed answer as the client receives it, and the bundle the client rebuilds from it.
struct SignedRoadAnswer {
    TovikBridgeResponse response;
    TovikBridgeOperationReceiptBundle bundle;
};

// `request` sent at `sequence` of `session` under `authority`, from `peer`; an unsigned answer
// is a failure of the test's premise and throws.
inline SignedRoadAnswer serveSigned(TovikBridgeServer& host,
                                    const std::shared_ptr<TovikBridgeOperationReceiptAuthority>& authority,
                                    const TovikBridgeOperationSessionAttestation& session,
                                    TovikBridgeOperationSessionSequence sequence,
                                    const TovikBridgeRequest& request, const TovikBridgePeer& peer) {
    namespace Coding = TovikBridgeOperationReceiptCoding;
    const TovikBridgeAttestedOperationRequest attested{
        Coding::deterministicRequestID(session.sessionID, sequence),
        session.sessionID,
        sequence,
        authority->attestation().listenerInstanceID,
        session.clientInstanceID,
        session.client,
        request};
    const platform::Bytes bytes = TovikBridgeRequestContext::operationReceiptAuthority().withValue(
        authority, [&] { return host.handleDecoded(TovikBridgeRequest::attestedOperation(attested), peer); });
    const auto decoded =
        platform::json::decode<TovikBridgeResponse>(bytes, platform::json::CoderOptions::bridge());
    const auto* signed_ = decoded.as<TovikBridgeResponse::AttestedOperation>();
    if (!signed_)
        throw std::logic_error("answered unsigned: " + platform::stringOf(bytes));
    const auto& listener = authority->attestation();
    const auto& receipt = signed_->value->receipt;
    return SignedRoadAnswer{signed_->value->response,
                            TovikBridgeOperationReceiptBundle{
                                listener, session, receipt, Coding::canonicalData(listener.unsignedPayload()),
                                Coding::canonicalData(session.unsignedPayload()),
                                Coding::canonicalData(receipt.payload), Coding::canonicalData(request),
                                Coding::canonicalData(signed_->value->response)}};
}

} // namespace tovik::bridge::fakes
