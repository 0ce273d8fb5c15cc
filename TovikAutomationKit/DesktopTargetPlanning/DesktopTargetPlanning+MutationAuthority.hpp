#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+MutationPlanners.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+Selections.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementServiceProtocol.hpp"
#include "TovikFoundation/SharedVocabulary/InteractionTargetSelector.hpp"

namespace tovik::automation::DesktopTargetPlanning {

// The scope of authority a mutation needs.
class MutationAuthorityRequirement {
public:
    // An exact window; the policy chooses one when the selector names none.
    struct ExactWindow {
        WindowSelectionPolicy automaticSelection;
        friend bool operator==(const ExactWindow&, const ExactWindow&) = default;
    };
    // A window when the selector names one (by id, title or index), the application otherwise.
    struct MostSpecific {
        friend bool operator==(const MostSpecific&, const MostSpecific&) = default;
    };

    static MutationAuthorityRequirement exactWindow(WindowSelectionPolicy automaticSelection) {
        return MutationAuthorityRequirement(ExactWindow{std::move(automaticSelection)});
    }
    static MutationAuthorityRequirement mostSpecific() {
        return MutationAuthorityRequirement(MostSpecific{});
    }

    PLATFORM_PAYLOAD_ACCESSORS(MutationAuthorityRequirement, ExactWindow, MostSpecific)
};

// What a fresh inventory proves a mutation may touch: one application generation, or one exact
// window of one.
class MutationAuthorityPlan {
public:
    struct Application {
        ApplicationMutationPlan plan;
        friend bool operator==(const Application&, const Application&) = default;
    };
    struct Window {
        WindowMutationPlan plan;
        friend bool operator==(const Window&, const Window&) = default;
    };

    static MutationAuthorityPlan application(ApplicationMutationPlan plan) {
        return MutationAuthorityPlan(Application{std::move(plan)});
    }
    static MutationAuthorityPlan window(WindowMutationPlan plan) {
        return MutationAuthorityPlan(Window{std::move(plan)});
    }

    // The application plan, or a window plan's owner.
    ApplicationMutationPlan application() const;
    // None for an application authority.
    std::optional<WindowMutationPlan> window() const;
    // The identity the authority grants, the plans' own expected target identity: the process
    // target of an application, the exact window of a window plan at its captured bounds.
    DesktopTargetIdentity targetIdentity() const;

    PLATFORM_PAYLOAD_ACCESSORS(MutationAuthorityPlan, Application, Window)
};

// An identity the caller already held, bound to the authority that covers it.
struct ReceiptBoundMutationAuthorityPlan {
    // The caller's identity, after it passed the coalescer.
    DesktopTargetIdentity sourceIdentity;
    MutationAuthorityPlan authority;
    // The one target the source identity and the authority both support.
    DesktopTargetIdentity targetIdentity;

    // The window plan's selection window; none for an application authority.
    std::optional<ServiceWindowInfo> selectedWindow() const;

    friend bool operator==(const ReceiptBoundMutationAuthorityPlan&,
                           const ReceiptBoundMutationAuthorityPlan&) = default;
};

// Decides which authority a mutation needs and plans it, binds identities the caller holds (a
// snapshot's receipts, an earlier plan) to an authority, and revalidates both against fresh
// inventories. Planning, binding to a requirement and revalidation run in the main domain and
// suspend at provider calls; binding to an authority is a pure function usable from any thread.
// A copyable value without state of its own.
class MutationAuthorityPlanner {
public:
    // Both planners over the services, the window planner's owners resolved by that same
    // application planner.
    MutationAuthorityPlanner(std::shared_ptr<ApplicationServiceProtocol> applications,
                             std::shared_ptr<WindowManagementServiceProtocol> windows);
    MutationAuthorityPlanner(ApplicationMutationPlanner applicationPlanner,
                             WindowMutationPlanner windowPlanner);

    const ApplicationMutationPlanner& applications() const { return applications_; }
    const WindowMutationPlanner& windows() const { return windows_; }

    // The authority `requirement` asks for over `selector`, of generation `expectedProcessIdentity`
    // when one is given.
    MutationAuthorityPlan
    plan(const InteractionTargetSelector& selector, const MutationAuthorityRequirement& requirement,
         const std::optional<ApplicationProcessIdentity>& expectedProcessIdentity) const;

    // `identity` bound to `authority`; refused when they contradict or when an application
    // authority is asked to cover a window.
    ReceiptBoundMutationAuthorityPlan bind(const DesktopTargetIdentity& identity,
                                           const MutationAuthorityPlan& authority) const;
    // The authority bound to its own target identity.
    ReceiptBoundMutationAuthorityPlan bind(const MutationAuthorityPlan& authority) const;
    // `identity` bound to the authority planned for its own process (and window).
    ReceiptBoundMutationAuthorityPlan bind(const DesktopTargetIdentity& identity,
                                           const MutationAuthorityRequirement& requirement) const;

    MutationAuthorityPlan revalidate(const MutationAuthorityPlan& authority) const;
    // The authority revalidated and the bound target merged again; the source identity is kept.
    ReceiptBoundMutationAuthorityPlan revalidate(const ReceiptBoundMutationAuthorityPlan& bound) const;

private:
    ApplicationMutationPlanner applications_;
    WindowMutationPlanner windows_;
};

} // namespace tovik::automation::DesktopTargetPlanning
