#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentity.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/MenuBarPopoverOpenOptions.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowSelection.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuServiceExactLeafActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowMetadataProviding.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolving.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenServiceProtocol.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowFiltering.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

// Turns an observation's requested target into the one target it captures. An application's
// window is pinned to the application's exact process generation whenever that is known: taken
// from the window server's catalog of the process, confirmed against the live process and read
// again as an exact window; only an application without a known generation falls back to a
// read-only listing. Bound to the main domain: every entry enters it before reading anything.
// Keeps nothing between resolutions; each reads the snapshot and the services afresh.
//
// The window choice among an application's windows is shared: every service that picks "the"
// window of an application calls `bestWindow` so they all agree with observation.
class ObservationTargetResolver final : public ObservationTargetResolving {
public:
    ObservationTargetResolver(
        std::shared_ptr<ApplicationServiceProtocol> applications, std::shared_ptr<MenuServiceProtocol> menu,
        std::shared_ptr<const ScreenServiceProtocol> screens,
        std::shared_ptr<const ExactWindowMetadataProviding> exactWindowMetadataProvider);

    // Held for the menu-bar targets; either may be absent.
    const std::shared_ptr<MenuServiceProtocol>& menu() const { return menu_; }
    const std::shared_ptr<const ScreenServiceProtocol>& screens() const { return screens_; }
    const std::shared_ptr<const ExactWindowMetadataProviding>& exactWindowMetadataProvider() const {
        return exactWindowMetadataProvider_;
    }

    // The target, reported as an action that changed nothing (a popover's result, which may
    // carry the click that opened it, comes back as its resolution made it). Throws
    // `DesktopObservationError` for a target that cannot be observed or found, and passes on the
    // errors of the application matcher, the application service and the window proof.
    UIAutomationActionResult<ResolvedObservationTarget>
    resolveActionResult(const DesktopObservationTargetRequest& request,
                        const DesktopStateSnapshot& snapshot) override;
    ResolvedObservationTarget resolve(const DesktopObservationTargetRequest& request,
                                      const DesktopStateSnapshot& snapshot) override;
    // The window with this id as an exact window of its owner's confirmed generation.
    ResolvedObservationTarget resolveWindowID(std::uint32_t windowID);

    // The menu bar of the primary screen, in global display points, at that screen's scale.
    ResolvedObservationTarget resolveMenuBar();
    // The menu-bar rectangle of a screen, in the screen's own (AppKit) space.
    static platform::Rect menuBarBounds(const ScreenInfo& for_);
    // An open popover matching the hints, as an exact window of its owner's generation, without
    // touching the desktop. When none is found and `openIfNeeded` is given, one menu-bar item
    // chosen from the live inventory is clicked once in the background, routed to its own window,
    // and the click's outcome travels with the result (or with the failure that follows it).
    UIAutomationActionResult<ResolvedObservationTarget>
    resolveMenuBarPopoverActionResult(const std::vector<std::string>& hints,
                                      const std::optional<MenuBarPopoverOpenOptions>& openIfNeeded);

    // The windows that pass the mode's rules, in order, later duplicates of a window id removed.
    static std::vector<ServiceWindowInfo> filteredWindows(const std::vector<ServiceWindowInfo>& from,
                                                          WindowFiltering::Mode mode);
    static std::vector<ServiceWindowInfo> captureCandidates(const std::vector<ServiceWindowInfo>& from);
    // The highest-ranked capture candidate; on equal rank the lower index, then the earlier one.
    static std::optional<ServiceWindowInfo> bestWindow(const std::vector<ServiceWindowInfo>& from);
    // One line naming the first `limit` windows and why each can or cannot be captured.
    static std::string captureCandidateSummary(const std::vector<ServiceWindowInfo>& from,
                                               std::int64_t limit);

    // The window `selection` names in the list as given (unfiltered); nothing only for
    // `automatic` without a capture candidate. Throws `DesktopObservationError` when the index,
    // title or id names no window, or the title names several. Partial title matching follows the
    // user's locale.
    std::optional<ServiceWindowInfo> selectWindow(const std::vector<ServiceWindowInfo>& from,
                                                  const WindowSelection& selection) const;
    // The one window whose title equals `matchingTitle` ignoring case, else the one whose title
    // contains it ignoring case under the locale. Titles are compared untrimmed. Throws
    // `DesktopObservationError` when none or several match.
    static ServiceWindowInfo window(const std::string& matchingTitle,
                                    const std::vector<ServiceWindowInfo>& from);

private:
    using Proofs = std::optional<std::vector<SelectorResolutionProof>>;

