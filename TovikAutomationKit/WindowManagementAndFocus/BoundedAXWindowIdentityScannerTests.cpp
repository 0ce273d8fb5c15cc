/*
 * Runs the scan against a simulated desktop whose accessibility backend is wrapped in a recorder
 * of messaging time-outs. The fixture installs the wrapped backend and hands the scan a manual
 * clock, so budget is spent only when a test advances that clock. The tests check a full match,
 * the inputs and the owner change that must give nothing, and an application that never answers in
 * time.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/BoundedAXWindowIdentityScanner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;

// Records every messaging time-out set on an element, in order, from any thread, and tells a
// test's hook of each.
class TimeoutRecordingAXBackend final : public platform::testing::ForwardingAXBackend {
public:
    using ForwardingAXBackend::ForwardingAXBackend;

    struct Setting {
        platform::ax::ElementRef element;
        float seconds;
    };

    std::int32_t setMessagingTimeout(const platform::ax::ElementRef& element, float seconds) override {
        {
            // The lock is released before the hook runs, so a hook may call settings() or take its
            // time without a deadlock.
            std::lock_guard lock(mutex_);
            settings_.push_back({element, seconds});
        }
        if (onSetting)
            onSetting(element, seconds);
        return ForwardingAXBackend::setMessagingTimeout(element, seconds);
    }
    // Hands out a copy made under the lock, so a test can walk it while further settings are
    // recorded.
    std::vector<Setting> settings() const {
        std::lock_guard lock(mutex_);
        return settings_;
    }

    // Not covered by the mutex, so a test assigns it before it starts the scan.
    std::function<void(const platform::ax::ElementRef&, float)> onSetting;

private:
    mutable std::mutex mutex_;
    std::vector<Setting> settings_;
};

// The scan's budget runs on a clock that stands still unless a test moves it, so a slow machine
// never spends it.
class BoundedAXWindowIdentityScannerTest : public ::testing::Test {
protected:
    std::optional<BoundedAXWindowIdentitySnapshot>
    scan(std::int64_t windowID, const std::vector<std::int32_t>& pids, double timeout,
         const BoundedAXWindowIdentityScanner::ProcessStartIdentityProvider& provider =
             SystemIdentityResolver::processStartIdentity) {
        return BoundedAXWindowIdentityScanner::find(windowID, pids, timeout, provider, clock);
    }

    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    // The order of these members matters: the recorder wraps the desktop's backend, and the
    // installed backends use both. Being declared last, `backends` is destroyed first, while the
    // objects it refers to still exist.
    platform::sim::Desktop desktop;
    std::shared_ptr<TimeoutRecordingAXBackend> recorder = std::make_shared<TimeoutRecordingAXBackend>(desktop.backends().ax);
    platform::ScopedBackends backends = platform::ScopedBackends([this] {
        auto seams = desktop.backends();
        // Only the accessibility seam is replaced; the others stay those of the simulated desktop.
        seams.ax = recorder;
        return seams;
    }());
};

TEST_F(BoundedAXWindowIdentityScannerTest, FindsAWindowTheWindowListOmitsWithItsAccessibilityState) {
    desktop.setMinimizedWindowsListed(false);
    const std::int32_t other = desktop.launch({.name = "Other", .windows = {{.name = "w", .title = "Other", .frame = Rect(0, 0, 300, 200)}}});
    const std::int32_t pid = desktop.launch(
        {.name = "Editor",
         .windows = {{.name = "open", .title = "Open", .frame = Rect(5, 5, 300, 200)},
                     {.name = "doc", .title = "Hidden doc", .frame = Rect(40, 60, 500, 400), .minimized = true}}});
    const auto id = static_cast<std::int64_t>(*desktop.windowID(pid, "doc"));
    // The owner comes last on purpose: the scan has to pass over a pid below 1 and a process
    // without the window before it gets there.
    const auto found = scan(id, {0, other, pid}, 2.0);
    ASSERT_TRUE(found);
    const BoundedAXWindowIdentitySnapshot expected{
        id, pid, *SystemIdentityResolver::processStartIdentity(pid), "Hidden doc", Rect(40, 60, 500, 400), true};
    EXPECT_EQ(*found, expected);

    // Every time-out set is bounded by the per-call cap and is put back to the default on the
    // same element before the next is set.
    const auto settings = recorder->settings();
    ASSERT_FALSE(settings.empty());
    // Settings come in pairs, a time-out at each even index and its reset at the odd index after
    // it, so an odd count would mean an element left without its reset.
    ASSERT_EQ(settings.size() % 2, 0u);
    for (std::size_t i = 0; i < settings.size(); i += 2) {
        EXPECT_GT(settings[i].seconds, 0.0f);
        EXPECT_LE(settings[i].seconds, 0.1f);
        EXPECT_EQ(settings[i + 1].element, settings[i].element);
        EXPECT_EQ(settings[i + 1].seconds, 0.0f);
    }
}

TEST_F(BoundedAXWindowIdentityScannerTest, GivesUpOnNothingToScanAndOnAProcessReplacedDuringTheScan) {
    const std::int32_t pid = desktop.launch({.name = "Editor", .windows = {{.name = "doc", .title = "Doc", .frame = Rect(0, 0, 300, 200)}}});
    const auto id = static_cast<std::int64_t>(*desktop.windowID(pid, "doc"));
    // These four end before a message is sent: no processes, no time, an id one past the largest
    // 32-bit value, and a negative id. The empty recording below proves it.
    EXPECT_EQ(scan(id, {}, 2.0), std::nullopt);
    EXPECT_EQ(scan(id, {pid}, 0), std::nullopt);
    EXPECT_EQ(scan(4294967296LL, {pid}, 2.0), std::nullopt);
    EXPECT_EQ(scan(-1, {pid}, 2.0), std::nullopt);
    EXPECT_TRUE(recorder->settings().empty());

    // The scan takes its first reading from the resolver and only the second from this provider,
    // so the constant 1 stands for another process generation.
    const auto replaced = [](std::int32_t) -> std::optional<std::uint64_t> { return 1; };
    EXPECT_EQ(scan(id, {pid}, 2.0, replaced), std::nullopt);
    // The same call with the default provider succeeds, which shows that the refusal above came
    // from the identity and not from the window.
    EXPECT_TRUE(scan(id, {pid}, 2.0));
}

TEST_F(BoundedAXWindowIdentityScannerTest, AnUnresponsiveApplicationCostsAtMostOneCappedCallBeforeTheNext) {
    const std::int32_t slow = desktop.launch({.name = "Slow", .windows = {{.name = "w", .title = "W", .frame = Rect(0, 0, 300, 200)}}});
    const std::int32_t pid = desktop.launch({.name = "Editor", .windows = {{.name = "doc", .title = "Doc", .frame = Rect(0, 0, 300, 200)}}});
    // Every message to it outlasts any time-out the scan may set, and costs the scan's budget
    // all of that time-out.
    desktop.setLatency(slow, std::chrono::seconds(30));
    const platform::ax::ElementRef slowApplication = platform::ax::backend()->createApplication(slow);
    // A reset passes 0 seconds and so costs nothing. The one capped call takes 0.1 s off the 2.0 s
    // budget, which leaves about 1.9 s for the second application.
    recorder->onSetting = [&](const platform::ax::ElementRef& element, float seconds) {
        if (element == slowApplication)
            clock->advance(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<float>(seconds)));
    };
    const auto id = static_cast<std::int64_t>(*desktop.windowID(pid, "doc"));
    // Within a budget that several capped calls fit in, the answering application is reached.
    const auto found = scan(id, {slow, pid}, 2.0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ownerProcessIdentifier, pid);
    // Counts settings on the application element alone, in the order they were made.
    std::vector<float> toSlow;
    for (const auto& setting : recorder->settings()) {
        if (setting.element == slowApplication)
            toSlow.push_back(setting.seconds);
    }
    EXPECT_EQ(toSlow, (std::vector<float>{0.1f, 0.0f})) << "one capped call, then its reset";
}

} // namespace
} // namespace tovik::automation
