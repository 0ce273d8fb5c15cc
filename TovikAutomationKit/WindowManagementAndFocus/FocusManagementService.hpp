#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceManagementService.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/DialogDispatchFocusObservation.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/DialogFocusManaging.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusDispatchAccounting.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/FocusDispatchGuard.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

class DesktopOperationLaneCoordinator;

// Brings one window to the front in stages, always in the same order (its Space when asked,
// activation of its application, main window, raise), then reads back which window holds
// keyboard focus until the proof holds or the time-out ends the attempt. Every stage that
// touches the desktop is reported as a dispatch record; a pinned identity is checked again
// before every dispatch and during verification. Main-bound; every wait suspends, and what the
// window's owner answers itself (its windows, their state, the changes) is read and made on the
// owner's read lane, so an owner that does not answer holds nothing but its own lane.
class FocusManagementService : public DialogFocusManaging {
public:
    using FocusOptions = tovik::automation::FocusOptions;
    using AttachedDialogFocusReceipt = tovik::automation::AttachedDialogFocusReceipt;
    using FocusWindowDispatchContext = tovik::automation::FocusWindowDispatchContext;

    // The clock of every wait and the suspension it makes.
    struct Timing {
        std::function<platform::ContinuousClock::time_point()> now;
        std::function<void(std::chrono::nanoseconds)> sleep;
        static Timing live();
    };

    // Without an application service, one of its own with fresh permissions and no feedback.
    FocusManagementService(std::shared_ptr<ApplicationServiceProtocol> applications,
                           DesktopOperationLaneCoordinator& operationLaneCoordinator,
                           Timing timing = Timing::live());

    // The window to focus for an application name and an optional title fragment.
    std::optional<std::uint32_t> findBestWindow(const std::string& applicationName,
                                                const std::optional<std::string>& windowTitle);
    // Both take the desktop-wide write lane themselves.
    void focusWindow(std::uint32_t windowID, const FocusOptions& options);
    DesktopActionOutcome focusWindowResult(std::uint32_t windowID, const FocusOptions& options,
                                           const std::optional<WindowMutationIdentity>& expectedIdentity);
    // The staged run itself; the caller holds the lane.
    void focusWindowWithOwnedLane(std::uint32_t windowID, const FocusOptions& options,
                                  const FocusWindowDispatchContext& context) override;
    void verifyWindowFocus(const ulmark::Element& element, std::uint32_t windowID, double timeout,
                           const std::optional<AttachedDialogFocusReceipt>& attachedDialog,
                           const std::optional<WindowMutationIdentity>& expectedIdentity);
    // Throws `TovikError.windowNotFound` when the pin is contradicted or changed.
    void requireExpectedFocusIdentity(const std::optional<WindowMutationIdentity>& expectedIdentity,
                                      std::uint32_t windowID, const std::optional<ulmark::Element>& element);

    // Dialog focus (FocusManagementService+DialogFocus.cpp): none of them dispatches anything.
    // The waiting form fails with `FocusError.windowNotFound` when the parent is gone or changed
    // and with the verification's error when focus is not proven in time; the two immediate
    // checks fail with `FocusError.focusVerificationFailed` on any missing read or broken rule.
    void requireDialogWindowFocusWithOwnedLane(const UIAutomationTarget::ExactWindow& target,
                                               const ulmark::Element& dialog, double timeout) override;
    void requireDialogDispatchFocus(const UIAutomationTarget::ExactWindow& target,
                                    const ulmark::Element& retainedWindow, const ulmark::Element& dialog,
                                    const ulmark::Element& field) override;
    void requireDialogGlobalKeyboardFocus(const UIAutomationTarget::ExactWindow& target,
                                          const ulmark::Element& retainedWindow,
                                          const ulmark::Element& dialog) override;

    const std::shared_ptr<WindowIdentityService>& windowIdentityService() const {
        return windowIdentityService_;
    }
    SpaceManagementService& spaceService() { return spaceService_; }

private:
    using RunningApplication = WindowIdentityService::RunningApplication;

    void handleSpaceFocus(std::uint32_t windowID, bool bringToCurrentSpace,
                          const std::optional<WindowMutationIdentity>& expectedIdentity,
                          const std::shared_ptr<FocusDispatchGuard>& dispatchGuard,
                          const FocusDispatchAccounting::OnDispatch& onDispatch);
    void focusWindowElement(const ulmark::Element& element, std::uint32_t windowID,
                            const FocusOptions& options, const FocusWindowDispatchContext& context);
    std::optional<ulmark::Element> focusedWindow(const RunningApplication& for_, double timeout);
    // One read of the proof that `element`, of process `pid`, holds keyboard focus: the owner is
    // frontmost and its focused window is this one, not minimized (with an attached dialog: the
    // dialog holds it). Each read is bounded by `readTimeout`; with none left they count as failed.
    bool focusProven(const ulmark::Element& element, std::uint32_t windowID, std::int32_t pid,
                     const RunningApplication& application, double readTimeout,
                     const std::optional<AttachedDialogFocusReceipt>& attachedDialog);
    // Whether the proof already holds before anything is sent, the pin checked first.
    bool alreadyFocused(const ulmark::Element& element, std::uint32_t windowID,
                        const std::optional<WindowMutationIdentity>& expectedIdentity);
    static std::vector<WindowIdentityInfo> prioritizeWindows(const std::vector<WindowIdentityInfo>& windows);

    // The window's application and accessibility window; `FocusError.axElementNotFound` when
    // any of them is missing.
    struct ResolvedFocusWindow {
        RunningApplication application;
        ulmark::Element element;
    };
    ResolvedFocusWindow resolveWindow(std::uint32_t windowID);
    // The owner's accessibility window with the id, read where the owner may keep it waiting.
    std::optional<ulmark::AXWindowHandle> findOwnedWindow(std::uint32_t windowID, const RunningApplication& owner);
    void activateApplication(const RunningApplication& application,
                             const FocusWindowDispatchContext& context);
    double secondsSince(platform::ContinuousClock::time_point start) const;
    static bool isVerifiedDialogDispatchFocus(const WindowMutationIdentity& expectedParent,
                                              const DialogDispatchFocusObservation& observation);
    // The attached-dialog rule of verification: the dialog is its live owner's focused window, the
    // owner is frontmost, and the dialog is a dialog by role and present in `window`.
    static bool dialogHoldsFocusedWindow(const WindowMutationIdentity& parent, std::int32_t processIdentifier,
                                         const std::optional<ulmark::Element>& focused,
                                         const std::optional<std::int32_t>& frontmostPid,
                                         const ulmark::Element& dialog, const ulmark::Element& window);
    // The pinned parent's window element in its running owner, found within `messagingTimeout`.
    std::optional<ulmark::AXWindowHandle> dialogParentWindow(std::uint32_t windowID,
                                                             float messagingTimeout) const;

    std::shared_ptr<WindowIdentityService> windowIdentityService_;
    Timing timing_;
    SpaceManagementService spaceService_;
    std::shared_ptr<ApplicationServiceProtocol> applications_;
    DesktopOperationLaneCoordinator& operationLaneCoordinator_;
};

} // namespace tovik::automation
