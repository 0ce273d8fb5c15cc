#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverResolver.hpp"

#include <algorithm>
#include <limits>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/GlobalScreenCoordinateGeometry.hpp"

namespace tovik::automation {

namespace {

constexpr double kPopoverMinimumSide = 40;
constexpr double kPopoverMinimumAlpha = 0.05;
constexpr double kFallbackMenuBarHeight = 24;

bool popoverNameMatches(const ObservationMenuBarPopoverCandidate& candidate, const std::string& hint,
                        bool exact) {
    const auto matches = [&](const std::optional<std::string>& name) {
        if (!name)
            return false;
        return exact ? platform::text::caseInsensitiveEquals(*name, hint)
                     : platform::text::localizedCaseInsensitiveContains(*name, hint);
    };
    return matches(candidate.ownerName) || matches(candidate.title);
}

std::vector<ObservationMenuBarPopoverCandidate>
popoversNamedBy(const std::vector<ObservationMenuBarPopoverCandidate>& candidates,
                const std::vector<std::string>& hints, bool exact) {
    std::vector<ObservationMenuBarPopoverCandidate> kept;
    for (const auto& candidate : candidates)
        if (std::any_of(hints.begin(), hints.end(),
                        [&](const std::string& hint) { return popoverNameMatches(candidate, hint, exact); }))
            kept.push_back(candidate);
    return kept;
}

} // namespace

std::vector<ObservationMenuBarPopoverCandidate>
ObservationMenuBarPopoverResolver::candidates(const std::vector<platform::Value>& windowList,
                                              const std::vector<ScreenInfo>& screens) {
    std::vector<ObservationMenuBarPopoverCandidate> result;
    for (const platform::Value& entry : windowList)
        if (auto accepted = candidate(entry, screens))
            result.push_back(std::move(*accepted));
    return result;
}

std::optional<ObservationMenuBarPopoverCandidate>
ObservationMenuBarPopoverResolver::candidate(const platform::Value& from,
                                             const std::vector<ScreenInfo>& screens) {
    const std::optional<platform::Rect> windowBounds = bounds(from);
    if (!windowBounds)
        return std::nullopt;
    const std::uint32_t windowID = cgWindowID(from);
    if (windowID == 0)
        return std::nullopt;
    ObservationMenuBarPopoverCandidate record = candidateRecord(from, windowID, *windowBounds);
    bool onScreen = true;
    if (const platform::Value* flag = from.find(platform::cg::kCGWindowIsOnscreen))
        onScreen = flag->boolValue().value_or(true);
    const std::optional<double> alpha = cgFloat(from.find(platform::cg::kCGWindowAlpha));
    if (!onScreen || (alpha && *alpha < kPopoverMinimumAlpha))
        return std::nullopt;
    if (record.ownerName == "Window Server" && record.title == "Menubar")
        return std::nullopt;
    if (windowBounds->width() < kPopoverMinimumSide || windowBounds->height() < kPopoverMinimumSide)
        return std::nullopt;

    const std::optional<ScreenInfo> screen = screenContaining(*windowBounds, screens);
    const bool menuLayer = record.layer == 24 || record.layer == 25;
    const double menuBar = screen ? menuBarHeight(*screen) : kFallbackMenuBarHeight;
    if (!screen && !menuLayer)
        return record;
    if (menuLayer) {
        if (windowBounds->height() <= menuBar + 4)
            return std::nullopt;
        if (!screen)
            return record;
    }
    if (windowBounds->height() > 0.8 * screen->frame.height())
        return std::nullopt;
    if (windowBounds->minY() <= menuBar + 8 || topEdgeNearVisibleTop(*windowBounds, *screen, screens, 8))
        return record;
    return std::nullopt;
}

std::optional<ScreenInfo>
ObservationMenuBarPopoverResolver::screenContaining(const platform::Rect& bounds,
                                                    const std::vector<ScreenInfo>& screens) {
    std::vector<platform::Rect> frames;
    frames.reserve(screens.size());
    for (const ScreenInfo& screen : screens)
        frames.push_back(screen.frame);
    const std::optional<std::int64_t> index =
        ScreenService::screenIndex(bounds, frames, primaryScreenFrame(screens));
    if (!index)
        return std::nullopt;
    return screens[static_cast<std::size_t>(*index)];
}

std::vector<std::string>
ObservationMenuBarPopoverResolver::normalizedHints(const std::vector<std::string>& hints) {
    std::vector<std::string> normalized;
    for (const std::string& hint : hints)
        if (std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(hint); !trimmed.empty())
            normalized.push_back(std::move(trimmed));
    return normalized;
}

std::vector<ObservationMenuBarPopoverCandidate> ObservationMenuBarPopoverResolver::filterByHints(
    const std::vector<ObservationMenuBarPopoverCandidate>& candidates,
    const std::vector<std::string>& hints) {
    if (hints.empty() || candidates.empty())
        return {};
    if (auto exact = popoversNamedBy(candidates, hints, true); !exact.empty())
        return exact;
    return popoversNamedBy(candidates, hints, false);
}

std::optional<ObservationMenuBarPopoverCandidate> ObservationMenuBarPopoverResolver::selectCandidate(
    const std::vector<ObservationMenuBarPopoverCandidate>& candidates,
    const std::vector<std::string>& hints) {
    if (candidates.empty())
        return std::nullopt;
    const std::vector<ObservationMenuBarPopoverCandidate> ranked =
        rank(hints.empty() ? candidates : filterByHints(candidates, hints));
    if (ranked.empty())
        return std::nullopt;
    return ranked.front();
}

std::vector<ObservationMenuBarPopoverCandidate>
ObservationMenuBarPopoverResolver::rank(const std::vector<ObservationMenuBarPopoverCandidate>& candidates) {
    std::vector<ObservationMenuBarPopoverCandidate> ranked = candidates;
    std::stable_sort(
        ranked.begin(), ranked.end(),
        [](const ObservationMenuBarPopoverCandidate& a, const ObservationMenuBarPopoverCandidate& b) {
            if (a.bounds.maxY() != b.bounds.maxY())
                return a.bounds.maxY() > b.bounds.maxY();
            const double areaA = a.bounds.width() * a.bounds.height();
            const double areaB = b.bounds.width() * b.bounds.height();
            if (areaA != areaB)
                return areaA > areaB;
            return a.windowID < b.windowID;
        });
    return ranked;
}

std::optional<platform::Rect> ObservationMenuBarPopoverResolver::bounds(const platform::Value& from) {
    return SystemIdentityResolver::rectFromDictionary(from.find(platform::cg::kCGWindowBounds));
}

std::uint32_t ObservationMenuBarPopoverResolver::cgWindowID(const platform::Value& from) {
    return SystemIdentityResolver::windowNumber(from).value_or(0);
}

std::int32_t ObservationMenuBarPopoverResolver::pid(const platform::Value& from) {
    return SystemIdentityResolver::ownerProcessIdentifier(from).value_or(-1);
}

std::optional<double> ObservationMenuBarPopoverResolver::cgFloat(const platform::Value* from) {
    return SystemIdentityResolver::cgFloatValue(from);
}

std::optional<std::string> ObservationMenuBarPopoverResolver::string(const platform::Value& from,
                                                                     std::string_view key) {
    if (const platform::Value* value = from.find(key); value && value->stringValue())
        return *value->stringValue();
    return std::nullopt;
}

double ObservationMenuBarPopoverResolver::menuBarHeight(const ScreenInfo& screen) {
    const double height = screen.frame.maxY() - screen.visibleFrame.maxY();
    return height > 0 ? height : kFallbackMenuBarHeight;
}

std::optional<platform::Rect>
ObservationMenuBarPopoverResolver::primaryScreenFrame(const std::vector<ScreenInfo>& screens) {
    for (const ScreenInfo& screen : screens)
        if (screen.isPrimary)
            return screen.frame;
    if (screens.empty())
        return std::nullopt;
    return screens.front().frame;
}

bool ObservationMenuBarPopoverResolver::topEdgeNearVisibleTop(const platform::Rect& bounds,
                                                              const ScreenInfo& screen,
                                                              const std::vector<ScreenInfo>& screens,
                                                              double tolerance) {
    const platform::Rect visible =
        GlobalScreenCoordinateGeometry::globalDisplayRect(screen.visibleFrame, primaryScreenFrame(screens));
    return bounds.minY() <= visible.minY() + tolerance;
}

ObservationMenuBarPopoverCandidate
ObservationMenuBarPopoverResolver::candidateRecord(const platform::Value& from, std::uint32_t windowID,
                                                   const platform::Rect& bounds) {
    return ObservationMenuBarPopoverCandidate{
        windowID,
        pid(from),
        string(from, platform::cg::kCGWindowOwnerName),
        string(from, platform::cg::kCGWindowName),
        bounds,
        SystemIdentityResolver::intValue(from.find(platform::cg::kCGWindowLayer)).value_or(0)};
}

} // namespace tovik::automation