    // ---- Menu-bar popovers (ObservationTargetResolver+MenuBar.cpp; main domain).
    ResolvedObservationTarget resolveOpenMenuBarPopover(const std::vector<std::string>& hints);
    UIAutomationActionResult<ResolvedObservationTarget>
    openAndResolveMenuBarPopover(const std::vector<std::string>& hints,
                                 const MenuBarPopoverOpenOptions& options);
    // The first of the click hint and the hints that is not blank, trimmed.
    static std::optional<std::string> menuBarPopoverClickHint(const std::vector<std::string>& from,
                                                              const MenuBarPopoverOpenOptions& options);
    // One click of the named item, returned only when it was delivered in the background to the
    // item's exact window and reports that item as the one leaf it pressed.
    static UIAutomationActionResult<ClickResult>
    backgroundMenuBarClick(const std::string& itemName, MenuServiceProtocol& menu,
                           MenuServiceExactLeafActionResultProviding& exactLeaf);
    static ResolvedObservationTarget withMutationTargetIdentity(const ResolvedObservationTarget& target,
                                                                const DesktopTargetIdentity& identity);
    // The failure of a popover observation whose click may have changed the desktop.
    static DesktopActionFailure failureAfterMenuBarClick(const std::exception_ptr& error,
                                                         const UIAutomationActionResult<ClickResult>& click);

    ResolvedObservationTarget resolveTarget(const DesktopObservationTargetRequest& request,
                                            const DesktopStateSnapshot& snapshot);
    // The snapshot's one application matching the identifier, with the proof of that match when
    // its generation is known; nothing when the snapshot knows no such application.
    static std::optional<ApplicationIdentity> application(const std::string& matching,
                                                          const std::vector<ApplicationIdentity>& in);
    static ServiceApplicationInfo serviceApplicationInfo(const ApplicationIdentity& from);
    ResolvedObservationTarget resolveFrontmost(const DesktopStateSnapshot& snapshot);
    ResolvedObservationTarget resolvePID(std::int32_t pid, const std::optional<WindowSelection>& selection,
                                         const DesktopStateSnapshot& snapshot);
    ServiceApplicationInfo fallbackApplication(std::int32_t pid);
    ResolvedObservationTarget resolveApplication(const ServiceApplicationInfo& application,
                                                 const WindowSelection& selection);
    ResolvedObservationTarget resolveLegacyReadOnlyApplication(const ServiceApplicationInfo& application,
                                                               const WindowSelection& selection);
    ResolvedObservationTarget resolveListedApplication(const ServiceApplicationInfo& application,
                                                       const WindowSelection& selection);
    ResolvedObservationTarget resolveApplication(const ServiceApplicationInfo& application,
                                                 const WindowSelection& selection,
                                                 const std::vector<ServiceWindowInfo>& windows);
    ResolvedObservationTarget resolveExactWindow(std::uint32_t windowID, const ServiceApplicationInfo& for_,
                                                 const Proofs& selectorResolutionProofs);
    std::optional<ResolvedObservationTarget> resolveExactWindowIfAvailable(std::uint32_t windowID,
                                                                           std::int32_t expectedPID);
    static ResolvedObservationTarget resolvedExactWindow(std::uint32_t windowID,
                                                         const ServiceApplicationInfo& app,
                                                         const ExactWindowObservationMetadata& metadata,
                                                         const Proofs& selectorResolutionProofs);

    std::shared_ptr<ApplicationServiceProtocol> applications_;
    std::shared_ptr<MenuServiceProtocol> menu_;
    std::shared_ptr<const ScreenServiceProtocol> screens_;
    std::shared_ptr<const ExactWindowMetadataProviding> exactWindowMetadataProvider_;

    static std::vector<ServiceWindowInfo> deduplicate(const std::vector<ServiceWindowInfo>& windows);
    static double windowScore(const ServiceWindowInfo& window);
    // "#index id=windowID 'title'" per window, joined by ", ".
    static std::string windowMatchSummary(const std::vector<ServiceWindowInfo>& windows);
};

} // namespace tovik::automation
