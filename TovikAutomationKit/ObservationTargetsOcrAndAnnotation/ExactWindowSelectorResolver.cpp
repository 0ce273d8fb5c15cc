#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ExactWindowSelectorResolver.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+Candidates.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolver.hpp"

namespace tovik::automation {

namespace {

using ResolverSelection = ExactWindowSelectorResolver::Selection;
using ResolverWindowSelector = InteractionTargetSelector::WindowSelector;

constexpr std::size_t candidateSummaryRows = 5;

} // namespace

ServiceWindowInfo ExactWindowSelectorResolver::select(const std::vector<ServiceWindowInfo>& from,
                                                      const InteractionTargetSelector& selector,
                                                      const std::string& operation,
                                                      const Vocabulary& vocabulary) {
    const std::optional<ResolverWindowSelector> window =
        selector.normalizedWindowSelector(InteractionTargetSelector::Policy::mutationSafe());
    if (!window)
        return select(from, Selection::automatic(), operation, vocabulary);
    return select(
        from,
        window->visit(platform::Overloaded{
            [](const ResolverWindowSelector::Id& id) { return Selection::id(id.value); },
            [](const ResolverWindowSelector::Title& title) { return Selection::title(title.value); },
            [](const ResolverWindowSelector::Index& index) { return Selection::index(index.value); },
        }),
        operation, vocabulary);
}

ServiceWindowInfo ExactWindowSelectorResolver::select(const std::vector<ServiceWindowInfo>& from,
                                                      const Selection& selection,
                                                      const std::string& operation,
                                                      const Vocabulary& vocabulary) {
    if (const auto* index = selection.as<Selection::Index>(); index && index->value < 0)
        throw ExactWindowSelectorResolutionError(operation + " " + vocabulary.windowIndexSelector +
                                                 " must be zero or greater.");
    const std::optional<ResolverWindowSelector> planned = selection.visit(platform::Overloaded{
        [](const Selection::Id& id) { return std::optional(ResolverWindowSelector::id(id.value)); },
        [](const Selection::Title& title) {
            return std::optional(ResolverWindowSelector::title(title.value));
        },
        [](const Selection::Index& index) {
            return std::optional(ResolverWindowSelector::index(index.value));
        },
        [](const Selection::Automatic&) { return std::optional<ResolverWindowSelector>(); },
    });
    if (!planned) {
        if (std::optional<ServiceWindowInfo> best = ObservationTargetResolver::bestWindow(from))
            return *best;
        throw ExactWindowSelectorResolutionError(
            operation + " found no eligible window. Refresh the window inventory before retrying.");
    }
    try {
        return DesktopTargetPlanning::WindowCandidateSelector::selectExplicitCandidate(from, *planned);
    } catch (const DesktopTargetPlanningError& error) {
        throw presentationError(error, selection, from, operation, vocabulary);
    }
}

ExactWindowSelectorResolver::Selection ExactWindowSelectorResolver::selection(const WindowTarget& for_) {
    return for_.visit(platform::Overloaded{
        [](const WindowTarget::Application&) { return Selection::automatic(); },
        [](const WindowTarget::Title& target) { return Selection::title(target.title); },
        [](const WindowTarget::Index& target) { return Selection::index(target.index); },
        [](const WindowTarget::ApplicationAndTitle& target) { return Selection::title(target.title); },
        [](const WindowTarget::WindowId& target) { return Selection::id(target.windowId); },
        [](const WindowTarget::Frontmost&) { return Selection::automatic(); },
    });
}

std::string ExactWindowSelectorResolver::candidateSummary(const std::vector<std::int64_t>& windowIDs,
                                                          const std::vector<ServiceWindowInfo>& windows) {
    const std::set<std::int64_t> wanted(windowIDs.begin(), windowIDs.end());
    std::vector<const ServiceWindowInfo*> rows;
    for (const ServiceWindowInfo& window : windows)
        if (wanted.contains(window.windowID))
            rows.push_back(&window);
    std::stable_sort(rows.begin(), rows.end(), [](const ServiceWindowInfo* a, const ServiceWindowInfo* b) {
        return std::tie(a->windowID, a->index, a->title) < std::tie(b->windowID, b->index, b->title);
    });
    std::string summary;
    for (std::size_t i = 0; i < std::min(rows.size(), candidateSummaryRows); ++i) {
        if (i > 0)
            summary += "; ";
        summary += "id=" + std::to_string(rows[i]->windowID) + " index=" + std::to_string(rows[i]->index) +
                   " '" + rows[i]->title + "'";
    }
    return summary;
}

ExactWindowSelectorResolutionError ExactWindowSelectorResolver::inventoryConflictError(
    std::int64_t windowID, const std::vector<ServiceWindowInfo>& windows, const std::string& operation) {
    return ExactWindowSelectorResolutionError(
        operation + " found conflicting inventory rows for window ID " + std::to_string(windowID) + " (" +
        candidateSummary({windowID}, windows) + "). Refresh the window inventory before retrying.");
}

ExactWindowSelectorResolutionError
ExactWindowSelectorResolver::presentationError(const DesktopTargetPlanningError& error,
                                               const Selection& selector,
                                               const std::vector<ServiceWindowInfo>& windows,
                                               const std::string& operation, const Vocabulary& vocabulary) {
    if (const auto* conflict = error.as<DesktopTargetPlanningError::ConflictingWindowEntries>())
        return inventoryConflictError(conflict->windowID, windows, operation);
    const auto* notFound = error.as<DesktopTargetPlanningError::WindowNotFound>();
    const auto* ambiguous = error.as<DesktopTargetPlanningError::AmbiguousWindow>();
    if (notFound || ambiguous) {
        if (const auto* id = selector.as<Selection::Id>())
            return ExactWindowSelectorResolutionError(
                operation + " " + vocabulary.windowIDSelector + " " + std::to_string(id->value) +
                (notFound ? " does not identify a window." : " identifies multiple windows.") +
                " Refresh the window inventory before retrying.");
        if (const auto* title = selector.as<Selection::Title>()) {
            if (notFound)
                return ExactWindowSelectorResolutionError(
                    operation + " found no window whose title matches '" + title->value +
                    "'. Refresh the inventory and select a " + vocabulary.windowIDSelector + " or valid " +
                    vocabulary.windowIndexAlternative + ".");
            return ExactWindowSelectorResolutionError(
                operation + " window title '" + title->value + "' is ambiguous (" +
                candidateSummary(ambiguous->candidateWindowIDs, windows) + "). Select one " +
                vocabulary.windowIDSelector + " or " + vocabulary.windowIndexAlternative + " explicitly.");
        }
        if (const auto* index = selector.as<Selection::Index>())
            return ExactWindowSelectorResolutionError(
                operation + " " + vocabulary.windowIndexSelector + " " + std::to_string(index->value) +
                (notFound ? " is not present." : " is ambiguous.") + " Refresh the inventory and select a " +
                vocabulary.windowIDSelector + ".");
    }
    return ExactWindowSelectorResolutionError(operation + " could not resolve one exact window. " +
                                              error.localizedDescription());
}

} // namespace tovik::automation
