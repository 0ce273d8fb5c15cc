/*
 * Judges the number of dispatched units reported with a result. A UnitPolicy holds one of five
 * alternatives, and each method visits it: success needs a fitting count, failure progress only a
 * count that does not exceed the policy's upper end. DeliveryRule picks between these two
 * judgements for a failure.
 */
#include <algorithm>

#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+DeliveryRules.hpp"

namespace tovik::bridge::TovikBridgeOperationResultSemantics {

bool UnitPolicy::acceptsSuccessful(const std::optional<DispatchUnitCount>& count) const {
    // Tested before the count, since Variable is the alternative that also accepts a missing one.
    if (is<Variable>())
        return true;
    if (!count)
        return false;
    const std::int64_t n = count->rawValue();
    return visit(platform::Overloaded{
        [&](const Exact& policy) { return n == policy.count; },
        [&](const OneOf& policy) { return std::ranges::find(policy.counts, n) != policy.counts.end(); },
        [&](const Range& policy) { return policy.lowerBound <= n && n <= policy.upperBound; },
        [](const Positive&) { return true; },
        [](const Variable&) { return true; },
    });
}

bool UnitPolicy::acceptsFailureProgress(const std::optional<DispatchUnitCount>& count) const {
    if (!count)
        return true;
    const std::int64_t n = count->rawValue();
    return visit(platform::Overloaded{
        [&](const Exact& policy) { return n <= policy.count; },
        [&](const OneOf& policy) {
            // max_element of an empty list returns end, which must not be dereferenced, so an
            // empty OneOf rejects a count that is given. With {2, 5}, a count of 4 passes here
            // though acceptsSuccessful refuses it.
            return !policy.counts.empty() && n <= *std::ranges::max_element(policy.counts);
        },
        [&](const Range& policy) { return n <= policy.upperBound; },
        [](const Positive&) { return true; },
        [](const Variable&) { return true; },
    });
}

std::optional<UnitPolicy::DispatchUnitCount> UnitPolicy::defaultSuccessfulCount() const {
    return visit(platform::Overloaded{
        [](const Exact& policy) { return DispatchUnitCount::make(policy.count); },
        [](const OneOf& policy) -> std::optional<DispatchUnitCount> {
            // Only an unambiguous policy yields a default; {3, 3} has size 2 and yields none.
            if (policy.counts.size() != 1)
                return std::nullopt;
            return DispatchUnitCount::make(policy.counts.front());
        },
        [](const Range& policy) -> std::optional<DispatchUnitCount> {
            if (policy.lowerBound != policy.upperBound)
                return std::nullopt;
            return DispatchUnitCount::make(policy.lowerBound);
        },
        [](const Positive&) -> std::optional<DispatchUnitCount> { return std::nullopt; },
        [](const Variable&) -> std::optional<DispatchUnitCount> { return std::nullopt; },
    });
}

bool DeliveryRule::acceptsFailureProgress(const std::optional<UnitPolicy::DispatchUnitCount>& count) const {
    // An explicit failureUnits is matched strictly: Exact 3 refuses 2 and a missing count, both of
    // which units with Exact 3 would let pass.
    if (failureUnits)
        return failureUnits->acceptsSuccessful(count);
    return units.acceptsFailureProgress(count);
}

} // namespace tovik::bridge::TovikBridgeOperationResultSemantics
