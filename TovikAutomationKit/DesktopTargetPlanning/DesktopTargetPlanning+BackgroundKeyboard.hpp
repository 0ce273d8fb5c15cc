#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+MutationAuthority.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+MutationPlanners.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementServiceProtocol.hpp"
#include "TovikFoundation/SharedVocabulary/InteractionTargetSelector.hpp"

namespace tovik::automation::DesktopTargetPlanning {

// Where background keys go, with the plans that prove it.
struct BackgroundKeyboardTargetPlan {
    // An exact window, or a process.
    UIAutomationTarget target;
    // The revalidated application and its process generation.
    ApplicationMutationPlan application;
    // When the authority was a window authority.
    std::optional<WindowMutationPlan> window;
    // What the snapshot's receipts named; none without receipts.
    std::optional<DesktopTargetIdentity> snapshotIdentity;

    friend bool operator==(const BackgroundKeyboardTargetPlan&,
                           const BackgroundKeyboardTargetPlan&) = default;
};

// Why background keyboard planning refused; only a description of its own.
class BackgroundKeyboardTargetPlanningError : public platform::Error {
public:
    struct ApplicationIneligible {
        std::int32_t processIdentifier = 0;
        friend bool operator==(const ApplicationIneligible&, const ApplicationIneligible&) = default;
    };
    struct TargetRequired {
        friend bool operator==(const TargetRequired&, const TargetRequired&) = default;
    };
    struct ExplicitExactWindowRequired {
        friend bool operator==(const ExplicitExactWindowRequired&,
                               const ExplicitExactWindowRequired&) = default;
    };

    static BackgroundKeyboardTargetPlanningError applicationIneligible(std::int32_t processIdentifier) {
        return BackgroundKeyboardTargetPlanningError(ApplicationIneligible{processIdentifier});
    }
    static BackgroundKeyboardTargetPlanningError targetRequired() {
        return BackgroundKeyboardTargetPlanningError(TargetRequired{});
    }
    static BackgroundKeyboardTargetPlanningError explicitExactWindowRequired() {
        return BackgroundKeyboardTargetPlanningError(ExplicitExactWindowRequired{});
    }

    std::string message() const;
    std::optional<std::string> errorDescription() const override { return message(); }
    std::int64_t code() const override { return static_cast<std::int64_t>(storage().index()); }

    PLATFORM_PAYLOAD_ACCESSORS(BackgroundKeyboardTargetPlanningError, ApplicationIneligible, TargetRequired,
                               ExplicitExactWindowRequired)
};

// Turns what a caller knows about a background key target (a selector, a snapshot's process and
// exact-window receipts, or both) into the one process generation or exact window keys may reach
// without activating anything, refusing helpers, contradicting receipts, incomplete inventories
// and more than one candidate window. Runs in the main domain and suspends at each provider call;
// a copyable value without state of its own.
class BackgroundKeyboardTargetPlanner {
public:
    using WindowInventoryProvider = WindowMutationPlanner::WindowInventoryProvider;

    // The authority planner over the services, and a provider holding `windows` and reading its
    // mutation inventory in the main domain.
    BackgroundKeyboardTargetPlanner(std::shared_ptr<ApplicationServiceProtocol> applications,
                                    std::shared_ptr<WindowManagementServiceProtocol> windows);
    BackgroundKeyboardTargetPlanner(ApplicationMutationPlanner applicationPlanner,
                                    WindowMutationPlanner windowPlanner,
                                    WindowInventoryProvider windowInventoryProvider);

    const MutationAuthorityPlanner& authorities() const { return authorities_; }
    const WindowInventoryProvider& windowInventoryProvider() const { return windowInventoryProvider_; }

    // `requiresExplicitExactWindow` is set for raw key presses.
    BackgroundKeyboardTargetPlan
    plan(const InteractionTargetSelector& selector,
         const std::optional<ApplicationProcessIdentity>& snapshotProcessIdentity,
         const std::optional<UIAutomationTarget::ExactWindow>& snapshotExactWindow,
         bool requiresExplicitExactWindow) const;

private:
    MutationAuthorityPlanner authorities_;
    WindowInventoryProvider windowInventoryProvider_;
};

} // namespace tovik::automation::DesktopTargetPlanning
