/*
 * Drives the resolver's static calls on two kinds of input. The first tests script its sources
 * directly: catalog rows built by hand, window lists keyed by options, and a process table. The
 * fixture tests run the same resolver against a simulated desktop, where a window is pinned and
 * checked again after its frame, owner or list has changed. Throughout, a source that could not be
 * read is kept apart from one that was read and held nothing, and a pid counts as the same owner
 * only while its start identity matches.
 */
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace tovik::automation {
namespace {

using platform::Value;
using Observation = SystemIdentityResolver::ExactWindowCatalogObservation;
using StartObservation = SystemIdentityResolver::ProcessStartIdentityObservation;

// All four numbers are stored as reals under the keys the parser reads back, so bounds(1, 2, 3, 4)
// is expected as Rect(1, 2, 3, 4).
Value bounds(double x, double y, double width, double height) {
    return Value::dictionary({{Value::string("X"), Value::real(x)},
                              {Value::string("Y"), Value::real(y)},
                              {Value::string("Width"), Value::real(width)},
                              {Value::string("Height"), Value::real(height)}});
}

// Number and owner are taken as raw values so that a test can pass a wrong type or an out-of-range
// number. Left alone, the frame is a 100 by 100 square; std::nullopt must be passed explicitly to
// get a row without one.
Value entry(Value number, Value owner, std::optional<Value> frame = bounds(0, 0, 100, 100),
            std::vector<std::pair<std::string, Value>> extra = {}) {
    Value::Dictionary entries{{Value::string("kCGWindowNumber"), std::move(number)},
                              {Value::string("kCGWindowOwnerPID"), std::move(owner)}};
    // A missing frame leaves the key out altogether, which is a different case from a key that
    // holds a value of the wrong type.
    if (frame)
        entries.emplace_back(Value::string("kCGWindowBounds"), std::move(*frame));
    for (auto& [key, value] : extra)
        entries.emplace_back(Value::string(key), std::move(value));
    return Value::dictionary(std::move(entries));
}

// Shorthand for rows where only the two numbers matter; it picks up the default frame and no extra
// keys.
Value entry(std::int64_t number, std::int64_t owner) { return entry(Value::integer(number), Value::integer(owner)); }

// A window list read from a script: one answer per (options, relative window), and the reads made.
struct ScriptedWindowList {
    // Keyed by options alone: the relative window is recorded in reads but does not choose the
    // answer. An empty vector is a list that was read and had no rows, while std::nullopt is a
    // list that could not be read.
    std::map<std::uint32_t, std::optional<std::vector<Value>>> byOptions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;
    // The returned function holds a pointer to this object, so the script must outlive it. Options
    // with no entry answer std::nullopt, the same as a stored std::nullopt.
    SystemIdentityResolver::WindowListProvider provider() {
        return [this](std::uint32_t options, std::uint32_t relative) {
            reads.emplace_back(options, relative);
            const auto found = byOptions.find(options);
            return found == byOptions.end() ? std::nullopt : found->second;
        };
    }
};

// The two reads a lookup can make: first the list for the one window, then the full list when the
// first has no match.
constexpr std::uint32_t kIncluding = platform::cg::kCGWindowListOptionIncludingWindow;
constexpr std::uint32_t kAll = platform::cg::kCGWindowListExcludeDesktopElements;

TEST(SystemIdentityResolverTest, CatalogLookupTellsAbsentFromUnavailable) {
    {
        ScriptedWindowList list;
        // Window 0 is answered as absent before the provider is asked, hence the empty read log.
        EXPECT_EQ(SystemIdentityResolver::exactWindowCatalogObservation(0, list.provider()), Observation::absent());
        EXPECT_TRUE(list.reads.empty());
    }
    {
        // The first of two rows with the number wins; the number may be a real number's integer.
        ScriptedWindowList list;
        const Value first = entry(Value::real(5.0), Value::integer(10));
        // Looking for 5 passes over row 4, takes the row numbered 5.0 with owner 10, and never
        // reaches the duplicate with owner 11.
        list.byOptions[kIncluding] = std::vector<Value>{entry(4, 10), first, entry(5, 11)};
        EXPECT_EQ(SystemIdentityResolver::exactWindowCatalogObservation(5, list.provider()), Observation::present(first));
        // Exactly one read: a hit in the narrow list ends the lookup, and the window's own number
        // is passed as the relative window.
        EXPECT_EQ(list.reads, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kIncluding, 5}}));
    }
    {
        // Only in the full list: still present; the full list is read relative to no window.
        ScriptedWindowList list;
        // The narrow list is readable but empty, which is what sends the lookup on to the full
        // one.
        list.byOptions[kIncluding] = std::vector<Value>{};
        list.byOptions[kAll] = std::vector<Value>{entry(5, 10)};
        EXPECT_EQ(SystemIdentityResolver::exactWindowCatalogObservation(5, list.provider()),
                  Observation::present(entry(5, 10)));
        EXPECT_EQ(list.reads.back(), (std::pair<std::uint32_t, std::uint32_t>{kAll, 0}));
    }
    struct Case {
        std::optional<std::vector<Value>> including;
        std::optional<std::vector<Value>> all;
        Observation expected;
    };
    // Window 5 is in none of these lists. Absent needs both lists to have been read; when either
    // one fails, the missing row proves nothing and the answer is unavailable, even if the other
    // list was readable.
    const Case cases[] = {
        {std::vector<Value>{}, std::vector<Value>{entry(6, 10)}, Observation::absent()},
        {std::vector<Value>{}, std::nullopt, Observation::unavailable()},
        {std::nullopt, std::vector<Value>{entry(6, 10)}, Observation::unavailable()},
        {std::nullopt, std::nullopt, Observation::unavailable()},
    };
    for (const Case& c : cases) {
        ScriptedWindowList list;
        list.byOptions[kIncluding] = c.including;
        list.byOptions[kAll] = c.all;
        EXPECT_EQ(SystemIdentityResolver::exactWindowCatalogObservation(5, list.provider()), c.expected);
    }
}

