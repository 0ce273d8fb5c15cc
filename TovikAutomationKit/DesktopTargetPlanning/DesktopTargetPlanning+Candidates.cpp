#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+Candidates.hpp"

#include <algorithm>
#include <compare>
#include <iterator>
#include <map>
#include <set>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning+Inventory.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTitleChooser.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanningError.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"

namespace tovik::automation::DesktopTargetPlanning {

namespace {

namespace text = platform::text;
using Error = DesktopTargetPlanningError;
using MatchKind = SelectorResolutionProof::MatchKind;
using SelectorError = InteractionTargetSelector::ValidationError;
using CandidateWindows = std::vector<ServiceWindowInfo>;

// How a mutation treats the kind by which an application selector matched.
enum class MutationMatchTreatment { accepted, unsupported, windowKind };

MutationMatchTreatment mutationTreatment(MatchKind kind) {
    switch (kind) {
    case MatchKind::processIdentifier:
    case MatchKind::bundleIdentifier:
    case MatchKind::exactName:
        return MutationMatchTreatment::accepted;
    case MatchKind::bundlePath:
    case MatchKind::exactExecutable:
    case MatchKind::fuzzyNameOrExecutable:
        return MutationMatchTreatment::unsupported;
    case MatchKind::windowID:
    case MatchKind::windowIndex:
    case MatchKind::exactWindowTitle:
    case MatchKind::partialWindowTitle:
    case MatchKind::automaticWindowRank:
        return MutationMatchTreatment::windowKind;
    }
    return MutationMatchTreatment::windowKind;
}

template <typename Keep> CandidateWindows entriesWhere(const CandidateWindows& windows, Keep keep) {
    CandidateWindows kept;
    std::copy_if(windows.begin(), windows.end(), std::back_inserter(kept), keep);
    return kept;
}

// The entries a title names, by the chooser of a caller's words: the ones titled so (exactly,
// then in any case), else the ones whose titles begin with it and only state more ("Inbox (2)").
// "Report" never names "Quarterly Report". A blank title names no window: an untitled one would
// equal it and many a title holds it.
struct PlannedTitleMatches {
    bool equal = false;
    CandidateWindows entries;
};

PlannedTitleMatches titleMatches(const CandidateWindows& windows, const std::string& title) {
    if (isBlankTarget(title))
        return {};
    // One entry per window is judged, so two entries of one window are never two holders.
    CandidateWindows judged;
    std::set<std::int64_t> seen;
    for (const ServiceWindowInfo& window : windows)
        if (seen.insert(window.windowID).second)
            judged.push_back(window);
    const WindowTitleChooser::Named named = WindowTitleChooser::named(title, judged);
    std::set<std::int64_t> ids;
    for (const std::size_t position : named.positions)
        ids.insert(judged[position].windowID);
    return {named.equal,
            entriesWhere(windows, [&](const ServiceWindowInfo& w) { return ids.contains(w.windowID); })};
}

// Whether a second entry for a window agrees with the first entry's receipt: the same window and
// owner generation, and captured bounds that match the first's and the entry's own bounds.
bool agreesWithFirstReceipt(const ServiceWindowInfo& entry, const WindowMutationIdentity& first) {
    const WindowMutationIdentity& identity = *entry.mutationIdentity;
    return identity.windowID == first.windowID &&
           identity.ownerProcessIdentifier == first.ownerProcessIdentifier &&
           identity.ownerProcessStartIdentity == first.ownerProcessStartIdentity && identity.capturedBounds &&
           first.capturedBounds && *identity.capturedBounds == *first.capturedBounds &&
           entry.windowID == identity.windowID && *identity.capturedBounds == entry.bounds;
}

// The order in which the entries of one window are preferred: with a receipt, not minimized,
// lower index, title, lower window id.
bool precedesInGroup(const ServiceWindowInfo& a, const ServiceWindowInfo& b) {
    if (a.mutationIdentity.has_value() != b.mutationIdentity.has_value())
        return a.mutationIdentity.has_value();
    if (a.isMinimized != b.isMinimized)
        return !a.isMinimized;
    if (a.index != b.index)
        return a.index < b.index;
    const std::strong_ordering titles = text::canonicalCompare(a.title, b.title);
    if (titles != std::strong_ordering::equal)
        return titles == std::strong_ordering::less;
    return a.windowID < b.windowID;
}

// The canonical entry of a non-empty group of entries that all have the window id `windowID`.
ServiceWindowInfo canonical(CandidateWindows group, std::int64_t windowID) {
    const ServiceWindowInfo& first = group.front();
    const bool withReceipt = first.mutationIdentity.has_value();
    for (const ServiceWindowInfo& entry : group) {
        if (entry.mutationIdentity.has_value() != withReceipt)
            throw Error::conflictingWindowEntries(windowID);
    }
    if (group.size() > 1 && withReceipt) {
        for (const ServiceWindowInfo& entry : group) {
            if (!agreesWithFirstReceipt(entry, *first.mutationIdentity))
                throw Error::conflictingWindowEntries(windowID);
        }
    }
    for (const ServiceWindowInfo& entry : group) {
        if (!text::canonicallyEquals(entry.title, first.title) || entry.index != first.index)
            throw Error::conflictingWindowEntries(windowID);
    }
    std::stable_sort(group.begin(), group.end(), precedesInGroup);
    return group.front();
}

CandidateWindows withWindowID(const CandidateWindows& windows, std::int64_t windowID) {
    return entriesWhere(windows, [&](const ServiceWindowInfo& w) { return w.windowID == windowID; });
}

ServiceWindowInfo selectOneWindowID(const CandidateWindows& windows, const std::string& selector) {
    const std::vector<std::int64_t> ids = WindowCandidateSelector::windowIDs(windows);
    if (ids.size() == 1)
        return WindowCandidateSelector::selectUniqueID(ids.front(), windows, selector);
    if (ids.empty())
        throw Error::windowNotFound(selector, {});
    throw Error::ambiguousWindow(selector, ids);
}

ServiceWindowInfo selectTitle(const CandidateWindows& canonicalWindows, const std::string& title) {
    const PlannedTitleMatches matches = titleMatches(canonicalWindows, title);
    return selectOneWindowID(matches.entries,
                             (matches.equal ? "title '" : "title containing '") + title + "'");
}

ServiceWindowInfo selectIndex(const CandidateWindows& canonicalWindows, std::int64_t index) {
    const std::string selector = "index " + text::describe(index);
    const CandidateWindows matching =
        entriesWhere(canonicalWindows, [&](const ServiceWindowInfo& w) { return w.index == index; });
    if (matching.empty())
        throw Error::windowNotFound(selector, WindowCandidateSelector::windowIDs(canonicalWindows));
    return selectOneWindowID(matching, selector);
}

ServiceWindowInfo selectExplicit(const CandidateWindows& canonicalWindows,
                                 const WindowCandidateSelector::WindowSelector& selector) {
    using WindowSelector = WindowCandidateSelector::WindowSelector;
    return selector.visit(platform::Overloaded{
        [&](const WindowSelector::Id& id) {
            return WindowCandidateSelector::selectUniqueID(id.value, canonicalWindows,
                                                           "window ID " + text::describe(id.value));
        },
        [&](const WindowSelector::Title& title) { return selectTitle(canonicalWindows, title.value); },
        [&](const WindowSelector::Index& index) { return selectIndex(canonicalWindows, index.value); },
    });
}

bool isPresentAndKey(const ServiceWindowInfo& window) {
    return window.isKeyWindow.value_or(false);
}

bool isPresentAndFrontmost(const ServiceWindowInfo& window) {
    return window.isFrontmost.value_or(false);
}

double windowArea(const ServiceWindowInfo& window) {
    return window.bounds.width() * window.bounds.height();
}

} // namespace

std::string ApplicationMutationSelector::normalizedIdentifier(std::string_view identifier) {
    std::string trimmed = text::trimmingWhitespacesAndNewlines(identifier);
    if (trimmed.empty())
        throw Error::invalidSelector(SelectorError::emptyApplication());
    // The matcher's own test, so that a selector this accepts is read as the same process there.
    if (const auto selector = ApplicationIdentifierMatcher::processIdentifierSelector(trimmed)) {
        const std::optional<std::int32_t>& processIdentifier = selector->processIdentifier;
        if (!processIdentifier || *processIdentifier <= 0)
            throw Error::invalidSelector(SelectorError::invalidApplicationProcessIdentifier());
    }
    return trimmed;
}

ApplicationSelection
ApplicationMutationSelector::select(std::string_view identifier,
                                    const std::vector<ServiceApplicationInfo>& applications) {
    const std::string selector = normalizedIdentifier(identifier);
    std::vector<ApplicationIdentifierMatcher::Candidate> candidates;
    candidates.reserve(applications.size());
    for (const ServiceApplicationInfo& application : applications)
        candidates.push_back(ApplicationIdentifierMatcher::Candidate::from(application));

    std::optional<ApplicationIdentifierMatcher::Resolution> resolution;
    try {
        resolution = ApplicationIdentifierMatcher::resolution(selector, candidates);
    } catch (const ApplicationIdentifierMatcher::ResolutionError&) {
        throw Error::applicationInventoryUnavailable(selector);
    }
    if (!resolution)
        throw Error::applicationNotFound(selector, {});

    std::set<std::int32_t> candidatePIDs;
    for (const ApplicationIdentifierMatcher::Candidate& candidate : candidates) {
        if (ApplicationIdentifierMatcher::matchKind(candidate, selector) == resolution->matchKind)
            candidatePIDs.insert(candidate.processIdentifier);
    }
    const std::vector<std::int32_t> pids(candidatePIDs.begin(), candidatePIDs.end());

    switch (mutationTreatment(resolution->matchKind)) {
    case MutationMatchTreatment::windowKind:
        throw Error::applicationInventoryUnavailable(selector);
    case MutationMatchTreatment::accepted:
        if (resolution->winningCandidateCount > 1)
            throw Error::ambiguousApplication(selector, pids);
        return ApplicationSelection{resolution->index, *resolution};
    case MutationMatchTreatment::unsupported:
        throw Error::unsupportedApplicationIdentifier(selector, pids);
    }
    throw Error::applicationInventoryUnavailable(selector);
}

std::vector<ServiceWindowInfo> WindowCandidateSelector::candidates(const WindowSelector& relevantTo,
                                                                   const std::vector<ServiceWindowInfo>& in) {
    std::set<std::int64_t> ids;
    relevantTo.visit(platform::Overloaded{
        [&](const WindowSelector::Id& id) { ids.insert(id.value); },
        [&](const WindowSelector::Title& title) {
            for (const ServiceWindowInfo& window : titleMatches(in, title.value).entries)
                ids.insert(window.windowID);
        },
        [&](const WindowSelector::Index& index) {
            for (const ServiceWindowInfo& window : in) {
                if (window.index == index.value)
                    ids.insert(window.windowID);
            }
        },
    });
    return entriesWhere(in, [&](const ServiceWindowInfo& w) { return ids.contains(w.windowID); });
}

std::vector<ServiceWindowInfo>
WindowCandidateSelector::canonicalizedCandidates(const std::vector<ServiceWindowInfo>& candidates) {
    std::map<std::int64_t, CandidateWindows> groups;
    for (const ServiceWindowInfo& window : candidates)
        groups[window.windowID].push_back(window);
    CandidateWindows canonicalWindows;
    canonicalWindows.reserve(groups.size());
    for (auto& [windowID, group] : groups)
        canonicalWindows.push_back(canonical(std::move(group), windowID));
    return canonicalWindows;
}

ServiceWindowInfo WindowCandidateSelector::select(
    const std::vector<ServiceWindowInfo>& candidates, const std::optional<WindowSelector>& selector,
    const WindowSelectionPolicy& policy, const std::optional<ApplicationProcessIdentity>& expectedOwner) {
    if (selector) {
        ServiceWindowInfo chosen = selectExplicitCandidate(candidates, *selector);
        validate(chosen, expectedOwner);
        return chosen;
    }
    const CandidateWindows canonicalWindows = canonicalizedCandidates(candidates);
    const auto* preferred = policy.as<WindowSelectionPolicy::PreferredMutationWindow>();
    if (!preferred)
        throw Error::windowNotFound("an explicit window selector", windowIDs(canonicalWindows));
    if (canonicalWindows.empty())
        throw Error::windowNotFound("the application's best window", {});
    // A walk that keeps the best entry, in ascending window-id order.
    const ServiceWindowInfo* best = &canonicalWindows.front();
    for (const ServiceWindowInfo& window : canonicalWindows) {
        if (isPreferredMutationWindow(window, *best, preferred->intent))
            best = &window;
    }
    validate(*best, expectedOwner);
    return *best;
}

ServiceWindowInfo
WindowCandidateSelector::selectExplicitCandidate(const std::vector<ServiceWindowInfo>& candidates,
                                                 const WindowSelector& selector) {
    const CandidateWindows relevant = WindowCandidateSelector::candidates(selector, candidates);
    // Windows whose titles only contain the one asked are named, never taken.
    if (const auto* title = selector.as<WindowSelector::Title>(); title && relevant.empty()) {
        const CandidateWindows holding = entriesWhere(candidates, [&](const ServiceWindowInfo& w) {
            return !isBlankTarget(title->value) && windowTitleContains(w.title, title->value);
        });
        if (!holding.empty())
            throw Error::windowNotFound("title '" + title->value + "'", windowIDs(holding));
    }
    return selectExplicit(canonicalizedCandidates(relevant), selector);
}

void WindowCandidateSelector::validate(const ServiceWindowInfo& window,
                                       const std::optional<ApplicationProcessIdentity>& expectedOwner) {
    if (!window.mutationIdentity)
        throw Error::missingWindowIdentity(window.windowID);
    if (!hasCompleteMutationIdentity(window))
        throw Error::incompleteWindowIdentity(window.windowID);
    if (expectedOwner && window.mutationIdentity->processIdentity() != *expectedOwner)
        throw Error::windowOwnerMismatch(window.mutationIdentity->windowID, *expectedOwner);
}

std::vector<std::int64_t> WindowCandidateSelector::windowIDs(const std::vector<ServiceWindowInfo>& windows) {
    std::set<std::int64_t> ids;
    for (const ServiceWindowInfo& window : windows)
        ids.insert(window.windowID);
    return std::vector<std::int64_t>(ids.begin(), ids.end());
}

ServiceWindowInfo WindowCandidateSelector::selectUniqueID(std::int64_t windowID,
                                                          const std::vector<ServiceWindowInfo>& from,
                                                          const std::string& selector) {
    CandidateWindows entries = withWindowID(from, windowID);
    if (entries.empty())
        throw Error::windowNotFound(selector, windowIDs(from));
    return canonical(std::move(entries), windowID);
}

bool WindowCandidateSelector::isPreferredMutationWindow(const ServiceWindowInfo& lhs,
                                                        const ServiceWindowInfo& rhs,
                                                        WindowMutationIntent intent) {
    using Property = bool (*)(const ServiceWindowInfo&);
    static constexpr Property kProperties[] = {
        isPresentAndKey,
        [](const ServiceWindowInfo& w) { return w.isMainWindow; },
        isPresentAndFrontmost,
        [](const ServiceWindowInfo& w) { return !w.isMinimized; },
        [](const ServiceWindowInfo& w) { return !w.isOffScreen; },
        [](const ServiceWindowInfo& w) { return w.isOnScreen; },
        [](const ServiceWindowInfo& w) { return w.windowLevel == 0; },
        [](const ServiceWindowInfo& w) { return !w.title.empty(); },
    };
    // A restore looks for the window it would bring back first.
    if (intent == WindowMutationIntent::restore && lhs.isMinimized != rhs.isMinimized)
        return lhs.isMinimized;
    for (const Property property : kProperties) {
        if (property(lhs) != property(rhs))
            return property(lhs);
    }
    // Written so that an area that is not a number counts as equal and the index decides.
    const double lhsArea = windowArea(lhs);
    const double rhsArea = windowArea(rhs);
    if (lhsArea > rhsArea)
        return true;
    if (lhsArea < rhsArea)
        return false;
    if (lhs.index != rhs.index)
        return lhs.index < rhs.index;
    return lhs.windowID < rhs.windowID;
}

} // namespace tovik::automation::DesktopTargetPlanning
