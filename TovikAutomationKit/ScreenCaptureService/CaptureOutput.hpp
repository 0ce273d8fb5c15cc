#pragma once

#include <exception>
#include <memory>
#include <optional>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/ScreenCaptureKitStream.hpp"
#include "Platform/Graphics/Image.hpp"

namespace tovik::automation {

// A one-frame receiver for a ScreenCaptureKit stream, registered as its output and delegate: the
// first screen sample (or the stream's failure) that reaches the main domain goes to the one
// waiting caller, every later result is dropped. The callbacks arrive on the stream's queue and
// only convert there; each hands its result to the main domain through a task holding the
// receiver weakly, so a pending hop neither keeps it alive nor touches it once it is gone. Its
// state is read and written in the main domain, and at its end of life, which serves a waiter
// still pending.
class CaptureOutput final : public std::enable_shared_from_this<CaptureOutput> {
public:
    using Frame = std::shared_ptr<const platform::graphics::Image>;
    using Waiter = std::shared_ptr<platform::OneShot<Frame>>;

    // Main domain.
    static std::shared_ptr<CaptureOutput> make();
    ~CaptureOutput();
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;

    // The stream's output callback. Only screen samples count: one without an image buffer
    // delivers TovikError::captureFailed "No image buffer in sample", one whose pixels do not
    // convert "Failed to create CGImage from buffer".
    void stream(const platform::sck::SCStream& stream,
                const platform::sck::CMSampleBuffer& didOutputSampleBuffer,
                platform::sck::SCStreamOutputType of);
    // The stream's delegate callback: the error is delivered unchanged.
    void stream(const platform::sck::SCStream& stream, std::exception_ptr didStopWithError);

    // Installs the waiter in the main domain, with `timeoutTask` as its watchdog (cancelled when a
    // result arrives or the receiver goes away), and answers it to wait on; the receiver keeps no
    // reference to its caller but the waiter. A receiver has at most one waiter at a time.
    static Waiter installWaiter(const std::shared_ptr<CaptureOutput>& output,
                                std::optional<platform::Task<void>> timeoutTask = std::nullopt);

private:
    struct PrivateConstruction {};

public:
    explicit CaptureOutput(PrivateConstruction) {}

private:
    // Hands `frame` or `error` to the main domain, if the receiver still exists there.
    void schedule(Frame frame, std::exception_ptr error);
    // Main domain.
    void finish(const Frame& frame, const std::exception_ptr& error);

    Waiter continuation_;
    std::optional<platform::Task<void>> timeoutTask_;
    bool pendingCancellation_ = false;
};

} // namespace tovik::automation
