/*
 * Reduces a window list to popover candidates, windows near a horizontal position, window numbers
 * or a number-to-names map. The live queries only pick the list options and hand what they read to
 * a counterpart that takes a list, so the filtering works the same on a hand-built one. Reading
 * the fields of an entry and judging screens is left to ObservationMenuBarPopoverResolver; the
 * filters here drop an entry when it reads the window number as 0. No state is kept between calls.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarWindowCatalog.hpp"

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

namespace {

// Points on either side of the preferred x: for 500 the band runs from 240 to 760, both ends
// included.
constexpr double kBandHalfWidth = 260;

// A failed read turns into an empty list here, so callers of the live queries cannot tell it from
// a desktop without windows.
std::vector<platform::Value> catalogWindowList(std::uint32_t options) {
    return SystemIdentityResolver::copyWindowList(options, platform::cg::kCGNullWindowID)
        .value_or(std::vector<platform::Value>{});
}

// An absent name becomes the empty string, in which no non-empty needle is found; an empty needle
// must be ruled out before the search.
std::string catalogLowercasedName(const platform::Value& entry, std::string_view key) {
    return platform::text::lowercased(ObservationMenuBarPopoverResolver::string(entry, key).value_or(""));
}

} // namespace

ObservationMenuBarPopoverSnapshot ObservationMenuBarWindowCatalog::currentPopoverSnapshot(
    const std::vector<ScreenInfo>& screens, std::optional<std::int32_t> ownerPID, bool includeOffscreen) {
    std::uint32_t options = platform::cg::kCGWindowListExcludeDesktopElements;
    if (!includeOffscreen)
        options |= platform::cg::kCGWindowListOptionOnScreenOnly;
    return snapshot(catalogWindowList(options), screens, ownerPID);
}

std::vector<ObservationMenuBarPopoverCandidate>
ObservationMenuBarWindowCatalog::currentBandCandidates(double preferredX,
                                                       const std::vector<ScreenInfo>& screens) {
    // The band filter itself tests no visibility, so the on-screen option is what keeps hidden
    // windows out of the live result.
    return bandCandidates(catalogWindowList(platform::cg::kCGWindowListOptionOnScreenOnly |
                                            platform::cg::kCGWindowListExcludeDesktopElements),
                          preferredX, screens);
}

std::vector<std::int64_t> ObservationMenuBarWindowCatalog::currentWindowIDs(std::int32_t ownerPID) {
    return windowIDsForPID(ownerPID, catalogWindowList(platform::cg::kCGWindowListExcludeDesktopElements));
}

std::vector<std::int64_t>
ObservationMenuBarWindowCatalog::currentWindowIDs(const std::string& matchingOwnerNameOrTitle) {
    return windowIDsMatchingOwnerNameOrTitle(
        matchingOwnerNameOrTitle, catalogWindowList(platform::cg::kCGWindowListExcludeDesktopElements));
}

ObservationMenuBarPopoverSnapshot
ObservationMenuBarWindowCatalog::snapshot(const std::vector<platform::Value>& windowList,
                                          const std::vector<ScreenInfo>& screens,
                                          std::optional<std::int32_t> ownerPID) {
    ObservationMenuBarPopoverSnapshot result;
    // The resolver judges the whole list first and the owner is compared afterwards; without an
    // owner each candidate stays.
    for (auto& candidate : ObservationMenuBarPopoverResolver::candidates(windowList, screens))
        if (!ownerPID || candidate.ownerPID == *ownerPID)
            result.candidates.push_back(std::move(candidate));
    // Built from the full list, not from the kept candidates, so names of other owners' windows
    // can be looked up even when an owner is given.
    result.windowInfoByID = windowInfoByID(windowList);
    return result;
}

std::vector<ObservationMenuBarPopoverCandidate>
ObservationMenuBarWindowCatalog::bandCandidates(const std::vector<platform::Value>& windowList,
                                                double preferredX, const std::vector<ScreenInfo>& screens) {
    std::vector<ObservationMenuBarPopoverCandidate> result;
    for (const platform::Value& entry : windowList) {
        const std::optional<platform::Rect> bounds = ObservationMenuBarPopoverResolver::bounds(entry);
        const std::uint32_t windowID = ObservationMenuBarPopoverResolver::cgWindowID(entry);
        if (!bounds || windowID == 0 || bounds->width() < 40 || bounds->height() < 40)
            continue;
        // Tests overlap, not containment: with a preferred x of 500, a window from 40 to 240 just
        // touches the band and stays, and so does one spanning the whole screen.
        if (bounds->maxX() < preferredX - kBandHalfWidth || bounds->minX() > preferredX + kBandHalfWidth)
            continue;
        // A window that no given screen contains skips the height and depth tests and is kept.
        if (const auto screen = ObservationMenuBarPopoverResolver::screenContaining(*bounds, screens)) {
            // On a screen 900 points high the limit is 765, and exactly 765 still passes.
            if (bounds->height() > 0.85 * screen->frame.height())
                continue;
            // Either test is enough to keep the window. The second works on global y, 25 + 48 = 73
            // for a 25-point menu bar, so a window on a screen set lower has to pass the first.
            if (!ObservationMenuBarPopoverResolver::topEdgeNearVisibleTop(*bounds, *screen, screens, 48) &&
                bounds->minY() > ObservationMenuBarPopoverResolver::menuBarHeight(*screen) + 48)
                continue;
        }
        result.push_back(ObservationMenuBarPopoverResolver::candidateRecord(entry, windowID, *bounds));
    }
    return result;
}

// Keeps the order of the list and does not merge repeated numbers.
std::vector<std::int64_t>
ObservationMenuBarWindowCatalog::windowIDsForPID(std::int32_t ownerPID,
                                                 const std::vector<platform::Value>& windowList) {
    std::vector<std::int64_t> ids;
    for (const platform::Value& entry : windowList)
        if (ObservationMenuBarPopoverResolver::pid(entry) == ownerPID)
            if (const std::uint32_t windowID = ObservationMenuBarPopoverResolver::cgWindowID(entry);
                windowID != 0)
                ids.push_back(windowID);
    return ids;
}

std::vector<std::int64_t> ObservationMenuBarWindowCatalog::windowIDsMatchingOwnerNameOrTitle(
    const std::string& query, const std::vector<platform::Value>& windowList) {
    // Every name holds the empty query and many a space: a blank one names no window.
    if (platform::text::trimmingWhitespacesAndNewlines(query).empty())
        return {};
    // The query is not trimmed, so outer spaces count: " notes" is found in "my notes list" but
    // not in "notes".
    const std::string needle = platform::text::lowercased(query);
    std::vector<std::int64_t> ids;
    for (const platform::Value& entry : windowList) {
        const bool matches =
            catalogLowercasedName(entry, platform::cg::kCGWindowOwnerName).find(needle) !=
                std::string::npos ||
            catalogLowercasedName(entry, platform::cg::kCGWindowName).find(needle) != std::string::npos;
        if (matches)
            if (const std::uint32_t windowID = ObservationMenuBarPopoverResolver::cgWindowID(entry);
                windowID != 0)
                ids.push_back(windowID);
    }
    return ids;
}

std::map<std::int64_t, ObservationMenuBarPopoverWindowInfo>
ObservationMenuBarWindowCatalog::windowInfoByID(const std::vector<platform::Value>& from) {
    std::map<std::int64_t, ObservationMenuBarPopoverWindowInfo> info;
    // Plain assignment lets a later entry replace an earlier one, and an absent name stays unset
    // instead of becoming an empty string.
    for (const platform::Value& entry : from)
        if (const std::uint32_t windowID = ObservationMenuBarPopoverResolver::cgWindowID(entry);
            windowID != 0)
            info[windowID] = ObservationMenuBarPopoverWindowInfo{
                ObservationMenuBarPopoverResolver::string(entry, platform::cg::kCGWindowOwnerName),
                ObservationMenuBarPopoverResolver::string(entry, platform::cg::kCGWindowName)};
    return info;
}

} // namespace tovik::automation
