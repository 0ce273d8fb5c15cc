#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik {

// The single verdict every desktop mutation reports. Outcomes come only from the factories
// (one per state), `routed`, the transforms and the JSON reader, and each of them yields
// exactly the field combinations of the state table, so the table holds for every outcome
// that exists.
class DesktopActionOutcome {
public:
#define TOVIK_OUTCOME_STATE_CASES(X)                                                                         \
    X(confirmedChange, "confirmed_change")                                                                   \
    X(confirmedNoChange, "confirmed_no_change")                                                              \
    X(partial, "partial")                                                                                    \
    X(dispatchedUnverified, "dispatched_unverified")                                                         \
    X(suspectedNoop, "suspected_noop")                                                                       \
    X(refused, "refused")                                                                                    \
    X(indeterminate, "indeterminate")
    PLATFORM_NESTED_ENUM(State, TOVIK_OUTCOME_STATE_CASES)
#undef TOVIK_OUTCOME_STATE_CASES

#define TOVIK_OUTCOME_EFFECT_CASES(X)                                                                        \
    X(confirmed, "confirmed")                                                                                \
    X(partial, "partial")                                                                                    \
    X(unverifiable, "unverifiable")                                                                          \
    X(suspectedNoop, "suspected_noop")                                                                       \
    X(refused, "refused")
    PLATFORM_NESTED_ENUM(Effect, TOVIK_OUTCOME_EFFECT_CASES)
#undef TOVIK_OUTCOME_EFFECT_CASES

#define TOVIK_OUTCOME_ROUTE_CASES(X) X(local, "local") X(bridge, "bridge")
    PLATFORM_NESTED_ENUM(Route, TOVIK_OUTCOME_ROUTE_CASES)
#undef TOVIK_OUTCOME_ROUTE_CASES

    // The mechanism and mode that carried the input.
    struct Delivery {
#define TOVIK_DELIVERY_MECHANISM_CASES(X)                                                                    \
    X(composite, "composite")                                                                                \
    X(accessibilityAction, "accessibility_action")                                                           \
    X(accessibilityValue, "accessibility_value")                                                             \
    X(processTargetedEvents, "process_targeted_events")                                                      \
    X(windowTargetedEvents, "window_targeted_events")                                                        \
    X(globalEvents, "global_events")                                                                         \
    X(clipboardTransaction, "clipboard_transaction")                                                         \
    X(nativeFramework, "native_framework")                                                                   \
    X(browserProtocol, "browser_protocol")                                                                   \
    X(capturePipeline, "capture_pipeline")
        PLATFORM_NESTED_ENUM(Mechanism, TOVIK_DELIVERY_MECHANISM_CASES)
#undef TOVIK_DELIVERY_MECHANISM_CASES

#define TOVIK_DELIVERY_MODE_CASES(X) X(background, "background") X(foreground, "foreground")
        PLATFORM_NESTED_ENUM(Mode, TOVIK_DELIVERY_MODE_CASES)
#undef TOVIK_DELIVERY_MODE_CASES

        Mechanism mechanism = Mechanism::composite;
        Mode mode = Mode::background;

        friend bool operator==(const Delivery&, const Delivery&) = default;

        // Standalone form {"mechanism": …, "mode": …}; inside an outcome the two are flattened.
        static constexpr std::string_view typeName = "Delivery";
        void encode(platform::json::Encoder& encoder) const;
        static Delivery decode(const platform::json::Decoder& decoder);
    };

#define TOVIK_OUTCOME_EVIDENCE_CASES(X)                                                                      \
    X(verifiedChange, "verified_change")                                                                     \
    X(verifiedNoChange, "verified_no_change")                                                                \
    X(primaryChangeVerifiedCleanupFailed, "primary_change_verified_cleanup_failed")                          \
    X(deliveryAccepted, "delivery_accepted")                                                                 \
    X(operationStillRunning, "operation_still_running")                                                      \
    X(observedNoChange, "observed_no_change")                                                                \
    X(requestRefused, "request_refused")                                                                     \
    X(responseLost, "response_lost")                                                                         \
    X(completionUnknown, "completion_unknown")
    PLATFORM_NESTED_ENUM(Evidence, TOVIK_OUTCOME_EVIDENCE_CASES)
#undef TOVIK_OUTCOME_EVIDENCE_CASES

