#pragma once

// The scene the capture tests share: an editor window of 800 × 600 points at (100, 100) on the
// main display, a smaller window of another application covering its button, a minimized window
// and a display left of the main one. Test support only.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "Platform/Sim/Desktop.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Sim/SimRenderer.hpp"

namespace platform::sim::testing {

struct CaptureScene {
    static constexpr Rect kEditorFrame{100, 100, 800, 600};
    static constexpr Rect kButton{20, 60, 80, 24};    // in the editor window
    static constexpr Rect kField{20, 100, 200, 24};   // in the editor window
    static constexpr Rect kSecure{20, 140, 200, 24};  // in the editor window
    static constexpr Rect kCoverFrame{110, 140, 200, 200};
    static constexpr Rect kMinimizedFrame{600, 500, 100, 100};
    static constexpr std::uint32_t kMainDisplay = 1;
    static constexpr std::uint32_t kLeftDisplay = 2;
    static constexpr std::uint32_t kMirrorDisplay = 3;

    // Builds the scene with the main display at `mainScale` and the left one at `leftScale`;
    // with `mirror` a third display mirrors the main one (listed before the left one).
    CaptureScene(Desktop& desktop, double mainScale, double leftScale = 1, bool mirror = false) {
        std::vector<SimDisplays::Configuration> displays{
            {.id = kMainDisplay, .bounds = Rect(0, 0, 1440, 900), .backingScaleFactor = mainScale}};
        if (mirror) {
            displays.push_back({.id = kMirrorDisplay, .bounds = Rect(0, 0, 1440, 900), .backingScaleFactor = mainScale,
                                .mirrors = kMainDisplay});
        }
        displays.push_back({.id = kLeftDisplay, .bounds = Rect(-800, 0, 800, 600), .backingScaleFactor = leftScale});
        desktop.displays()->configure(displays);

        Desktop::WindowSpec editor{.name = "doc", .title = "Notes", .frame = kEditorFrame};
        editor.children = {
            Desktop::NodeSpec{.name = "save", .role = "AXButton", .title = "Save", .frame = kButton},
            Desktop::NodeSpec{.name = "name", .role = "AXTextField", .frame = kField, .text = "Hello"},
            Desktop::NodeSpec{.name = "pass", .role = "AXTextField", .subrole = "AXSecureTextField", .frame = kSecure,
                              .text = "abc", .secure = true},
        };
        Desktop::WindowSpec minimized{.name = "hidden", .title = "Gone", .frame = kMinimizedFrame, .minimized = true};
        editorPid = desktop.launch(Desktop::AppSpec{.bundleIdentifier = "com.example.editor",
                                                    .name = "Editor",
                                                    .windows = {editor, minimized}});
        coverPid = desktop.launch(Desktop::AppSpec{
            .bundleIdentifier = "com.example.cover",
            .name = "Cover",
            .windows = {Desktop::WindowSpec{.name = "cover", .title = "Cover", .frame = kCoverFrame}}});
        desktop.activate(coverPid);
        editorWindow = *desktop.windowID(editorPid, "doc");
        minimizedWindow = *desktop.windowID(editorPid, "hidden");
        coverWindow = *desktop.windowID(coverPid, "cover");
    }

    // The centre of an element's box in the pixels of a raster of the editor window.
    static std::pair<std::int64_t, std::int64_t> centre(Rect box, double scale) {
        return {static_cast<std::int64_t>(box.midX() * scale), static_cast<std::int64_t>(box.midY() * scale)};
    }

    // A raster of the editor window: `points` (its frame's size) at `scale`, with the button's
    // and the field's colours at their centres.
    static void expectEditorRaster(const std::shared_ptr<const graphics::Image>& image, double scale,
                                   Size points = kEditorFrame.size) {
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width(), static_cast<std::int64_t>(points.width * scale));
        EXPECT_EQ(image->height(), static_cast<std::int64_t>(points.height * scale));
        const auto [bx, by] = centre(kButton, scale);
        const auto [fx, fy] = centre(kField, scale);
        EXPECT_EQ(image->pixel(bx, by), palette::button);
        EXPECT_EQ(image->pixel(fx, fy), palette::field);
    }

    std::int32_t editorPid = 0;
    std::int32_t coverPid = 0;
    std::uint32_t editorWindow = 0;
    std::uint32_t minimizedWindow = 0;
    std::uint32_t coverWindow = 0;
};

} // namespace platform::sim::testing
