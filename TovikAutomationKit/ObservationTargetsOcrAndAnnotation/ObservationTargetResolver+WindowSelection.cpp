/*
 * Chooses one window from a list, either as a caller's selection names it or by score, and words
 * the diagnostics for failed choices. selectWindow is the way in: a title goes through window(),
 * and an automatic choice goes through bestWindow, which filters for capture, removes repeated ids
 * and then compares scores. Index, title and id choices look at the list as given, so they can
 * return a window the capture filter would reject. They throw when nothing fits, while an
 * automatic choice returns an empty optional and leaves the caller to decide what that means.
 */
#include <algorithm>
#include <set>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"

namespace tovik::automation {

namespace {

// A size component truncated toward zero; one that has no integer value is shown as it is.
std::string truncatedSize(double value) {
    if (const auto whole = platform::truncatingInteger<std::int64_t>(value))
        return platform::text::describe(*whole);
    return platform::text::describe(value);
}

} // namespace

// Keeps the first window seen for an id and the order of the list; insert reports false in its
// second member for an id already in the set. Ids 7, 9, 7 give the first 7 and then 9.
std::vector<ServiceWindowInfo> ObservationTargetResolver::deduplicate(const std::vector<ServiceWindowInfo>& windows) {
    std::vector<ServiceWindowInfo> unique;
    std::set<std::int64_t> seen;
    for (const ServiceWindowInfo& window : windows)
        if (seen.insert(window.windowID).second)
            unique.push_back(window);
    return unique;
}

std::vector<ServiceWindowInfo> ObservationTargetResolver::filteredWindows(const std::vector<ServiceWindowInfo>& from,
                                                                          WindowFiltering::Mode mode) {
    std::vector<ServiceWindowInfo> passing;
    for (const ServiceWindowInfo& window : from)
        if (!WindowFiltering::disqualificationReason(window, mode))
            passing.push_back(window);
    // Repeats are dropped after filtering, not before: if an id is listed twice and only its
    // second entry passes, that entry survives. Removing repeats first would keep the failing
    // entry and lose the window.
    return deduplicate(passing);
}

std::vector<ServiceWindowInfo> ObservationTargetResolver::captureCandidates(const std::vector<ServiceWindowInfo>& from) {
    return filteredWindows(from, WindowFiltering::Mode::capture);
}

// Adds up weighted hints, the frontmost and key flags weighing far more than the rest. A titled
// main window at level 0, not minimized, 1200 by 800 and with index 0 gets 2000 + 500 + 2500 + 300
// + 4000 + 600 = 9900.
double ObservationTargetResolver::windowScore(const ServiceWindowInfo& window) {
    double score = 0;
    if (window.isFrontmost == true)
        score += 20000;
    if (window.isKeyWindow == true)
        score += 10000;
    if (window.isMainWindow)
        score += 2000;
    if (window.windowLevel == 0)
        score += 500;
    score += platform::text::trimmingWhitespacesAndNewlines(window.title).empty() ? -500 : 2500;
    if (!window.isMinimized)
        score += 300;
    // The area bonus reaches its cap of 4000 at 600000 square units, so 1200 by 800 (960000 / 150
    // = 6400) counts as 4000. A zero or negative area adds nothing.
    const double area = window.bounds.size.width * window.bounds.size.height;
    if (area > 0)
        score += std::min(area / 150, 4000.0);
    // Widened before multiplying so an extreme index cannot overflow.
    score += std::max(600.0 - 40.0 * static_cast<double>(window.index), 0.0);
    return score;
}

std::optional<ServiceWindowInfo> ObservationTargetResolver::bestWindow(const std::vector<ServiceWindowInfo>& from) {
    const std::vector<ServiceWindowInfo> candidates = captureCandidates(from);
    if (candidates.empty())
        return std::nullopt;
    std::size_t best = 0;
    double bestScore = windowScore(candidates[0]);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const double score = windowScore(candidates[i]);
        // A tie goes to the lower index, and with equal indexes too the earlier candidate stays.
        // bestScore must change together with best, or later candidates would be measured against
        // the wrong window.
        if (score > bestScore || (score == bestScore && candidates[i].index < candidates[best].index)) {
            best = i;
            bestScore = score;
        }
    }
    return candidates[best];
}