    // The evidence the dispatched-unverified and indeterminate factories take, so that those
    // states cannot be built with any other evidence. Converted to `Evidence` by raw string.
#define TOVIK_DISPATCHED_UNVERIFIED_EVIDENCE_CASES(X)                                                        \
    X(deliveryAccepted, "delivery_accepted") X(operationStillRunning, "operation_still_running")
    PLATFORM_NESTED_ENUM(DispatchedUnverifiedEvidence, TOVIK_DISPATCHED_UNVERIFIED_EVIDENCE_CASES)
#undef TOVIK_DISPATCHED_UNVERIFIED_EVIDENCE_CASES

#define TOVIK_INDETERMINATE_EVIDENCE_CASES(X) X(responseLost, "response_lost") X(completionUnknown, "completion_unknown")
    PLATFORM_NESTED_ENUM(IndeterminateEvidence, TOVIK_INDETERMINATE_EVIDENCE_CASES)
#undef TOVIK_INDETERMINATE_EVIDENCE_CASES

    // A number of dispatched units, always 1 or more; what one unit is, the reporting
    // operation decides.
    class DispatchUnitCount {
    public:
        // Nothing for 0 or a negative value.
        [[nodiscard]] static constexpr std::optional<DispatchUnitCount> make(std::int64_t rawValue) {
            if (rawValue < 1) return std::nullopt;
            return DispatchUnitCount(rawValue);
        }
        static constexpr DispatchUnitCount one() { return DispatchUnitCount(1); }

        constexpr std::int64_t rawValue() const { return rawValue_; }

        friend constexpr bool operator==(const DispatchUnitCount&, const DispatchUnitCount&) = default;

        // A bare JSON integer; a value below 1 fails on that value.
        static constexpr std::string_view typeName = "DispatchUnitCount";
        void encode(platform::json::Encoder& encoder) const;
        static DispatchUnitCount decode(const platform::json::Decoder& decoder);

    private:
        explicit constexpr DispatchUnitCount(std::int64_t rawValue) : rawValue_(rawValue) {}
        std::int64_t rawValue_;
    };

    // Whether input left the process, and how many units.
    class DispatchState {
    public:
        struct Dispatched {
            std::optional<DispatchUnitCount> unitCount;
            friend bool operator==(const Dispatched&, const Dispatched&) = default;
        };
        struct MayHaveDispatched {
            std::optional<DispatchUnitCount> unitCount;
            friend bool operator==(const MayHaveDispatched&, const MayHaveDispatched&) = default;
        };
        struct None {
            friend bool operator==(const None&, const None&) = default;
        };

        static DispatchState dispatched(std::optional<DispatchUnitCount> unitCount) {
            return DispatchState(Dispatched{unitCount});
        }
        static DispatchState mayHaveDispatched(std::optional<DispatchUnitCount> unitCount) {
            return DispatchState(MayHaveDispatched{unitCount});
        }
        static DispatchState none() { return DispatchState(None{}); }

        // The count of the two dispatching cases; nothing for `none`.
        std::optional<DispatchUnitCount> unitCount() const;
        bool mutationDispatched() const { return !is<None>(); }

        PLATFORM_PAYLOAD_ACCESSORS(DispatchState, Dispatched, MayHaveDispatched, None)
    };

#define TOVIK_OUTCOME_RETRY_SAFETY_CASES(X) X(safe, "safe") X(unsafe, "unsafe") X(notApplicable, "not_applicable")
    PLATFORM_NESTED_ENUM(RetrySafety, TOVIK_OUTCOME_RETRY_SAFETY_CASES)
#undef TOVIK_OUTCOME_RETRY_SAFETY_CASES

#define TOVIK_OUTCOME_ESCALATION_CASES(X)                                                                    \
    X(none, "none")                                                                                          \
    X(correctRequest, "correct_request")                                                                     \
    X(grantPermission, "grant_permission")                                                                   \
    X(refreshTarget, "refresh_target")                                                                       \
    X(reconnectSession, "reconnect_session")                                                                 \
    X(updateRuntime, "update_runtime")                                                                       \
    X(recoverSideEffect, "recover_side_effect")                                                              \
    X(observeBeforeRetry, "observe_before_retry")
    PLATFORM_NESTED_ENUM(Escalation, TOVIK_OUTCOME_ESCALATION_CASES)
#undef TOVIK_OUTCOME_ESCALATION_CASES

#define TOVIK_OUTCOME_REFUSAL_REASON_CASES(X)                                                                \
    X(invalidRequest, "invalid_request")                                                                     \
    X(permissionDenied, "permission_denied")                                                                 \
    X(targetUnavailable, "target_unavailable")                                                               \
    X(transportSessionUnavailable, "transport_session_unavailable")                                          \
    X(requestCancelled, "request_cancelled")                                                                 \
    X(runtimeIncompatible, "runtime_incompatible")                                                           \
    X(foregroundConsentRequired, "foreground_consent_required")                                              \
    X(operationUnsupported, "operation_unsupported")
    PLATFORM_NESTED_ENUM(RefusalReason, TOVIK_OUTCOME_REFUSAL_REASON_CASES)
#undef TOVIK_OUTCOME_REFUSAL_REASON_CASES

