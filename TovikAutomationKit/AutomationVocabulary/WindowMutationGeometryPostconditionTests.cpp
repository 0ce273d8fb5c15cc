#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationGeometryPostcondition.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationPostconditionEvidence.hpp"

namespace tovik::automation {
namespace {

namespace geometry = WindowMutationGeometryPostcondition;
namespace json = platform::json;
using platform::Point;
using platform::Rect;
using platform::Size;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(WindowMutationGeometryPostconditionTest, BoundsMatchWithinTolerance) {
    struct Case {
        const char* name;
        Rect lhs;
        Rect rhs;
        double tolerance;
        bool matches;
    };
    const Case cases[] = {
        {"one point off everywhere", Rect(0, 0, 100, 100), Rect(1, 1, 101, 99), 1.0, true},
        {"half a point too wide", Rect(0, 0, 100, 100), Rect(0, 0, 101.5, 100), 1.0, false},
        {"just over one point", Rect(0, 0, 100, 100), Rect(0, 1.0001, 100, 100), 1.0, false},
        {"negative size standardises", Rect(100, 100, -50, -50), Rect(50, 50, 50, 50), 1.0, true},
        {"identical, zero tolerance", Rect(3, 4, 5, 6), Rect(3, 4, 5, 6), 0.0, true},
        {"identical, negative zero tolerance", Rect(3, 4, 5, 6), Rect(3, 4, 5, 6), -0.0, true},
        {"identical, negative tolerance", Rect(3, 4, 5, 6), Rect(3, 4, 5, 6), -1.0, false},
        {"identical, infinite tolerance", Rect(3, 4, 5, 6), Rect(3, 4, 5, 6), kInfinity, false},
        {"identical, NaN tolerance", Rect(3, 4, 5, 6), Rect(3, 4, 5, 6), kNaN, false},
        {"NaN component", Rect(kNaN, 0, 10, 10), Rect(0, 0, 10, 10), 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(geometry::boundsMatch(c.lhs, c.rhs, c.tolerance), c.matches);
        EXPECT_EQ(geometry::boundsMatch(c.rhs, c.lhs, c.tolerance), c.matches);
    }
    EXPECT_EQ(geometry::canonicalTolerance, 1.0);
}

TEST(WindowMutationGeometryPostconditionTest, SizeAndOriginCompareRawComponents) {
    EXPECT_TRUE(geometry::sizeMatches(Size{100, 100}, Size{101, 99}, 1.0));
    EXPECT_FALSE(geometry::sizeMatches(Size{-50, 10}, Size{50, 10}, 1.0));
    EXPECT_FALSE(geometry::sizeMatches(Size{1, 1}, Size{1, 1}, -1.0));
    EXPECT_TRUE(geometry::originMatches(Point{10, 10}, Point{11, 9}, 1.0));
    EXPECT_FALSE(geometry::originMatches(Point{10, 10}, Point{10, 11.5}, 1.0));
    EXPECT_FALSE(geometry::originMatches(Point{10, 10}, Point{10, 10}, kNaN));
}

TEST(WindowMutationGeometryPostconditionTest, WorkAreaByLargestOverlapThenNearestCentre) {
    const Rect left(0, 25, 1440, 875);
    const Rect right(1440, 0, 1920, 1080);
    const Rect far(4000, 0, 800, 600);
    struct Case {
        const char* name;
        Rect window;
        std::vector<Rect> areas;
        std::optional<Rect> expected;
    };
    const Case cases[] = {
        {"no areas", Rect(0, 0, 10, 10), {}, std::nullopt},
        {"mostly on the right", Rect(1300, 100, 800, 600), {left, right}, right},
        {"mostly on the left", Rect(1000, 100, 800, 600), {left, right}, left},
        {"equal overlaps keep the earlier", Rect(1340, 100, 200, 100), {right, left}, right},
        {"equal overlaps, other order", Rect(1340, 100, 200, 100), {left, right}, left},
        {"off every area: nearest centre", Rect(3500, 100, 100, 100), {left, right, far}, far},
        {"off every area, left of all", Rect(-900, 100, 100, 100), {right, left}, left},
        {"off and equidistant keeps the earlier", Rect(-50, -50, 10, 10), {Rect(0, 0, 20, 20), Rect(-120, -120, 20, 20)},
         Rect(0, 0, 20, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(geometry::maximizedVisibleWorkArea(c.window, c.areas), c.expected);
    }
}

// Screens given directly, for arrangements the simulated displays would not accept.
class FixedScreens final : public platform::cg::DisplayServices {
public:
    FixedScreens(std::vector<Screen> screens, std::optional<Screen> main) : screens_(std::move(screens)), main_(main) {}
    std::vector<Display> activeDisplays() override { return {}; }
    std::vector<Screen> screens() override { return screens_; }
    std::optional<Screen> mainScreen() override { return main_; }
    Point mouseLocation() override { return Point{}; }

private:
    std::vector<Screen> screens_;
    std::optional<Screen> main_;
};

std::optional<Rect> currentWorkArea(const Rect& window) {
    return platform::MainActor::run([&] { return geometry::currentMaximizedVisibleWorkArea(window); });
}

std::optional<Rect> currentWorkAreaWith(std::shared_ptr<platform::cg::DisplayServices> displays, const Rect& window) {
    platform::Backends set;
    set.displays = std::move(displays);
    const platform::ScopedBackends scoped(set);
    return currentWorkArea(window);
}

TEST(WindowMutationGeometryPostconditionTest, CurrentWorkAreaOnTheTextEditorDesktop) {
    platform::testing::Desktop desktop;
    const auto scene = platform::testing::sceneFile("TextEditor.json");
    const std::int32_t pid = platform::sim::Scene::load(scene).apply(desktop).at(0);
    const platform::ScopedBackends scoped(desktop.backends());

    const auto window = desktop.windowFrame(*desktop.windowID(pid, "document"));
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(currentWorkArea(*window), Rect(0, 24, 1440, 876));
    EXPECT_EQ(currentWorkArea(Rect(1300, 100, 800, 600)), Rect(1440, 0, 1920, 1080));
    EXPECT_EQ(currentWorkArea(Rect(5000, 5000, 10, 10)), Rect(1440, 0, 1920, 1080));
}

TEST(WindowMutationGeometryPostconditionTest, PrimaryHeightFallsBackToTheMainScreenThenZero) {
    using Screen = platform::cg::DisplayServices::Screen;
    // A single primary display with a 25-point menu bar.
    const Screen primary{1, Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875), 2};
    EXPECT_EQ(currentWorkAreaWith(std::make_shared<FixedScreens>(std::vector{primary}, primary), Rect(10, 10, 50, 50)),
              Rect(0, 25, 1440, 875));

    // No screen at the origin: the main screen's height flips the coordinates.
    const Screen offset{2, Rect(0, 100, 1000, 800), Rect(0, 100, 1000, 760), 1};
    EXPECT_EQ(currentWorkAreaWith(std::make_shared<FixedScreens>(std::vector{offset}, offset), Rect(10, 10, 50, 50)),
              Rect(0, -60, 1000, 760));
    // Nor a main screen: the height is 0.
    EXPECT_EQ(currentWorkAreaWith(std::make_shared<FixedScreens>(std::vector{offset}, std::nullopt),
                                  Rect(10, 10, 50, 50)),
              Rect(0, -860, 1000, 760));
    EXPECT_EQ(currentWorkAreaWith(std::make_shared<FixedScreens>(std::vector<Screen>{}, std::nullopt),
                                  Rect(10, 10, 50, 50)),
              std::nullopt);
}

TEST(WindowMutationPostconditionEvidenceTest, OmitsAbsentKeysAndRoundTrips) {
    const auto plain = json::CoderOptions::plain();
    EXPECT_EQ(json::encode(WindowMutationPostconditionEvidence{}, plain), "{}");
    EXPECT_EQ(json::decode<WindowMutationPostconditionEvidence>("{}", plain), WindowMutationPostconditionEvidence{});
    EXPECT_EQ(json::decode<WindowMutationPostconditionEvidence>(R"({"isMaximized":null,"verifiedVisibleWorkArea":null})",
                                                                plain),
              WindowMutationPostconditionEvidence{});
    const WindowMutationPostconditionEvidence full{true, Rect(0, 25, 1440, 875)};
    const std::string text = json::encode(full, plain);
    EXPECT_EQ(text, R"({"isMaximized":true,"verifiedVisibleWorkArea":[[0,25],[1440,875]]})");
    EXPECT_EQ(json::decode<WindowMutationPostconditionEvidence>(text, plain), full);
    EXPECT_NE(full, (WindowMutationPostconditionEvidence{true, std::nullopt}));
    EXPECT_THROW(json::decode<WindowMutationPostconditionEvidence>(R"({"isMaximized":"yes"})", plain),
                 json::DecodingError);
}

} // namespace
} // namespace tovik::automation
