#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+MutationAuthority.hpp"

#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanningError.hpp"

namespace tovik::automation::DesktopTargetPlanning {

namespace {

using Error = DesktopTargetPlanningError;
using Evidence = DesktopTargetIdentity::Evidence;

// The one identity a single claim makes, after the coalescer's checks (a process generation
// with start identity 0 is refused there).
DesktopTargetIdentity coalescedSource(const DesktopTargetIdentity& identity) {
    // An identity always names something, so the merge has a result.
    return *DesktopTargetIdentityCoalescer::coalesce({identity});
}

// The target both claims support; their contradictions are the coalescer's errors.
DesktopTargetIdentity mergedTarget(const DesktopTargetIdentity& first, const DesktopTargetIdentity& second) {
    return *DesktopTargetIdentityCoalescer::resolve({Evidence(first), Evidence(second)});
}

} // namespace

ApplicationMutationPlan MutationAuthorityPlan::application() const {
    if (const auto* window = as<Window>())
        return window->plan.owner;
    return as<Application>()->plan;
}

std::optional<WindowMutationPlan> MutationAuthorityPlan::window() const {
    if (const auto* window = as<Window>())
        return window->plan;
    return std::nullopt;
}

DesktopTargetIdentity MutationAuthorityPlan::targetIdentity() const {
    if (const auto* window = as<Window>())
        return window->plan.expectedTargetIdentity();
    return as<Application>()->plan.expectedTargetIdentity();
}

std::optional<ServiceWindowInfo> ReceiptBoundMutationAuthorityPlan::selectedWindow() const {
    if (const auto* window = authority.as<MutationAuthorityPlan::Window>())
        return window->plan.selectionWindow;
    return std::nullopt;
}

MutationAuthorityPlanner::MutationAuthorityPlanner(std::shared_ptr<ApplicationServiceProtocol> applications,
                                                   std::shared_ptr<WindowManagementServiceProtocol> windows)
    : applications_(std::move(applications)),
      windows_(applications_, detail::mutationInventoryProvider(std::move(windows))) {}

MutationAuthorityPlanner::MutationAuthorityPlanner(ApplicationMutationPlanner applicationPlanner,
                                                   WindowMutationPlanner windowPlanner)
    : applications_(std::move(applicationPlanner)), windows_(std::move(windowPlanner)) {}

MutationAuthorityPlan MutationAuthorityPlanner::plan(
    const InteractionTargetSelector& selector, const MutationAuthorityRequirement& requirement,
    const std::optional<ApplicationProcessIdentity>& expectedProcessIdentity) const {
    return platform::MainActor::run([&] {
        const InteractionTargetSelector caller = selector;
        const std::optional<ApplicationProcessIdentity> expected = expectedProcessIdentity;
        const MutationAuthorityRequirement required = requirement;
        const auto* exactWindow = required.as<MutationAuthorityRequirement::ExactWindow>();
        if (!exactWindow && !caller.hasWindowInput())
            return MutationAuthorityPlan::application(applications_.resolve(caller, expected, true));
        WindowMutationPlan window = windows_.plan(
            caller, exactWindow
                        ? exactWindow->automaticSelection
                        : WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::general));
        if (expected && window.owner.processIdentity != *expected)
            throw Error::staleApplication(*expected);
        return MutationAuthorityPlan::window(std::move(window));
    });
}

ReceiptBoundMutationAuthorityPlan
MutationAuthorityPlanner::bind(const DesktopTargetIdentity& identity,
                               const MutationAuthorityPlan& authority) const {
    DesktopTargetIdentity source = coalescedSource(identity);
    if (const auto exact = source.exactWindow(); exact && authority.is<MutationAuthorityPlan::Application>())
        throw Error::underScopedMutationAuthority(exact->identity().windowID);
    DesktopTargetIdentity target = mergedTarget(source, authority.targetIdentity());
    return ReceiptBoundMutationAuthorityPlan{std::move(source), authority, std::move(target)};
}

ReceiptBoundMutationAuthorityPlan
MutationAuthorityPlanner::bind(const MutationAuthorityPlan& authority) const {
    return bind(authority.targetIdentity(), authority);
}

ReceiptBoundMutationAuthorityPlan
MutationAuthorityPlanner::bind(const DesktopTargetIdentity& identity,
                               const MutationAuthorityRequirement& requirement) const {
    return platform::MainActor::run([&] {
        const DesktopTargetIdentity source = coalescedSource(identity);
        const ApplicationProcessIdentity generation = source.processIdentity();
        const std::optional<UIAutomationTarget::ExactWindow> exact = source.exactWindow();
        const InteractionTargetSelector selector(
            std::nullopt, std::int64_t{generation.processIdentifier},
            exact ? std::optional<std::int64_t>(exact->identity().windowID) : std::nullopt);
        const MutationAuthorityRequirement required = requirement;
        return bind(source, plan(selector, required, generation));
    });
}

MutationAuthorityPlan MutationAuthorityPlanner::revalidate(const MutationAuthorityPlan& authority) const {
    return platform::MainActor::run([&] {
        const MutationAuthorityPlan held = authority;
        if (const auto* window = held.as<MutationAuthorityPlan::Window>())
            return MutationAuthorityPlan::window(windows_.revalidate(window->plan));
        return MutationAuthorityPlan::application(
            applications_.revalidate(held.as<MutationAuthorityPlan::Application>()->plan));
    });
}

ReceiptBoundMutationAuthorityPlan
MutationAuthorityPlanner::revalidate(const ReceiptBoundMutationAuthorityPlan& bound) const {
    return platform::MainActor::run([&] {
        const ReceiptBoundMutationAuthorityPlan held = bound;
        MutationAuthorityPlan fresh = revalidate(held.authority);
        const ReceiptBoundMutationAuthorityPlan rebound = bind(held.targetIdentity, fresh);
        DesktopTargetIdentity target = mergedTarget(held.sourceIdentity, rebound.targetIdentity);
        return ReceiptBoundMutationAuthorityPlan{held.sourceIdentity, std::move(fresh), std::move(target)};
    });
}

} // namespace tovik::automation::DesktopTargetPlanning
