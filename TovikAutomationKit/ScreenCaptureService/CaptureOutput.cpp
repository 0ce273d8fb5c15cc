/*
 * Carries one result from ScreenCaptureKit callbacks to a waiting caller. Both stream callbacks
 * end in schedule(), which hops to the main actor, where finish() empties the waiter and watchdog
 * fields and settles the waiter. The waiter has to be installed before that hop runs, because
 * finish() drops a result that finds none. If no result arrives in time, the destructor fails the
 * waiter instead, so it is not left blocked.
 */
#include "TovikAutomationKit/ScreenCaptureService/CaptureOutput.hpp"

#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

std::shared_ptr<CaptureOutput> CaptureOutput::make() {
    // make_shared constructs from outside the class, hence the public constructor with a private
    // tag. Shared ownership is required because schedule() calls weak_from_this().
    return platform::MainActor::run([] { return std::make_shared<CaptureOutput>(PrivateConstruction{}); });
}

CaptureOutput::~CaptureOutput() {
    if (timeoutTask_)
        timeoutTask_->cancel();
    if (Waiter waiter = std::exchange(continuation_, nullptr)) {
        // A destructor must not throw: without the memory to describe the loss, the want of it is
        // the failure the waiter gets.
        std::exception_ptr failure;
        try {
            failure = std::make_exception_ptr(
                TovikError::captureFailed("CaptureOutput deallocated before frame captured"));
        } catch (...) {
            failure = std::current_exception();
        }
        waiter->fail(std::move(failure));
    }
}

void CaptureOutput::stream(const platform::sck::SCStream&,
                           const platform::sck::CMSampleBuffer& didOutputSampleBuffer,
                           platform::sck::SCStreamOutputType of) {
    switch (of) {
    case platform::sck::SCStreamOutputType::screen:
        break;
    case platform::sck::SCStreamOutputType::audio:
    case platform::sck::SCStreamOutputType::microphone:
        // Leaves without scheduling anything, so a sound sample does not use up the waiter.
        return;
    }
    if (!didOutputSampleBuffer.imageBuffer) {
        schedule(nullptr, std::make_exception_ptr(TovikError::captureFailed("No image buffer in sample")));
        return;
    }
    // Converted before the hop, so the task carries a finished image and does not need the sample
    // buffer after the callback returns.
    Frame frame = didOutputSampleBuffer.imageBuffer->createImage();
    if (!frame) {
        schedule(nullptr,
                 std::make_exception_ptr(TovikError::captureFailed("Failed to create CGImage from buffer")));
        return;
    }
    schedule(std::move(frame), nullptr);
}

void CaptureOutput::stream(const platform::sck::SCStream&, std::exception_ptr didStopWithError) {
    schedule(nullptr, std::move(didStopWithError));
}

CaptureOutput::Waiter CaptureOutput::installWaiter(const std::shared_ptr<CaptureOutput>& output,
                                                   std::optional<platform::Task<void>> timeoutTask) {
    return platform::MainActor::run([&] {
        // Check and installation share one main-actor block, so finish() cannot run between them.
        // Overwriting a pending waiter would leave its caller with nobody to settle it.
        PLATFORM_PRECONDITION(!output->continuation_, "a capture output serves one waiter at a time");
        output->continuation_ = platform::OneShot<Frame>::make();
        output->timeoutTask_ = std::move(timeoutTask);
        // The caller gets its own shared reference and can still wait after finish() has emptied
        // the field.
        return output->continuation_;
    });
}

void CaptureOutput::schedule(Frame frame, std::exception_ptr error) {
    platform::Task<void>::unstructured(
        [receiver = weak_from_this(), frame = std::move(frame), error = std::move(error)] {
            platform::MainActor::run([&] {
                // Locked inside the main actor: if this turns out to be the last strong reference,
                // the destructor runs there too.
                if (const std::shared_ptr<CaptureOutput> self = receiver.lock())
                    self->finish(frame, error);
            });
        });
}

void CaptureOutput::finish(const Frame& frame, const std::exception_ptr& error) {
    pendingCancellation_ = false;
    if (timeoutTask_)
        timeoutTask_->cancel();
    // Cleared so that neither a later result nor the destructor cancels the same watchdog again.
    timeoutTask_.reset();
    // Out of the field first: whatever the waiter does next, nothing serves it a second time.
    Waiter waiter = std::exchange(continuation_, nullptr);
    if (!waiter)
        return;
    if (error) {
        waiter->fail(error);
    } else {
        waiter->deliver(frame);
    }
}

} // namespace tovik::automation
