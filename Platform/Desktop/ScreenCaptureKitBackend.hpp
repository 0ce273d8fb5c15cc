#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"

// Images are drawn and coded in the layer above; a capture only hands them along.
namespace platform::graphics {
class Image;
} // namespace platform::graphics

// The platform's screen-capture framework, callback-based as the platform offers it: every call
// returns at once and its completion handler runs later on another thread (never the caller's,
// never under a lock of the backend). Errors are platform error objects of kSCStreamErrorDomain.

namespace platform::sck {

inline constexpr std::string_view kSCStreamErrorDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";
// The user declined screen capture (the screen-recording permission is missing).
inline constexpr std::int64_t kSCStreamErrorUserDeclined = -3801;

struct SCDisplay {
    std::uint32_t displayID = 0;
    std::int64_t width = 0;  // points
    std::int64_t height = 0; // points
    Rect frame;              // global coordinates, top-left origin
    friend bool operator==(const SCDisplay&, const SCDisplay&) = default;
};

struct SCRunningApplication {
    std::int32_t processID = 0;
    std::string bundleIdentifier; // empty when the application has none
    std::string applicationName;  // empty when the application has none
    friend bool operator==(const SCRunningApplication&, const SCRunningApplication&) = default;
};

struct SCWindow {
    std::uint32_t windowID = 0;
    Rect frame; // global coordinates, top-left origin
    std::optional<std::string> title;
    std::int64_t windowLayer = 0;
    bool isOnScreen = false;
    std::optional<SCRunningApplication> owningApplication;
    friend bool operator==(const SCWindow&, const SCWindow&) = default;
};

struct SCShareableContent {
    std::vector<SCDisplay> displays;
    std::vector<SCWindow> windows; // front to back
    std::vector<SCRunningApplication> applications;
};

// What a screenshot shows: one display (less the excluded windows), or one window alone wherever
// it is. The backend fills `contentRect` (points; a window's has its origin at zero) and
// `pointPixelScale` (pixels per point of the display holding the content) when it makes one.
class SCContentFilter {
public:
    enum class Kind : std::uint8_t { display, desktopIndependentWindow };

    SCContentFilter(Kind kind, std::uint32_t target, std::vector<std::uint32_t> excludedWindows, Rect contentRect,
                    double pointPixelScale)
        : kind_(kind), target_(target), excludedWindows_(std::move(excludedWindows)), contentRect_(contentRect),
          pointPixelScale_(pointPixelScale) {}

    Kind kind() const { return kind_; }
    // The display id or the window id.
    std::uint32_t target() const { return target_; }
    const std::vector<std::uint32_t>& excludedWindows() const { return excludedWindows_; }
    Rect contentRect() const { return contentRect_; }
    double pointPixelScale() const { return pointPixelScale_; }

private:
    Kind kind_;
    std::uint32_t target_;
    std::vector<std::uint32_t> excludedWindows_;
    Rect contentRect_;
    double pointPixelScale_;
};

// How a screenshot is made. A width or height of 0 means the content's own pixel size.
struct SCStreamConfiguration {
    static constexpr std::int64_t captureResolutionAutomatic = 0;
    static constexpr std::int64_t captureResolutionBest = 1;
    static constexpr std::int64_t captureResolutionNominal = 2;

    std::int64_t width = 0;
    std::int64_t height = 0;
    // Points within the display's own frame (origin at its top left); none: the whole display.
    std::optional<Rect> sourceRect = {};
    std::int64_t captureResolution = captureResolutionAutomatic;
    bool showsCursor = true;
    bool ignoreShadowsSingleWindow = false;
    bool scalesToFit = false;
    bool includeChildWindows = true;
};

class Backend {
public:
    using ContentHandler = std::function<void(std::optional<SCShareableContent>, std::exception_ptr)>;
    using WindowHandler = std::function<void(std::optional<SCWindow>)>;
    using ImageHandler = std::function<void(std::shared_ptr<const graphics::Image>, std::exception_ptr)>;

    virtual ~Backend() = default;

    // The content that may be captured now: desktop windows included, on-screen windows only.
    virtual void getCurrentShareableContent(ContentHandler completionHandler) = 0;
    virtual void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                                     ContentHandler completionHandler) = 0;

    // The unpublished single-window lookup: whether this system has it, and the lookup (which
    // answers no window when it finds none, and must only be called when it exists).
    virtual bool hasPrivateWindowLookup() = 0;
    virtual void fetchWindowForWindowID(std::uint32_t windowID, WindowHandler completionHandler) = 0;

    virtual SCContentFilter makeDisplayFilter(const SCDisplay& display, std::vector<std::uint32_t> excludingWindows) = 0;
    virtual SCContentFilter makeDesktopIndependentWindowFilter(const SCWindow& window) = 0;

    // One image of the filter's content; the handler gets an image or an error.
    virtual void captureImage(const SCContentFilter& contentFilter, const SCStreamConfiguration& configuration,
                              ImageHandler completionHandler) = 0;
};

} // namespace platform::sck