TEST(SystemIdentityResolverTest, EntriesParseOnlyWithNumbersInRange) {
    // The largest accepted numbers, 4294967295 for an unsigned 32-bit window and 2147483647 for a
    // signed 32-bit pid, along with every optional key. The integer alpha 0 must come back as 0.0
    // and not as the default 1.0.
    const auto parsed = SystemIdentityResolver::windowIdentity(
        entry(Value::integer(4294967295), Value::integer(2147483647), bounds(1, 2, 3, 4),
              {{"kCGWindowName", Value::string("Doc")},
               {"kCGWindowLayer", Value::integer(3)},
               {"kCGWindowAlpha", Value::integer(0)},
               {"kCGWindowIsOnscreen", Value::boolean(true)},
               {"kCGWindowSharingState", Value::integer(2)},
               {"kCGWindowOwnerName", Value::string("Editor")}}));
    ASSERT_TRUE(parsed);
    // The start identity stays empty, since parsing one row does not confirm the owner's
    // generation.
    EXPECT_EQ(*parsed, (SystemWindowIdentity{4294967295u, 2147483647, std::nullopt, "Doc", platform::Rect(1, 2, 3, 4), 3,
                                             0.0, true, WindowSharingState::readWrite, "Editor"}));

    // Defaults for the optional values; a sharing state outside 0…2 or not a number is absent.
    for (const Value& sharing : {Value::integer(3), Value::string("1")}) {
        // A bad sharing state costs only that field and the row still parses. The other missing
        // keys give an empty title, layer 0, alpha 1.0, off screen and no application name.
        const auto plain = SystemIdentityResolver::windowIdentity(
            entry(Value::integer(7), Value::integer(9), bounds(0, 0, 1, 1), {{"kCGWindowSharingState", sharing}}));
        ASSERT_TRUE(plain);
        EXPECT_EQ(*plain, (SystemWindowIdentity{7, 9, std::nullopt, "", platform::Rect(0, 0, 1, 1), 0, 1.0, false,
                                                std::nullopt, std::nullopt}));
    }

    const double nan = std::nan("");
    // Each row breaks one rule. The owner must be at least 1, and numbers must fit without
    // wrapping: 4294967296 cut to 32 bits would become window 0, and 2147483648 would turn into a
    // negative pid. NaN, infinity and 1e300 have no integer to convert to, the text "7" is not
    // taken as a number, and the frame must be a dictionary.
    const std::vector<Value> refused = {
        entry(Value::integer(7), Value::integer(0)),
        entry(Value::integer(7), Value::integer(-3)),
        entry(Value::integer(7), Value::integer(2147483648)),
        entry(Value::integer(-1), Value::integer(9)),
        entry(Value::integer(4294967296), Value::integer(9)),
        entry(Value::real(nan), Value::integer(9)),
        entry(Value::real(std::numeric_limits<double>::infinity()), Value::integer(9)),
        entry(Value::integer(7), Value::real(1e300)),
        entry(Value::string("7"), Value::integer(9)),
        entry(Value::integer(7), Value::integer(9), std::nullopt),
        entry(Value::integer(7), Value::integer(9), Value::string("{0,0,1,1}")),
    };
    for (const Value& row : refused)
        EXPECT_EQ(SystemIdentityResolver::windowIdentity(row), std::nullopt);
}

