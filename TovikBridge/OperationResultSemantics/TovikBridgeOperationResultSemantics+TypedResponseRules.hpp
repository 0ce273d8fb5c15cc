#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIElementValue.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationRequest.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+DeliveryRules.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/TypeAction.hpp"

namespace tovik::bridge {

class TovikBridgeRequest;
class TovikBridgeResponse;

namespace TovikBridgeOperationResultSemantics {

// What a typing request's success response must be able to explain: the characters it types
// and the key presses and dispatch units that some split between event delivery and
// accessibility delivery could have produced.
struct TypeActionResultRule {
    std::int64_t totalCharacters = 0;
    std::int64_t fixedTextEventKeyPresses = 0;
    std::int64_t fixedSpecialEventKeyPresses = 0;
    std::int64_t fixedEventDispatchUnits = 0;
    std::int64_t flexibleTextAccessibilityUnits = 0;
    std::int64_t flexibleSpecialAccessibilityUnits = 0;
    std::int64_t noChangeCapableAccessibilityKeys = 0;
    // A clear by events costs two special key presses, by accessibility one unit.
    std::int64_t flexibleClearCount = 0;
    std::int64_t additionalAccessibilityUnits = 0;
    bool allowsConfirmedChange = false;

    // Whether the reported key presses (and special key presses, when reported) and the
    // outcome's dispatch fit one legitimate split of the request's work.
    bool accepts(std::int64_t keyPresses, std::optional<std::int64_t> specialKeyPresses,
                 const DesktopActionOutcome& outcome) const;

    // A lone clear, or a clear followed only by texts without control characters: the value
    // afterwards is known exactly, so a confirmed change can be claimed.
    static bool isDeterministicClearLiteral(const std::vector<TypeAction>& actions);

    friend bool operator==(const TypeActionResultRule&, const TypeActionResultRule&) = default;
};

// The request facts a success response must agree with beyond its family.
class TypedResponseRule {
public:
    struct AgentExecutionTrace {
        TovikBridgeAgentExecutionTraceRequest request;
        friend bool operator==(const AgentExecutionTrace&, const AgentExecutionTrace&) = default;
    };
    struct ProcessGenerationObservation {
        TovikBridgeProcessGenerationObservationRequest request;
        friend bool operator==(const ProcessGenerationObservation&,
                               const ProcessGenerationObservation&) = default;
    };
    struct CertificationProducerAttestation {
        TovikBridgeCertificationProducerAttestationRequest request;
        friend bool operator==(const CertificationProducerAttestation&,
                               const CertificationProducerAttestation&) = default;
    };
    struct TypeActions {
        TypeActionResultRule rule;
        friend bool operator==(const TypeActions&, const TypeActions&) = default;
    };
    struct SetValue {
        std::string target;
        automation::UIElementValue value;
        friend bool operator==(const SetValue&, const SetValue&) = default;
    };
    struct SelectText {
        std::string target;
        automation::TextSelectionRequest request;
        friend bool operator==(const SelectText&, const SelectText&) = default;
    };
    struct PerformAction {
        std::string target;
        std::string actionName;
        friend bool operator==(const PerformAction&, const PerformAction&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };

    static TypedResponseRule agentExecutionTrace(TovikBridgeAgentExecutionTraceRequest request) {
        return TypedResponseRule(AgentExecutionTrace{std::move(request)});
    }
    static TypedResponseRule
    processGenerationObservation(TovikBridgeProcessGenerationObservationRequest request) {
        return TypedResponseRule(ProcessGenerationObservation{std::move(request)});
    }
    static TypedResponseRule
    certificationProducerAttestation(TovikBridgeCertificationProducerAttestationRequest request) {
        return TypedResponseRule(CertificationProducerAttestation{std::move(request)});
    }
    static TypedResponseRule typeActions(TypeActionResultRule rule) {
        return TypedResponseRule(TypeActions{rule});
    }
    static TypedResponseRule setValue(std::string target, automation::UIElementValue value) {
        return TypedResponseRule(SetValue{std::move(target), std::move(value)});
    }
    static TypedResponseRule selectText(std::string target, automation::TextSelectionRequest request) {
        return TypedResponseRule(SelectText{std::move(target), std::move(request)});
    }
    static TypedResponseRule performAction(std::string target, std::string actionName) {
        return TypedResponseRule(PerformAction{std::move(target), std::move(actionName)});
    }
    static TypedResponseRule none() { return TypedResponseRule(None{}); }

    PLATFORM_PAYLOAD_ACCESSORS(TypedResponseRule, AgentExecutionTrace, ProcessGenerationObservation,
                               CertificationProducerAttestation, TypeActions, SetValue, SelectText,
                               PerformAction, None)

public:
    // Whether the rule is the one the descriptor's binding calls for.
    bool isConsistent(TypedResponseBinding binding) const;

    // The dispatch units a typing success may report; nothing for every other rule.
    std::optional<UnitPolicy> typeActionDispatchUnits() const;

    // Checks a success response against the rule (an error response passes unchecked); throws
    // `TovikBridgeOperationReceiptError::receiptMismatch` naming the aspect that disagrees, or
    // the payload's own validation error. The request plan's check of the same name hands its
    // rule to this.
    void validateBoundTypedResponse(const TovikBridgeResponse& response,
                                    const std::optional<DesktopActionOutcome>& outcome) const;
};

// The rule of the (unwrapped) request.
TypedResponseRule typedResponseRule(const TovikBridgeRequest& request);

// The value as the host will see it: written in the canonical receipt form and read back by the
// bridge decoder (so a whole double becomes an integer); unchanged if either step fails.
automation::UIElementValue canonicalSetValue(const automation::UIElementValue& value);

} // namespace TovikBridgeOperationResultSemantics

} // namespace tovik::bridge