// Describes the first windows of the unfiltered list, so that rejected ones appear with the reason
// for their rejection. An empty list has its own wording, whereas a limit of zero or less on a
// non-empty list gives an empty string.
std::string ObservationTargetResolver::captureCandidateSummary(const std::vector<ServiceWindowInfo>& from,
                                                               std::int64_t limit) {
    if (from.empty())
        return "no windows returned";
    // The sign is tested before the cast because a negative limit would turn into a huge unsigned
    // count.
    const std::size_t count = limit <= 0 ? 0 : std::min(from.size(), static_cast<std::size_t>(limit));
    std::string summary;
    for (std::size_t i = 0; i < count; ++i) {
        const ServiceWindowInfo& window = from[i];
        std::string title = platform::text::trimmingWhitespacesAndNewlines(window.title);
        if (title.empty())
            title = "<untitled>";
        const auto reason = WindowFiltering::disqualificationReason(window, WindowFiltering::Mode::capture);
        if (i > 0)
            summary += "; ";
        summary += "#" + platform::text::describe(window.index) + " id=" + platform::text::describe(window.windowID) +
                   " '" + title + "' " + truncatedSize(window.bounds.size.width) + "x" +
                   truncatedSize(window.bounds.size.height) + " alpha=" + platform::text::fixed(window.alpha, 2) +
                   " reason=" + reason.value_or("capture candidate");
    }
    return summary;
}

// Lists the windows that share a title for the ambiguity error, with index and id to tell them
// apart, as in "#0 id=41 'Notes', #1 id=42 'Notes'".
std::string ObservationTargetResolver::windowMatchSummary(const std::vector<ServiceWindowInfo>& windows) {
    std::string summary;
    for (const ServiceWindowInfo& window : windows) {
        if (!summary.empty())
            summary += ", ";
        summary += "#" + platform::text::describe(window.index) + " id=" + platform::text::describe(window.windowID) +
                   " '" + window.title + "'";
    }
    return summary;
}

ServiceWindowInfo ObservationTargetResolver::window(const std::string& matchingTitle,
                                                    const std::vector<ServiceWindowInfo>& from) {
    // A blank title names no window, though an untitled one equals it and many a title holds it.
    if (isBlankTarget(matchingTitle))
        throw DesktopObservationError::targetNotFound("window title " + matchingTitle);
    const auto matching = [&](auto&& matches) {
        std::vector<ServiceWindowInfo> found;
        for (const ServiceWindowInfo& window : from)
            if (matches(window.title))
                found.push_back(window);
        return found;
    };
    std::vector<ServiceWindowInfo> found =
        matching([&](const std::string& title) { return platform::text::caseInsensitiveEquals(title, matchingTitle); });
    // Containment is tried only when no title is equal. With windows "Notes" and "Notes Draft",
    // "notes" selects the first, while "note" is contained in both and ends in the ambiguity
    // error.
    if (found.empty()) {
        found = matching([&](const std::string& title) {
            return platform::text::localizedCaseInsensitiveContains(title, matchingTitle);
        });
        if (found.empty())
            throw DesktopObservationError::targetNotFound("window title " + matchingTitle);
    }
    if (found.size() > 1)
        throw DesktopObservationError::ambiguousWindowTitle(matchingTitle, windowMatchSummary(found));
    return found.front();
}

std::optional<ServiceWindowInfo> ObservationTargetResolver::selectWindow(
    const std::vector<ServiceWindowInfo>& from, const WindowSelection& selection) const {
    return selection.visit(platform::Overloaded{
        [&](const WindowSelection::Index& index) -> std::optional<ServiceWindowInfo> {
            // The windows' own index field has precedence over the position in the list. With
            // indexes 4, 5 and 6, a request for 5 takes the second window, and a request for 2
            // matches no index and takes the third by position.
            for (const ServiceWindowInfo& window : from)
                if (window.index == index.value)
                    return window;
            if (index.value >= 0 && static_cast<std::uint64_t>(index.value) < from.size())
                return from[static_cast<std::size_t>(index.value)];
            throw DesktopObservationError::targetNotFound("window index " + platform::text::describe(index.value));
        },
        [&](const WindowSelection::Title& title) -> std::optional<ServiceWindowInfo> {
            return window(title.value, from);
        },
        [&](const WindowSelection::Id& id) -> std::optional<ServiceWindowInfo> {
            // The requested id is widened to 64 bits instead of the window's id being cut down, so
            // a larger window id cannot match by its low bits.
            for (const ServiceWindowInfo& window : from)
                if (window.windowID == static_cast<std::int64_t>(id.value))
                    return window;
            throw DesktopObservationError::targetNotFound("window id " + platform::text::describe(id.value));
        },
        [&](const WindowSelection::Automatic&) -> std::optional<ServiceWindowInfo> { return bestWindow(from); },
    });
}

} // namespace tovik::automation
