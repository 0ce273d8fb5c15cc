#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning+Inventory.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"

namespace tovik::automation {

// How every caller reaches the window service. The requirements may suspend and throw. A
// conformer that has no pinned form of an operation inherits one that refuses before anything is
// dispatched. The richer forms come from the capability protocols that refine this one
// (`WindowMutationInventoryProviding`, `WindowManagementActionOutcomeProviding`,
// `WindowManagementActionResultProviding` and the three focus capabilities); the non-virtual
// forms below find them on the conformer's dynamic type on every call and run on the caller's
// thread.
class WindowManagementServiceProtocol {
public:
    virtual ~WindowManagementServiceProtocol() = default;

    virtual void closeWindow(const WindowTarget& target) = 0;
    // With the fallback allowed, the plain close; without it, refused.
    virtual void closeWindow(const WindowTarget& target, bool allowForegroundFallback);
    virtual void closeWindow(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity,
                             bool allowForegroundFallback);
    virtual void minimizeWindow(const WindowTarget& target) = 0;
    virtual void minimizeWindow(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity);
    virtual void restoreWindow(const WindowTarget& target);
    virtual void restoreWindow(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity);
    virtual void maximizeWindow(const WindowTarget& target) = 0;
    virtual void maximizeWindow(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity);
    virtual void moveWindow(const WindowTarget& target, platform::Point to) = 0;
    virtual void moveWindow(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity,
                            platform::Point to);
    virtual void resizeWindow(const WindowTarget& target, platform::Size to) = 0;
    virtual void resizeWindow(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity,
                              platform::Size to);
    virtual void setWindowBounds(const WindowTarget& target, platform::Rect bounds) = 0;
    virtual void setWindowBounds(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity,
                                 platform::Rect bounds);
    virtual void focusWindow(const WindowTarget& target) = 0;
    virtual std::vector<ServiceWindowInfo> listWindows(const WindowTarget& target) = 0;
    virtual std::optional<ServiceWindowInfo> getFocusedWindow() = 0;

    // The richest form the conformer offers (not customisation points).
    DesktopTargetPlanning::Inventory<ServiceWindowInfo> mutationInventory(const WindowTarget& target);
    DesktopActionResult<> closeWindowResult(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity,
                                            bool allowForegroundFallback);
    DesktopActionResult<> minimizeWindowResult(const WindowTarget& target,
                                               const WindowMutationIdentity& expectedIdentity);
    DesktopActionResult<> restoreWindowResult(const WindowTarget& target,
                                              const WindowMutationIdentity& expectedIdentity);
    DesktopActionResult<> maximizeWindowResult(const WindowTarget& target,
                                               const WindowMutationIdentity& expectedIdentity);
    DesktopActionResult<> moveWindowResult(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity,
                                           platform::Point to);
    DesktopActionResult<> resizeWindowResult(const WindowTarget& target,
                                             const WindowMutationIdentity& expectedIdentity, platform::Size to);
    DesktopActionResult<> setWindowBoundsResult(const WindowTarget& target,
                                                const WindowMutationIdentity& expectedIdentity, platform::Rect bounds);
    UIAutomationActionResult<> focusWindowResult(const WindowTarget& target);
    UIAutomationActionResult<> focusWindowResult(const WindowTarget& target,
                                                 const WindowMutationIdentity& expectedIdentity);

    // Refuses (runtime incompatible) a conformer that can report neither results nor outcomes.
    void requireWindowMutationResultProvider(const std::string& operation);
    // The result of a pinned mutation, proven to concern the expected window and to have an
    // accepted outcome; a result naming no target gets the expected window as its target.
    // `operation` opens every message. Failures carry the expected window's receipt.
    UIAutomationActionResult<> validatedWindowMutationResult(const UIAutomationActionResult<>& result,
                                                             const WindowMutationIdentity& expectedIdentity,
                                                             const std::string& operation);
    UIAutomationActionResult<> validatedWindowMutationResult(const DesktopActionResult<>& result,
                                                             const WindowMutationIdentity& expectedIdentity,
                                                             const std::string& operation);
};

} // namespace tovik::automation
