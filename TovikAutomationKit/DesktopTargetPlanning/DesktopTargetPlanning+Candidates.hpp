#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+Selections.hpp"
#include "TovikFoundation/SharedVocabulary/InteractionTargetSelector.hpp"

namespace tovik::automation::DesktopTargetPlanning {

// Picks the one application a mutation may target from an application list. Only a process id,
// a bundle identifier or an exact name is accepted, and only with a single winner; a bundle-path,
// executable-name or fuzzy match is refused even when unique. Pure: callable from any thread.
// Every refusal is a `DesktopTargetPlanningError`.
class ApplicationMutationSelector {
public:
    ApplicationMutationSelector() = delete;

    // The selector text a mutation uses: trimmed, never empty, and a "PID:" selector (in any
    // letter case) naming a positive 32-bit process id. The letter case is kept.
    static std::string normalizedIdentifier(std::string_view identifier);

    // The application `identifier` designates; the selection's index points into `applications`.
    static ApplicationSelection select(std::string_view identifier,
                                       const std::vector<ServiceApplicationInfo>& applications);
};

// Picks the one window a mutation may target from a window list: one canonical entry per window
// id (lists with contradictory entries for an id are refused), an explicit choice by id, title or
// index, or the application's preferred window, and a check that the chosen window carries a
// complete mutation receipt of the expected owner generation. Pure: callable from any thread.
// Every refusal is a `DesktopTargetPlanningError`.
class WindowCandidateSelector {
public:
    using WindowSelector = InteractionTargetSelector::WindowSelector;

    WindowCandidateSelector() = delete;

    // The entries `relevantTo` can possibly mean, in input order; entries sharing a window id
    // stay together. A title names the windows titled so (exactly, then in any case), else the
    // ones whose titles begin with it and only state more; never one that only contains it.
    static std::vector<ServiceWindowInfo> candidates(const WindowSelector& relevantTo,
                                                     const std::vector<ServiceWindowInfo>& in);

    // One canonical entry per window id, in ascending window-id order; the first id whose entries
    // contradict each other refuses the whole list.
    static std::vector<ServiceWindowInfo>
    canonicalizedCandidates(const std::vector<ServiceWindowInfo>& candidates);

    // The window a mutation targets: the explicit choice when a selector is given (the policy is
    // then not consulted), otherwise the policy's choice; validated against `expectedOwner`.
    static ServiceWindowInfo select(const std::vector<ServiceWindowInfo>& candidates,
                                    const std::optional<WindowSelector>& selector,
                                    const WindowSelectionPolicy& policy,
                                    const std::optional<ApplicationProcessIdentity>& expectedOwner);

    // The explicit choice over the relevant, canonicalised candidates; not validated. A window
    // that is not found is reported without candidates, but for a title that other windows' titles
    // only contain: those windows are named, and none is taken.
    static ServiceWindowInfo selectExplicitCandidate(const std::vector<ServiceWindowInfo>& candidates,
                                                     const WindowSelector& selector);

    // Refuses a window without a complete mutation receipt, or one of another owner generation
    // than `expectedOwner`.
    static void validate(const ServiceWindowInfo& window,
                         const std::optional<ApplicationProcessIdentity>& expectedOwner);

    // The distinct window ids of the list, ascending, as refusals list their candidates.
    static std::vector<std::int64_t> windowIDs(const std::vector<ServiceWindowInfo>& windows);

    // The canonical entry of the entries with `windowID`; `selector` names the choice in refusals.
    static ServiceWindowInfo selectUniqueID(std::int64_t windowID, const std::vector<ServiceWindowInfo>& from,
                                            const std::string& selector);

    // Whether `lhs` is preferred over `rhs` as the application's window for `intent`. Between two
    // different canonical entries this is a strict total order.
    static bool isPreferredMutationWindow(const ServiceWindowInfo& lhs, const ServiceWindowInfo& rhs,
                                          WindowMutationIntent intent);
};

} // namespace tovik::automation::DesktopTargetPlanning
