#pragma once

#include <exception>
#include <memory>
#include <variant>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "TovikAutomationKit/WatchCapture/VideoFrameDecoding.hpp"

namespace tovik::automation {

// Where the decode and its timer meet: the first result resumes the waiting decode, a later one
// is dropped. Shared by the racers.
class VideoDecodeContinuation {
public:
    using Result = std::variant<DecodedVideoFrame, std::exception_ptr>;

    // Any thread; only the first call counts.
    void resume(Result result) {
        if (auto* frame = std::get_if<DecodedVideoFrame>(&result))
            shot_->deliverIfFirst(std::move(*frame));
        else
            shot_->fail(std::get<std::exception_ptr>(result));
    }
    // Suspends until resumed and gives the frame or throws the failure; CancellationError when
    // the waiting task is cancelled first.
    DecodedVideoFrame wait() {
        shot_->waitForDelivery(platform::Deadline::never());
        return shot_->wait();
    }

private:
    std::shared_ptr<platform::OneShot<DecodedVideoFrame>> shot_ =
        platform::OneShot<DecodedVideoFrame>::make();
};

} // namespace tovik::automation
