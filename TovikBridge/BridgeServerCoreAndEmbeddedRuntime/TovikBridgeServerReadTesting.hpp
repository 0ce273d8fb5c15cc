#pragma once

// What the application and window request tests share: a provider that hands out the test's own
// application or window service (and otherwise the bare fakes), the check that a handled
// response is a plain read, and the envelope a client would see for a refusal.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProvidingTesting.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeHandledResponse.hpp"

namespace tovik::bridge::fakes {

class ReadServices final : public FakeServices {
public:
    explicit ReadServices(std::shared_ptr<automation::ApplicationServiceProtocol> applications,
                          std::shared_ptr<automation::WindowManagementServiceProtocol> windows = nullptr)
        : FakeServices(std::nullopt), applications_(std::move(applications)), windows_(std::move(windows)) {}

    std::shared_ptr<automation::ApplicationServiceProtocol> applications() const override {
        return applications_;
    }
    std::shared_ptr<automation::WindowManagementServiceProtocol> windows() const override { return windows_; }

private:
    std::shared_ptr<automation::ApplicationServiceProtocol> applications_;
    std::shared_ptr<automation::WindowManagementServiceProtocol> windows_;
};

// Nothing mutated, no selected leaf, no read target.
inline void expectPlainRead(const TovikBridgeHandledResponse& handled) {
    EXPECT_FALSE(handled.mutation.has_value());
    EXPECT_FALSE(handled.selectedLeafEvidence.has_value());
    EXPECT_FALSE(handled.readTargetIdentity.has_value());
}

// The envelope the client would see for what `call` throws while `operation` is served.
inline TovikBridgeErrorEnvelope thrownEnvelope(const std::function<void()>& call,
                                               TovikBridgeOperation operation) {
    try {
        call();
    } catch (...) {
        return TovikBridgeServer::bridgeErrorEnvelope(std::current_exception(), operation);
    }
    ADD_FAILURE() << platform::rawValue(operation) << " answered";
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "answered");
}

// The refusal of an operation this host carries no handler for: nothing ran.
inline void expectNoHandlerRefusal(const TovikBridgeErrorEnvelope& envelope, TovikBridgeOperation operation) {
    const std::string name(platform::rawValue(operation));
    EXPECT_EQ(envelope.message(), "Operation " + name + " is not supported by this host");
    ASSERT_TRUE(envelope.actionOutcome().has_value()) << name;
    EXPECT_EQ(envelope.actionOutcome()->refusalReason(),
              DesktopActionOutcome::RefusalReason::operationUnsupported)
        << name;
    EXPECT_FALSE(envelope.operationMayHaveCompleted()) << name;
}

} // namespace tovik::bridge::fakes
