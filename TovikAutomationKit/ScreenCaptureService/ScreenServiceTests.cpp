#include "TovikAutomationKit/ScreenCaptureService/ScreenService.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Testing/JsonTesting.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using platform::sim::SimDisplays;
namespace json = platform::json;

// A built-in 1440 x 900 panel at scale 2, an external 2560 x 1440 to its right, and a third
// display mirroring the external one (which adds no screen).
std::vector<SimDisplays::Configuration> threeDisplays() {
    SimDisplays::Configuration builtIn{1, Rect(0, 0, 1440, 900), 2, 0, Rect(0, 25, 1440, 875)};
    builtIn.builtIn = true;
    SimDisplays::Configuration external{2, Rect(1440, -180, 2560, 1440), 1, 0, std::nullopt};
    SimDisplays::Configuration mirror{3, Rect(1440, -180, 2560, 1440), 1, 0, std::nullopt};
    mirror.mirrors = 2;
    return {builtIn, external, mirror};
}

// Screens as a platform may report them but the simulated displays cannot: one without a
// display number.
class ScriptedDisplays final : public platform::cg::DisplayServices {
public:
    explicit ScriptedDisplays(std::vector<Screen> screens) : screens_(std::move(screens)) {}
    std::vector<Display> activeDisplays() override { return {}; }
    std::vector<Screen> screens() override { return screens_; }
    platform::Point mouseLocation() override { return {}; }

private:
    std::vector<Screen> screens_;
};

platform::ScopedBackends installDisplays(std::shared_ptr<platform::cg::DisplayServices> displays) {
    platform::Backends backends;
    backends.displays = std::move(displays);
    return platform::ScopedBackends(std::move(backends));
}

TEST(ScreenServiceTests, ListsScreensWithNamesFramesAndPrimaryFlagMirrorsAddingNone) {
    const auto scoped = installDisplays(std::make_shared<SimDisplays>(threeDisplays()));
    const ScreenService service;
    const auto screens = service.listScreens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0],
              (ScreenInfo{0, "Built-in Display", Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875), true, 2, 1}));
    EXPECT_EQ(screens[1], (ScreenInfo{1, "2560\u00D71440 Display", Rect(1440, -360, 2560, 1440),
                                      Rect(1440, -360, 2560, 1440), false, 1, 2}));
    EXPECT_EQ(service.primaryScreen(), screens[0]);
    EXPECT_EQ(service.screen(1), screens[1]);
    EXPECT_EQ(service.screen(2), std::nullopt);
    EXPECT_EQ(service.screen(-1), std::nullopt);
}

TEST(ScreenServiceTests, NamesFollowTheFirstRuleThatApplies) {
    SimDisplays::Configuration builtIn{1, Rect(0, 0, 1440, 900), 2, 0, std::nullopt};
    builtIn.builtIn = true;
    builtIn.modeReadable = false; // built-in wins whatever the mode
    SimDisplays::Configuration unreadable{2, Rect(1440, 0, 1920, 1080), 1, 0, std::nullopt};
    unreadable.modeReadable = false;
    {
        const auto scoped = installDisplays(std::make_shared<SimDisplays>(std::vector{builtIn, unreadable}));
        const auto screens = ScreenService().listScreens();
        ASSERT_EQ(screens.size(), 2u);
        EXPECT_EQ(screens[0].name, "Built-in Display");
        EXPECT_EQ(screens[1].name, "External Display");
    }
    {
        using Screen = platform::cg::DisplayServices::Screen;
        const auto scoped = installDisplays(std::make_shared<ScriptedDisplays>(
            std::vector{Screen{std::nullopt, Rect(0, 0, 800, 600), Rect(0, 0, 800, 600), 1},
                        Screen{0, Rect(800, 0, 800, 600), Rect(800, 0, 800, 600), 1}}));
        const auto screens = ScreenService().listScreens();
        ASSERT_EQ(screens.size(), 2u);
        EXPECT_EQ(screens[0].name, "Display");
        EXPECT_EQ(screens[0].displayID, 0u);
        EXPECT_EQ(screens[1].name, "Display");
    }
}

TEST(ScreenServiceTests, WithoutScreensEveryQueryAnswersNone) {
    const auto scoped = installDisplays(std::make_shared<SimDisplays>());
    const ScreenService service;
    EXPECT_TRUE(service.listScreens().empty());
    EXPECT_EQ(service.primaryScreen(), std::nullopt);
    EXPECT_EQ(service.screen(0), std::nullopt);
    EXPECT_EQ(service.screenContainingWindow(Rect(0, 0, 100, 100)), std::nullopt);
}

