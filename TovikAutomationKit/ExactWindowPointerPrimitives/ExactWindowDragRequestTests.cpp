/*
 * Pins down which drag requests pass validation, which exception the others raise, and how a
 * request travels through JSON. Most cases start from one valid request and change a single field,
 * so a failure points at the rule for that field. Targets come either from the constructor or from
 * decoded JSON, the second being used where the captured bounds must disagree with the target's
 * own. Refusals are compared as whole values, wording included.
 */
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragRequest.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;

const std::string kSnapshot = "ps1_0123456789abcdef0123456789abcdef";
// Spans x from 100 to 500 and y from 100 to 400; the edge cases below are worked out from these
// numbers.
const platform::Rect kBounds(100, 100, 400, 300);

// Rows that vary only the identity leave `bounds` at its default, which equals the captured bounds
// they pass, so the stale check stays quiet.
UIAutomationTarget::ExactWindow window(WindowMutationIdentity identity, platform::Rect bounds = kBounds) {
    return UIAutomationTarget::ExactWindow(std::move(identity), bounds, std::nullopt);
}

// The valid baseline: window 7, owner process 42, start identity 99. Both endpoints lie well
// inside the bounds, so a row can move one without disturbing the other.
ExactWindowDragRequest request() {
    return ExactWindowDragRequest{kSnapshot,
                                  window(WindowMutationIdentity{7, 42, 99, kBounds, false}),
                                  {150, 150},
                                  {300, 250},
                                  500,
                                  20,
                                  ExactWindowHeldPointerButton::left};
}

// Adjacent literals join into one string, so this text equals the one in `validate()` although the
// line breaks fall elsewhere.
const DesktopActionFailure kRefusal = DesktopActionFailure::preDispatchRefusal(
    DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
    "Background drag requires distinct finite endpoints inside one exact snapshot window, a duration of "
    "1...10000 "
    "milliseconds, and 1...96 samples.",
    "Capture the exact window again; use explicit foreground mode for cross-window gestures.", std::nullopt,
    std::nullopt);

// Only a `DesktopActionFailure` is caught. A stale error escapes and fails the test, so a row
// cannot pass for the wrong reason.
void expectRefused(const ExactWindowDragRequest& drag) {
    try {
        drag.validate();
        ADD_FAILURE() << "accepted";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure, kRefusal);
        EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
    }
}

// A target as a peer may send it: decoded, so nothing checked its captured bounds.
UIAutomationTarget::ExactWindow decodedWindow(const std::string& identityJson,
                                              const std::string& boundsJson) {
    // Both arguments are pasted in unescaped and must each be a complete JSON value.
    return json::decode<UIAutomationTarget::ExactWindow>(
        R"({"identity":)" + identityJson + R"(,"bounds":)" + boundsJson + "}", json::CoderOptions::bridge());
}

TEST(ExactWindowDragRequest, AcceptsTheEdgesOfEveryRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::function<void(ExactWindowDragRequest&)> accepted[] = {
        [](ExactWindowDragRequest& r) { r.durationMilliseconds = 1; },
        [](ExactWindowDragRequest& r) { r.durationMilliseconds = 10000; },
        [](ExactWindowDragRequest& r) { r.steps = 1; },
        [](ExactWindowDragRequest& r) { r.steps = 96; },
        [](ExactWindowDragRequest& r) {
            // A purely vertical drag of one point is enough, since only one coordinate has to
            // differ.
            r.to = {r.from.x, r.from.y + 1};
        },
        [](ExactWindowDragRequest& r) {
            r.from = {100, 100};
        }, // the left and top edges are inside
        [](ExactWindowDragRequest& r) {
            // Just inside the far edges, which lie at x = 500 and y = 400 and are themselves
            // refused below.
            r.to = {499.5, 399.5};
        },
        [](ExactWindowDragRequest& r) {
            // The highest accepted window number, on a window marked minimized, which validation
            // does not look at.
            r.target = window(WindowMutationIdentity{4294967295, 1, 1, kBounds, true});
        },
        [](ExactWindowDragRequest& r) { r.button = ExactWindowHeldPointerButton::right; },
    };
    for (const auto& change : accepted) {
        // A fresh copy for each row keeps one change from leaking into the next.
        ExactWindowDragRequest drag = request();
        change(drag);
        EXPECT_NO_THROW(drag.validate());
    }

    const std::function<void(ExactWindowDragRequest&)> refused[] = {
        [](ExactWindowDragRequest& r) { r.durationMilliseconds = 0; },
        [](ExactWindowDragRequest& r) { r.durationMilliseconds = 10001; },
        [](ExactWindowDragRequest& r) { r.steps = 0; },
        [](ExactWindowDragRequest& r) { r.steps = 97; },
        [](ExactWindowDragRequest& r) { r.to = r.from; },
        [](ExactWindowDragRequest& r) {
            // The origin 100 plus the width 400 gives 500, the first x that no longer counts as
            // inside.
            r.to = {500, 200};
        }, // right edge
        [](ExactWindowDragRequest& r) {
            r.from = {200, 400};
        }, // bottom edge
        [](ExactWindowDragRequest& r) {
            r.from = {99.9, 200};
        },
        [](ExactWindowDragRequest& r) {
            // NaN compares unequal to 300, so this endpoint still counts as distinct and has to be
            // refused on other grounds.
            r.from = {std::nan(""), 200};
        },
        [inf](ExactWindowDragRequest& r) {
            r.to = {200, inf};
        },
        [](ExactWindowDragRequest& r) { r.snapshotID = "ps1_0123456789ABCDEF0123456789abcdef"; },
        [](ExactWindowDragRequest& r) { r.snapshotID = "ps1_0123456789abcdef0123456789abcde"; },
        [](ExactWindowDragRequest& r) { r.snapshotID = ""; },
        [](ExactWindowDragRequest& r) {
            r.target = window(WindowMutationIdentity{0, 42, 99, kBounds, false});
        },
        [](ExactWindowDragRequest& r) {
            // One above the largest unsigned 32-bit value.
            r.target = window(WindowMutationIdentity{4294967296, 42, 99, kBounds, false});
        },
        [](ExactWindowDragRequest& r) {
            r.target = window(WindowMutationIdentity{7, 0, 99, kBounds, false});
        },
        [](ExactWindowDragRequest& r) {
            r.target = window(WindowMutationIdentity{7, 42, 0, kBounds, false});
        },
        [](ExactWindowDragRequest& r) {
            // With no captured bounds there is nothing to compare, so this is an invalid request
            // and not a stale one.
            r.target = window(WindowMutationIdentity{7, 42, 99, std::nullopt, false});
        },
        [](ExactWindowDragRequest& r) {
            const platform::Rect flat(100, 100, 400, 0);
            // The flat rectangle is both the captured and the current bounds. Were they to differ,
            // the stale error would come first and the zero height would go untested.
            r.target = window(WindowMutationIdentity{7, 42, 99, flat, false}, flat);
        },
    };
    int row = 0;
    for (const auto& change : refused) {
        // Names the failing row, counting from 0, so the right edge case is row 5.
        SCOPED_TRACE(row++);
        ExactWindowDragRequest drag = request();
        change(drag);
        expectRefused(drag);
    }
}

