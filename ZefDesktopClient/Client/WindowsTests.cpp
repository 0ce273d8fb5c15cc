/*
 * Checks the `windows` reply from inventory to JSON, with three windows that differ in the facts
 * deciding whether a target is given. The helpers build a listed window and then attach a mutation
 * identity to it; the one test encodes the whole listing and compares it with the expected
 * document.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Testing/JsonTesting.hpp"
#include "ZefDesktopClient/Client/Windows.hpp"

namespace zef::client {
namespace {

namespace automation = tovik::automation;
using automation::ServiceWindowInfo;
using automation::WindowObservationCapability;
using platform::testing::expectJsonEquals;
using WindowInventory = automation::DesktopTargetPlanning::Inventory<ServiceWindowInfo>;

ServiceWindowInfo window(std::int64_t id, std::string title, platform::Rect bounds) {
    ServiceWindowInfo info;
    info.windowID = id;
    info.title = std::move(title);
    info.bounds = bounds;
    return info;
}

// Takes the window id and the minimized flag from `info`, so those two agree with the listing by
// construction, while the owner and the captured bounds are free to disagree. Set `isMinimized`
// before calling this, or the identity keeps the old value.
ServiceWindowInfo pinned(ServiceWindowInfo info, std::int32_t owner, std::uint64_t start,
                         std::optional<platform::Rect> captured) {
    info.mutationIdentity =
        automation::WindowMutationIdentity{info.windowID, owner, start, captured, info.isMinimized};
    return info;
}

TEST(Windows, OnlyWindowsOfTheRequestedProcessWithTheirListedBoundsArePinned) {
    const platform::Rect slider(100, 120, 640, 480);
    // The one window that earns a target: owner 42 is the requested process and the captured
    // bounds equal the listed ones. The start identity is the largest 64-bit value, to show that
    // no digit is lost.
    auto key = pinned(window(201, "Slider", slider), 42, 18446744073709551615ull, slider);
    key.isKeyWindow = true;
    key.isOnScreen = true;
    key.observationCapability = WindowObservationCapability::combinedEligible();
    // Fails on the owner alone: 43 against the requested 42, with matching bounds.
    auto foreign = pinned(window(202, "Foreign", slider), 43, 7, slider);
    foreign.observationCapability = WindowObservationCapability::pixelsOnly(
        WindowObservationCapability::PixelsOnlyReason::noMatchingAccessibilityWindow);
    // Fails on the bounds alone: captured at (0, 0) but listed at (100, 120), with the same size
    // and the right owner.
    auto moved = pinned(window(203, "Moved", slider), 42, 7, platform::Rect(0, 0, 640, 480));
    const std::string doc =
        platform::json::encode(Windows::make(42, WindowInventory::complete({key, foreign, moved})),
                               platform::json::CoderOptions::plain());
    // Searches the raw text, so this also fixes the order in which the members of `bounds` are
    // written.
    EXPECT_NE(doc.find(R"("bounds":{"x":100,"y":120,"width":640,"height":480})"), std::string::npos) << doc;
    expectJsonEquals(doc, R"({"pid":42,"windows":[
        {"window_id":201,"window_title":"Slider","bounds":{"x":100,"y":120,"width":640,"height":480},"is_on_screen":true,"is_minimized":false,"is_key":true,"observation_capability":"combined_eligible","process_start_identity_decimal":"18446744073709551615","target":{"pid":42,"process_start_identity_decimal":"18446744073709551615","window_id":201,"bounds":{"x":100,"y":120,"width":640,"height":480},"is_minimized":false}},
        {"window_id":202,"window_title":"Foreign","bounds":{"x":100,"y":120,"width":640,"height":480},"is_on_screen":false,"is_minimized":false,"observation_capability":"pixels_only","observation_reason":"no_matching_accessibility_window","process_start_identity_decimal":"7"},
        {"window_id":203,"window_title":"Moved","bounds":{"x":100,"y":120,"width":640,"height":480},"is_on_screen":false,"is_minimized":false,"process_start_identity_decimal":"7"}],"inventory_completeness":"complete","inventory_warnings":[]})");
}

} // namespace
} // namespace zef::client
