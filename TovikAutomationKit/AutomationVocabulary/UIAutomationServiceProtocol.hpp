#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MouseMovementProfile.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClickTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DragOperationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScrollRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TypeResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIElementSearchCriteria.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIFocusInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WaitForElementResult.hpp"
#include "TovikFoundation/SharedVocabulary/ClickType.hpp"
#include "TovikFoundation/SharedVocabulary/TypeAction.hpp"
#include "TovikFoundation/SharedVocabulary/TypingCadence.hpp"

namespace tovik::automation {

// How hosts drive the desktop. A host holds the automation facade only through this interface
// and finds every further capability by a `dynamic_cast` to a capability protocol on every use;
// a failed cast means the capability is absent. Everything runs in the main domain; the calls
// may suspend there while other main-domain work runs.
class UIAutomationServiceProtocol {
public:
    virtual ~UIAutomationServiceProtocol() = default;

    virtual ElementDetectionResult detectElements(const platform::Bytes& in,
                                                  const std::optional<std::string>& snapshotId,
                                                  const std::optional<WindowContext>& windowContext) = 0;
    virtual void click(const ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId) = 0;
    // `target` is an element id; `typingDelay` milliseconds.
    virtual void type(const std::string& text, const std::optional<std::string>& target, bool clearExisting,
                      std::int64_t typingDelay, const std::optional<std::string>& snapshotId) = 0;
    virtual TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                                   const std::optional<std::string>& snapshotId) = 0;
    virtual void scroll(const ScrollRequest& request) = 0;
    // `keys` is key-chord text; `holdDuration` milliseconds.
    virtual void hotkey(const std::string& keys, std::int64_t holdDuration) = 0;
    virtual void swipe(platform::Point from, platform::Point to, std::int64_t duration, std::int64_t steps,
                       const MouseMovementProfile& profile) = 0;
    virtual bool hasAccessibilityPermission() = 0;
    virtual WaitForElementResult waitForElement(const ClickTarget& target, double timeout,
                                                const std::optional<std::string>& snapshotId) = 0;
    virtual void drag(const DragOperationRequest& request) = 0;
    virtual void moveMouse(platform::Point to, std::int64_t duration, std::int64_t steps,
                           const MouseMovementProfile& profile) = 0;
    virtual std::optional<platform::Point> currentMouseLocation();
    // The system-wide focused element.
    virtual std::optional<UIFocusInfo> getFocusedElement() = 0;
    // `in` names an application (name, bundle identifier or process id form); absent for the
    // whole screen.
    virtual DetectedElement findElement(const UIElementSearchCriteria& matching, const std::optional<std::string>& in) = 0;
    // The accessibility tree without a screenshot.
    virtual ElementDetectionResult inspectAccessibilityTree(const std::optional<WindowContext>& windowContext);

    // The two reads as results with an outcome (+DetectionResults.cpp). A service that provides
    // its own outcome forms of detection answers them; otherwise a plain read reports no
    // outcome, and one that asked to focus web content reports that focus as dispatched and
    // unverified. A failure that is already a `DesktopActionFailure` passes unchanged; after a
    // requested web-content focus any other failure becomes an indeterminate one, since the
    // focus may have been dispatched. The request time-out (seconds) is applied only by a
    // service that takes one.
    UIAutomationActionResult<ElementDetectionResult> detectElementsResult(
        const platform::Bytes& in, const std::optional<std::string>& snapshotId,
        const std::optional<WindowContext>& windowContext, std::optional<double> requestTimeoutSec);
    UIAutomationActionResult<ElementDetectionResult> inspectAccessibilityTreeResult(
        const std::optional<WindowContext>& windowContext);
};

} // namespace tovik::automation
