/*
 * Checks the window routes in two ways: with hand-made rows and candidates for the functions that
 * only compute, and with a simulated editor for the Accessibility receiver. Rows are built by a
 * helper with usable defaults, so a test states just the field it spoils, and a recording provider
 * replaces the window server's list and keeps the options it was asked with. The expected values
 * fix the defaults for missing fields, the order of candidates, the half-open edges and the exact
 * refusal texts. A change to any of these in the driver shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace tovik::automation {
namespace {

namespace cg = platform::cg;
using Candidate = BackgroundInputDriver::MouseWindowRouteCandidate;
using platform::Value;

constexpr double kRouteNaN = std::numeric_limits<double>::quiet_NaN();

// Writes a rectangle as the dictionary of X, Y, Width and Height that a window-list row carries
// under its bounds key.
Value routeBounds(double x, double y, double width, double height) {
    return Value::dictionary({{Value::string("X"), Value::real(x)},
                              {Value::string("Y"), Value::real(y)},
                              {Value::string("Width"), Value::real(width)},
                              {Value::string("Height"), Value::real(height)}});
}

// One window-list row; a field left out is not written.
struct RouteRow {
    // The defaults describe a normal window 7 of process 42. Alpha and the on-screen flag start
    // unset so that the driver's own defaults become visible.
    std::optional<Value> number = Value::integer(7);
    std::optional<Value> owner = Value::integer(42);
    std::optional<Value> layer = Value::integer(0);
    std::optional<Value> bounds = routeBounds(0, 0, 100, 100);
    std::optional<Value> alpha;
    std::optional<Value> onScreen;

    Value value() const {
        Value::Dictionary entries;
        // An unset field leaves its key out altogether, which is different from a key with an
        // unusable value; the tests need both.
        const auto put = [&](std::string_view key, const std::optional<Value>& field) {
            if (field)
                entries.emplace_back(Value::string(std::string(key)), *field);
        };
        put(cg::kCGWindowNumber, number);
        put(cg::kCGWindowOwnerPID, owner);
        put(cg::kCGWindowLayer, layer);
        put(cg::kCGWindowBounds, bounds);
        put(cg::kCGWindowAlpha, alpha);
        put(cg::kCGWindowIsOnscreen, onScreen);
        return Value::dictionary(std::move(entries));
    }
};

// A window list of fixed rows that records what it was asked for.
struct RouteListRecorder {
    // Unset stands for a list that could not be read, an empty vector for a list without windows.
    std::optional<std::vector<Value>> rows;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;

    SystemIdentityResolver::WindowListProvider provider() {
        // Captures the recorder itself, so the recorder must outlive the provider, and rows
        // changed later show in the next call. It answers the same rows whatever the options are;
        // filtering by window is left to the code under test.
        return [this](std::uint32_t options, std::uint32_t relativeTo) {
            asked.emplace_back(options, relativeTo);
            return rows;
        };
    }
};

// What the route resolution answers: the window id, "none", or the text of its refusal.
std::string resolvedRouteText(platform::Point at, std::int32_t pid, std::optional<std::uint32_t> exact,
                              const std::vector<Candidate>& candidates) {
    try {
        const auto window = BackgroundInputDriver::resolveTargetWindowID(at, pid, exact, candidates);
        return window ? "window " + std::to_string(*window) : "none";
    } catch (const TovikError& error) {
        // Refusals as a stale snapshot give their bare text; another error gets a prefix, so it
        // cannot pass for an expected refusal.
        if (const auto* stale = error.as<TovikError::SnapshotStale>())
            return stale->text;
        return "other: " + error.localizedDescription();
    }
}

TEST(BackgroundInputDriverPointerRoutes, ListRowsBecomeCandidatesInOrderAndIncompleteRowsAreDropped) {
    RouteRow noLayer;
    noLayer.layer.reset();
    RouteRow noBounds;
    noBounds.number = Value::integer(9);
    // Present but of the wrong kind, which has to drop the row just as a missing field does.
    noBounds.bounds = Value::string("not a dictionary");
    RouteRow noOwner;
    noOwner.owner.reset();
    RouteRow hugeNumber;
    // Too large for a 32-bit window number; cut down it would be 0, so the row must be dropped and
    // not converted.
    hugeNumber.number = Value::integer(std::int64_t{1} << 32);
    RouteRow transparent;
    transparent.number = Value::integer(3);
    transparent.alpha = Value::real(0.25);
    // Contradicts the list it came from, which was asked for on-screen windows: the row's own word
    // has to win.
    transparent.onScreen = Value::boolean(false);
    RouteRow oddAlpha;
    oddAlpha.number = Value::integer(4);
    // A fractional layer is cut toward zero, 25.9 to 25, while the unreadable alpha below falls
    // back to 1.0.
    oddAlpha.layer = Value::real(25.9);
    oddAlpha.alpha = Value::string("half");

    RouteListRecorder list;
    list.rows = std::vector<Value>{RouteRow{}.value(), noLayer.value(),     noBounds.value(), noOwner.value(),
                                   hugeNumber.value(), transparent.value(), oddAlpha.value()};
    const auto candidates = BackgroundInputDriver::mouseWindowRouteCandidates(std::nullopt, list.provider());

    ASSERT_EQ(list.asked.size(), 1U);
    EXPECT_EQ(list.asked[0].first, 17U); // on-screen only, desktop elements excluded
    EXPECT_EQ(list.asked[0].second, 0U);
    const platform::Rect square(0, 0, 100, 100);
    // Seven rows go in and three come out, 7, 3 and 4, in their original order.
    EXPECT_EQ(candidates, (std::vector<Candidate>{{7, 42, 0, square, 1.0, true},
                                                  {3, 42, 0, square, 0.25, false},
                                                  {4, 42, 25, square, 1.0, true}}));
}

TEST(BackgroundInputDriverPointerRoutes, AnExactWindowIsReadFromItsCatalogEntryAndIsOffScreenUnlessItSaysSo) {
    RouteListRecorder list;
    // The row has no on-screen flag, so the exact read reports false where the general list would
    // report true. Asking for window 8 later still returns this row from the provider, and the
    // driver has to reject it by its number.
    list.rows = std::vector<Value>{RouteRow{}.value()};
    EXPECT_EQ(BackgroundInputDriver::mouseWindowRouteCandidates(7, list.provider()),
              (std::vector<Candidate>{{7, 42, 0, platform::Rect(0, 0, 100, 100), 1.0, false}}));
    ASSERT_FALSE(list.asked.empty());
    EXPECT_EQ(list.asked[0], std::make_pair(cg::kCGWindowListOptionIncludingWindow, 7U));

    // Absent from both lists, or no list at all: no candidates, so the route refuses the window.
    EXPECT_TRUE(BackgroundInputDriver::mouseWindowRouteCandidates(8, list.provider()).empty());
    // From here the list itself is unavailable, which must give the same empty answer as an absent
    // window.
    list.rows.reset();
    EXPECT_TRUE(BackgroundInputDriver::mouseWindowRouteCandidates(7, list.provider()).empty());
    EXPECT_TRUE(BackgroundInputDriver::mouseWindowRouteCandidates(std::nullopt, list.provider()).empty());
    const auto none = BackgroundInputDriver::mouseWindowRouteCandidates(7, list.provider());
    EXPECT_EQ(resolvedRouteText(platform::Point{5, 5}, 42, 7, none), "Target window 7 no longer exists");
}

TEST(BackgroundInputDriverPointerRoutes, IntegersAreReadFromNumbersOnly) {
    const Value integer = Value::integer(12);
    const Value real = Value::real(-3.7);
    const Value text = Value::string("12");
    const Value flag = Value::boolean(true);
    EXPECT_EQ(BackgroundInputDriver::intValue(&integer), 12);
    // Truncation goes toward zero: -3.7 gives -3, where rounding down would give -4.
    EXPECT_EQ(BackgroundInputDriver::intValue(&real), -3);
    EXPECT_EQ(BackgroundInputDriver::intValue(&text), std::nullopt);
    // A boolean is not accepted as 0 or 1.
    EXPECT_EQ(BackgroundInputDriver::intValue(&flag), std::nullopt);
    EXPECT_EQ(BackgroundInputDriver::intValue(nullptr), std::nullopt);
}

TEST(BackgroundInputDriverPointerRoutes, TheReceivingWindowIsProvenOrRefused) {
    const platform::Rect big(0, 0, 400, 400);
    // The point (10, 10) lies in all four windows, so at that point the owner, the layer or the
    // order decides, not the bounds.
    const std::vector<Candidate> list{
        {20, 99, 0, big, 1.0, true},                          // another process in front
        {21, 42, 3, platform::Rect(0, 0, 50, 50), 1.0, true}, // a floating panel of the target
        {22, 42, 0, platform::Rect(0, 0, 200, 200), 1.0, true},
        {23, 42, 0, big, 1.0, true},
    };
    struct Case {
        platform::Point at;
        std::optional<std::uint32_t> exact;
        std::string expected;
    };
    // Each refusal of a listed window breaks one rule alone. At (250, 10) window 23 of the same
    // process would fit, yet the request for 22 is refused and not redirected. Window 22 spans x
    // from 0 up to 200, so x = 200 is already outside.
    const std::vector<Case> cases{
        {{10, 10}, std::nullopt, "window 22"}, // frontmost normal window of the process; panel skipped
        {{300, 300}, std::nullopt, "window 23"},
        {{450, 10}, std::nullopt, "none"},
        {{10, 10}, 23U, "window 23"},
        {{10, 10}, 24U, "Target window 24 no longer exists"},
        {{10, 10}, 20U, "Target window 20 is now owned by another process"},
        {{10, 10}, 21U, "Target window 21 is no longer interactive"},
        {{250, 10}, 22U, "Resolved click point is outside target window 22"},
        {{200, 10},
         22U,
         "Resolved click point is outside target window 22"}, // half-open
        {{kRouteNaN, 10}, 23U, "Resolved click point is outside target window 23"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolvedRouteText(c.at, 42, c.exact, list), c.expected) << c.at.x << "," << c.at.y;
}

TEST(BackgroundInputDriverPointerRoutes, OnlyAVisibleOnScreenRowUnderThePointIsAnOnScreenRoute) {
    // Spans x from 100 to 300 and y from 100 to 200, so (150, 150) is inside and x = 300 lies on
    // the excluded right edge.
    const platform::Rect frame(100, 100, 200, 100);
    const Candidate good{5, 42, 0, frame, 1.0, true};
    Candidate hidden = good;
    hidden.isOnScreen = false;
    Candidate transparent = good;
    transparent.alpha = 0;
    Candidate nanAlpha = good;
    nanAlpha.alpha = kRouteNaN;
    Candidate flat = good;
    flat.bounds = platform::Rect(100, 100, 0, 100);
    Candidate infinite = good;
    // Would contain the point by its left edge and endless width, so it is refused for not being
    // finite.
    infinite.bounds = platform::Rect(100, 100, std::numeric_limits<double>::infinity(), 100);
    Candidate other = good;
    other.windowID = 6;

    const platform::Point inside{150, 150};
    // Each copy differs from the good row in one field, so a result here points to the single
    // check that let it through.
    for (const Candidate& failing : {hidden, transparent, nanAlpha, flat, infinite, other})
        EXPECT_EQ(BackgroundInputDriver::exactOnScreenWindowRoute(inside, 5, {failing}), std::nullopt);
    // A failing row does not end the scan.
    EXPECT_EQ(BackgroundInputDriver::exactOnScreenWindowRoute(inside, 5, {hidden, transparent, good}), good);
    EXPECT_EQ(BackgroundInputDriver::exactOnScreenWindowRoute({300, 150}, 5, {good}), std::nullopt);
    EXPECT_EQ(BackgroundInputDriver::exactOnScreenWindowRoute({kRouteNaN, 150}, 5, {good}), std::nullopt);
    Candidate zero = good;
    // The row matches the requested number 0, which shows that the refusal comes from the number
    // itself and not from a failed lookup.
    zero.windowID = 0;
    EXPECT_EQ(BackgroundInputDriver::exactOnScreenWindowRoute(inside, 0, {zero}), std::nullopt);
    EXPECT_EQ(BackgroundInputDriver::exactOnScreenWindowRoute(inside, 5, {}), std::nullopt);
}

class BackgroundPointerReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor =
            platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
        document = *desktop.windowID(editor, "document");
    }

    platform::sim::Desktop desktop;
    // Built from the desktop above, so it must be declared after it and is destroyed before it.
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t editor = 0;
    std::uint32_t document = 0;
};

TEST_F(BackgroundPointerReceiverTest, TheReceiverNamesTheWindowOwnerTheWindowAndTheElementsProcess) {
    ulmark::testing::outsideEveryDomain([&] {
        const platform::Point save{280, 126};
        // Window owner and element process are the same editor here, so this value would not
        // reveal the two being swapped.
        const BackgroundInputDriver::PointerReceiverIdentity expected{editor, document, editor};
        EXPECT_EQ(BackgroundInputDriver::accessibilityPointerReceiver(save), expected);

        // The element's own window number fails; its "AXWindow" still answers.
        desktop.setWindowNumberFault(*desktop.element(editor, "save"), -25205);
        EXPECT_EQ(BackgroundInputDriver::accessibilityPointerReceiver(save), expected);

        EXPECT_EQ(BackgroundInputDriver::accessibilityPointerReceiver({kRouteNaN, 126}), std::nullopt);
        EXPECT_EQ(BackgroundInputDriver::accessibilityPointerReceiver(
                      {280, std::numeric_limits<double>::infinity()}),
                  std::nullopt);
    });
}

TEST_F(BackgroundPointerReceiverTest, AWindowTheCatalogDoesNotListIsNoReceiver) {
    ulmark::testing::outsideEveryDomain([&] {
        // Takes away the final confirmation: without a catalog entry the element under the point
        // names no receiver.
        desktop.setWindowListAvailable(false);
        EXPECT_EQ(BackgroundInputDriver::accessibilityPointerReceiver({280, 126}), std::nullopt);
    });
}

} // namespace
} // namespace tovik::automation
