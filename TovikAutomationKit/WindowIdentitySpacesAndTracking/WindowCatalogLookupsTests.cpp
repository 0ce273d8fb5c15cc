/*
 * Checks the window lookup, the renderability filter and the focus read-back, mostly over
 * hand-built window lists. `entry` makes a complete catalog entry that a test then spoils in one
 * respect; `Catalog` feeds such entries to the lookup both as the list and as the live windows, so
 * the two agree unless a test supplies another live reader. The read-back fixture adds a scripted
 * focus, frontmost process and clock, read through its fields at call time. The last test swaps
 * the scripts for the default readers over a simulated desktop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowCGInfoLookup.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowFiltering.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowFocusReadback.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/FocusError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using platform::Value;
namespace cg = platform::cg;
using Mode = WindowFiltering::Mode;

constexpr std::int32_t kOwner = 501;
constexpr std::uint64_t kGeneration = 77;
const Rect kBounds(100, 120, 800, 600);

Value key(std::string_view name) {
    return Value::string(std::string(name));
}

Value bounds(const Rect& rect) {
    return Value::dictionary({{Value::string("X"), Value::real(rect.origin.x)},
                              {Value::string("Y"), Value::real(rect.origin.y)},
                              {Value::string("Width"), Value::real(rect.size.width)},
                              {Value::string("Height"), Value::real(rect.size.height)}});
}

// A catalog entry; `extra` entries replace or add keys.
Value entry(Value number, const Rect& rect = kBounds, Value::Dictionary extra = {}) {
    Value::Dictionary fields{{key(cg::kCGWindowNumber), std::move(number)},
                             {key(cg::kCGWindowOwnerPID), Value::integer(kOwner)},
                             {key(cg::kCGWindowBounds), bounds(rect)},
                             {key(cg::kCGWindowName), Value::string("Document")},
                             {key(cg::kCGWindowLayer), Value::integer(0)},
                             {key(cg::kCGWindowAlpha), Value::real(1)},
                             {key(cg::kCGWindowIsOnscreen), Value::boolean(true)},
                             {key(cg::kCGWindowSharingState), Value::integer(1)}};
    // Overrides go after the defaults and leave them in place, so a replacement relies on the
    // later of two equal keys winning.
    for (auto& field : extra)
        fields.push_back(std::move(field));
    return Value::dictionary(std::move(fields));
}

// Stands in for an absent key by overriding the default with null, which the lookup is expected to
// read as missing.
Value::Dictionary without(std::string_view name) {
    return {{key(name), Value::null()}};
}

// Readers over a fixed window list: the owner's generation is 77 and the live windows are the
// entries themselves.
struct Catalog {
    std::vector<Value> windows;

    // The main-window reader is a stub that says yes to 42 alone, so a test can tell its answer
    // from anything found in the entry.
    std::optional<ServiceWindowInfo> info(std::int64_t windowID) const {
        return WindowCGInfoLookup::serviceWindowInfo(
            windowID, windows, [](std::uint32_t id) { return id == 42; }, generation, live());
    }
    // Any process but 501 has no generation, which is how an owner that cannot be pinned is
    // played.
    static std::optional<std::uint64_t> generation(std::int32_t pid) {
        return pid == kOwner ? std::optional<std::uint64_t>(kGeneration) : std::nullopt;
    }
    SystemIdentityResolver::WindowIdentityProvider live() const {
        // The list is copied into the closure, so the provider does not depend on the `Catalog`
        // staying alive.
        return [windows = windows](std::uint32_t id) -> std::optional<SystemWindowIdentity> {
            const auto found = SystemIdentityResolver::entryNumbered(id, windows);
            return found ? SystemIdentityResolver::windowIdentity(*found) : std::nullopt;
        };
    }
};

// Two entries carry number 42. The expected bounds are those of the earlier one, 800 by 600, so
// taking the 10 by 10 entry would fail here.
TEST(WindowCGInfoLookupTests, BuildsAPinnedRecordFromTheFirstMatchingEntry) {
    const Catalog catalog{
        {entry(Value::integer(7)), entry(Value::integer(42)), entry(Value::integer(42), Rect(0, 0, 10, 10))}};
    const auto info = catalog.info(42);
    ASSERT_TRUE(info.has_value());
    ServiceWindowInfo expected;
    expected.windowID = 42;
    expected.title = "Document";
    expected.bounds = kBounds;
    expected.isMainWindow = true;
    expected.alpha = 1;
    expected.isOnScreen = true;
    expected.sharingState = WindowSharingState::readOnly;
    expected.mutationIdentity = WindowMutationIdentity{42, kOwner, kGeneration, kBounds, false};
    // Compares whole records, so the fields not set above are held to their default values as
    // well.
    EXPECT_EQ(*info, expected);
    // Window 7 comes first in the list, yet being main follows the reader's answer and not the
    // position.
    EXPECT_FALSE(catalog.info(7)->isMainWindow);
}

TEST(WindowCGInfoLookupTests, MissingValuesTakeTheirDefaults) {
    // Nulls the five optional values together; number, owner and bounds stay, since without them
    // there would be no record at all.
    Value::Dictionary bare = without(cg::kCGWindowLayer);
    for (const std::string_view name :
         {cg::kCGWindowAlpha, cg::kCGWindowIsOnscreen, cg::kCGWindowSharingState, cg::kCGWindowName}) {
        bare.push_back({key(name), Value::null()});
    }
    const auto info = Catalog{{entry(Value::integer(5), kBounds, bare)}}.info(5);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->title, "");
    EXPECT_EQ(info->layer, 0);
    EXPECT_EQ(info->alpha, 1.0);
    // A missing on-screen flag reads as false, and the off-screen flag, being its opposite,
    // becomes true.
    EXPECT_FALSE(info->isOnScreen);
    EXPECT_TRUE(info->isOffScreen);
    EXPECT_EQ(info->sharingState, std::nullopt);

    // A state the window server does not define is absent too; `none` is kept as `none`.
    const Catalog states{
        {entry(Value::integer(1), kBounds, {{key(cg::kCGWindowSharingState), Value::integer(3)}}),
         entry(Value::integer(2), kBounds, {{key(cg::kCGWindowSharingState), Value::integer(0)}})}};
    // The entry itself is still accepted: an unknown state of 3 costs the record its sharing state
    // and nothing else.
    EXPECT_EQ(states.info(1)->sharingState, std::nullopt);
    EXPECT_EQ(states.info(2)->sharingState, WindowSharingState::none);
}

// Window 1 is far past the limit on x, window 2 sits exactly on it and window 3 passes it by one
// point on y alone. The lookup compares the smaller coordinate with -10000 strictly, so 1 and 3
// are minimized and 2 is not.
TEST(WindowCGInfoLookupTests, MinimizedMeansAnOriginBelowMinusTenThousand) {
    const Catalog catalog{{entry(Value::integer(1), Rect(-20000, 100, 800, 600)),
                           entry(Value::integer(2), Rect(-10000, 0, 800, 600)),
                           entry(Value::integer(3), Rect(0, -10001, 800, 600))}};
    const auto parked = catalog.info(1);
    ASSERT_TRUE(parked.has_value());
    EXPECT_TRUE(parked->isMinimized);
    // The flag is held twice, in the record and in its pinned identity, and the two have to agree.
    EXPECT_EQ(parked->mutationIdentity->isMinimized, true);
    // The window is otherwise fit for capture, at 800 by 600, layer 0 and alpha 1, so being
    // minimized is the sole ground for refusing it.
    EXPECT_EQ(WindowFiltering::disqualificationReason(*parked, Mode::capture), "window minimized");
    EXPECT_FALSE(catalog.info(2)->isMinimized);
    EXPECT_EQ(catalog.info(2)->mutationIdentity->isMinimized, false);
    EXPECT_TRUE(catalog.info(3)->isMinimized);
}

// Separates values a record cannot do without from those with a fallback. A bad number, owner or
// bounds gives no record, while an unreadable layer falls back to its default. The limits are
// tried from both sides for the window id: 4294967295 is the largest that fits 32 unsigned bits
// and is found, 4294967296 is not. The owner is signed, so 2147483648 is already one too many.
TEST(WindowCGInfoLookupTests, UnreadableOrOutOfRangeValuesGiveNoRecord) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<Value> windows;
        std::int64_t windowID;
        bool found;
    };
    const Case cases[] = {
        {"window id read from a double, truncated", {entry(Value::real(42.9))}, 42, true},
        {"negative id", {entry(Value::integer(-1))}, -1, false},
        {"id 0", {entry(Value::integer(0))}, 0, false},
        {"id beyond 32 bits", {entry(Value::integer(4294967296))}, 4294967296, false},
        {"largest id", {entry(Value::integer(4294967295))}, 4294967295, true},
        {"window number NaN", {entry(Value::real(nan))}, 0, false},
        {"window number infinite", {entry(Value::real(inf))}, 0, false},
        {"window number beyond the signed 64-bit range", {entry(Value::real(1e300))}, 0, false},
        {"window number text", {entry(Value::string("42"))}, 42, false},
        {"bounds without Height",
         {entry(
             Value::integer(42), kBounds,
             {{key(cg::kCGWindowBounds), Value::dictionary({{Value::string("X"), Value::real(0)},
                                                            {Value::string("Y"), Value::real(0)},
                                                            {Value::string("Width"), Value::real(10)}})}})},
         42,
         false},
        {"owner 0",
         {entry(Value::integer(42), kBounds, {{key(cg::kCGWindowOwnerPID), Value::integer(0)}})},
         42,
         false},
        {"owner beyond 32 bits",
         {entry(Value::integer(42), kBounds, {{key(cg::kCGWindowOwnerPID), Value::integer(2147483648)}})},
         42,
         false},
        {"owner NaN",
         {entry(Value::integer(42), kBounds, {{key(cg::kCGWindowOwnerPID), Value::real(nan)}})},
         42,
         false},
        {"owner without a generation",
         {entry(Value::integer(42), kBounds, {{key(cg::kCGWindowOwnerPID), Value::integer(502)}})},
         42,
         false},
        {"layer NaN counts as missing",
         {entry(Value::integer(42), kBounds, {{key(cg::kCGWindowLayer), Value::real(nan)}})},
         42,
         true},
    };
    // The same entries serve as list and live windows, so a refusal here comes from reading the
    // values or from the missing generation, not from the two disagreeing.
    for (const Case& c : cases) {
        EXPECT_EQ(Catalog{c.windows}.info(c.windowID).has_value(), c.found) << c.what;
    }
    // Being found is not enough for the NaN layer; it has to come out as 0 and not as some
    // converted number.
    EXPECT_EQ(Catalog{{entry(Value::integer(42), kBounds, {{key(cg::kCGWindowLayer), Value::real(nan)}})}}
                  .info(42)
                  ->layer,
              0);
}

TEST(WindowCGInfoLookupTests, AWindowThatNoLongerMatchesItsLiveEntryIsNotPinned) {
    Catalog catalog{{entry(Value::integer(42))}};
    // Same id and owner as the listed entry, but x is 101 where the list has 100, so a one-point
    // move alone has to prevent the pin.
    const auto live = [](std::uint32_t id) -> std::optional<SystemWindowIdentity> {
        SystemWindowIdentity moved;
        moved.windowID = id;
        moved.ownerProcessIdentifier = kOwner;
        moved.bounds = Rect(101, 120, 800, 600);
        return moved;
    };
    // Calls the lookup directly because `Catalog::info` always passes live windows equal to its
    // list.
    EXPECT_EQ(WindowCGInfoLookup::serviceWindowInfo(
                  42, catalog.windows, [](std::uint32_t) { return false; }, Catalog::generation, live),
              std::nullopt);
}

// A window that passes both modes; the filter cases start from it, so a reason can be traced to
// the change made in that row.
ServiceWindowInfo renderable() {
    ServiceWindowInfo window;
    window.windowID = 9;
    window.bounds = Rect(0, 0, 800, 600);
    window.alpha = 1;
    window.isOnScreen = true;
    return window;
}

// Shows both the limits and the order of the checks. Capture wants more than 0.01 alpha and at
// least 80 by 40, so 79 by 60 is too small for it. Listing accepts alpha 0.01 but not 0, and takes
// 60 by 60 but neither 60 by 59 nor 80 by 40, whose height falls short. Listing also lets
// minimized, off-screen and non-shareable windows through.
TEST(WindowFilteringTests, TheFirstFailingCheckNamesTheReason) {
    using Change = void (*)(ServiceWindowInfo&);
    // `capture` and `list` hold the reason expected in that mode; an absent one means the window
    // is renderable.
    struct Case {
        const char* what;
        Change change;
        std::optional<std::string> capture;
        std::optional<std::string> list;
    };
    const Case cases[] = {
        {"renderable", [](ServiceWindowInfo&) {}, std::nullopt, std::nullopt},
        {"minimized", [](ServiceWindowInfo& w) { w.isMinimized = true; }, "window minimized", std::nullopt},
        {"minimized above a layer",
         [](ServiceWindowInfo& w) {
             // Both faults are set so the order shows: capture stops at the minimized state, while
             // listing passes over it and reports the layer.
             w.isMinimized = true;
             w.layer = 3;
         },
         "window minimized", "layer != 0"},
        {"layer", [](ServiceWindowInfo& w) { w.layer = -1; }, "layer != 0", "layer != 0"},
        {"alpha 0.01", [](ServiceWindowInfo& w) { w.alpha = 0.01; }, "alpha too low", std::nullopt},
        {"alpha 0.011", [](ServiceWindowInfo& w) { w.alpha = 0.011; }, std::nullopt, std::nullopt},
        {"alpha 0", [](ServiceWindowInfo& w) { w.alpha = 0; }, "alpha too low", "alpha too low"},
        {"sharing none", [](ServiceWindowInfo& w) { w.sharingState = WindowSharingState::none; },
         "window marked non-shareable", std::nullopt},
        {"sharing read-only", [](ServiceWindowInfo& w) { w.sharingState = WindowSharingState::readOnly; },
         std::nullopt, std::nullopt},
        {"not on screen", [](ServiceWindowInfo& w) { w.isOnScreen = false; }, "window off-screen",
         std::nullopt},
        {"off screen", [](ServiceWindowInfo& w) { w.isOffScreen = true; }, "window off-screen", std::nullopt},
        {"79 x 40", [](ServiceWindowInfo& w) { w.bounds = Rect(0, 0, 79, 40); }, "window too small",
         "window too small"},
        {"79 x 60", [](ServiceWindowInfo& w) { w.bounds = Rect(0, 0, 79, 60); }, "window too small",
         std::nullopt},
        {"80 x 40", [](ServiceWindowInfo& w) { w.bounds = Rect(0, 0, 80, 40); }, std::nullopt,
         "window too small"},
        {"60 x 59", [](ServiceWindowInfo& w) { w.bounds = Rect(0, 0, 60, 59); }, "window too small",
         "window too small"},
        {"60 x 60", [](ServiceWindowInfo& w) { w.bounds = Rect(0, 0, 60, 60); }, "window too small",
         std::nullopt},
        {"negative size counts by its magnitude",
         [](ServiceWindowInfo& w) { w.bounds = Rect(800, 600, -800, -600); }, std::nullopt, std::nullopt},
        {"excluded", [](ServiceWindowInfo& w) { w.isExcludedFromWindowsMenu = true; },
         "window excluded from Windows menu", "window excluded from Windows menu"},
        {"excluded and small",
         [](ServiceWindowInfo& w) {
             // With both set, the size is named, which places the menu exclusion after the size
             // check in either mode.
             w.isExcludedFromWindowsMenu = true;
             w.bounds = Rect(0, 0, 1, 1);
         },
         "window too small", "window too small"},
    };
    for (const Case& c : cases) {
        // A fresh window for each row, so one row's change does not leak into the next.
        ServiceWindowInfo window = renderable();
        c.change(window);
        EXPECT_EQ(WindowFiltering::disqualificationReason(window, Mode::capture), c.capture) << c.what;
        EXPECT_EQ(WindowFiltering::disqualificationReason(window, Mode::list), c.list) << c.what;
        // The yes-or-no answer has to agree with the reason: renderable exactly when there is
        // none.
        EXPECT_EQ(WindowFiltering::isRenderable(window, Mode::capture), !c.capture.has_value()) << c.what;
        EXPECT_EQ(WindowFiltering::isRenderable(window, Mode::list), !c.list.has_value()) << c.what;
    }
    // These defaults are the limits the capture rows probe: 79 wide fails, 80 by 40 passes and
    // alpha 0.01 is still too low.
    EXPECT_EQ(WindowFiltering::Thresholds::default_(), (WindowFiltering::Thresholds{80, 40, 0.01}));
}

// A read-back over a scripted catalog, focus and clock: each call of `now` advances the clock
// by `step`.
class WindowFocusReadbackTests : public ::testing::Test {
protected:
    // The readers capture the fixture and look at its fields when called, so a test can change the
    // catalog or focus even in the middle of a capture. For the same reason the result must not
    // outlive the fixture.
    WindowFocusReadback readback() {
        auto list = [this](std::uint32_t, std::uint32_t) -> std::optional<std::vector<Value>> {
            return windows;
        };
        // Unlike `Catalog::live`, this searches the current `windows` and not a copy, so a window
        // moved during a capture is seen at its new place.
        auto live = [this](std::uint32_t id) -> std::optional<SystemWindowIdentity> {
            const auto found = SystemIdentityResolver::entryNumbered(id, windows);
            return found ? SystemIdentityResolver::windowIdentity(*found) : std::nullopt;
        };
        // The null service is allowed because a main-window reader is given.
        WindowCGInfoLookup catalog(nullptr, list, Catalog::generation, live,
                                   [](std::uint32_t) { return true; });
        // The lookup keeps the fixed generation 77, while the read-back's own reader below follows
        // the `generation` field. Setting that field to 78 therefore makes the two disagree, as
        // after a relaunch of the owner.
        return WindowFocusReadback{
            catalog,
            [this](std::int32_t pid) { return pid == kOwner ? generation : std::nullopt; },
            live,
            [this](std::int32_t pid, double timeout) {
                // Recorded before the hook runs, so a read whose hook throws is still logged.
                focusedReads.push_back({pid, timeout});
                if (onFocusedRead)
                    onFocusedRead();
                return focused;
            },
            [this] { return frontmost; },
            [this] {
                // Advances before answering, so two readings in a row are exactly `step` apart. A
                // step of 999 ms keeps the second reading within a second of the first, and 1000
                // ms puts it right on the second.
                clock += step;
                return clock;
            },
        };
    }

    // The initial values describe a capture that succeeds: one window, focused, with its owner in
    // front. Tests then break one of them.
    std::vector<Value> windows{entry(Value::integer(42))};
    std::optional<std::uint64_t> generation = kGeneration;
    std::optional<std::uint32_t> focused = 42;
    std::optional<std::int32_t> frontmost = kOwner;
    // Runs inside the focused-window read, before its result is returned; a test uses it to move
    // the window or to throw at that point.
    std::function<void()> onFocusedRead;
    std::vector<std::pair<std::int32_t, double>> focusedReads;
    platform::ContinuousClock::time_point clock{};
    std::chrono::milliseconds step{100};
    // Agrees with the default entry in id, owner, generation, bounds and minimized state, so a
    // mismatch has to come from a test's own change.
    const WindowMutationIdentity expected{42, kOwner, kGeneration, kBounds, false};
};

TEST_F(WindowFocusReadbackTests, AFocusedFrontmostWindowComesBackAsKeyAndFrontmost) {
    const ServiceWindowInfo info = readback().capture(expected);
    EXPECT_EQ(info.windowID, 42);
    EXPECT_EQ(info.isKeyWindow, true);
    EXPECT_EQ(info.isFrontmost, true);
    EXPECT_EQ(info.bounds, kBounds);
    EXPECT_EQ(info.mutationIdentity, expected);
    // Demands exactly one focused read, with a timeout of 0.1. It has to stand before the second
    // capture, which would add another read to the log.
    EXPECT_EQ(focusedReads, (std::vector<std::pair<std::int32_t, double>>{{kOwner, 0.1}}));
    // Reads finishing just inside the one-second deadline still confirm focus.
    step = std::chrono::milliseconds(999);
    // The clock runs on from the first capture without a reset, so the deadline has to count from
    // this capture's own start.
    EXPECT_EQ(readback().capture(expected).isKeyWindow, true);
}

TEST_F(WindowFocusReadbackTests, EachFailureHasItsOwnError) {
    // Applies a row's change, captures and returns the message. Catching the common base covers
    // both error types the read-back throws, so rows can be compared by text alone.
    const auto failureOf = [this](const std::function<void()>& arrange,
                                  const WindowMutationIdentity& identity) -> std::string {
        arrange();
        try {
            (void)readback().capture(identity);
        } catch (const platform::Error& error) {
            return error.localizedDescription();
        }
        // Reached when the capture succeeds; the text equals none of the expected messages, so the
        // row fails.
        return "no error";
    };
    // The two texts keep apart a window that is no longer the pinned one and a window that still
    // is but does not hold the focus.
    const std::string changed = "Command failed: Window 42 changed identity during focus";
    const std::string failed = "Failed to verify focus for window ID 42";
    struct Case {
        const char* what;
        // `arrange` changes the surroundings and `identity` changes what was pinned, so either
        // side of the comparison can be the one that is off.
        std::function<void()> arrange;
        WindowMutationIdentity identity;
        std::string error;
    };
    // Some rows turn on their numbers. The mirrored bounds start at 900 with width -800 and so
    // cover 100 to 900, the very area of the window, yet count as a change. The id 4294967338 is
    // 42 plus 2 to the 32nd, so cutting it short would hit window 42. The minimized row is pinned
    // just as it is listed, so its identity holds and the focus check is what fails.
    const Case cases[] = {
        {"frontmost differs", [this] { frontmost = 600; }, expected, failed},
        {"no frontmost application", [this] { frontmost = std::nullopt; }, expected, failed},
        {"another window focused", [this] { focused = 43; }, expected, failed},
        // The final read lands exactly on the one-second deadline, which is too late.
        {"slow reads", [this] { step = std::chrono::milliseconds(1000); }, expected,
         "Timeout while verifying focus for window ID 42"},
        {"moved by one point", [this] { windows = {entry(Value::integer(42), Rect(101, 120, 800, 600))}; },
         expected, changed},
        {"moved during the focused read",
         [this] {
             // The window is still in place when the capture begins and has moved once the focused
             // read returns, so checking the identity before that read alone would miss it.
             onFocusedRead = [this] { windows = {entry(Value::integer(42), Rect(101, 120, 800, 600))}; };
         },
         expected, changed},
        {"relaunched owner", [this] { generation = 78; }, expected, changed},
        // The same area drawn from its right edge is not where the window was pinned.
        {"pinned bounds mirrored", [] {},
         WindowMutationIdentity{42, kOwner, kGeneration, Rect(900, 120, -800, 600), false}, changed},
        {"no captured bounds", [] {}, WindowMutationIdentity{42, kOwner, kGeneration, std::nullopt, false},
         changed},
        {"window id beyond 32 bits", [] {},
         WindowMutationIdentity{4294967338, kOwner, kGeneration, kBounds, false},
         "Command failed: Window 4294967338 changed identity during focus"},
        {"minimized window", [this] { windows = {entry(Value::integer(42), Rect(-20000, 120, 800, 600))}; },
         WindowMutationIdentity{42, kOwner, kGeneration, Rect(-20000, 120, 800, 600), true}, failed},
    };
    for (const Case& c : cases) {
        // Puts back all that a row may have changed, since the fixture is shared by the whole
        // loop. The clock and the log of reads run on, and no row depends on them.
        windows = {entry(Value::integer(42))};
        generation = kGeneration;
        focused = 42;
        frontmost = kOwner;
        onFocusedRead = nullptr;
        step = std::chrono::milliseconds(100);
        EXPECT_EQ(failureOf(c.arrange, c.identity), c.error) << c.what;
    }
}

// Callers can tell the failures apart by type: lost focus is a `FocusError`, a changed identity a
// `TovikError`.
TEST_F(WindowFocusReadbackTests, TheErrorsAreTypedAndTheFocusedReadsOwnErrorsPassThrough) {
    focused = 43;
    EXPECT_THROW((void)readback().capture(expected), FocusError);
    // Focus is restored first so that the shrunken window, no longer matching its pin, is the one
    // thing wrong.
    focused = 42;
    windows = {entry(Value::integer(42), Rect(0, 0, 1, 1))};
    EXPECT_THROW((void)readback().capture(expected), TovikError);
    windows = {entry(Value::integer(42))};
    // Throws from within the reader; the capture has to let this error out unchanged and not turn
    // it into its own verification failure.
    onFocusedRead = [] { throw FocusError::timeoutWaitingForCondition(); };
    try {
        (void)readback().capture(expected);
        // Without this a capture that returned normally would let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const FocusError& error) {
        EXPECT_EQ(error, FocusError::timeoutWaitingForCondition());
    }
}

// Runs the read-back with its default readers, so the simulated desktop answers through the
// installed backends, and the main-window question goes through a real identity service.
TEST(WindowFocusReadbackDesktopTests, TheDefaultReadersConfirmTheFrontmostDocument) {
    platform::testing::ManualMainQueue queue;
    platform::sim::Desktop desktop;
    desktop.setPostToMain(queue.poster());
    const std::int32_t editor = desktop.launch(platform::testing::editorApp());
    // Brings the editor to the front, which the read-back needs in order to confirm focus.
    desktop.activate(editor);
    // Installed before the identity is read below, as that read goes through the backends. Being
    // declared after the desktop, it is also destroyed before it.
    const platform::ScopedBackends scoped(desktop.backends());
    const std::uint32_t document = *desktop.windowID(editor, "document");
    const auto pinned = SystemIdentityResolver::windowMutationIdentity(document);
    ASSERT_TRUE(pinned.has_value());

    // Leaving out the main-window reader makes the service mandatory here, in contrast to the
    // fixture's null.
    const WindowFocusReadback readback{WindowCGInfoLookup(std::make_shared<WindowIdentityService>())};
    // The capture runs in the main domain, and the default main-window reader enters that domain
    // again from within it.
    const ServiceWindowInfo info = platform::MainActor::run([&] { return readback.capture(*pinned); });
    EXPECT_EQ(info.windowID, document);
    EXPECT_EQ(info.title, "Untitled");
    EXPECT_TRUE(info.isMainWindow);
    EXPECT_EQ(info.isFrontmost, true);
    // The record's pin equals the one taken before the capture, so confirming focus did not alter
    // the identity.
    EXPECT_EQ(info.mutationIdentity, pinned);
    EXPECT_TRUE(WindowFiltering::isRenderable(info, Mode::capture));
}

} // namespace
} // namespace tovik::automation
