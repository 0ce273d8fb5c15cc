#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning+Inventory.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+Selections.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementServiceProtocol.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowSelectorResolutionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"
#include "TovikFoundation/SharedVocabulary/InteractionTargetSelector.hpp"

namespace tovik::automation::DesktopTargetPlanning {

class MutationAuthorityPlanner;
class WindowMutationPlanner;

// One running application pinned to its exact process generation, with the proof of how the
// selector chose it. Only as good as its last revalidation.
struct ApplicationMutationPlan {
    // As the last read returned it.
    ServiceApplicationInfo application;
    // A process id above 0 and a start identity other than 0.
    ApplicationProcessIdentity processIdentity;
    SelectorResolutionProof selectorProof;

    // "PID:" and the process id in decimal.
    std::string target() const;
    // The process target of this generation; throws `DesktopTargetIdentityError` for a process id
    // below 1.
    DesktopTargetIdentity expectedTargetIdentity() const;

    friend bool operator==(const ApplicationMutationPlan&, const ApplicationMutationPlan&) = default;
};

// Turns an application selector into an `ApplicationMutationPlan` from a complete, freshly read
// inventory (or, for a partial one, a direct read whose proof still holds), and reads the
// application again before dispatch. A copyable value without state of its own: every operation
// runs in the main domain and suspends at each provider call, and two plannings share nothing.
// Every refusal is a `DesktopTargetPlanningError`; a provider's cancellation leaves as a fresh
// cancellation error.
class ApplicationMutationPlanner {
public:
    // Every application that may be mutated, with completeness and warnings.
    using InventoryProvider = std::function<Inventory<ServiceApplicationInfo>()>;
    // The frontmost application.
    using FrontmostProvider = std::function<ServiceApplicationInfo()>;
    // The one application an identifier names, read directly.
    using ExactIdentifierProvider = std::function<ServiceApplicationInfo(const std::string&)>;

    ApplicationMutationPlanner(InventoryProvider inventoryProvider,
                               std::optional<FrontmostProvider> frontmostProvider,
                               std::optional<ExactIdentifierProvider> exactIdentifierProvider);
    // Providers over the service's mutation inventory, frontmost application and direct lookup,
    // each holding the service and calling it in the main domain.
    explicit ApplicationMutationPlanner(std::shared_ptr<ApplicationServiceProtocol> applications);

    const InventoryProvider& inventoryProvider() const { return inventoryProvider_; }
    // Without it, implicit frontmost window targets are refused.
    const std::optional<FrontmostProvider>& frontmostProvider() const { return frontmostProvider_; }
    const std::optional<ExactIdentifierProvider>& exactIdentifierProvider() const {
        return exactIdentifierProvider_;
    }

    // The revalidated plan of the application `identifier` names, of generation `expectedIdentity`
    // when one is given.
    ApplicationMutationPlan
    plan(const std::string& identifier,
         std::optional<ApplicationProcessIdentity> expectedIdentity = std::nullopt) const;
    ApplicationMutationPlan
    plan(std::int32_t processIdentifier,
         std::optional<ApplicationProcessIdentity> expectedIdentity = std::nullopt) const;

    // The plan's application read again; refused as stale when its generation changed or its
    // proof no longer holds.
    ApplicationMutationPlan revalidate(ApplicationMutationPlan plan) const;

private:
    // The planning itself; the window and authority planners revalidate later themselves.
    friend class WindowMutationPlanner;
    friend class MutationAuthorityPlanner;
    ApplicationMutationPlan resolve(InteractionTargetSelector selector,
                                    std::optional<ApplicationProcessIdentity> expectedIdentity,
                                    bool revalidateBeforeReturn) const;

    ServiceApplicationInfo exactApplication(const std::string& identifier,
                                            const std::optional<ApplicationProcessIdentity>& staleIdentity,
                                            const ExactIdentifierProvider& provider) const;
    Inventory<ServiceApplicationInfo> applicationInventory(const std::string& identifier) const;
    ApplicationMutationPlan resolveAuthoritativeApplication(const std::string& identifier,
                                                            const ExactIdentifierProvider& provider) const;

