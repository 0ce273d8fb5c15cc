#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserConnectionReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserToolResponse.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {

// What a provider's receipt-bound execution hands the host: the tool result stripped of its
// attribution, and that attribution in fields of its own. In memory only; it has no JSON form.
class TovikBridgeBrowserExecutionResult {
public:
    // A provider's result with a negative completed count or more completed than dispatched
    // calls: the provider is told by this error, and the host never holds such counts.
    class InvalidCallCounts final : public platform::Error {
    public:
        InvalidCallCounts(std::int64_t completedCallCount, std::int64_t dispatchedCallCount)
            : completedCallCount_(completedCallCount), dispatchedCallCount_(dispatchedCallCount) {}
        std::optional<std::string> errorDescription() const override;
        std::int64_t completedCallCount() const { return completedCallCount_; }
        std::int64_t dispatchedCallCount() const { return dispatchedCallCount_; }

    private:
        std::int64_t completedCallCount_;
        std::int64_t dispatchedCallCount_;
    };

    // Throws `InvalidCallCounts` unless 0 <= completedCallCount <= dispatchedCallCount.
    TovikBridgeBrowserExecutionResult(const TovikBridgeBrowserToolResponse& response,
                                      TovikBridgeBrowserConnectionReceipt connectionReceipt,
                                      std::int64_t completedCallCount, std::int64_t dispatchedCallCount,
                                      std::optional<DesktopActionFailure> actionFailure,
                                      std::optional<platform::UUID> providerSessionEpoch);

    // Only content, isError, meta and structuredContent are kept.
    const TovikBridgeBrowserToolResponse& response() const { return response_; }
    const TovikBridgeBrowserConnectionReceipt& connectionReceipt() const { return connectionReceipt_; }
    std::int64_t completedCallCount() const { return completedCallCount_; }
    std::int64_t dispatchedCallCount() const { return dispatchedCallCount_; }
    const std::optional<DesktopActionFailure>& actionFailure() const { return actionFailure_; }
    const std::optional<platform::UUID>& providerSessionEpoch() const { return providerSessionEpoch_; }

    friend bool operator==(const TovikBridgeBrowserExecutionResult&,
                           const TovikBridgeBrowserExecutionResult&) = default;

private:
    TovikBridgeBrowserToolResponse response_;
    TovikBridgeBrowserConnectionReceipt connectionReceipt_;
    std::int64_t completedCallCount_;
    std::int64_t dispatchedCallCount_;
    std::optional<DesktopActionFailure> actionFailure_;
    std::optional<platform::UUID> providerSessionEpoch_;
};

} // namespace tovik::bridge
