/*
 * Merges the window server's list with the accessibility rows into one inventory with one entry
 * per window id. Rows are matched in passes of falling certainty: by id, then by title and bounds,
 * then by bounds alone for windows without a title. A match is used only when it is unambiguous,
 * and windows claimed by an earlier pass are closed to later ones. Window-list entries come out
 * first, in their order, then accessibility windows that can stand alone; rows that were of no use
 * are counted.
 */
#include <cmath>
#include <cstddef>
#include <map>
#include <set>

#include "TovikAutomationKit/ApplicationLifecycle/WindowEnumerationContext.hpp"

namespace tovik::automation {

namespace {

using AXWindowDescriptor = WindowEnumerationContext::AXWindowDescriptor;

// Accessibility and the window server round frames differently; 5 points apart is another window.
constexpr double kBoundsTolerance = 5;

// Each coordinate and size is compared by itself and strictly: 4.9 points apart still matches,
// exactly 5 does not.
bool withinTolerance(const platform::Rect& a, const platform::Rect& b) {
    return std::abs(a.origin.x - b.origin.x) < kBoundsTolerance &&
           std::abs(a.origin.y - b.origin.y) < kBoundsTolerance &&
           std::abs(a.size.width - b.size.width) < kBoundsTolerance &&
           std::abs(a.size.height - b.size.height) < kBoundsTolerance;
}

// A window-list window joined with the accessibility window of the same id.
ServiceWindowInfo withExactAXMetadata(const ServiceWindowInfo& window, const AXWindowDescriptor& descriptor) {
    // An empty id never equals a number, so a descriptor without one leaves the window as it was.
    if (descriptor.windowID != window.windowID)
        return window;
    ServiceWindowInfo result = window;
    // The minimized state has three values. True also forces the window off screen; false leaves
    // the on-screen flags alone, as an unminimized window can still be off screen; unknown keeps
    // the window's own state and, if that is minimized, makes the flags agree.
    if (descriptor.isMinimized == true) {
        result.isMinimized = true;
        result.isOnScreen = false;
        result.isOffScreen = true;
    } else if (descriptor.isMinimized == false) {
        result.isMinimized = false;
    } else if (result.isMinimized) {
        result.isOffScreen = true;
        result.isOnScreen = false;
    }
    if (result.mutationIdentity) {
        // An identity the window already has is kept and just its minimized flag updated; the
        // descriptor's identity serves when there is none.
        result.mutationIdentity->isMinimized = descriptor.isMinimized.value_or(window.isMinimized);
    } else {
        result.mutationIdentity = descriptor.mutationIdentity;
    }
    result.isMainWindow = descriptor.isMainWindow;
    result.isKeyWindow = descriptor.isKeyWindow;
    result.isFrontmost = descriptor.isFrontmost;
    result.subrole = descriptor.subrole;
    result.observationCapability = WindowObservationCapability::combinedEligible();
    // Dropped here and again wherever a title is filled in, so the evidence does not outlast the
    // row it came with.
    result.mutationPostconditionEvidence.reset();
    return result;
}

bool matchableWithoutID(const AXWindowDescriptor& descriptor) {
    return !descriptor.windowID && !descriptor.title.empty() && descriptor.bounds.has_value();
}

} // namespace

WindowEnumerationContext::WindowMergeResult
WindowEnumerationContext::mergeWindowInventory(const std::vector<ServiceWindowInfo>& cgWindows,
                                               const std::vector<AXWindowDescriptor>& axDescriptors,
                                               const WindowObservationCapability& unmatchedCapability) {
    std::set<std::int64_t> cgIDs;
    for (const auto& window : cgWindows)
        cgIDs.insert(window.windowID);

    std::map<std::int64_t, std::size_t> axByID;
    std::map<std::int64_t, std::string> titlesByID;
    std::set<std::int64_t> matchedIDs;
    std::set<std::size_t> consumed;
    for (std::size_t i = 0; i < axDescriptors.size(); ++i) {
        const auto& descriptor = axDescriptors[i];
        if (!descriptor.windowID)
            continue;
        const std::int64_t id = *descriptor.windowID;
        // A row with standalone info counts as used even if its id is not in the window list,
        // because it can be emitted by itself. Of several rows with one id, just the first is
        // consumed.
        if (cgIDs.contains(id) || descriptor.standaloneInfo) {
            if (matchedIDs.insert(id).second)
                consumed.insert(i);
        }
        // emplace keeps the first entry for an id, but empty titles are skipped, so title and
        // metadata may come from different rows. For rows (7, "") and (7, "Inbox"), metadata comes
        // from the first and the title from the second.
        axByID.emplace(id, i);
        if (!descriptor.title.empty())
            titlesByID.emplace(id, descriptor.title);
    }

    // Windows already matched by id are out of reach for the title and bounds passes below.
    std::set<std::int64_t> claimed;
    for (const auto& descriptor : axDescriptors) {
        if (descriptor.windowID && cgIDs.contains(*descriptor.windowID))
            claimed.insert(*descriptor.windowID);
    }

    // Titled windows without an id: one unclaimed window-list window of that title nearby.
    for (std::size_t i = 0; i < axDescriptors.size(); ++i) {
        const auto& descriptor = axDescriptors[i];
        if (!matchableWithoutID(descriptor))
            continue;
        std::set<std::int64_t> candidates;
        for (const auto& window : cgWindows) {
            if (!claimed.contains(window.windowID) && window.title == descriptor.title &&
                withinTolerance(window.bounds, *descriptor.bounds))
                candidates.insert(window.windowID);
        }
        // Two candidates are a tie and match nothing. A match copies no metadata: it marks the row
        // as used and closes the window to later rows.
        if (candidates.size() == 1) {
            claimed.insert(*candidates.begin());
            consumed.insert(i);
        }
    }

    // Untitled window-list windows nearby, unless a titled one already carries the title there.
    std::map<std::int64_t, std::vector<std::size_t>> recorded;
    for (std::size_t i = 0; i < axDescriptors.size(); ++i) {
        const auto& descriptor = axDescriptors[i];
        if (!matchableWithoutID(descriptor))
            continue;
        std::set<std::int64_t> candidates;
        for (const auto& window : cgWindows) {
            if (!window.title.empty() || claimed.contains(window.windowID) ||
                !withinTolerance(window.bounds, *descriptor.bounds))
                continue;
            // A titled window at the same place already stands for this row, so giving its title
            // to an untitled neighbour would show the window twice.
            bool titledElsewhere = false;
            for (const auto& other : cgWindows) {
                if (other.windowID != window.windowID && !other.title.empty() &&
                    other.title == descriptor.title && withinTolerance(other.bounds, *descriptor.bounds))
                    titledElsewhere = true;
            }
            if (!titledElsewhere)
                candidates.insert(window.windowID);
        }
        // Recorded without claiming, so the result does not depend on row order. If two rows point
        // at the same untitled window, the check below drops both.
        if (candidates.size() == 1)
            recorded[*candidates.begin()].push_back(i);
    }
    std::map<std::int64_t, std::size_t> untitledMatches;
    for (const auto& [id, indexes] : recorded) {
        if (indexes.size() == 1)
            untitledMatches.emplace(id, indexes.front());
    }

    WindowMergeResult result;
    std::set<std::int64_t> emitted;
    for (const auto& cgWindow : cgWindows) {
        // The first row wins when the window list repeats an id.
        if (emitted.contains(cgWindow.windowID))
            continue;
        ServiceWindowInfo window = cgWindow;
        // Set before the id match, which replaces it with the combined capability; windows without
        // one keep this value.
        window.observationCapability = unmatchedCapability;
        if (const auto found = axByID.find(window.windowID); found != axByID.end()) {
            window = withExactAXMetadata(window, axDescriptors[found->second]);
        }
        if (window.title.empty()) {
            // A title found by id comes before one found by bounds. A bounds match is marked as
            // used only here, when its title is really taken.
            if (const auto title = titlesByID.find(window.windowID); title != titlesByID.end()) {
                window.title = title->second;
                window.mutationPostconditionEvidence.reset();
            } else if (const auto match = untitledMatches.find(window.windowID);
                       match != untitledMatches.end()) {
                consumed.insert(match->second);
                window.title = axDescriptors[match->second].title;
                window.mutationPostconditionEvidence.reset();
            }
        }
        emitted.insert(window.windowID);
        result.windows.push_back(std::move(window));
    }

    for (std::size_t i = 0; i < axDescriptors.size(); ++i) {
        const auto& standalone = axDescriptors[i].standaloneInfo;
        // Skips windows the list has already delivered, and repeated standalone rows.
        if (!standalone || emitted.contains(standalone->windowID))
            continue;
        consumed.insert(i);
        ServiceWindowInfo window = *standalone;
        // A capability the row brings along is kept; the unknown one just fills the gap.
        if (!window.observationCapability) {
            window.observationCapability = WindowObservationCapability::unknown(
                WindowObservationCapability::UnknownReason::rasterCaptureUnverified);
        }
        emitted.insert(window.windowID);
        result.windows.push_back(std::move(window));
    }

    // The set holds distinct indexes into the descriptors, so the difference is never negative.
    // Five rows with indexes 0, 1 and 3 consumed give 2.
    result.unmatchedAccessibilityRowCount =
        static_cast<std::int64_t>(axDescriptors.size()) - static_cast<std::int64_t>(consumed.size());
    return result;
}

} // namespace tovik::automation
