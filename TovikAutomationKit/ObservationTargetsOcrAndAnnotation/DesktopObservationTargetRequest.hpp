#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/MenuBarPopoverOpenOptions.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowSelection.hpp"

namespace tovik::automation {

// What one desktop observation looks at. It only names the target; resolving it against the
// live desktop is the pipeline's work.
class DesktopObservationTargetRequest {
public:
    struct Screen {
        // Absent leaves the choice of display to the capture.
        std::optional<std::int64_t> index;
        bool operator==(const Screen&) const = default;
    };
    struct AllScreens {
        bool operator==(const AllScreens&) const = default;
    };
    struct Frontmost {
        bool operator==(const Frontmost&) const = default;
    };
    struct App {
        std::string identifier;
        std::optional<WindowSelection> window;
        bool operator==(const App&) const = default;
    };
    struct Pid {
        std::int32_t processIdentifier = 0;
        std::optional<WindowSelection> window;
        bool operator==(const Pid&) const = default;
    };
    struct WindowID {
        std::uint32_t windowID = 0;
        bool operator==(const WindowID&) const = default;
    };
    struct Area {
        // Global display points, origin at the top left.
        platform::Rect rect;
        bool operator==(const Area&) const = default;
    };
    struct Menubar {
        bool operator==(const Menubar&) const = default;
    };
    struct MenubarPopover {
        std::vector<std::string> hints;
        std::optional<MenuBarPopoverOpenOptions> openIfNeeded;
        bool operator==(const MenubarPopover&) const = default;
    };

    static DesktopObservationTargetRequest screen(std::optional<std::int64_t> index) {
        return DesktopObservationTargetRequest(Screen{index});
    }
    static DesktopObservationTargetRequest allScreens() {
        return DesktopObservationTargetRequest(AllScreens{});
    }
    static DesktopObservationTargetRequest frontmost() {
        return DesktopObservationTargetRequest(Frontmost{});
    }
    static DesktopObservationTargetRequest app(std::string identifier,
                                               std::optional<WindowSelection> window) {
        return DesktopObservationTargetRequest(App{std::move(identifier), std::move(window)});
    }
    static DesktopObservationTargetRequest pid(std::int32_t processIdentifier,
                                               std::optional<WindowSelection> window) {
        return DesktopObservationTargetRequest(Pid{processIdentifier, std::move(window)});
    }
    static DesktopObservationTargetRequest windowID(std::uint32_t windowID) {
        return DesktopObservationTargetRequest(WindowID{windowID});
    }
    static DesktopObservationTargetRequest area(platform::Rect rect) {
        return DesktopObservationTargetRequest(Area{rect});
    }
    static DesktopObservationTargetRequest menubar() { return DesktopObservationTargetRequest(Menubar{}); }
    static DesktopObservationTargetRequest
    menubarPopover(std::vector<std::string> hints, std::optional<MenuBarPopoverOpenOptions> openIfNeeded) {
        return DesktopObservationTargetRequest(MenubarPopover{std::move(hints), std::move(openIfNeeded)});
    }

    // The window the request pins exactly: a window id, or an application or process with the
    // `id` selection. A request carries an exact window exactly when this is present.
    std::optional<std::uint32_t> exactWindowID() const;

    static constexpr std::string_view typeName = "DesktopObservationTargetRequest";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopObservationTargetRequest decode(const platform::json::Decoder& decoder);

    PLATFORM_PAYLOAD_ACCESSORS(DesktopObservationTargetRequest, Screen, AllScreens, Frontmost, App, Pid,
                               WindowID, Area, Menubar, MenubarPopover)
};

} // namespace tovik::automation
