#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationAccess.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+DeliveryRules.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+TypedResponseRules.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"

namespace tovik::bridge {

namespace TovikBridgeOperationResultSemantics {

// The exact window a request is pinned to: how it was named and the window generation it must be.
struct PinnedWindowMutation {
    automation::WindowTarget target;
    automation::WindowMutationIdentity identity;
    friend bool operator==(const PinnedWindowMutation&, const PinnedWindowMutation&) = default;
};

// What a read-only request reads exactly, when it names one process or window.
class ExactReadTarget {
public:
    struct Process {
        std::int32_t processIdentifier;
        friend bool operator==(const Process&, const Process&) = default;
    };
    struct Window {
        std::int64_t windowID;
        std::optional<std::int32_t> expectedOwner;
        friend bool operator==(const Window&, const Window&) = default;
    };
    struct ValidatedWindow {
        automation::WindowMutationIdentity identity;
        friend bool operator==(const ValidatedWindow&, const ValidatedWindow&) = default;
    };

    static ExactReadTarget process(std::int32_t processIdentifier) {
        return ExactReadTarget(Process{processIdentifier});
    }
    static ExactReadTarget window(std::int64_t windowID, std::optional<std::int32_t> expectedOwner) {
        return ExactReadTarget(Window{windowID, expectedOwner});
    }
    static ExactReadTarget validatedWindow(automation::WindowMutationIdentity identity) {
        return ExactReadTarget(ValidatedWindow{identity});
    }

    PLATFORM_PAYLOAD_ACCESSORS(ExactReadTarget, Process, Window, ValidatedWindow)
};

// The desktop read lane a read-only request takes.
struct DesktopReadOperationLane {
    automation::DesktopOperationScope scope;
    automation::DesktopOperationAccess access;
    friend bool operator==(const DesktopReadOperationLane&, const DesktopReadOperationLane&) = default;
};

} // namespace TovikBridgeOperationResultSemantics

// Everything known before a request runs about what a correct result of it looks like. Host and
// client build it from the same request with the same pure functions, so both judge a result
// alike.
//
// A plan refers to the request it was built from and must not outlive it: plans are rebuilt by
// every predicate on both sides, so building one copies no request and no descriptor.
class TovikBridgeRequestPlan {
public:
    using OperationDescriptor = TovikBridgeOperationResultSemantics::OperationDescriptor;
    using Completion = TovikBridgeOperationResultSemantics::Completion;
    using TargetPolicy = TovikBridgeOperationResultSemantics::TargetPolicy;
    using ResponseFamily = TovikBridgeOperationResultSemantics::ResponseFamily;
    using ResponseTargetEvidenceSource = TovikBridgeOperationResultSemantics::ResponseTargetEvidenceSource;
    using DeliveryRule = TovikBridgeOperationResultSemantics::DeliveryRule;
    using UnitPolicy = TovikBridgeOperationResultSemantics::UnitPolicy;
    using TypedResponseRule = TovikBridgeOperationResultSemantics::TypedResponseRule;
    using ExactReadTarget = TovikBridgeOperationResultSemantics::ExactReadTarget;
    using PinnedWindowMutation = TovikBridgeOperationResultSemantics::PinnedWindowMutation;
    using DesktopReadOperationLane = TovikBridgeOperationResultSemantics::DesktopReadOperationLane;
    using Delivery = DesktopActionOutcome::Delivery;

#define TOVIK_BRIDGE_PLAN_VOCABULARY_CASES(X) X(legacy, "legacy") X(current, "current")
    PLATFORM_NESTED_ENUM(Vocabulary, TOVIK_BRIDGE_PLAN_VOCABULARY_CASES)
#undef TOVIK_BRIDGE_PLAN_VOCABULARY_CASES

#define TOVIK_BRIDGE_SUCCESS_RESPONSE_POLICY_CASES(X)                                                        \
    X(ordinary, "ordinary")                                                                                  \
    X(errorOnly, "errorOnly")                                                                                \
    X(quitBoolean, "quitBoolean") X(heldPointerTerminalReplay, "heldPointerTerminalReplay")
    PLATFORM_NESTED_ENUM(SuccessResponsePolicy, TOVIK_BRIDGE_SUCCESS_RESPONSE_POLICY_CASES)
#undef TOVIK_BRIDGE_SUCCESS_RESPONSE_POLICY_CASES