// Two window reads are combined with two reads of the owner's start identity, and a result is
// given only if they agree on everything but the title.
TEST(SystemIdentityResolverTest, StableIdentityNeedsTwoAgreeingReads) {
    const SystemWindowIdentity base{8, 40, std::nullopt, "One", platform::Rect(0, 0, 100, 100), 0, 1.0, true,
                                    WindowSharingState::readOnly, "App"};
    // The first window read gives base and later ones give second. Start identities are handed out
    // in list order, and at() throws if more are asked for than the test supplied, so an extra
    // read fails the test.
    const auto stable = [&](SystemWindowIdentity second, std::vector<std::optional<std::uint64_t>> generations) {
        int reads = 0;
        std::size_t generation = 0;
        return SystemIdentityResolver::stableWindowIdentity(
            8, [&](std::uint32_t) -> std::optional<SystemWindowIdentity> { return reads++ == 0 ? base : second; },
            [&](std::int32_t) { return generations.at(generation++); });
    };
    // A title may change between the reads without spoiling the match. The result carries the
    // later title, "Two", and the confirmed start identity 77, which neither window read
    // contained.
    SystemWindowIdentity renamed = base;
    renamed.title = "Two";
    SystemWindowIdentity expected = renamed;
    expected.ownerProcessStartIdentity = 77;
    EXPECT_EQ(stable(renamed, {77, 77}), expected);

    // 77 followed by 78 means the pid changed hands around the reads, so even two identical window
    // reads give nothing. One unreadable start identity is refused too.
    EXPECT_EQ(stable(base, {77, 78}), std::nullopt);
    EXPECT_EQ(stable(base, {std::nullopt, 77}), std::nullopt);
    SystemWindowIdentity moved = base;
    // A shift of a single point is already a disagreement; there is no tolerance here.
    moved.bounds = platform::Rect(1, 0, 100, 100);
    EXPECT_EQ(stable(moved, {77, 77}), std::nullopt);
    SystemWindowIdentity unshared = base;
    unshared.sharingState = std::nullopt;
    EXPECT_EQ(stable(unshared, {77, 77}), std::nullopt);
    SystemWindowIdentity translucent = base;
    // NaN compares unequal to every number, so it cannot agree with the 1.0 of the first read.
    translucent.alpha = std::nan("");
    EXPECT_EQ(stable(translucent, {77, 77}), std::nullopt);
    EXPECT_EQ(SystemIdentityResolver::stableWindowIdentity(0), std::nullopt);
}

// A process seam that answers each classified start-identity read from a table.
class TableProcessBackend final : public platform::process::Backend {
public:
    // Looked up with at(), so asking about a pid that is not listed throws instead of passing as
    // some ordinary answer.
    std::map<std::int32_t, StartObservation> table;
    // Gives nothing on purpose of the table: the identity expected for pid 1 can then come only
    // from the classified read below.
    std::optional<std::uint64_t> startIdentity(std::int32_t) override { return std::nullopt; }
    StartObservation startIdentityObservation(std::int32_t pid) override { return table.at(pid); }
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t) override { return std::nullopt; }
    bool isAlive(std::int32_t) override { return false; }
    std::optional<std::string> executablePath(std::int32_t) override { return std::nullopt; }
};

