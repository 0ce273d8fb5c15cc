#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Sim/SimDisplays.hpp"

namespace platform::sim {

struct DesktopModel;

// The fixed colours the simulated desktop draws with, so tests can tell what lies at a point.
namespace palette {
inline constexpr graphics::PixelColor desktop{40, 60, 90, 255};
inline constexpr graphics::PixelColor menuBar{230, 230, 230, 255};
inline constexpr graphics::PixelColor windowBody{250, 250, 250, 255};
inline constexpr graphics::PixelColor titleStrip{200, 200, 200, 255};
inline constexpr graphics::PixelColor button{0, 122, 255, 255};
inline constexpr graphics::PixelColor disabledButton{160, 160, 160, 255};
inline constexpr graphics::PixelColor field{255, 250, 205, 255};
inline constexpr graphics::PixelColor row{240, 240, 240, 255};
inline constexpr graphics::PixelColor selectedRow{180, 210, 255, 255};
inline constexpr graphics::PixelColor menu{245, 245, 245, 255};
inline constexpr graphics::PixelColor text{20, 20, 20, 255};
inline constexpr graphics::PixelColor buttonText{255, 255, 255, 255};
} // namespace palette

// Draws the simulated desktop. Each call copies what it needs from the model under its lock and
// draws once the lock is released, so a raster always shows one state of the model. Pixels are
// premultiplied with the alpha byte first; text is drawn in the process's bold sans face when it
// has one (graphics::boldSansTextFace), else as blocks (one per character, in the top third of its
// element; the first raster drawn so logs a warning, once for the process), and listed in the
// image's text layer with the element's box in pixels. A window's title is centred in its title
// bar, clear of the title bar's buttons.
// Secure fields show bullets in both; text drawn on an element in place of its exposed text
// shows in both too. The pointer is never drawn.
class SimRenderer {
public:
    // The height of the menu bar at the top of the main display, in points.
    static constexpr double kMenuBarHeight = 24;

    // A display as the desktop shows it: its bounds at its scale, background, on-screen windows by
    // layer and order, open menus and the menu bar. A mirror shows what its source shows. Nothing
    // when no active display has the id.
    static std::shared_ptr<const graphics::Image> display(DesktopModel& model, std::uint32_t displayID);
    // A global rectangle (points) at `scale`, or at the scale of the display holding most of it
    // when none is given; `excludedWindows` are left out. Nothing when the rectangle is empty or
    // not finite, or when no display holds any of it.
    static std::shared_ptr<const graphics::Image>
    area(DesktopModel& model, Rect rect, std::optional<double> scale = std::nullopt,
         const std::vector<std::uint32_t>& excludedWindows = {});
    // One window alone (its bounds at the scale of its display), also when covered, off screen or
    // minimized. Nothing when there is no such window.
    static std::shared_ptr<const graphics::Image> window(DesktopModel& model, std::uint32_t windowID);

    // The scale of the display holding most of `rect` (its centre's display first); the main
    // display's when none holds any; none without displays. Mirrors are never chosen.
    static std::optional<double> scaleFor(const std::vector<SimDisplays::Configuration>& displays, Rect rect);
    // The display holding most of `rect` by the same rule.
    static std::optional<SimDisplays::Configuration>
    displayFor(const std::vector<SimDisplays::Configuration>& displays, Rect rect);
};

} // namespace platform::sim
