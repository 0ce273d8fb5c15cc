#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// The small geometric decisions both capture engines share, as pure functions: on which
// display a window lies, which display number the system screenshot tool uses, and how many
// pixels a capture of a rectangle has. Rectangles are in global display points.
class ScreenCapturePlanner {
public:
    ScreenCapturePlanner() = delete;

    // Where a window lies among a list of displays.
    class WindowDisplayMatch {
    public:
        // Placed on the display at this position of the list.
        struct Mapped {
            std::int64_t displayIndex = 0;
            bool operator==(const Mapped&) const = default;
        };
        // Not placed; the display to use instead.
        struct Unmapped {
            std::int64_t fallbackDisplayIndex = 0;
            bool operator==(const Unmapped&) const = default;
        };
        // The list was empty.
        struct NoDisplays {
            bool operator==(const NoDisplays&) const = default;
        };
        static WindowDisplayMatch mapped(std::int64_t displayIndex) { return WindowDisplayMatch(Mapped{displayIndex}); }
        static WindowDisplayMatch unmapped(std::int64_t fallbackDisplayIndex) {
            return WindowDisplayMatch(Unmapped{fallbackDisplayIndex});
        }
        static WindowDisplayMatch noDisplays() { return WindowDisplayMatch(NoDisplays{}); }

        PLATFORM_PAYLOAD_ACCESSORS(WindowDisplayMatch, Mapped, Unmapped, NoDisplays)
    };

    // A size in whole pixels.
    struct PixelSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
        friend bool operator==(const PixelSize&, const PixelSize&) = default;
    };

    // The display holding the window's mid point, else the one it overlaps most (the first of
    // equal overlaps), else the display at the origin (or the first) as a fallback.
    static WindowDisplayMatch matchDisplay(const platform::Rect& windowFrame,
                                           const std::vector<platform::Rect>& displayFrames);

    // The 1-based display number the system screenshot tool expects: a mirroring display
    // counts as the one it mirrors, and mirroring displays are not numbered. `mirroredDisplayOwners`
    // maps a mirroring display to the display it mirrors.
    static std::optional<std::int64_t>
    systemScreencaptureDisplayNumber(std::uint32_t displayID, const std::vector<std::uint32_t>& activeDisplayIDs,
                                     const std::map<std::uint32_t, std::uint32_t>& mirroredDisplayOwners);

    // `globalRect` relative to the display's origin.
    static platform::Rect displayLocalSourceRect(const platform::Rect& globalRect, const platform::Rect& displayFrame);

    // The pixels of `rect` (else the usable fallback, else nothing) at `scale`: each side's
    // product truncated, at least 1; a product that is not a finite positive number, or does
    // not fit in 64 bits, gives 1.
    static PixelSize capturePixelSize(const platform::Rect& rect, const std::optional<platform::Rect>& fallbackFrame,
                                      double scale);

    // The pixels of a content-filter capture of one desktop-independent window.
    static PixelSize desktopIndependentWindowPixelSize(const platform::Rect& filterContentRect,
                                                       const std::optional<platform::Rect>& fallbackWindowFrame,
                                                       double pointPixelScale, double fallbackNativeScale,
                                                       bool useNativeScale);

    // The platform's own text of a rectangle: "(x, y, width, height)".
    static std::string frameText(const platform::Rect& frame);

    // "windowIndex: Index <i> is out of range. Valid windows: 0-<max(n - 1, 0)>", the text both
    // engines raise for a window index outside an application's windows.
    static std::string windowIndexOutOfRangeMessage(std::int64_t requestedIndex, std::int64_t totalWindows);

    static bool matchesExpectedWindowPixelSize(std::int64_t imageWidth, std::int64_t imageHeight,
                                               const PixelSize& expected);
};

} // namespace tovik::automation