TEST(SystemIdentityResolverTest, StartIdentityReadsTheClassifiedSeam) {
    auto processes = std::make_shared<TableProcessBackend>();
    processes->table = {{1, StartObservation::identity(1700000000250000)},
                        {2, StartObservation::permissionDenied()},
                        {3, StartObservation::absent()},
                        {4, StartObservation::unavailable()}};
    platform::Backends backends;
    backends.process = processes;
    // The resolver's calls take no backend argument, so they find the table through this scope,
    // which has to stay alive for all the checks below.
    platform::ScopedBackends scoped(backends);
    EXPECT_EQ(SystemIdentityResolver::processStartIdentity(1), 1700000000250000u);
    for (std::int32_t pid = 1; pid <= 4; ++pid)
        EXPECT_EQ(SystemIdentityResolver::processStartIdentityObservation(pid), processes->table.at(pid));
    // The plain read folds denied, absent and unavailable into one empty result; callers that need
    // the reason must use the observation.
    for (std::int32_t pid = 2; pid <= 4; ++pid)
        EXPECT_EQ(SystemIdentityResolver::processStartIdentity(pid), std::nullopt);
    // Below 1: unavailable without asking the seam (the table has no such row).
    EXPECT_EQ(SystemIdentityResolver::processStartIdentityObservation(0), StartObservation::unavailable());
    // The plain read has the same lower limit: a lookup of -1 in the table would throw.
    EXPECT_EQ(SystemIdentityResolver::processStartIdentity(-1), std::nullopt);
}

class SystemIdentityResolverDesktopTest : public ::testing::Test {
protected:
    // Members are initialized in the order they are declared, whatever the list here says: the
    // desktop, then its backends, then the launched pid, then the window found through that pid.
    // Reordering the declarations would use a member before it is set. Destruction runs backwards,
    // so the backend scope ends before the desktop it came from.
    SystemIdentityResolverDesktopTest()
        : pid(desktop.launch(platform::testing::editorApp())), window(*desktop.windowID(pid, "document")) {}

    platform::testing::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t pid;
    std::uint32_t window;
};

