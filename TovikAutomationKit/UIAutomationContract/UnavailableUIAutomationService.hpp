#pragma once

#include "TovikAutomationKit/UIAutomationContract/UIAutomationServiceProtocol.hpp"

namespace tovik::automation {

// The automation facade of a host that has none yet. It offers no capability protocol, so every
// capability reads as absent, and answers every requirement, the permission, pointer-location
// and focus questions included, with `TovikError.notImplemented` naming the requirement: never
// false, nothing or a pretended success.
class UnavailableUIAutomationService final : public UIAutomationServiceProtocol {
public:
    ElementDetectionResult detectElements(const platform::Bytes& in, const std::optional<std::string>& snapshotId,
                                          const std::optional<WindowContext>& windowContext) override;
    void click(const ClickTarget& target, ClickType clickType, const std::optional<std::string>& snapshotId) override;
    void type(const std::string& text, const std::optional<std::string>& target, bool clearExisting,
              std::int64_t typingDelay, const std::optional<std::string>& snapshotId) override;
    TypeResult typeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                           const std::optional<std::string>& snapshotId) override;
    void scroll(const ScrollRequest& request) override;
    void hotkey(const std::string& keys, std::int64_t holdDuration) override;
    void swipe(platform::Point from, platform::Point to, std::int64_t duration, std::int64_t steps,
               const MouseMovementProfile& profile) override;
    bool hasAccessibilityPermission() override;
    WaitForElementResult waitForElement(const ClickTarget& target, double timeout,
                                        const std::optional<std::string>& snapshotId) override;
    void drag(const DragOperationRequest& request) override;
    void moveMouse(platform::Point to, std::int64_t duration, std::int64_t steps,
                   const MouseMovementProfile& profile) override;
    std::optional<platform::Point> currentMouseLocation() override;
    std::optional<UIFocusInfo> getFocusedElement() override;
    DetectedElement findElement(const UIElementSearchCriteria& matching, const std::optional<std::string>& in) override;
    ElementDetectionResult inspectAccessibilityTree(const std::optional<WindowContext>& windowContext) override;
};

} // namespace tovik::automation