    class SuccessPolicy;
    class Projection;

    // Factories, one per state; each fixes the fields the state table gives that state.
    static DesktopActionOutcome refused(Route route, RefusalReason reason);
    static DesktopActionOutcome confirmedChange(Route route, Delivery delivery,
                                                std::optional<DispatchUnitCount> unitCount);
    static DesktopActionOutcome confirmedNoChange(Route route);
    static DesktopActionOutcome partial(Route route, Delivery delivery, std::optional<DispatchUnitCount> unitCount);
    static DesktopActionOutcome dispatchedUnverified(Route route, Delivery delivery,
                                                     DispatchedUnverifiedEvidence evidence,
                                                     std::optional<DispatchUnitCount> unitCount);
    static DesktopActionOutcome suspectedNoop(Route route, Delivery delivery,
                                              std::optional<DispatchUnitCount> unitCount);
    static DesktopActionOutcome indeterminate(Route route, std::optional<Delivery> delivery,
                                              IndeterminateEvidence evidence,
                                              std::optional<DispatchUnitCount> unitCount);

    State state() const { return state_; }
    Route route() const { return route_; }
    const std::optional<Delivery>& delivery() const { return delivery_; }
    Evidence evidence() const { return evidence_; }
    const DispatchState& dispatchState() const { return dispatchState_; }
    RetrySafety retrySafety() const { return retrySafety_; }
    Escalation escalation() const { return escalation_; }
    std::optional<RefusalReason> refusalReason() const { return refusalReason_; }

    // The effect the state implies.
    Effect effect() const;
    // True for `confirmedChange` and `confirmedNoChange`.
    bool isConfirmed() const { return effect() == Effect::confirmed; }
    // The same outcome with only the route replaced.
    DesktopActionOutcome routed(Route to) const;

    friend bool operator==(const DesktopActionOutcome&, const DesktopActionOutcome&) = default;

    static constexpr std::string_view typeName = "DesktopActionOutcome";
    void encode(platform::json::Encoder& encoder) const;
    // Reads the snake_case object, refusing any combination the factories cannot make.
    static DesktopActionOutcome decode(const platform::json::Decoder& decoder);

    // Success policies and projection.
    bool isAccepted(const SuccessPolicy& policy) const;
    Projection projection() const;
    static Projection preDispatchRefusalProjection(Route route, RefusalReason reason);
    // The refusal projection only when the legacy pair says "retry safe, nothing dispatched".
    static std::optional<Projection> preDispatchRefusalProjection(Route route, RefusalReason reason,
                                                                  std::optional<bool> legacyRetrySafe,
                                                                  std::optional<bool> legacyMutationDispatched);

    // Transforms; each keeps the state table.
    // Applies a read-back to an unverified dispatch.
    DesktopActionOutcome confirmingDispatchedOutcome(std::optional<bool> observedChange) const;
    // Restates which delivery carried the action.
    DesktopActionOutcome reprojectingDelivery(Delivery delivery) const;
    // Supplies a unit count that a successful dispatch did not report.
    DesktopActionOutcome fillingSuccessfulDispatchUnitCount(DispatchUnitCount unitCount) const;

private:
    // The escalation a refusal for `reason` carries (the factory and the reader agree on it).
    static Escalation refusalEscalation(RefusalReason reason);

    DesktopActionOutcome(State state, Route route, std::optional<Delivery> delivery, Evidence evidence,
                         DispatchState dispatchState, RetrySafety retrySafety, Escalation escalation,
                         std::optional<RefusalReason> refusalReason);

    // True when the fields are exactly those the state table gives `state`.
    static bool agreesWithStateTable(State state, const std::optional<Delivery>& delivery, Evidence evidence,
                                     const DispatchState& dispatchState, RetrySafety retrySafety,
                                     Escalation escalation, std::optional<RefusalReason> refusalReason);

    State state_;
    Route route_;
    std::optional<Delivery> delivery_;
    Evidence evidence_;
    DispatchState dispatchState_;
    RetrySafety retrySafety_;
    Escalation escalation_;
    std::optional<RefusalReason> refusalReason_;
};

// Which outcomes count as success for one operation. Exists only inside a process.
class DesktopActionOutcome::SuccessPolicy {
public:
    // What a dispatched-unverified outcome's unit count must be.
    class DispatchedUnitCountRequirement {
    public:
        struct Exact {
            DispatchUnitCount count;
            friend bool operator==(const Exact&, const Exact&) = default;
        };
        struct Required {
            friend bool operator==(const Required&, const Required&) = default;
        };
        static DispatchedUnitCountRequirement exact(DispatchUnitCount count) {
            return DispatchedUnitCountRequirement(Exact{count});
        }
        static DispatchedUnitCountRequirement required() { return DispatchedUnitCountRequirement(Required{}); }

