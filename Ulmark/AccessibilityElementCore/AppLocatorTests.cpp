#include "Ulmark/AccessibilityElementCore/AppLocator.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/BoundedApplicationRead.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace ulmark {
namespace {

using platform::MainActor;
using platform::Point;
using platform::Rect;
using platform::Value;
using platform::testing::Desktop;
using platform::workspace::ActivationPolicy;

Desktop::AppSpec appWith(std::string name, std::vector<Rect> frames,
                         ActivationPolicy policy = ActivationPolicy::regular) {
    Desktop::AppSpec spec;
    spec.name = name;
    spec.bundleIdentifier = "com.example." + name;
    spec.activationPolicy = policy;
    for (const Rect& frame : frames) {
        Desktop::WindowSpec window;
        window.frame = frame;
        spec.windows.push_back(window);
    }
    return spec;
}

std::optional<std::int32_t> pidOf(const std::shared_ptr<platform::workspace::RunningApplication>& application) {
    if (!application) return std::nullopt;
    return application->processIdentifier();
}

// Two displays side by side: the main one (1440 x 900) and one to its right (1280 x 800,
// top-aligned). In the framework's bottom-left space the second spans y 100 to 900.
std::vector<platform::sim::SimDisplays::Configuration> twoDisplays() {
    platform::sim::SimDisplays::Configuration main;
    main.id = 1;
    main.bounds = Rect(0, 0, 1440, 900);
    platform::sim::SimDisplays::Configuration second;
    second.id = 2;
    second.bounds = Rect(1440, 0, 1280, 800);
    return {main, second};
}

class AppLocatorTest : public ::testing::Test {
protected:
    AppLocatorTest() {
        auto set = desktop.backends();
        set.displays = displays;
        backends.emplace(std::move(set));
    }

    std::optional<std::int32_t> exactAt(std::optional<Point> point) {
        return MainActor::run([&] { return pidOf(AppLocator::exactApp(point)); });
    }