    InventoryProvider inventoryProvider_;
    std::optional<FrontmostProvider> frontmostProvider_;
    std::optional<ExactIdentifierProvider> exactIdentifierProvider_;
};

// One window pinned by its mutation identity, with its owner's plan, how it was chosen and, for
// an explicit selector, the window proof of that choice.
struct WindowMutationPlan {
    // As the inventory that chose it reported it.
    ServiceWindowInfo selectionWindow;
    // Window id, owner generation, captured bounds and minimized state.
    WindowMutationIdentity identity;
    // Revalidated during planning.
    ApplicationMutationPlan owner;
    WindowMutationSelection selection;
    // The window-scope proof of an explicit selection; absent for an automatic one.
    std::optional<SelectorResolutionProof> selectorProof;

    // The window by its id.
    WindowTarget target() const;
    // The exact window of the identity at its captured bounds, without focus; throws
    // `incompleteWindowIdentity` when the identity has no captured bounds.
    DesktopTargetIdentity expectedTargetIdentity() const;

    friend bool operator==(const WindowMutationPlan&, const WindowMutationPlan&) = default;
};

// Turns a window target or selector into a `WindowMutationPlan`: never a window by title or index
// without its owner, never from an incomplete inventory (a window named by id excepted), never
// without a mutation identity of the revalidated owner's generation; and reads a plan's window
// again before dispatch. A copyable value: every operation runs in the main domain and suspends
// at each provider call. Every refusal is a `DesktopTargetPlanningError`.
class WindowMutationPlanner {
public:
    using WindowSelector = InteractionTargetSelector::WindowSelector;
    // The windows a target names, with their mutation identities, completeness and warnings.
    using WindowInventoryProvider = std::function<Inventory<ServiceWindowInfo>(const WindowTarget&)>;

    WindowMutationPlanner(ApplicationMutationPlanner applicationPlanner,
                          WindowInventoryProvider windowInventoryProvider);
    // The application planner over `applications` and a provider holding `windows` and reading its
    // mutation inventory in the main domain.
    WindowMutationPlanner(std::shared_ptr<ApplicationServiceProtocol> applications,
                          std::shared_ptr<WindowManagementServiceProtocol> windows);

    const ApplicationMutationPlanner& applications() const { return applications_; }
    const WindowInventoryProvider& windowInventoryProvider() const { return windowInventoryProvider_; }

    WindowMutationPlan plan(const WindowTarget& target,
                            const WindowSelectionPolicy& automaticSelection) const;
    WindowMutationPlan plan(const InteractionTargetSelector& selector,
                            const WindowSelectionPolicy& automaticSelection) const;

    // The plan's window read again by its id; refused as stale when it is gone, changed owner
    // generation or captured bounds. Minimising or restoring it is no change.
    WindowMutationPlan revalidate(WindowMutationPlan plan) const;

    // The texts that name a selector or a target inside refusals.
    static std::string selectorDescription(const std::optional<WindowSelector>& selector);
    static std::string selectorDescription(const WindowMutationSelection& selection);
    static std::string targetDescription(const WindowTarget& target);

private:
    WindowMutationPlan planFrontmost(const WindowSelectionPolicy& automaticSelection) const;
    Inventory<ServiceWindowInfo>
    windowInventory(const WindowTarget& target,
                    const std::optional<ApplicationProcessIdentity>& expectedOwner,
                    const std::optional<std::string>& directSelectorDescription) const;

    ApplicationMutationPlanner applications_;
    WindowInventoryProvider windowInventoryProvider_;
};

namespace detail {

// Checks `selector` under the mutation-safe policy; a refusal becomes `invalidSelector`.
void validateMutationSafe(const InteractionTargetSelector& selector);

// The provider that reads `windows`' mutation inventory in the main domain, holding the service.
WindowMutationPlanner::WindowInventoryProvider
mutationInventoryProvider(std::shared_ptr<WindowManagementServiceProtocol> windows);

// Why a window proof could not be made, as an invalid-inventory refusal words it: the case name,
// with the candidate count in parentheses for a candidate set that is too large.
std::string windowProofRefusalReason(const WindowSelectorResolutionProof::ResolutionError& error);

} // namespace detail

} // namespace tovik::automation::DesktopTargetPlanning