        PLATFORM_PAYLOAD_ACCESSORS(DispatchedUnitCountRequirement, Exact, Required)
    };

    // Also accepts confirmed changes and confirmed no-changes; no required delivery and no
    // unit-count requirement.
    SuccessPolicy(bool acceptsDispatchedUnverified, bool acceptsSuspectedNoop,
                  std::optional<Delivery::Mode> requiredDeliveryMode);

    static SuccessPolicy confirmed();
    static SuccessPolicy confirmedOrDispatched();
    static SuccessPolicy observation();
    static SuccessPolicy confirmed(Delivery::Mode requiring);
    static SuccessPolicy confirmedOrDispatched(Delivery::Mode requiring);
    static SuccessPolicy observation(Delivery::Mode requiring);
    // Accepts a confirmed no-change, or a dispatched-unverified outcome carried by exactly
    // `requiring` whose count meets `unitCount`.
    static SuccessPolicy confirmedNoChangeOrDispatched(Delivery requiring,
                                                       std::optional<DispatchedUnitCountRequirement> unitCount);

    bool acceptsDispatchedUnverified() const { return acceptsDispatchedUnverified_; }
    bool acceptsSuspectedNoop() const { return acceptsSuspectedNoop_; }
    std::optional<Delivery::Mode> requiredDeliveryMode() const { return requiredDeliveryMode_; }

    bool accepts(const DesktopActionOutcome& outcome) const;

    friend bool operator==(const SuccessPolicy&, const SuccessPolicy&) = default;

private:
    SuccessPolicy(bool acceptsConfirmedChange, bool acceptsConfirmedNoChange, bool acceptsDispatchedUnverified,
                  bool acceptsSuspectedNoop, std::optional<Delivery::Mode> requiredDeliveryMode,
                  std::optional<Delivery> requiredDelivery,
                  std::optional<DispatchedUnitCountRequirement> dispatchedUnitCountRequirement);

    bool acceptsDispatchedUnverified_;
    bool acceptsSuspectedNoop_;
    std::optional<Delivery::Mode> requiredDeliveryMode_;
    bool acceptsConfirmedChange_;
    bool acceptsConfirmedNoChange_;
    std::optional<Delivery> requiredDelivery_;
    std::optional<DispatchedUnitCountRequirement> dispatchedUnitCountRequirement_;
};

// The wire form of an outcome: its own keys plus three compatibility booleans derived from it.
class DesktopActionOutcome::Projection {
public:
    explicit Projection(DesktopActionOutcome outcome) : outcome_(std::move(outcome)) {}

    const DesktopActionOutcome& outcome() const { return outcome_; }
    State state() const { return outcome_.state(); }
    Effect effect() const { return outcome_.effect(); }
    Route route() const { return outcome_.route(); }
    Evidence evidence() const { return outcome_.evidence(); }
    const DispatchState& dispatchState() const { return outcome_.dispatchState(); }
    RetrySafety retrySafety() const { return outcome_.retrySafety(); }
    Escalation escalation() const { return outcome_.escalation(); }
    std::optional<Delivery::Mechanism> deliveryMechanism() const;
    std::optional<Delivery::Mode> deliveryMode() const;
    std::optional<DispatchUnitCount> dispatchedUnitCount() const { return outcome_.dispatchState().unitCount(); }
    std::optional<RefusalReason> refusalReason() const { return outcome_.refusalReason(); }

    bool mutationDispatched() const { return outcome_.dispatchState().mutationDispatched(); }
    bool retrySafe() const { return outcome_.retrySafety() == RetrySafety::safe; }
    bool requiresFreshObservation() const {
        return mutationDispatched() && outcome_.escalation() == Escalation::observeBeforeRetry;
    }

    friend bool operator==(const Projection&, const Projection&) = default;

    static constexpr std::string_view typeName = "Projection";
    void encode(platform::json::Encoder& encoder) const;
    // Refuses booleans that contradict the decoded outcome.
    static Projection decode(const platform::json::Decoder& decoder);

private:
    DesktopActionOutcome outcome_;
};

} // namespace tovik

template <>
struct std::hash<tovik::DesktopActionOutcome::DispatchUnitCount> {
    std::size_t operator()(const tovik::DesktopActionOutcome::DispatchUnitCount& count) const noexcept {
        return std::hash<std::int64_t>{}(count.rawValue());
    }
};
