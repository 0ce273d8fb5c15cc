/*
 * Tests the plan cache with a clock moved by hand, then the two kinds of evidence kept about a
 * window plan: the window's receipt and the display topology. An entry can leave the cache through
 * a lookup, an insertion or its expiry task. Lookups and insertions judge age by the time passed
 * to them, while the tasks follow the clock, so a test can exercise one without setting off the
 * other. The evidence tests feed in made-up windows and displays and compare complete values.
 */
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitWindowPlanCache.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureDisplayTopology.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureWindowPlanReceipt.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using PlanCache = ScreenCaptureKitWindowPlanCache<std::string>;
using PlanKey = PlanCache::Key;

struct WindowPlanCacheTest : ::testing::Test {
    // The tasks are copied out on the main domain but awaited outside it. They need that domain to
    // remove their entry, so waiting for them there would block them.
    ~WindowPlanCacheTest() override {
        // Every expiry task still asleep wakes, so none outlives the test.
        clock->advance(1h);
        for (const auto& task : platform::MainActor::run([&] { return cache->expiryTasks(); }))
            task.value();
    }

    // The cache has no lock of its own, so the helpers below reach it through here.
    template <typename F> auto onMain(F work) { return platform::MainActor::run(work); }
    // Not a pure read: looking up an entry that is too old removes it. The offset counts from the
    // start of the test and does not move the clock.
    std::optional<std::string> at(PlanKey key, std::chrono::nanoseconds offset) {
        return onMain([&] { return cache->value(key, start + offset); });
    }
    // The offset sets only the insertion time of the entry. Its expiry task wakes two seconds
    // after the clock's current time, so a test about timers must advance the clock as well.
    void insert(std::string value, PlanKey key, std::chrono::nanoseconds offset) {
        onMain([&] { cache->insert(std::move(value), key, start + offset); });
    }
    std::size_t size() {
        return onMain([&] { return cache->entries().size(); });
    }
    // Moves the clock by `by` and waits for the expiry task of the `insertion`-th insertion (from 0).
    void expire(std::chrono::nanoseconds by, std::size_t insertion) {
        // The index equals the insertion number only as long as no finished task was dropped,
        // which the cache does at each insertion. A test should therefore not insert again after
        // expiring an entry.
        const auto tasks = onMain([&] { return cache->expiryTasks(); });
        clock->advance(by);
        ASSERT_LT(insertion, tasks.size());
        ASSERT_TRUE(tasks[insertion].waitUntil(platform::Deadline::afterSeconds(60)));
    }

    // Start and cache are initialized from the clock, so it has to be declared before them. The
    // start is a fixed instant that later advances do not change.
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    ElementDetectionClock::Instant start = clock->now();
    std::shared_ptr<PlanCache> cache = PlanCache::make(2s, 32, clock);
};