    Desktop desktop;
    std::shared_ptr<platform::sim::SimDisplays> displays = std::make_shared<platform::sim::SimDisplays>(twoDisplays());
    std::optional<platform::ScopedBackends> backends;
};

TEST_F(AppLocatorTest, TheOwnerOfTheFrontMostWindowUnderThePointWins) {
    const auto back = desktop.launch(appWith("Back", {Rect(0, 0, 400, 400)}));
    const auto front = desktop.launch(appWith("Front", {Rect(200, 200, 400, 400)}));
    struct Case {
        Point point;
        std::optional<std::int32_t> expected;
    };
    const Case cases[] = {
        {{300, 300}, front},       // both windows: the later one lies in front
        {{100, 100}, back},        // only the back window
        {{599, 599}, front},       // last point inside
        {{600, 300}, std::nullopt}, // the maximum edge is outside
        {{1000, 1000}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(exactAt(c.point), c.expected) << c.point.x << "," << c.point.y;
}

TEST_F(AppLocatorTest, OwnersThatDoNotQualifyAreSkippedForTheWindowBelow) {
    const auto document = desktop.launch(appWith("Document", {Rect(0, 0, 500, 500)}));
    desktop.launch(appWith("Accessory", {Rect(0, 0, 100, 100)}, ActivationPolicy::accessory));
    desktop.launch(appWith("Prohibited", {Rect(100, 0, 100, 100)}, ActivationPolicy::prohibited));
    auto unbundled = appWith("Unbundled", {Rect(200, 0, 100, 100)});
    unbundled.bundleIdentifier.reset();
    desktop.launch(unbundled);
    auto floating = appWith("Palette", {Rect(300, 0, 100, 100)});
    floating.windows[0].layer = 3;
    const auto palette = desktop.launch(floating);

    EXPECT_EQ(exactAt(Point{50, 50}), document);
    EXPECT_EQ(exactAt(Point{150, 50}), document);
    EXPECT_EQ(exactAt(Point{250, 50}), document);
    // Windows of every layer count: the palette above the document window wins.
    EXPECT_EQ(exactAt(Point{350, 50}), palette);
}

// An owner that hangs when asked what it is does not qualify once the budget on its answer has
// passed, and the main domain stays free while it is asked.
TEST_F(AppLocatorTest, AHungOwnerDoesNotQualifyOnceItsBudgetPassesAndTheMainDomainStaysFree) {
    const auto document = desktop.launch(appWith("Document", {Rect(0, 0, 500, 500)}));
    const auto hung = desktop.launch(appWith("Hung", {Rect(200, 200, 400, 400)}));
    const double budget = BoundedApplicationRead::budget();
    const auto& clock = desktop.readBudgetClock();
    const auto start = clock->now();
    const testing::ScopedHang hang(desktop, hung);
    const auto found = platform::Task<std::optional<std::int32_t>>::detached([&] { return exactAt(Point{300, 300}); });
    desktop.waitUntilBlocked(hung, 1);

    EXPECT_EQ(exactAt(Point{100, 100}), document);
    testing::passReadBudget(clock, start, budget);
    EXPECT_EQ(found.value(), document);
}

// A window list that the test writes row by row, over the simulated workspace.
class FixedWindowList final : public platform::cg::WindowListBackend {
public:
    explicit FixedWindowList(std::optional<Value> rows) : rows_(std::move(rows)) {}
    std::optional<Value> copyWindowInfo(std::uint32_t, std::uint32_t) override { return rows_; }

private:
    std::optional<Value> rows_;
};

Value row(std::optional<Value> owner, std::optional<Value::Dictionary> bounds) {
    Value::Dictionary entries;
    if (owner) entries.emplace_back(Value::string("kCGWindowOwnerPID"), *owner);
    if (bounds) entries.emplace_back(Value::string("kCGWindowBounds"), Value::dictionary(*bounds));
    return Value::dictionary(std::move(entries));
}

Value::Dictionary bounds(double x, double y, double width, double height) {
    return {{Value::string("X"), Value::real(x)},
            {Value::string("Y"), Value::integer(static_cast<std::int64_t>(y))},
            {Value::string("Width"), Value::real(width)},
            {Value::string("Height"), Value::real(height)}};
}

TEST_F(AppLocatorTest, RowsWithoutOwnerOrBoundsAreInvisibleAndHiddenOwnersNeverQualify) {
    auto hiddenSpec = appWith("Hidden", {});
    hiddenSpec.hidden = true;
    const auto hidden = desktop.launch(hiddenSpec);
    const auto shown = desktop.launch(appWith("Shown", {}));
    auto partial = bounds(0, 0, 100, 100);
    partial.pop_back();
    const Value rows = Value::array({
        row(Value::integer(hidden), bounds(0, 0, 100, 100)),     // hidden owner
        row(std::nullopt, bounds(0, 0, 100, 100)),                // no owner
        row(Value::integer(shown), partial),                     // no height
        row(Value::string("1"), bounds(0, 0, 100, 100)),          // owner not a number
        row(Value::integer(1LL << 40), bounds(0, 0, 100, 100)),   // owner beyond 32 bits
        row(Value::integer(shown), bounds(50, 50, 100, 100)),
    });
    auto set = desktop.backends();
    set.displays = displays;
    set.windowList = std::make_shared<FixedWindowList>(rows);
    platform::ScopedBackends fixed(set);
    EXPECT_EQ(exactAt(Point{10, 10}), std::nullopt);
    EXPECT_EQ(exactAt(Point{60, 60}), shown);

    // A list with anything but dictionaries in it is no list.
    set.windowList = std::make_shared<FixedWindowList>(
        Value::array({row(Value::integer(shown), bounds(50, 50, 100, 100)), Value::integer(1)}));
    platform::ScopedBackends mixed(set);
    EXPECT_EQ(exactAt(Point{60, 60}), std::nullopt);
}

TEST_F(AppLocatorTest, WithoutAWindowListNothingIsFound) {
    desktop.launch(appWith("Editor", {Rect(0, 0, 400, 400)}));
    desktop.setWindowListAvailable(false);
    EXPECT_EQ(exactAt(Point{10, 10}), std::nullopt);
}

TEST_F(AppLocatorTest, ThePointerIsConvertedThroughTheScreenThatHoldsIt) {
    const auto topLeft = desktop.launch(appWith("TopLeft", {Rect(0, 0, 200, 200)}));
    const auto bottomLeft = desktop.launch(appWith("BottomLeft", {Rect(0, 800, 200, 200)}));
    const auto right = desktop.launch(appWith("Right", {Rect(1440, 0, 200, 200)}));
    const auto rightLow = desktop.launch(appWith("RightLow", {Rect(1440, 700, 200, 200)}));
    struct Case {
        const char* name;
        Point cursor; // window-server coordinates
        std::optional<std::int32_t> expected;
    };
    const Case cases[] = {
        {"main display", {100, 100}, topLeft},
        {"main display, bottom", {100, 850}, bottomLeft},
        {"second display", {1500, 100}, right},
        {"second display, bottom", {1500, 750}, rightLow},
        // The top edge of the main display is its maximum y in the framework's space, which no
        // screen contains: the framework's position (100, 900) is compared unconverted.
        {"on the maximum edge", {100, 0}, bottomLeft},
        // Below the second display: on no screen, so the framework's position (1500, 50) is
        // compared unconverted and lands on the window at the top of the second display.
        {"on no screen", {1500, 850}, right},
    };
    for (const auto& c : cases) {
        displays->setCursor(c.cursor);
        EXPECT_EQ(exactAt(std::nullopt), c.expected) << c.name;
    }
}

TEST_F(AppLocatorTest, FallsBackToTheFrontmostApplicationAndSaysSo) {
    const auto editor = desktop.launch(appWith("Editor", {Rect(0, 0, 100, 100)}));
    const auto mixer = desktop.launch(appWith("Mixer", {Rect(500, 500, 100, 100)}));
    platform::testing::LogCapture capture(platform::log::Level::debug);
    MainActor::run([&] {
        EXPECT_EQ(pidOf(AppLocator::app(Point{10, 10})), editor);
        // No window there and no frontmost application.
        EXPECT_EQ(AppLocator::app(Point{300, 300}), nullptr);
        desktop.activate(mixer);
        EXPECT_EQ(pidOf(AppLocator::app(Point{300, 300})), mixer);
    });
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2U);
    for (const auto& record : records) {
        EXPECT_EQ(record.subsystem, "app.tovik.ulmark");
        EXPECT_EQ(record.category, "AppLocator");
        EXPECT_EQ(record.level, platform::log::Level::debug);
    }
    // The name is a private value of the log.
    EXPECT_EQ(records[0].message, "app(at:): falling back to frontmost <private>");
}

} // namespace
} // namespace ulmark
