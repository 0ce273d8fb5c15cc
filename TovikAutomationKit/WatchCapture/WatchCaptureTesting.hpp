/*
 * Gives tests control over what captures return and over how time passes. Capture calls funnel
 * into one recorder, which notes the arguments and the surrounding context and then plays the next
 * queued step; the engine-aware service wraps that recorder and adds a scope around an operation.
 * The manual clock turns relative sleeps into absolute readings counted from its own start and
 * tallies them per target. A test queues its steps before the captures that use them, waits until
 * the expected sleeps have been asked for, and then advances the clock.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/EngineAwareScreenCaptureServiceProtocol.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureEngineContext.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureArtifactTesting.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureMonotonicClock.hpp"

namespace tovik::automation::testing {

// A capture result with a solid PNG of `width` x `height` (empty bytes for `width` 0).
inline CaptureResult watchCaptureResult(std::int64_t width, std::int64_t height, std::uint8_t grey = 128) {
    platform::Bytes bytes;
    // Zero width skips the encoder, but the metadata still carries the requested size: (0, 4)
    // gives no bytes and a size of 0 x 4.
    if (width > 0)
        bytes = platform::graphics::encodePNG(*solidCaptureImage(width, height, grey, grey, grey));
    return CaptureResult{
        std::move(bytes), std::nullopt,
        CaptureMetadata(platform::Size{static_cast<double>(width), static_cast<double>(height)},
                        CaptureMode::screen, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        platform::Date()),
        std::nullopt};
}

// A capture service whose captures answer from a script, in order; an empty script answers a
// 4 x 4 frame. Every call is recorded with what it saw.
class ScriptedWatchCaptureService : public ScreenCaptureServiceProtocol {
public:
    using ScreenCaptureServiceProtocol::captureArea;
    using ScreenCaptureServiceProtocol::captureFrontmost;
    using ScreenCaptureServiceProtocol::captureScreen;
    using ScreenCaptureServiceProtocol::captureWindow;
    using Step = std::function<CaptureResult()>;

    // The last two fields are filled in by `record`, which is why the capture methods list values
    // only up to `scale`.
    struct Call {
        std::string operation;
        std::optional<std::int64_t> displayIndex;
        std::optional<std::uint32_t> windowID;
        std::optional<platform::Rect> rect;
        CaptureVisualizerMode visualizerMode = CaptureVisualizerMode::none;
        CaptureScalePreference scale = CaptureScalePreference::native;
        CaptureEnginePreference preference = CaptureEnginePreference::auto_;
        bool inMainDomain = false;
    };

    // Each step serves one capture. After answer(a) and fail(e), the first capture returns a, the
    // second throws e and the third gets the default frame.
    void script(Step step) { steps_.push_back(std::move(step)); }
    void answer(CaptureResult result) {
        script([result] { return result; });
    }
    void fail(std::exception_ptr error) {
        // The explicit return type is needed because the body never returns a value. `error` must
        // not be null, as std::rethrow_exception requires.
        script([error]() -> CaptureResult { std::rethrow_exception(error); });
    }

    CaptureTransactionGateOwner captureTransactionGateOwner() const override { return gateOwner; }
    CaptureResult captureScreen(std::optional<std::int64_t> displayIndex,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override {
        return record({"screen", displayIndex, std::nullopt, std::nullopt, visualizerMode, scale});
    }
    CaptureResult captureWindow(const std::string&, std::optional<std::int64_t>,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override {
        // The application identifier and window index are not kept; the operation name is what
        // tells this call from a capture by window ID.
        return record(
            {"application window", std::nullopt, std::nullopt, std::nullopt, visualizerMode, scale});
    }
    CaptureResult captureWindow(std::uint32_t windowID, CaptureVisualizerMode visualizerMode,
                                CaptureScalePreference scale) override {
        return record({"window", std::nullopt, windowID, std::nullopt, visualizerMode, scale});
    }
    CaptureResult captureFrontmost(CaptureVisualizerMode visualizerMode,
                                   CaptureScalePreference scale) override {
        return record({"frontmost", std::nullopt, std::nullopt, std::nullopt, visualizerMode, scale});
    }
    CaptureResult captureArea(const platform::Rect& rect, CaptureVisualizerMode visualizerMode,
                              CaptureScalePreference scale) override {
        return record({"area", std::nullopt, std::nullopt, rect, visualizerMode, scale});
    }
    bool hasScreenRecordingPermission() override { return true; }

    CaptureTransactionGateOwner gateOwner = CaptureTransactionGateOwner::caller;
    std::vector<Call> calls;

private:
    CaptureResult record(Call call) {
        // Read here, during the call, because the preference and the main-actor state belong to
        // the caller's context at this moment and could differ once the test looks at `calls`.
        call.preference = ScreenCaptureEngineContext::captureEnginePreference().get();
        call.inMainDomain = platform::MainActor::isCurrent();
        // Recorded before the step runs, so a capture that throws still shows up in `calls`.
        calls.push_back(call);
        if (steps_.empty())
            return watchCaptureResult(4, 4);
        // The step leaves the queue before it is run, so a throwing step is used up too, and a
        // step may itself queue further ones.
        Step step = std::move(steps_.front());
        steps_.pop_front();
        return step();
    }

    std::deque<Step> steps_;
};

// The same with an engine scope, which records each preference it was asked for.
class EngineAwareScriptedWatchCaptureService final : public EngineAwareScreenCaptureServiceProtocol {
public:
    using ScreenCaptureServiceProtocol::captureArea;
    using ScreenCaptureServiceProtocol::captureFrontmost;
    using ScreenCaptureServiceProtocol::captureScreen;
    using ScreenCaptureServiceProtocol::captureWindow;

    CaptureTransactionGateOwner captureTransactionGateOwner() const override { return inner.gateOwner; }
    CaptureResult captureScreen(std::optional<std::int64_t> displayIndex,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override {
        return inner.captureScreen(displayIndex, visualizerMode, scale);
    }
    CaptureResult captureWindow(const std::string& appIdentifier, std::optional<std::int64_t> windowIndex,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override {
        return inner.captureWindow(appIdentifier, windowIndex, visualizerMode, scale);
    }
    CaptureResult captureWindow(std::uint32_t windowID, CaptureVisualizerMode visualizerMode,
                                CaptureScalePreference scale) override {
        return inner.captureWindow(windowID, visualizerMode, scale);
    }
    CaptureResult captureFrontmost(CaptureVisualizerMode visualizerMode,
                                   CaptureScalePreference scale) override {
        return inner.captureFrontmost(visualizerMode, scale);
    }
    CaptureResult captureArea(const platform::Rect& rect, CaptureVisualizerMode visualizerMode,
                              CaptureScalePreference scale) override {
        return inner.captureArea(rect, visualizerMode, scale);
    }
    bool hasScreenRecordingPermission() override { return true; }

    // Holds the script, the recorded calls and the gate owner for both layers; tests set them up
    // and read them here.
    ScriptedWatchCaptureService inner;
    std::vector<CaptureEnginePreference> scopes;

protected:
    void runWithCaptureEngine(CaptureEnginePreference preference,
                              const std::function<void()>& operation) override {
        // Noted before the operation starts, so a scope whose operation throws is still listed.
        // The operation runs under the same context value that `record` reads, which lets a test
        // compare `scopes` with the preference in each call.
        scopes.push_back(preference);
        ScreenCaptureEngineContext::captureEnginePreference().withValue(preference, operation);
    }
};

// A session clock over a manual detection clock: it stands still until the test advances it,
// and its sleepers wake then. Readings start at 0.
class ManualWatchCaptureClock final : public WatchCaptureMonotonicClock {
public:
    // Passing in a clock lets this one share its time with other users of it; it must not be null,
    // since its present instant is read at once as the origin.
    explicit ManualWatchCaptureClock(
        std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>())
        : clock_(std::move(clock)), origin_(clock_->now()) {}

    std::uint64_t nowNanoseconds() const override {
        // With an origin of 1000 ns and the detection clock at 1250 ns, the reading is 250.
        return static_cast<std::uint64_t>((clock_->now() - origin_).count());
    }
    void sleep(std::uint64_t nanoseconds) const override {
        // The target is an absolute reading: at 300, a sleep of 200 is recorded and slept as 500.
        // An advance that comes between these steps therefore does not push the wake-up later.
        const std::uint64_t target = saturatingSum(nowNanoseconds(), nanoseconds);
        // Counted before the sleep begins, so waitForSleepRequests tells that a sleep was asked
        // for, not that it is already under way.
        recordSleepRequest(target);
        clock_->sleepUntil(instant(target));
    }

    void advance(std::uint64_t nanoseconds) const {
        // This is a step from the present reading, unlike the two waiting methods, which take a
        // target reading.
        clock_->advance(std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds)));
    }
    // Waits until a sleep runs towards `nanoseconds` (a reading of this clock).
    void waitForSleeperAt(std::uint64_t nanoseconds) const { clock_->waitForSleeperAt(instant(nanoseconds)); }
    const std::shared_ptr<ManualDetectionClock>& detectionClock() const { return clock_; }
    // Waits until `count` sleeps have been asked to run towards `nanoseconds`, whether they are
    // still sleeping or not: for sleeps that share their instant, such as a capture attempt's
    // deadline and the last wait before it.
    void waitForSleepRequests(std::uint64_t nanoseconds, std::uint64_t count) const {
        auto arrived = platform::OneShot<bool>::make();
        {
            std::lock_guard guard(requestsLock_);
            // The check and the registration share one lock with recordSleepRequest, so a sleep
            // cannot be counted between them and leave this watcher behind. A target not seen yet
            // counts as 0.
            if (requests_[nanoseconds] >= count)
                return;
            requestWatchers_.push_back({nanoseconds, count, arrived});
        }
        arrived->wait();
    }

private:
    struct RequestWatcher {
        std::uint64_t nanoseconds;
        std::uint64_t count;
        std::shared_ptr<platform::OneShot<bool>> arrived;
    };

    // Adds one to the target's tally and releases the watchers it satisfies. A watcher for two
    // sleeps towards 500 stays after the first (2 > 1) and is removed and woken by the second.
    void recordSleepRequest(std::uint64_t target) const {
        std::vector<std::shared_ptr<platform::OneShot<bool>>> arrived;
        {
            std::lock_guard guard(requestsLock_);
            const std::uint64_t count = ++requests_[target];
            // The predicate also collects what it removes; std::erase_if applies it once per
            // element, so no watcher is delivered to twice.
            std::erase_if(requestWatchers_, [&](const RequestWatcher& watcher) {
                if (watcher.nanoseconds != target || watcher.count > count)
                    return false;
                arrived.push_back(watcher.arrived);
                return true;
            });
        }
        // Delivered after the lock is released, so a woken test can call back into this clock
        // without contending for it here.
        for (const auto& watcher : arrived)
            watcher->deliver(true);
    }

    ElementDetectionClock::Instant instant(std::uint64_t nanoseconds) const {
        // The distance from the origin to the last instant the clock can hold. Readings at or
        // beyond it are clamped to that instant, which keeps the addition below from overflowing
        // and the signed cast in range.
        const auto room =
            static_cast<std::uint64_t>((ElementDetectionClock::Instant::max() - origin_).count());
        if (nanoseconds >= room)
            return ElementDetectionClock::Instant::max();
        return origin_ + std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
    }

    // Must stay declared before `origin_`, whose initializer reads it; members are initialized in
    // declaration order.
    std::shared_ptr<ManualDetectionClock> clock_;
    ElementDetectionClock::Instant origin_;
    // Guards the tallies and the watchers. All three are mutable because the clock's methods,
    // `sleep` among them, are const.
    mutable std::mutex requestsLock_;
    // Sleeps asked for so far, keyed by target reading. The counts never go down, so finished
    // sleeps still count.
    mutable std::map<std::uint64_t, std::uint64_t> requests_;
    mutable std::vector<RequestWatcher> requestWatchers_;
};

} // namespace tovik::automation::testing
