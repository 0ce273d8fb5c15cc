#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedClickRequest.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::bridge {

class TovikBridgeRequest;

namespace TovikBridgeOperationResultSemantics {

// How many dispatched units a route implies. A range holds both of its bounds.
class UnitPolicy {
public:
    using DispatchUnitCount = DesktopActionOutcome::DispatchUnitCount;

    struct Exact {
        std::int64_t count;
        friend bool operator==(const Exact&, const Exact&) = default;
    };
    struct OneOf {
        std::vector<std::int64_t> counts;
        friend bool operator==(const OneOf&, const OneOf&) = default;
    };
    struct Range {
        std::int64_t lowerBound;
        std::int64_t upperBound;
        friend bool operator==(const Range&, const Range&) = default;
    };
    struct Positive {
        friend bool operator==(const Positive&, const Positive&) = default;
    };
    struct Variable {
        friend bool operator==(const Variable&, const Variable&) = default;
    };

    static UnitPolicy exact(std::int64_t count) { return UnitPolicy(Exact{count}); }
    static UnitPolicy oneOf(std::vector<std::int64_t> counts) { return UnitPolicy(OneOf{std::move(counts)}); }
    static UnitPolicy range(std::int64_t lowerBound, std::int64_t upperBound) {
        return UnitPolicy(Range{lowerBound, upperBound});
    }
    static UnitPolicy positive() { return UnitPolicy(Positive{}); }
    static UnitPolicy variable() { return UnitPolicy(Variable{}); }

    PLATFORM_PAYLOAD_ACCESSORS(UnitPolicy, Exact, OneOf, Range, Positive, Variable)

public:
    // Whether a success may report `count`; only `variable` accepts an absent count.
    bool acceptsSuccessful(const std::optional<DispatchUnitCount>& count) const;
    // Whether a failure may report `count`: any progress up to the most a success could have
    // used, and always an absent count.
    bool acceptsFailureProgress(const std::optional<DispatchUnitCount>& count) const;
    // The count a success that reported none is taken to have used, when the policy names
    // exactly one.
    std::optional<DispatchUnitCount> defaultSuccessfulCount() const;
};

// One route a result may report, with the units a success of it uses.
struct DeliveryRule {
    using Delivery = DesktopActionOutcome::Delivery;

    Delivery delivery;
    UnitPolicy units;
    std::optional<UnitPolicy> failureUnits;
    bool allowsSuccessfulOutcome = true;

    // With failure units, the count must be one they admit as a count of their own (so an
    // absent count passes only `variable`); without, the units' failure progress decides.
    bool acceptsFailureProgress(const std::optional<UnitPolicy::DispatchUnitCount>& count) const;

    friend bool operator==(const DeliveryRule&, const DeliveryRule&) = default;
};

// The routes a result of the (unwrapped) request may report, with `contract` already refined
// for the request.
std::vector<DeliveryRule> deliveryRules(const TovikBridgeRequest& request, const Contract& contract);

// The routes of a targeted click, given the four background deliveries it may use.
std::vector<DeliveryRule> targetedClickDeliveryRules(const TovikBridgeTargetedClickRequest& request,
                                                     DesktopActionOutcome::Delivery accessibilityAction,
                                                     DesktopActionOutcome::Delivery accessibilityValue,
                                                     DesktopActionOutcome::Delivery processTargetedEvents,
                                                     DesktopActionOutcome::Delivery windowTargetedEvents);

// The units a failure that names no route may report; nothing when such a failure may report
// none.
std::optional<UnitPolicy> deliveryAgnosticFailureUnits(const TovikBridgeRequest& request);

// The states a success of the request may report under `completion`; none for read-only work.
std::vector<DesktopActionOutcome::State> allowedSuccessStates(const TovikBridgeRequest& request,
                                                              const Completion& completion);

} // namespace TovikBridgeOperationResultSemantics

} // namespace tovik::bridge
