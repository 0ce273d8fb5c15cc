#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedAXActionRunner.hpp"

#include <cmath>
#include <memory>
#include <utility>

#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXError.hpp"
#include "Ulmark/AccessibilityCommandLayer/AccessibilitySystemError.hpp"

namespace tovik::automation {

namespace {

using Delivery = DesktopActionOutcome::Delivery;
using Evidence = DesktopActionOutcome::DispatchedUnverifiedEvidence;

DesktopActionOutcome outcome(const Delivery& delivery, Evidence evidence) {
    return DesktopActionOutcome::dispatchedUnverified(DesktopActionOutcome::Route::local, delivery, evidence,
                                                      std::nullopt);
}

} // namespace

std::optional<platform::Deadline> DetachedAXActionRunner::graceDeadline(std::optional<double> gracePeriod) {
    if (!gracePeriod)
        return std::nullopt;
    // Not a number or not positive: due at once, so the still-running answer never over-claims.
    if (std::isnan(*gracePeriod) || *gracePeriod <= 0)
        return platform::Deadline::at(platform::ContinuousClock::now());
    // Infinite, or an instant the clock cannot hold: no limit, as without a grace period.
    return platform::Deadline::make(*gracePeriod);
}

DesktopActionOutcome DetachedAXActionRunner::run(std::optional<double> gracePeriod, std::optional<Delivery> delivery,
                                                 Operation operation) {
    const Delivery resolved = delivery.value_or(Delivery{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background});
    const std::optional<platform::Deadline> deadline = graceDeadline(gracePeriod);
    auto gate = platform::runDetached([resolved, operation = std::move(operation)]() -> DesktopActionOutcome {
        const std::int32_t code = operation();
        if (code != 0)
            throw ulmark::AccessibilitySystemError(static_cast<ulmark::AXError>(code));
        return outcome(resolved, Evidence::deliveryAccepted);
    });
    if (!deadline)
        return gate->wait();
    return gate->valueOr(*deadline, outcome(resolved, Evidence::operationStillRunning));
}

DesktopActionOutcome DetachedAXActionRunner::perform(const std::string& action, const platform::ax::ElementRef& on,
                                                     std::optional<double> gracePeriod) {
    return run(gracePeriod, std::nullopt, [backend = platform::ax::backend(), on, action] {
        return backend->performAction(on, action);
    });
}

void DetachedAXActionRunner::focus(const platform::ax::ElementRef& on) {
    (void)run(std::nullopt, Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background},
              [backend = platform::ax::backend(), on] {
                  return backend->setAttributeValue(on, "AXFocused", platform::Value::boolean(true));
              });
}

} // namespace tovik::automation
