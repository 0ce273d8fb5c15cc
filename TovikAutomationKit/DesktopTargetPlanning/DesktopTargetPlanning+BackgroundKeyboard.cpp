#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+BackgroundKeyboard.hpp"

#include <set>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanningError.hpp"

namespace tovik::automation::DesktopTargetPlanning {

namespace {

using KeyboardError = BackgroundKeyboardTargetPlanningError;
using PlanningError = DesktopTargetPlanningError;

// A window that may receive keys: not minimized, layer 0, alpha above 0.01, shareable (an
// unreported sharing state counts as shareable), on screen, at least 80 × 40 and in the Windows
// menu. Each bound is stated as what must hold, so a NaN alpha or size is never eligible.
bool isEligibleKeyboardWindow(const ServiceWindowInfo& window) {
    return !window.isMinimized && window.layer == 0 && window.alpha > 0.01 &&
           window.sharingState != WindowSharingState::none && window.isOnScreen && !window.isOffScreen &&
           window.bounds.width() >= 80 && window.bounds.height() >= 40 && !window.isExcludedFromWindowsMenu;
}

// The revalidated authority's application, refused when it cannot take background input.
ApplicationMutationPlan eligibleApplication(const ReceiptBoundMutationAuthorityPlan& revalidated) {
    ApplicationMutationPlan application = revalidated.authority.application();
    if (!application.application.isEligibleForBackgroundInput())
        throw KeyboardError::applicationIneligible(application.processIdentity.processIdentifier);
    return application;
}

// What the snapshot's two receipts name together; none without receipts.
std::optional<DesktopTargetIdentity>
snapshotIdentityOf(const std::optional<ApplicationProcessIdentity>& processIdentity,
                   const std::optional<UIAutomationTarget::ExactWindow>& exactWindow) {
    std::optional<DesktopTargetIdentity> processPart;
    if (processIdentity) {
        if (processIdentity->processIdentifier <= 0)
            throw DesktopTargetIdentityError::invalidProcessIdentifier();
        processPart = DesktopTargetIdentity(*processIdentity);
    }
    std::optional<DesktopTargetIdentity> windowPart;
    if (exactWindow)
        windowPart = DesktopTargetIdentity(*exactWindow);
    return DesktopTargetIdentityCoalescer::coalesce({processPart, windowPart});
}

// The eligible windows of the application as exact windows, in inventory order, each window id
// once.
std::vector<UIAutomationTarget::ExactWindow>
eligibleExactWindows(const Inventory<ServiceWindowInfo>& inventory, const ApplicationProcessIdentity& owner) {
    std::set<std::int64_t> seen;
    std::vector<UIAutomationTarget::ExactWindow> exactWindows;
    for (const ServiceWindowInfo& window : inventory.items) {
        if (!isEligibleKeyboardWindow(window) || !seen.insert(window.windowID).second)
            continue;
        if (!window.mutationIdentity)
            throw PlanningError::missingWindowIdentity(window.windowID);
        if (window.mutationIdentity->processIdentity() != owner)
            throw PlanningError::windowOwnerMismatch(window.windowID, owner);
        exactWindows.push_back(DesktopTargetIdentityCoalescer::exactWindow(window));
    }
    return exactWindows;
}

} // namespace

std::string BackgroundKeyboardTargetPlanningError::message() const {
    return visit(platform::Overloaded{
        [](const ApplicationIneligible& ineligible) {
            return "Target process PID " + platform::text::describe(ineligible.processIdentifier) +
                   " cannot receive background input because it is a prohibited helper or its application "
                   "metadata is incomplete.";
        },
        [](const TargetRequired&) {
            return std::string(
                "Background keyboard input requires an application, process, window, or snapshot target.");
        },
        [](const ExplicitExactWindowRequired&) {
            return std::string(
                "Background raw key presses require an explicit exact-window or snapshot receipt.");
        },
    });
}

BackgroundKeyboardTargetPlanner::BackgroundKeyboardTargetPlanner(
    std::shared_ptr<ApplicationServiceProtocol> applications,
    std::shared_ptr<WindowManagementServiceProtocol> windows)
    : authorities_(std::move(applications), windows),
      windowInventoryProvider_(detail::mutationInventoryProvider(std::move(windows))) {}

BackgroundKeyboardTargetPlanner::BackgroundKeyboardTargetPlanner(
    ApplicationMutationPlanner applicationPlanner, WindowMutationPlanner windowPlanner,
    WindowInventoryProvider windowInventoryProvider)
    : authorities_(std::move(applicationPlanner), std::move(windowPlanner)),
      windowInventoryProvider_(std::move(windowInventoryProvider)) {}

BackgroundKeyboardTargetPlan BackgroundKeyboardTargetPlanner::plan(
    const InteractionTargetSelector& selector,
    const std::optional<ApplicationProcessIdentity>& snapshotProcessIdentity,
    const std::optional<UIAutomationTarget::ExactWindow>& snapshotExactWindow,
    bool requiresExplicitExactWindow) const {
    return platform::MainActor::run([&] {
        const InteractionTargetSelector caller = selector;
        detail::validateMutationSafe(caller);
        const std::optional<DesktopTargetIdentity> snapshotIdentity =
            snapshotIdentityOf(snapshotProcessIdentity, snapshotExactWindow);

        const MutationAuthorityRequirement mostSpecific = MutationAuthorityRequirement::mostSpecific();
        std::optional<ReceiptBoundMutationAuthorityPlan> bound;
        if (caller.hasAnyInput()) {
            const MutationAuthorityPlan authority = authorities_.plan(caller, mostSpecific, std::nullopt);
            const std::optional<DesktopTargetIdentity> merged =
                DesktopTargetIdentityCoalescer::coalesce({snapshotIdentity, authority.targetIdentity()});
            if (!merged)
                throw KeyboardError::targetRequired();
            // A snapshot window beside an application selector asks for the window's own authority.
            if (authority.is<MutationAuthorityPlan::Window>() || !merged->exactWindow())
                bound = authorities_.bind(*merged, authority);
            else
                bound = authorities_.bind(*merged, mostSpecific);
        } else {
            const std::optional<DesktopTargetIdentity> merged =
                DesktopTargetIdentityCoalescer::coalesce({snapshotIdentity, std::nullopt});
            if (!merged)
                throw KeyboardError::targetRequired();
            bound = authorities_.bind(*merged, mostSpecific);
        }

        const ReceiptBoundMutationAuthorityPlan revalidated = authorities_.revalidate(*bound);
        const ApplicationMutationPlan application = eligibleApplication(revalidated);
        const UIAutomationTarget::Process process(application.processIdentity.processIdentifier,
                                                  application.processIdentity);
        if (const std::optional<UIAutomationTarget::ExactWindow> exact =
                revalidated.targetIdentity.exactWindow()) {
            // Refuses a window of another generation than the application's.
            return BackgroundKeyboardTargetPlan{UIAutomationTarget::backgroundKeyboard(process, *exact),
                                                application, revalidated.authority.window(),
                                                snapshotIdentity};
        }
        if (requiresExplicitExactWindow)
            throw KeyboardError::explicitExactWindowRequired();

        const Inventory<ServiceWindowInfo> inventory =
            windowInventoryProvider_(WindowTarget::application(application.target()));
        if (!inventory.isComplete())
            throw PlanningError::incompleteWindowInventory("the application's eligible keyboard windows",
                                                           inventory.warnings);
        const std::vector<UIAutomationTarget::ExactWindow> exactWindows =
            eligibleExactWindows(inventory, application.processIdentity);

        // The desktop may have changed while the windows were read.
        const ReceiptBoundMutationAuthorityPlan again = authorities_.revalidate(revalidated);
        const ApplicationMutationPlan current = eligibleApplication(again);
        const UIAutomationTarget::Process currentProcess(current.processIdentity.processIdentifier,
                                                         current.processIdentity);
        return BackgroundKeyboardTargetPlan{
            UIAutomationTarget::backgroundKeyboard(currentProcess, exactWindows, false), current,
            again.authority.window(), snapshotIdentity};
    });
}

} // namespace tovik::automation::DesktopTargetPlanning
