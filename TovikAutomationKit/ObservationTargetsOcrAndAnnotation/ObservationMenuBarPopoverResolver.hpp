#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverCandidate.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenInfo.hpp"

namespace tovik::automation {

// Finds menu-bar popovers among window-list entries: nothing marks a popover, so windows are
// judged by geometry, narrowed by the caller's text hints and ranked. Pure functions.
//
// Window bounds are global display coordinates (origin top left); screens are taken as the
// screen service lists them (AppKit space, origin bottom left) and flipped against the primary
// screen wherever they are compared with window bounds.
class ObservationMenuBarPopoverResolver {
public:
    ObservationMenuBarPopoverResolver() = delete;

    // Every entry `candidate(from:screens:)` accepts, in list order.
    static std::vector<ObservationMenuBarPopoverCandidate>
    candidates(const std::vector<platform::Value>& windowList, const std::vector<ScreenInfo>& screens);
    static std::optional<ObservationMenuBarPopoverCandidate>
    candidate(const platform::Value& from, const std::vector<ScreenInfo>& screens);
    // The screen holding the window's midpoint, else the one it overlaps most (the first of equal
    // overlaps); nothing without a positive overlap. `bounds` in global display coordinates.
    static std::optional<ScreenInfo> screenContaining(const platform::Rect& bounds,
                                                      const std::vector<ScreenInfo>& screens);

    // Trimmed of white space and newlines, empty ones dropped, order and case kept.
    static std::vector<std::string> normalizedHints(const std::vector<std::string>& hints);
    // The candidates whose owner name or title equals a hint ignoring case, else those whose owner
    // name or title contains one under the current locale; empty without hints.
    static std::vector<ObservationMenuBarPopoverCandidate>
    filterByHints(const std::vector<ObservationMenuBarPopoverCandidate>& candidates,
                  const std::vector<std::string>& hints);
    // The best-ranked candidate the hints leave (all of them without hints).
    static std::optional<ObservationMenuBarPopoverCandidate>
    selectCandidate(const std::vector<ObservationMenuBarPopoverCandidate>& candidates,
                    const std::vector<std::string>& hints);
    // Greatest maximum y first, then larger area, then lower window id; stable.
    static std::vector<ObservationMenuBarPopoverCandidate>
    rank(const std::vector<ObservationMenuBarPopoverCandidate>& candidates);

    // Entry readers. The window number is 0 when missing or outside 1…4294967295; the owner is
    // -1 when missing or outside the signed 32-bit range (never truncated).
    static std::optional<platform::Rect> bounds(const platform::Value& from);
    static std::uint32_t cgWindowID(const platform::Value& from);
    static std::int32_t pid(const platform::Value& from);
    static std::optional<double> cgFloat(const platform::Value* from);
    // A string field (owner name, window name); nothing when missing or not a string.
    static std::optional<std::string> string(const platform::Value& from, std::string_view key);

    // The height of a screen's menu bar: the frame's top less the visible frame's top when that
    // is positive, else 24.
    static double menuBarHeight(const ScreenInfo& screen);
    // The frame the AppKit space is flipped against: the first primary screen's, else the first
    // screen's.
    static std::optional<platform::Rect> primaryScreenFrame(const std::vector<ScreenInfo>& screens);
    // Whether the window's top edge lies at most `tolerance` points below the top of the screen's
    // visible area (window bounds global, the screen as listed).
    static bool topEdgeNearVisibleTop(const platform::Rect& bounds, const ScreenInfo& screen,
                                      const std::vector<ScreenInfo>& screens, double tolerance);
    // The candidate an entry with bounds and a window number makes, filters aside.
    static ObservationMenuBarPopoverCandidate
    candidateRecord(const platform::Value& from, std::uint32_t windowID, const platform::Rect& bounds);
};

} // namespace tovik::automation
