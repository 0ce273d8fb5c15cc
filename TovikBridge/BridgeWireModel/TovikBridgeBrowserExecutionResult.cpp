/*
 * Splits a tool response into its payload, copied from the response, and its attribution, taken
 * from the separate arguments, and refuses counts that contradict each other.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserExecutionResult.hpp"

#include <utility>

namespace tovik::bridge {

std::optional<std::string> TovikBridgeBrowserExecutionResult::InvalidCallCounts::errorDescription() const {
    return "A browser execution result needs 0 <= completed <= dispatched calls, not " +
           std::to_string(completedCallCount_) + " completed of " + std::to_string(dispatchedCallCount_) +
           " dispatched.";
}

TovikBridgeBrowserExecutionResult::TovikBridgeBrowserExecutionResult(
    const TovikBridgeBrowserToolResponse& response, TovikBridgeBrowserConnectionReceipt connectionReceipt,
    std::int64_t completedCallCount, std::int64_t dispatchedCallCount,
    std::optional<DesktopActionFailure> actionFailure, std::optional<platform::UUID> providerSessionEpoch)
    : connectionReceipt_(std::move(connectionReceipt)), completedCallCount_(completedCallCount),
      dispatchedCallCount_(dispatchedCallCount), actionFailure_(std::move(actionFailure)),
      providerSessionEpoch_(providerSessionEpoch) {
    // Dispatched needs no check of its own: once completed is at least 0 and not above it, it
    // cannot be negative.
    if (completedCallCount < 0 || completedCallCount > dispatchedCallCount)
        throw InvalidCallCounts(completedCallCount, dispatchedCallCount);
    // Copied field by field so that the response's own receipt, counts, failure and epoch stay
    // behind.
    response_.content = response.content;
    response_.isError = response.isError;
    response_.meta = response.meta;
    response_.structuredContent = response.structuredContent;
}

} // namespace tovik::bridge
