#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationWorker.hpp"

#include "TovikAutomationKit/AccessibilityReading/DetachedAXMutationReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/RetainedFocusElement.hpp"

namespace tovik::automation {

std::optional<FocusedElementIdentity> DetachedAXObservationWorker::selectionReceipt(const DetectedElement& element,
                                                                                    const WindowContext& context) {
    if (element.type != ElementType::textField || element.isFocused() != true)
        return std::nullopt;
    if (const auto role = element.attributes.find("role");
        role != element.attributes.end() && role->second == "AXSecureTextField")
        return std::nullopt;
    if (const auto source = element.attributes.find("source");
        source != element.attributes.end() && platform::text::caseInsensitiveEquals(source->second, "applicationMenuBar"))
        return std::nullopt;
    try {
        return FocusedElementReceiptResolver::receipt(element, context);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

std::vector<DetectedElement> DetachedAXObservationWorker::attachingFocusedTextSelection(
    const FocusObservation<Element>& observation, const DetachedAXObservationRequest& request, Instant deadline,
    const Clock& clock) {
    WindowContext context;
    context.applicationProcessId = request.processIdentifier;
    context.applicationProcessStartIdentity = request.expectedProcessStartIdentity;
    context.windowID = request.windowID;
    context.windowBounds = request.expectedWindowBounds;
    context.requiresFreshAccessibilityTree = false;
    return attachingFocusedTextSelection<Element>(
        observation, context, deadline, [&clock] { return clock->now(); },
        [](const Element& a, const Element& b) { return a == b; },
        [&clock](const Element& element, const AXMutationObservationTarget& target, Instant readDeadline) {
            return DetachedAXMutationReader::readSynchronously(
                RetainedFocusElement{element}, target, AXMutationObservationAttribute::selectedTextRange,
                platform::ReadBudgetClock::Deadline(readDeadline, clock), true);
        });
}

} // namespace tovik::automation