TEST(ScreenServiceTests, WindowsAreFoundInGlobalDisplayCoordinates) {
    const auto scoped = installDisplays(std::make_shared<SimDisplays>(threeDisplays()));
    const ScreenService service;
    // Global (0, 0, 100, 100) is window-coordinate (0, 800, 100, 100): the top left of the panel.
    EXPECT_EQ(service.screenContainingWindow(Rect(0, 0, 100, 100))->index, 0);
    // Global y 1000 lies below the panel but on the external display (it reaches down to 1260).
    EXPECT_EQ(service.screenContainingWindow(Rect(1500, 1000, 100, 100))->name, "2560\u00D71440 Display");
    // Near the external display's bottom (global 1260); unflipped it would miss every frame.
    EXPECT_EQ(service.screenContainingWindow(Rect(1500, 1200, 100, 50))->index, 1);
    // Above the external display's top (global -180); unflipped it would sit on it.
    EXPECT_EQ(service.screenContainingWindow(Rect(1500, -300, 100, 100)), std::nullopt);
    EXPECT_EQ(service.screenContainingWindow(Rect(-5000, -5000, 10, 10)), std::nullopt);
}

TEST(ScreenServiceTests, ScreenIndexMatchesCentreFirstThenLargestPositiveOverlap) {
    // Window coordinates; no primary frame, so the bounds are matched as given.
    const std::vector<Rect> frames{Rect(0, 0, 1000, 1000), Rect(1000, 0, 1000, 300), Rect(2200, 0, 100, 100)};
    struct Case {
        const char* what;
        Rect bounds;
        std::optional<std::int64_t> index;
    };
    const Case cases[] = {
        // Centre (1000, 150) on the second frame though the first overlaps more.
        {"centre wins over overlap", Rect(500, -50, 1000, 400), 1},
        // Equal overlaps, so only the excluded maximum x edge of the first frame decides.
        {"maximum x edge excluded", Rect(900, 100, 200, 100), 1},
        {"tie goes to the earlier", Rect(1950, 0, 300, 100), 1},
        {"larger overlap", Rect(1960, 0, 300, 100), 2},
        {"touching only", Rect(0, 1000, 100, 100), std::nullopt},
        {"outside", Rect(5000, 5000, 10, 10), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenService::screenIndex(c.bounds, frames, std::nullopt), c.index) << c.what;
    }
    EXPECT_EQ(ScreenService::screenIndex(Rect(0, 0, 10, 10), {}, std::nullopt), std::nullopt);
    // With the primary frame the global bounds are flipped first: global y 850..950 is window
    // y 50..150, on the second frame; unflipped they would touch no frame.
    EXPECT_EQ(ScreenService::screenIndex(Rect(1500, 850, 100, 100), frames, frames[0]), 1);
    EXPECT_EQ(ScreenService::screenIndex(Rect(1500, 850, 100, 100), frames, std::nullopt), std::nullopt);
}

TEST(ScreenServiceTests, ScreenInfoCodesRectanglesAsNestedArraysAndRequiresEveryKey) {
    const ScreenInfo info{1,
                          "2560\u00D71440 Display",
                          Rect(1440, -360, 2560, 1440),
                          Rect(1440, -335, 2560, 1415),
                          false,
                          1.5,
                          4294967295U};
    const std::string text = json::encode(info, json::CoderOptions::plain());
    platform::testing::expectJsonEquals(
        text,
        R"({"index":1,"name":"2560×1440 Display","frame":[[1440,-360],[2560,1440]],)"
        R"("visibleFrame":[[1440,-335],[2560,1415]],"isPrimary":false,"scaleFactor":1.5,"displayID":4294967295})");
    EXPECT_EQ(json::decode<ScreenInfo>(text, json::CoderOptions::plain()), info);
    EXPECT_EQ(json::decode<ScreenInfo>(
                  R"({"index":0,"name":"Display","frame":[[0,0],[1,1]],"visibleFrame":[[0,0],[1,1]],)"
                  R"("isPrimary":true,"scaleFactor":1,"displayID":0,"extra":3})",
                  json::CoderOptions::plain())
                  .name,
              "Display");
    EXPECT_THROW(json::decode<ScreenInfo>(R"({"index":0,"name":"Display","frame":[[0,0],[1,1]],)"
                                          R"("visibleFrame":[[0,0],[1,1]],"isPrimary":true,"scaleFactor":1})",
                                          json::CoderOptions::plain()),
                 json::DecodingError);
}

} // namespace
} // namespace tovik::automation