TEST_F(SystemIdentityResolverDesktopTest, APinnedWindowValidatesUntilItsOwnerIsRelaunched) {
    // Kept from before the quit, because later checks still need the old frame.
    const platform::Rect frame = *desktop.windowFrame(window);
    const auto pinned = SystemIdentityResolver::windowMutationIdentity(window);
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->windowID, window);
    EXPECT_EQ(pinned->ownerProcessIdentifier, pid);
    EXPECT_EQ(pinned->ownerProcessStartIdentity, SystemIdentityResolver::processStartIdentity(pid));
    EXPECT_EQ(pinned->capturedBounds, frame);
    EXPECT_EQ(pinned->isMinimized, false);
    EXPECT_TRUE(SystemIdentityResolver::validateWindowMutationIdentity(*pinned));
    EXPECT_TRUE(SystemIdentityResolver::validateWindowMutationOwnerGeneration(*pinned));
    EXPECT_EQ(SystemIdentityResolver::windowOwnerProcessIdentifier(window), pid);

    const auto listed = SystemIdentityResolver::windowIdentities(pid);
    ASSERT_FALSE(listed.empty());
    for (const SystemWindowIdentity& identity : listed) {
        EXPECT_EQ(identity.ownerProcessIdentifier, pid);
        EXPECT_EQ(identity.ownerProcessStartIdentity, pinned->ownerProcessStartIdentity);
    }

    // Other expected bounds, a window id out of range, no captured bounds: no proof.
    EXPECT_FALSE(SystemIdentityResolver::validateWindowMutationIdentity(*pinned, platform::Rect(0, 0, 1, 1)));
    // The same area drawn from the opposite corner is other bounds, as pinned and as expected.
    const platform::Rect flipped(frame.maxX(), frame.maxY(), -frame.width(), -frame.height());
    // A frame of (0, 0, 100, 100) flips to (100, 100, -100, -100): equal in area covered, but not
    // equal field by field.
    EXPECT_FALSE(SystemIdentityResolver::validateWindowMutationIdentity(*pinned, flipped));
    WindowMutationIdentity flippedPin = *pinned;
    flippedPin.capturedBounds = flipped;
    EXPECT_FALSE(SystemIdentityResolver::validateWindowMutationIdentity(flippedPin));
    WindowMutationIdentity unbounded = *pinned;
    unbounded.capturedBounds = std::nullopt;
    EXPECT_FALSE(SystemIdentityResolver::validateWindowMutationIdentity(unbounded));
    // A pin without bounds of its own can still be validated when the caller supplies the expected
    // ones.
    EXPECT_TRUE(SystemIdentityResolver::validateWindowMutationIdentity(unbounded, frame));
    WindowMutationIdentity outOfRange = *pinned;
    // One past the 32-bit range; truncated, it would turn into window 0.
    outOfRange.windowID = 4294967296;
    EXPECT_FALSE(SystemIdentityResolver::validateWindowMutationIdentity(outOfRange));
    EXPECT_EQ(SystemIdentityResolver::repinWindowMutationIdentity(outOfRange, frame, 1), std::nullopt);

    // Re-pinning: exact with tolerance 0, never with a negative one.
    EXPECT_EQ(SystemIdentityResolver::repinWindowMutationIdentity(*pinned, frame, 0), pinned);
    EXPECT_EQ(SystemIdentityResolver::repinWindowMutationIdentity(*pinned, frame, -1), std::nullopt);
    platform::Rect near = frame;
    // The frame is off by 2, so tolerance 1 refuses and tolerance 2 accepts: the limit is
    // inclusive. The result equals the original pin, so its bounds are the window's real ones and
    // not the shifted ones passed in.
    near.origin.x += 2;
    EXPECT_EQ(SystemIdentityResolver::repinWindowMutationIdentity(*pinned, near, 1), std::nullopt);
    EXPECT_EQ(SystemIdentityResolver::repinWindowMutationIdentity(*pinned, near, 2), pinned);

    // The owner quits and is relaunched under the same pid: a new generation.
    desktop.quit(pid);
    platform::sim::Desktop::AppSpec again = platform::testing::editorApp();
    again.pid = pid;
    ASSERT_EQ(desktop.launch(again), pid);
    // The pid is unchanged, so a new start identity is all that can tell the two launches apart;
    // the refusals below would mean nothing without it.
    ASSERT_NE(SystemIdentityResolver::processStartIdentity(pid), pinned->ownerProcessStartIdentity);
    EXPECT_FALSE(SystemIdentityResolver::validateWindowMutationIdentity(*pinned));
    EXPECT_FALSE(SystemIdentityResolver::validateWindowMutationOwnerGeneration(*pinned));
    EXPECT_EQ(SystemIdentityResolver::repinWindowMutationIdentity(*pinned, frame, 0), std::nullopt);
}

TEST_F(SystemIdentityResolverDesktopTest, PinningNeedsTheExpectedOwnerGenerationAndBounds) {
    const platform::Rect frame = *desktop.windowFrame(window);
    const std::uint64_t generation = *SystemIdentityResolver::processStartIdentity(pid);
    // When everything matches, the minimized state passed in is carried over as given, here as
    // unknown.
    EXPECT_EQ(SystemIdentityResolver::windowMutationIdentity(window, pid, generation, frame, std::nullopt),
              (WindowMutationIdentity{window, pid, generation, frame, std::nullopt}));
    // From here one expectation at a time is wrong: the generation, the owner, then the frame by
    // one point.
    EXPECT_EQ(SystemIdentityResolver::windowMutationIdentity(window, pid, generation + 1, frame, false), std::nullopt);
    EXPECT_EQ(SystemIdentityResolver::windowMutationIdentity(window, pid + 1, generation, frame, false), std::nullopt);
    platform::Rect moved = frame;
    moved.origin.y += 1;
    EXPECT_EQ(SystemIdentityResolver::windowMutationIdentity(window, pid, generation, moved, false), std::nullopt);
    EXPECT_EQ(SystemIdentityResolver::windowMutationIdentity(0), std::nullopt);

    // The window server's list is gone: nothing is proven.
    desktop.setWindowListAvailable(false);
    EXPECT_EQ(SystemIdentityResolver::exactWindowCatalogObservation(window), Observation::unavailable());
    EXPECT_EQ(SystemIdentityResolver::windowMutationIdentity(window), std::nullopt);
    // An empty list is also what a failed read looks like here; only the catalog observation above
    // reports it as unavailable.
    EXPECT_TRUE(SystemIdentityResolver::windowIdentities(pid).empty());
}

} // namespace
} // namespace tovik::automation
