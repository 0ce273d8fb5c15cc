#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeNegotiatedSessionCapabilities.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeBrowserHandoffOperationContext.hpp"

namespace tovik::bridge {

// What the host knows about the request it is serving, carried from the layer that learns it to
// the code deep below that needs it. Each value is bound for the extent of one call (read with
// `get()`, bound with `withValue`), seen by the tasks that call starts, restored when the call
// ends, and never shared with a concurrently served request. Where nothing bound it a value reads
// as its default: no probe, no authority, the legacy vocabulary, no capabilities, no handoff.
//
// The attested vocabulary, the negotiated capabilities and the handoff are bound only by the
// host's execution of an accepted attested claim; a request, wrapper or payload never selects
// them by itself.
class TovikBridgeRequestContext {
public:
    TovikBridgeRequestContext() = delete;

    // Whether a response can still reach the client; callable from any thread. Empty when no
    // connection is bound.
    using ClientConnectionProbe = std::function<bool()>;

    static const platform::TaskLocal<ClientConnectionProbe>& clientConnectionProbe();
    // The receipt authority of the listener that accepted the connection; null when it has none.
    static const platform::TaskLocal<std::shared_ptr<TovikBridgeOperationReceiptAuthority>>&
    operationReceiptAuthority();
    // True while one attested operation runs: plans then judge results in the action-outcome
    // vocabulary.
    static const platform::TaskLocal<bool>& usesAttestedOperationResultSemantics();
    static const platform::TaskLocal<std::optional<TovikBridgeNegotiatedSessionCapabilities>>&
    negotiatedSessionCapabilities();
    static const platform::TaskLocal<std::optional<TovikBridgeBrowserHandoffOperationContext>>&
    browserHandoffOperation();

    // Called before each side effect: throws CancellationError when the current task was
    // cancelled or the bound probe says the client can no longer receive the response.
    static void checkRequestIsActive();
};

} // namespace tovik::bridge
