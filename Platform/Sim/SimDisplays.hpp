#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/DisplayServices.hpp"

namespace platform::sim {

// The simulated displays, made from a list of configured displays, and the cursor. Thread-safe.
class SimDisplays final : public cg::DisplayServices {
public:
    struct Configuration {
        std::uint32_t id = 0;
        Rect bounds;                      // global coordinates, as arranged on the desktop
        double backingScaleFactor = 1;    // pixels per point
        double rotation = 0;              // reported only: the bounds are already as arranged
        std::optional<Rect> visibleBounds = {}; // the part outside menu bar and Dock, global; default the bounds
        bool builtIn = false;
        bool modeReadable = true;         // the current mode: the pixel size, or unreadable
        std::optional<std::uint32_t> mirrors = {}; // the display it shows; it shares that one's bounds
    };

    // A configuration the platform could not have: ids 0 or repeated, sizes not positive,
    // overlapping displays (but for a mirror on its source's bounds), no display at the origin,
    // visible bounds outside the display, a mirror of no display, of itself or of a mirror.
    class ConfigurationError : public Error {
    public:
        explicit ConfigurationError(std::string message) : message_(std::move(message)) {}
        std::optional<std::string> errorDescription() const override { return message_; }
        std::string domain() const override { return "platform.sim.SimDisplays.ConfigurationError"; }

    private:
        std::string message_;
    };

    // Throws ConfigurationError. An empty list is a system without displays.
    explicit SimDisplays(std::vector<Configuration> displays = {});

    // Replaces the displays (throws ConfigurationError and keeps the old ones). The cursor
    // stays where it is when a display still holds it, else it moves to the main display's
    // centre.
    void configure(std::vector<Configuration> displays);

    // The displays as configured, the main display first.
    std::vector<Configuration> configurations() const;

    // The cursor in global coordinates; it starts at the main display's centre.
    Point cursor() const;
    void setCursor(Point location);

    // Every active display, mirrors included; a mirror adds no screen of its own.
    std::vector<Display> activeDisplays() override;
    std::vector<Screen> screens() override;
    Point mouseLocation() override;
    bool isBuiltin(std::uint32_t display) override;
    std::optional<DisplayMode> copyDisplayMode(std::uint32_t display) override;
    std::uint32_t mirrorsDisplay(std::uint32_t display) override;
    std::optional<std::string> displayIdentifier(std::uint32_t display) override;
    std::uint32_t displayForIdentifier(std::string_view identifier) override;

private:
    struct Placed {
        Configuration configuration;
        std::int64_t pixelsWide;
        std::int64_t pixelsHigh;
    };

    static std::vector<Placed> validated(std::vector<Configuration> displays);
    double primaryHeight() const; // under the lock; 0 without displays
    const Placed* find(std::uint32_t display) const; // under the lock

    mutable std::mutex mutex_;
    std::vector<Placed> displays_; // the main display first
    Point cursor_;
};

} // namespace platform::sim
