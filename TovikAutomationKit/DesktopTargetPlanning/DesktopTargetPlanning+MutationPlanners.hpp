#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/SelectorResolutionProof.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+Inventory.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+Selections.hpp"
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

    ApplicationMutationPlanner(InventoryProvider inventoryProvider, std::optional<FrontmostProvider> frontmostProvider,
                               std::optional<ExactIdentifierProvider> exactIdentifierProvider);
    // Providers over the service's mutation inventory, frontmost application and direct lookup,
    // each holding the service and calling it in the main domain.
    explicit ApplicationMutationPlanner(std::shared_ptr<ApplicationServiceProtocol> applications);

    const InventoryProvider& inventoryProvider() const { return inventoryProvider_; }
    // Without it, implicit frontmost window targets are refused.
    const std::optional<FrontmostProvider>& frontmostProvider() const { return frontmostProvider_; }
    const std::optional<ExactIdentifierProvider>& exactIdentifierProvider() const { return exactIdentifierProvider_; }

    // The revalidated plan of the application `identifier` names, of generation `expectedIdentity`
    // when one is given.
    ApplicationMutationPlan plan(const std::string& identifier,
                                 std::optional<ApplicationProcessIdentity> expectedIdentity = std::nullopt) const;
    ApplicationMutationPlan plan(std::int32_t processIdentifier,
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

} // namespace tovik::automation::DesktopTargetPlanning
