#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"

#include <utility>

#include "Platform/Core/Text/Describe.hpp"

namespace tovik::automation {

InputDeliveryIndeterminateError::InputDeliveryIndeterminateError(
    Operation operation, std::optional<std::int64_t> emittedUnitCount,
    std::optional<std::string> causeDescription,
    std::optional<tovik::DesktopActionOutcome::Delivery> delivery)
    : operation_(operation), emittedUnitCount_(emittedUnitCount),
      causeDescription_(std::move(causeDescription)), delivery_(delivery) {}

std::optional<std::string> InputDeliveryIndeterminateError::errorDescription() const {
    std::string message(platform::rawValue(operation_));
    // The raw values are lower-case ASCII words.
    message[0] = static_cast<char>(message[0] - 'a' + 'A');
    message += " outcome is indeterminate: input may have been delivered; ";
    message += "do not retry blindly.";
    if (emittedUnitCount_) {
        message +=
            " At least " + platform::text::describe(*emittedUnitCount_) + " input unit(s) were emitted.";
    }
    if (causeDescription_)
        message += " Delivery detail: " + *causeDescription_;
    message += " Observe the target before taking another action.";
    return message;
}

tovik::DesktopActionFailure InputDeliveryIndeterminateError::desktopActionFailure(
    std::optional<tovik::DesktopActionOutcome::Delivery> delivery,
    tovik::DesktopActionOutcome::Route route) const {
    std::optional<tovik::DesktopActionOutcome::DispatchUnitCount> unitCount;
    if (emittedUnitCount_)
        unitCount = tovik::DesktopActionOutcome::DispatchUnitCount::make(*emittedUnitCount_);
    return tovik::DesktopActionFailure::indeterminate(
        route, delivery_ ? delivery_ : delivery,
        tovik::DesktopActionOutcome::IndeterminateEvidence::completionUnknown, unitCount,
        localizedDescription(), std::nullopt, causeDescription_);
}

} // namespace tovik::automation