    struct TargetPlan {
        TargetPolicy policy;
        ResponseTargetEvidenceSource responseEvidenceSource;
        // What the carriage request by itself claims about its target.
        std::vector<automation::DesktopTargetIdentity::Evidence> requestEvidence;
        automation::DesktopOperationScope desktopOperationScope;
        std::optional<DesktopReadOperationLane> desktopReadOperationLane;
        std::optional<ExactReadTarget> exactReadTarget;
        std::optional<PinnedWindowMutation> pinnedWindowMutation;
        bool requiresPinnedWindowMutation;
        friend bool operator==(const TargetPlan&, const TargetPlan&) = default;
    };

    struct ResultPlan {
        Completion completion;
        // The descriptor's families or one of the fixed inventory sets; never copied.
        std::reference_wrapper<const std::set<ResponseFamily>> responseFamilies;
        std::vector<DeliveryRule> deliveryRules;
        std::vector<DesktopActionOutcome::State> allowedSuccessStates;
        SuccessResponsePolicy successResponsePolicy;
        std::optional<UnitPolicy> deliveryAgnosticFailureUnits;
        TypedResponseRule typedResponseRule;
    };

    TovikBridgeRequestPlan(const TovikBridgeRequest& request, const TovikBridgeRequest& carriageRequest,
                           const OperationDescriptor& descriptor, Vocabulary vocabulary, TargetPlan target,
                           ResultPlan result);

    // The operation request: the carriage with its valid wrappers removed.
    const TovikBridgeRequest& request() const { return *request_; }
    // The request as received, wrappers included.
    const TovikBridgeRequest& carriageRequest() const { return *carriageRequest_; }
    const OperationDescriptor& descriptor() const { return *descriptor_; }
    Vocabulary vocabulary() const { return vocabulary_; }
    const TargetPlan& target() const { return target_; }
    const ResultPlan& result() const { return result_; }

    // Whether a success of the request changes the desktop (by its completion).
    bool isMutating() const;

    // Whether some family of the plan's families admits `response`.
    bool responseMatches(const TovikBridgeResponse& response) const;
    // The first rule for exactly `delivery` (mechanism and mode); nothing for no delivery.
    const DeliveryRule* deliveryRule(const std::optional<Delivery>& delivery) const;
    std::vector<DeliveryRule> successfulDeliveryRules() const;
    // The count a success by `delivery` that reported none is taken to have used.
    std::optional<DesktopActionOutcome::DispatchUnitCount>
    defaultSuccessfulDispatchUnitCount(const Delivery& delivery) const;

private:
    const TovikBridgeRequest* request_;
    const TovikBridgeRequest* carriageRequest_;
    const OperationDescriptor* descriptor_;
    Vocabulary vocabulary_;
    TargetPlan target_;
    ResultPlan result_;
};

namespace TovikBridgeOperationResultSemantics {

// The plan of `request` under `vocabulary`; pure, never fails. A wrapper whose carriage is not
// valid gets the refusing plan, under which no success is possible.
TovikBridgeRequestPlan requestPlan(const TovikBridgeRequest& request, TovikBridgeRequestPlan::Vocabulary vocabulary);
// A plan refers to its request, so it cannot be built from a temporary.
TovikBridgeRequestPlan requestPlan(const TovikBridgeRequest&& request,
                                   TovikBridgeRequestPlan::Vocabulary vocabulary) = delete;

// True while one attested operation runs: plans then judge results in the action-outcome
// vocabulary. The host binds it (through `TovikBridgeRequestContext`, which forwards to it) for
// the extent of an accepted attested claim; unbound it reads false.
const platform::TaskLocal<bool>& usesAttestedOperationResultSemantics();

// The vocabulary the running task judges under: current while an attested operation runs.
TovikBridgeRequestPlan::Vocabulary contextVocabulary();

// The steps of plan building, each on the unwrapped request.
Contract contract(const TovikBridgeRequest& request);
std::optional<ExactReadTarget> exactReadTarget(const TovikBridgeRequest& request);
std::optional<DesktopReadOperationLane> desktopReadOperationLane(const Contract& contract, ReadLanePolicy policy,
                                                                 const std::optional<ExactReadTarget>& exactTarget);
automation::DesktopOperationScope desktopOperationScope(const TovikBridgeRequest& request);
std::optional<PinnedWindowMutation> pinnedWindowMutation(const TovikBridgeRequest& request);
// "PID:<n>" (prefix in any case, blanks around) with n a positive 32-bit process id, the form
// read as the application selector matcher reads it.
std::optional<std::int32_t> explicitProcessIdentifier(const std::string& identifier);

} // namespace TovikBridgeOperationResultSemantics

} // namespace tovik::bridge