TEST(ExactWindowDragRequest, DifferingCapturedBoundsAreStaleBeforeAnythingElse) {
    ExactWindowDragRequest drag = request();
    // The zero identifiers, and the 500 steps set next, would each earn a refusal. The stale error
    // must still win, because the bounds comparison runs first.
    drag.target = decodedWindow(
        R"({"windowID":0,"ownerProcessIdentifier":0,"ownerProcessStartIdentity":0,"capturedBounds":[[0,0],[10,10]]})",
        "[[100,100],[400,300]]");
    drag.steps = 500;
    try {
        drag.validate();
        ADD_FAILURE() << "accepted";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::snapshotStale(
                             "Exact-window receipt bounds do not match the captured window identity"));
    }
    // A decoded target whose captured bounds agree is judged like any other.
    drag = request();
    drag.target = decodedWindow(R"({"windowID":7,"ownerProcessIdentifier":42,"ownerProcessStartIdentity":99,)"
                                R"("capturedBounds":[[100,100],[400,300]]})",
                                "[[100,100],[400,300]]");
    EXPECT_NO_THROW(drag.validate());
}

TEST(ExactWindowDragRequest, DispatchedUnitCountAndJson) {
    ExactWindowDragRequest drag = request();
    // The smallest and largest counts give 1 + 3 = 4 and 96 + 3 = 99; counts outside the range
    // give 0, negative ones included.
    for (const auto& [steps, units] :
         {std::pair<std::int64_t, std::int64_t>{1, 4}, {96, 99}, {0, 0}, {97, 0}, {-5, 0}}) {
        drag.steps = steps;
        EXPECT_EQ(drag.dispatchedUnitCount(), units) << steps;
    }

    const auto options = json::CoderOptions::bridge();
    const std::string text = json::encode(request(), options);
    // Fixes the key names and the array form of points and rectangles, which a round trip alone
    // would not notice changing.
    platform::testing::expectJsonEquals(
        text,
        R"({"snapshotID":"ps1_0123456789abcdef0123456789abcdef","target":{"identity":{"windowID":7,)"
        R"("ownerProcessIdentifier":42,"ownerProcessStartIdentity":99,"capturedBounds":[[100,100],[400,300]],)"
        R"("isMinimized":false},"bounds":[[100,100],[400,300]]},"from":[150,150],"to":[300,250],)"
        R"("durationMilliseconds":500,"steps":20,"button":"left"})");
    EXPECT_EQ(json::decode<ExactWindowDragRequest>(text, options), request());

    // Decoding checks the shape only.
    const auto oversampled = json::decode<ExactWindowDragRequest>(
        R"({"snapshotID":"x","target":{"identity":{"windowID":7,"ownerProcessIdentifier":42,)"
        R"("ownerProcessStartIdentity":99},"bounds":[[0,0],[1,1]]},"from":[0,0],"to":[0,0],)"
        R"("durationMilliseconds":1,"steps":500,"button":"right"})",
        options);
    // The count survives decoding unclamped, so `validate()` is what turns it down.
    EXPECT_EQ(oversampled.steps, 500);
    // Captured bounds are absent from this JSON, so the outcome is the refusal and not the stale
    // error.
    expectRefused(oversampled);
    // The `button` key is missing here. Decoding throws and does not fall back on the member's
    // default of `left`.
    EXPECT_THROW(json::decode<ExactWindowDragRequest>(
                     R"({"snapshotID":"x","target":{"identity":{"windowID":7,"ownerProcessIdentifier":42,)"
                     R"("ownerProcessStartIdentity":99},"bounds":[[0,0],[1,1]]},"from":[0,0],"to":[0,0],)"
                     R"("durationMilliseconds":1,"steps":5})",
                     options),
                 json::DecodingError);
}

} // namespace
} // namespace tovik::automation
