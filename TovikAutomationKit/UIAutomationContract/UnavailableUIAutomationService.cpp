#include "TovikAutomationKit/UIAutomationContract/UnavailableUIAutomationService.hpp"

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

using Snapshot = std::optional<std::string>;

ElementDetectionResult UnavailableUIAutomationService::detectElements(const platform::Bytes&, const Snapshot&,
                                                                      const std::optional<WindowContext>&) {
    throw TovikError::notImplemented("detectElements");
}

void UnavailableUIAutomationService::click(const ClickTarget&, ClickType, const Snapshot&) {
    throw TovikError::notImplemented("click");
}

void UnavailableUIAutomationService::type(const std::string&, const Snapshot&, bool, std::int64_t, const Snapshot&) {
    throw TovikError::notImplemented("type");
}

TypeResult UnavailableUIAutomationService::typeActions(const std::vector<TypeAction>&, const TypingCadence&,
                                                       const Snapshot&) {
    throw TovikError::notImplemented("typeActions");
}

void UnavailableUIAutomationService::scroll(const ScrollRequest&) { throw TovikError::notImplemented("scroll"); }

void UnavailableUIAutomationService::hotkey(const std::string&, std::int64_t) {
    throw TovikError::notImplemented("hotkey");
}

void UnavailableUIAutomationService::swipe(platform::Point, platform::Point, std::int64_t, std::int64_t,
                                           const MouseMovementProfile&) {
    throw TovikError::notImplemented("swipe");
}

bool UnavailableUIAutomationService::hasAccessibilityPermission() {
    throw TovikError::notImplemented("hasAccessibilityPermission");
}

WaitForElementResult UnavailableUIAutomationService::waitForElement(const ClickTarget&, double, const Snapshot&) {
    throw TovikError::notImplemented("waitForElement");
}

void UnavailableUIAutomationService::drag(const DragOperationRequest&) { throw TovikError::notImplemented("drag"); }

void UnavailableUIAutomationService::moveMouse(platform::Point, std::int64_t, std::int64_t,
                                               const MouseMovementProfile&) {
    throw TovikError::notImplemented("moveMouse");
}

std::optional<platform::Point> UnavailableUIAutomationService::currentMouseLocation() {
    throw TovikError::notImplemented("currentMouseLocation");
}

std::optional<UIFocusInfo> UnavailableUIAutomationService::getFocusedElement() {
    throw TovikError::notImplemented("getFocusedElement");
}

DetectedElement UnavailableUIAutomationService::findElement(const UIElementSearchCriteria&, const Snapshot&) {
    throw TovikError::notImplemented("findElement");
}

ElementDetectionResult UnavailableUIAutomationService::inspectAccessibilityTree(const std::optional<WindowContext>&) {
    throw TovikError::notImplemented("inspectAccessibilityTree");
}

} // namespace tovik::automation
