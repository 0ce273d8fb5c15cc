#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Which kind of target an observation request resolved to.
class ResolvedObservationKind {
public:
    struct Screen {
        std::optional<std::int64_t> index;
        bool operator==(const Screen&) const = default;
    };
    struct Frontmost {
        bool operator==(const Frontmost&) const = default;
    };
    struct AppWindow {
        bool operator==(const AppWindow&) const = default;
    };
    struct WindowID {
        std::uint32_t value = 0;
        bool operator==(const WindowID&) const = default;
    };
    struct Area {
        platform::Rect value;
        bool operator==(const Area&) const = default;
    };
    struct Menubar {
        bool operator==(const Menubar&) const = default;
    };
    struct MenubarPopover {
        bool operator==(const MenubarPopover&) const = default;
    };

    static ResolvedObservationKind screen(std::optional<std::int64_t> index) {
        return ResolvedObservationKind(Screen{index});
    }
    static ResolvedObservationKind frontmost() {
        return ResolvedObservationKind(Frontmost{});
    }
    static ResolvedObservationKind appWindow() {
        return ResolvedObservationKind(AppWindow{});
    }
    static ResolvedObservationKind windowID(std::uint32_t value) {
        return ResolvedObservationKind(WindowID{value});
    }
    static ResolvedObservationKind area(platform::Rect value) {
        return ResolvedObservationKind(Area{value});
    }
    static ResolvedObservationKind menubar() {
        return ResolvedObservationKind(Menubar{});
    }
    static ResolvedObservationKind menubarPopover() {
        return ResolvedObservationKind(MenubarPopover{});
    }

    PLATFORM_PAYLOAD_ACCESSORS(ResolvedObservationKind, Screen, Frontmost, AppWindow, WindowID, Area, Menubar,
                               MenubarPopover)

public:
    static constexpr std::string_view typeName = "ResolvedObservationKind";
    void encode(platform::json::Encoder& encoder) const;
    static ResolvedObservationKind decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
