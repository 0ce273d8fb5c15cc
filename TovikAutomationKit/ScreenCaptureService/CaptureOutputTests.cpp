/*
 * Exercises the one-frame receiver by calling its stream callbacks directly, with hand-made
 * samples in place of a running capture. Each test makes a receiver, installs a waiter, feeds in
 * results and then blocks on the waiter, which bridges the asynchronous hop to the main actor.
 * Where the order of events matters, the test occupies the main actor itself, so that the
 * scheduled hops have to queue behind it.
 */
#include "TovikAutomationKit/ScreenCaptureService/CaptureOutput.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::sck::CMSampleBuffer;
using platform::sck::CVImageBuffer;
using platform::sck::SCStreamOutputType;
using Frame = CaptureOutput::Frame;

// Adds nothing to its base: the callbacks take a stream argument but do not read it.
class CaptureOutputTestStream final : public platform::sck::SCStream {};

// Every call makes a separate image object, and the tests compare shared pointers, so a frame is
// recognised by identity and not by its pixels. The last byte is the alpha, 255, which makes the
// pixel opaque.
Frame onePixel(std::uint8_t shade) {
    return platform::graphics::Image::make(1, 1, platform::graphics::ImageAlphaInfo::premultipliedLast, 4,
                                           platform::Bytes{shade, shade, shade, 255});
}

// With a null frame the sample still has an image buffer, but one that yields no image, which is
// the second failure path in the screen callback.
CMSampleBuffer sampleOf(Frame frame) {
    return CMSampleBuffer{CVImageBuffer(std::move(frame))};
}

// A watchdog that only waits to be cancelled.
platform::Task<void> idleWatchdog() {
    // The sleep far outlasts a test run, so within a test only cancellation ends the task.
    return platform::Task<void>::detached([] { platform::taskSleep(std::chrono::hours(24)); });
}

// wait() rethrows the failure. The fallback text equals no expected message, so a frame served by
// mistake shows up as a readable mismatch.
std::string failureOf(const CaptureOutput::Waiter& waiter) {
    try {
        waiter->wait();
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
    return "served a frame";
}

void expectCancelled(const platform::Task<void>& watchdog) {
    EXPECT_TRUE(watchdog.isCancelled());
    // The flag above only shows that cancellation was requested; value() throwing shows that the
    // sleep really ended because of it.
    EXPECT_THROW(watchdog.value(), platform::CancellationError);
}

TEST(CaptureOutputTest, TheFirstScreenSampleServesTheWaiterAndCancelsItsWatchdog) {
    const CaptureOutputTestStream stream;
    const auto output = CaptureOutput::make();
    const platform::Task<void> watchdog = idleWatchdog();
    const auto waiter = CaptureOutput::installWaiter(output, watchdog);
    const Frame audio = onePixel(1);
    const Frame screen = onePixel(2);
    // Audio and microphone samples never complete the waiter.
    output->stream(stream, sampleOf(audio), SCStreamOutputType::audio);
    output->stream(stream, sampleOf(audio), SCStreamOutputType::microphone);
    output->stream(stream, sampleOf(screen), SCStreamOutputType::screen);
    EXPECT_EQ(waiter->wait(), screen);
    expectCancelled(watchdog);

    // A stop after the frame reaches no one; the next waiter gets only what comes after it.
    const auto next = CaptureOutput::installWaiter(output);
    // The second waiter passes the one-at-a-time precondition because finish() emptied the field
    // before it delivered the frame.
    const platform::ErrorObject stopped("com.apple.ScreenCaptureKit.SCStreamErrorDomain", -3805);
    output->stream(stream, std::make_exception_ptr(stopped));
    EXPECT_EQ(failureOf(next), stopped.localizedDescription());
}

TEST(CaptureOutputTest, SamplesWithoutUsablePixelsFailTheWaiter) {
    const CaptureOutputTestStream stream;
    struct Case {
        CMSampleBuffer sample;
        std::string message;
    };
    const std::vector<Case> cases = {
        {CMSampleBuffer{}, "No image buffer in sample"},
        {sampleOf(nullptr), "Failed to create CGImage from buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new receiver per case, so no result or waiter carries over from the previous one.
        const auto output = CaptureOutput::make();
        const auto waiter = CaptureOutput::installWaiter(output);
        output->stream(stream, c.sample, SCStreamOutputType::screen);
        EXPECT_EQ(failureOf(waiter), TovikError::captureFailed(c.message).localizedDescription());
    }
}

TEST(CaptureOutputTest, ConcurrentDeliveriesServeTheWaiterOnce) {
    const CaptureOutputTestStream stream;
    const auto output = CaptureOutput::make();
    const auto waiter = CaptureOutput::installWaiter(output);
    const Frame first = onePixel(3);
    const Frame second = onePixel(4);
    // Both hops wait for the main domain; whichever enters first wins.
    platform::MainActor::run([&] {
        output->stream(stream, sampleOf(first), SCStreamOutputType::screen);
        output->stream(stream, sampleOf(second), SCStreamOutputType::screen);
    });
    // Each delivery travels in its own task and nothing orders the two, so either frame is
    // correct. The later hop finds the waiter field already empty and returns.
    const Frame served = waiter->wait();
    EXPECT_TRUE(served == first || served == second);
}

TEST(CaptureOutputTest, EndOfLifeServesAPendingWaiterAndLateResultsReachNothing) {
    const CaptureOutputTestStream stream;
    const std::string deallocated =
        TovikError::captureFailed("CaptureOutput deallocated before frame captured").localizedDescription();

    auto output = CaptureOutput::make();
    const platform::Task<void> watchdog = idleWatchdog();
    const auto waiter = CaptureOutput::installWaiter(output, watchdog);
    // The sample's hop cannot enter the main domain before the receiver is gone.
    platform::MainActor::run([&] {
        output->stream(stream, sampleOf(onePixel(5)), SCStreamOutputType::screen);
        // The pending hop holds only a weak reference, so this drops the last owner and the
        // destructor fails the waiter. When the hop finally runs, its lock() yields null.
        output.reset();
    });
    EXPECT_EQ(failureOf(waiter), deallocated);
    expectCancelled(watchdog);

    // Without a waiter there is nothing to serve.
    auto idle = CaptureOutput::make();
    // Whether the hop runs before or after the reset, nothing happens: finish() returns for lack
    // of a waiter, or the lock fails. The test passes by ending normally.
    idle->stream(stream, std::make_exception_ptr(platform::ErrorObject("stopped", 2)));
    idle.reset();
}

} // namespace
} // namespace tovik::automation
