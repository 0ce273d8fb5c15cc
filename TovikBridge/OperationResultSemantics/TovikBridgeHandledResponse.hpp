#pragma once

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserConnectionReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

namespace tovik::bridge {

// What a host handler returns beside the wire response: the canonical outcome and the target of
// any desktop mutation it dispatched (or may have), so the host can judge the result against the
// request's plan and sign a receipt naming the target. Never sent as such.
struct TovikBridgeHandledResponse {
    struct Mutation {
        // How the mutation's target is known.
        class TargetDisposition {
        public:
            // The handler resolved the target itself.
            struct HandlerResolved {
                automation::DesktopTargetIdentity identity;
                friend bool operator==(const HandlerResolved&, const HandlerResolved&) = default;
            };
            // A browser connection, named by its connection receipt.
            struct ExternalBrowser {
                TovikBridgeBrowserConnectionReceipt receipt;
                friend bool operator==(const ExternalBrowser&, const ExternalBrowser&) = default;
            };
            // No particular desktop target.
            struct Global {
                friend bool operator==(const Global&, const Global&) = default;
            };
            // The target the request itself pins.
            struct RequestPinned {
                friend bool operator==(const RequestPinned&, const RequestPinned&) = default;
            };
            // The target the response payload states.
            struct ResponseResolved {
                friend bool operator==(const ResponseResolved&, const ResponseResolved&) = default;
            };
            // No target identity is reported.
            struct External {
                friend bool operator==(const External&, const External&) = default;
            };

            static TargetDisposition handlerResolved(automation::DesktopTargetIdentity identity) {
                return TargetDisposition(HandlerResolved{std::move(identity)});
            }
            static TargetDisposition externalBrowser(TovikBridgeBrowserConnectionReceipt receipt) {
                return TargetDisposition(ExternalBrowser{std::move(receipt)});
            }
            static TargetDisposition global() { return TargetDisposition(Global{}); }
            static TargetDisposition requestPinned() { return TargetDisposition(RequestPinned{}); }
            static TargetDisposition responseResolved() { return TargetDisposition(ResponseResolved{}); }
            static TargetDisposition external() { return TargetDisposition(External{}); }

            PLATFORM_PAYLOAD_ACCESSORS(TargetDisposition, HandlerResolved, ExternalBrowser, Global,
                                       RequestPinned, ResponseResolved, External)
        };

        DesktopActionOutcome outcome;
        TargetDisposition target;
    };

    TovikBridgeResponse response;
    // Absent for a read.
    std::optional<Mutation> mutation;
    // Which Dock or menu-bar leaf a name or index selected, for operations that select one.
    std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence;
    // The target a read observed.
    std::optional<automation::DesktopTargetIdentity> readTargetIdentity;
};

} // namespace tovik::bridge
