/*
 * Supplies base behaviour for the two calls a service may leave out: the mouse location is
 * answered as absent, while tree inspection refuses by throwing.
 */
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

std::optional<platform::Point> UIAutomationServiceProtocol::currentMouseLocation() { return std::nullopt; }

ElementDetectionResult UIAutomationServiceProtocol::inspectAccessibilityTree(const std::optional<WindowContext>&) {
    throw TovikError::notImplemented("inspectAccessibilityTree");
}

} // namespace tovik::automation
