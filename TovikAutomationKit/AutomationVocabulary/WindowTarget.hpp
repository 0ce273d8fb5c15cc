#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Names the window (or windows) a window operation is about. It only names them; resolving
// against the live desktop is the window service's work.
class WindowTarget {
public:
    struct Application {
        // Handed unchanged to the application service: a name, a bundle identifier or "PID:<pid>".
        std::string identifier;
        bool operator==(const Application&) const = default;
    };
    struct Title {
        std::string title;
        bool operator==(const Title&) const = default;
    };
    struct Index {
        std::string app;
        // 0-based position in the application's window list.
        std::int64_t index = 0;
        bool operator==(const Index&) const = default;
    };
    struct ApplicationAndTitle {
        std::string app;
        std::string title;
        bool operator==(const ApplicationAndTitle&) const = default;
    };
    struct Frontmost {
        bool operator==(const Frontmost&) const = default;
    };
    struct WindowId {
        // The window-server window number; kept wide here, range-checked where it is used.
        std::int64_t windowId = 0;
        bool operator==(const WindowId&) const = default;
    };

    static WindowTarget application(std::string identifier) { return WindowTarget(Application{std::move(identifier)}); }
    static WindowTarget title(std::string title) { return WindowTarget(Title{std::move(title)}); }
    static WindowTarget index(std::string app, std::int64_t index) { return WindowTarget(Index{std::move(app), index}); }
    static WindowTarget applicationAndTitle(std::string app, std::string title) {
        return WindowTarget(ApplicationAndTitle{std::move(app), std::move(title)});
    }
    static WindowTarget frontmost() { return WindowTarget(Frontmost{}); }
    static WindowTarget windowId(std::int64_t windowId) { return WindowTarget(WindowId{windowId}); }

    // The printed form used inside other messages, e.g. "index(app: Mail, index: 0)".
    std::string description() const;

    static constexpr std::string_view typeName = "WindowTarget";
    void encode(platform::json::Encoder& encoder) const;
    static WindowTarget decode(const platform::json::Decoder& decoder);

    PLATFORM_PAYLOAD_ACCESSORS(WindowTarget, Application, Title, Index, ApplicationAndTitle, Frontmost, WindowId)
};

} // namespace tovik::automation