TEST_F(WindowPlanCacheTest, AnEntryIsServedBelowItsTimeToLiveAndRemovedAtIt) {
    const PlanKey native{7, true};
    insert("plan", native, 0s);
    struct Case {
        const char* name;
        std::chrono::nanoseconds age;
        bool served;
    };
    // The order matters, since the cases share one entry. At 2 s - 1 ns it is still served, at
    // exactly 2 s the lookup removes it, and so the last case finds nothing although an age of 1 s
    // would be young. The clock stands still, so no timer takes part.
    const Case cases[] = {
        {"at once", 0s, true},    {"negative age", -5s, true},        {"just below", 2s - 1ns, true},
        {"read again", 1s, true}, {"at the time to live", 2s, false}, {"after it was removed", 1s, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(at(native, c.age).has_value(), c.served) << c.name;
    }
    EXPECT_EQ(size(), 0U);
    // Keys differing only in the scale preference are separate entries.
    insert("native", native, 0s);
    insert("logical", {7, false}, 0s);
    EXPECT_EQ(at(native, 0s), "native");
    EXPECT_EQ(at({7, false}, 0s), "logical");
    EXPECT_EQ(at({8, true}, 0s), std::nullopt);
}

TEST_F(WindowPlanCacheTest, AFullCacheEvictsTheOldestInsertionAfterPurgingExpiredEntries) {
    for (std::uint32_t id = 1; id <= 32; ++id)
        insert("plan " + std::to_string(id), {id, true}, 0s);
    // Replacing a present key evicts nothing; the replaced entry takes a new sequence.
    insert("plan 1 again", {1, true}, 0s);
    EXPECT_EQ(size(), 32U);
    // The 33rd key evicts the smallest sequence: window 2 (window 1 was inserted again).
    insert("plan 33", {33, true}, 0s);
    EXPECT_EQ(size(), 32U);
    EXPECT_EQ(at({2, true}, 0s), std::nullopt);
    EXPECT_EQ(at({1, true}, 0s), "plan 1 again");
    EXPECT_EQ(at({3, true}, 0s), "plan 3");
    // 32 first insertions, one replacement and window 33 make 34 sequence numbers, 0 to 33: a
    // replacement uses up a number too.
    EXPECT_EQ(onMain([&] { return cache->nextSequence(); }), 34U);

    // At 2 s every entry is expired: they are purged before the capacity check.
    insert("late", {99, false}, 2s);
    EXPECT_EQ(size(), 1U);
    EXPECT_EQ(at({99, false}, 2s), "late");
}

TEST_F(WindowPlanCacheTest, AnOlderExpiryTaskSparesTheNewerEntryOfItsKey) {
    const PlanKey key{5, false};
    insert("first", key, 0s);
    // Moved along with the offset of the next insertion, so that the second timer is set for 3 s
    // and not for 2 s like the first.
    clock->advance(1s);
    insert("second", key, 1s);
    expire(1s, 0); // the first timer fires at 2 s
    // The first task looks for sequence 0, but the key now holds sequence 1, so it removes
    // nothing.
    EXPECT_EQ(size(), 1U);
    EXPECT_EQ(at(key, 1500ms), "second");
    expire(1s, 1); // the second one at 3 s
    EXPECT_EQ(size(), 0U);
}

TEST_F(WindowPlanCacheTest, AReleasedCacheIsNotKeptAliveByItsTimers) {
    insert("plan", {1, true}, 0s);
    // Copied first, because the cache's own list goes away with it.
    const auto tasks = onMain([&] { return cache->expiryTasks(); });
    const std::weak_ptr<PlanCache> weak = cache;
    // Drops the last strong reference, and the destructor cancels the sleeping task. A new cache
    // takes its place because the fixture's destructor still asks for one.
    cache = PlanCache::make(2s, 32, clock);
    EXPECT_TRUE(weak.expired());
    // Its timer was cancelled and ends without waiting for the clock.
    for (const auto& task : tasks)
        task.value();
}

TEST(ScreenCaptureWindowPlanEvidence, AReceiptNeedsAStableIdentityWithItsOwnersGeneration) {
    SystemWindowIdentity identity{42,
                                  700,
                                  std::nullopt,
                                  "Doc",
                                  platform::Rect(10, 20, 300, 200),
                                  0,
                                  0.5,
                                  true,
                                  WindowSharingState::readWrite,
                                  "Editor"};
    // Captures the identity by reference, so the sharing state reset near the end of the test
    // shows in later reads.
    const auto provider = [&](std::uint32_t id) -> std::optional<SystemWindowIdentity> {
        if (id != identity.windowID)
            return std::nullopt;
        return identity;
    };
    const auto generation = [](std::int32_t pid) -> std::optional<std::uint64_t> {
        if (pid == 700)
            return 1234;
        return std::nullopt;
    };
    const auto receipt = ScreenCaptureWindowPlanReceipt::current(42, provider, generation);
    ASSERT_TRUE(receipt);
    // The generation 1234 comes from the second callback, asked for the owner 700, and the sharing
    // state readWrite is recorded as the number 2.
    EXPECT_EQ(*receipt, (ScreenCaptureWindowPlanReceipt{42, 700, 1234, platform::Rect(10, 20, 300, 200), 0,
                                                        0.5, true, std::int64_t{2}}));
    EXPECT_EQ(ScreenCaptureWindowPlanReceipt::current(43, provider, generation), std::nullopt);
    EXPECT_EQ(ScreenCaptureWindowPlanReceipt::current(0, provider, generation), std::nullopt);
    // The window is known but its owner has no generation, so there is no receipt.
    EXPECT_EQ(ScreenCaptureWindowPlanReceipt::current(
                  42, provider, [](std::int32_t) -> std::optional<std::uint64_t> { return std::nullopt; }),
              std::nullopt);
    // Two reads that disagree give no receipt.
    std::int64_t reads = 0;
    // Each read moves the window by one point: x is 10 at the first and 11 at the second.
    const auto moving = [&](std::uint32_t) -> std::optional<SystemWindowIdentity> {
        SystemWindowIdentity read = identity;
        read.bounds = read.bounds.offsetBy(static_cast<double>(reads++), 0);
        return read;
    };
    EXPECT_EQ(ScreenCaptureWindowPlanReceipt::current(42, moving, generation), std::nullopt);

    // A present and an absent sharing state differ.
    ScreenCaptureWindowPlanReceipt without = *receipt;
    without.sharingState.reset();
    EXPECT_NE(without, *receipt);
    identity.sharingState.reset();
    // A window without a sharing state still gets a receipt; the field just stays empty.
    EXPECT_EQ(ScreenCaptureWindowPlanReceipt::current(42, provider, generation), without);
}

TEST(ScreenCaptureWindowPlanEvidence, TheTopologyIsTheActiveDisplaysInTheirOrder) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends backends(desktop.backends());
    using Configuration = platform::sim::SimDisplays::Configuration;
    desktop.displays()->configure(
        {Configuration{.id = 1, .bounds = platform::Rect(0, 0, 1440, 900), .backingScaleFactor = 2},
         Configuration{
             .id = 2, .bounds = platform::Rect(1440, 0, 800, 600), .backingScaleFactor = 1, .rotation = 90},
         Configuration{
             .id = 3, .bounds = platform::Rect(1440, 0, 800, 600), .backingScaleFactor = 1, .mirrors = 2}});
    const auto topology = ScreenCaptureDisplayTopology::current();
    ASSERT_TRUE(topology);
    ASSERT_EQ(topology->displays.size(), 3U);
    // The pixel size is the bounds times the scale: 1440 by 900 at 2 gives 2880 by 1800.
    EXPECT_EQ(topology->displays[0],
              (ScreenCaptureDisplayTopology::Display{1, platform::Rect(0, 0, 1440, 900), 2880, 1800, 0, true,
                                                     std::nullopt}));
    // A rotation of 90 does not swap the sides: the pixel size stays 800 by 600.
    EXPECT_EQ(topology->displays[1],
              (ScreenCaptureDisplayTopology::Display{2, platform::Rect(1440, 0, 800, 600), 800, 600, 90,
                                                     false, std::nullopt}));
    // A mirroring display keeps its place in the list and names the display it mirrors.
    EXPECT_EQ(topology->displays[2].mirrorOwnerDisplayID, 2U);
    // The result points into the list itself, so it must not be used once the topology is gone.
    EXPECT_EQ(topology->display(2), &topology->displays[1]);
    EXPECT_EQ(topology->display(9), nullptr);

    // Displays differing only in rotation are unequal.
    ScreenCaptureDisplayTopology turned = *topology;
    turned.displays[0].rotation = 180;
    EXPECT_NE(turned, *topology);

    // Without displays there is no topology at all, rather than one with an empty list.
    desktop.displays()->configure({});
    EXPECT_EQ(ScreenCaptureDisplayTopology::current(), std::nullopt);
}

} // namespace
} // namespace tovik::automation
