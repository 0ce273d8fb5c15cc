#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Media/VideoFileWriter.hpp"

namespace platform::media {

// A writer that passes everything to another one unless told to fail: for tests of what its
// callers do when the encoder stays busy, stops mid-recording or refuses a step. Faults may be
// set while a caller waits on another thread.
class FaultInjectingVideoFileWriter final : public VideoFileWriter {
public:
    explicit FaultInjectingVideoFileWriter(std::shared_ptr<VideoFileWriter> inner)
        : inner_(std::move(inner)) {}

    // The encoder takes no more input while set.
    void setBusy(bool busy) { busy_ = busy; }
    // Reports this status (and error) from now on, whatever the real writer's is.
    void forceStatus(Status status, std::exception_ptr error = nullptr) {
        std::lock_guard guard(lock_);
        forcedStatus_ = status;
        forcedError_ = std::move(error);
    }
    // The next calls of these steps fail, with `error` as the writer's error when given.
    void refuseStart(std::exception_ptr error = nullptr) { refuse(refuseStart_, std::move(error)); }
    void refuseAppend(std::exception_ptr error = nullptr) { refuse(refuseAppend_, std::move(error)); }
    // Finishing ends with the writer failed, without ending the real stream.
    void refuseFinish(std::exception_ptr error = nullptr) { refuse(refuseFinish_, std::move(error)); }
    // Finishing never completes: the stream is not ended and the completion is kept unrun, as
    // an encoder that hangs at its end. `finishRequested` is delivered once finishing is asked.
    void holdFinish() {
        std::lock_guard guard(lock_);
        holdFinish_ = true;
    }
    const std::shared_ptr<OneShot<bool>>& finishRequested() const { return finishRequested_; }
    bool wasCancelled() const { return cancelled_; }

    const std::string& outputPath() const override { return inner_->outputPath(); }
    Status status() const override {
        std::lock_guard guard(lock_);
        return forcedStatus_ ? *forcedStatus_ : inner_->status();
    }
    std::exception_ptr error() const override {
        std::lock_guard guard(lock_);
        return forcedStatus_ || forcedError_ ? forcedError_ : inner_->error();
    }
    bool startWriting() override {
        if (refused(refuseStart_))
            return false;
        return inner_->startWriting();
    }
    bool isReadyForMoreMediaData() const override { return !busy_ && inner_->isReadyForMoreMediaData(); }
    bool append(const graphics::Image& image, MediaTime presentationTime) override {
        if (refused(refuseAppend_))
            return false;
        return inner_->append(image, presentationTime);
    }
    void finishWriting(std::function<void()> completion) override {
        if (refused(holdFinish_)) {
            std::lock_guard guard(lock_);
            heldCompletion_ = std::move(completion);
            finishRequested_->deliver(true);
            return;
        }
        if (refused(refuseFinish_)) {
            forceStatus(Status::failed, error());
            inner_->cancelWriting();
            if (completion)
                completion();
            return;
        }
        inner_->finishWriting(std::move(completion));
    }
    void cancelWriting() override {
        cancelled_ = true;
        inner_->cancelWriting();
    }

private:
    void refuse(bool& flag, std::exception_ptr error) {
        std::lock_guard guard(lock_);
        flag = true;
        forcedError_ = std::move(error);
    }
    bool refused(bool& flag) {
        std::lock_guard guard(lock_);
        return std::exchange(flag, false);
    }

    std::shared_ptr<VideoFileWriter> inner_;
    std::atomic<bool> busy_{false};
    mutable std::mutex lock_;
    std::optional<Status> forcedStatus_;
    std::exception_ptr forcedError_;
    bool refuseStart_ = false;
    bool refuseAppend_ = false;
    bool refuseFinish_ = false;
    bool holdFinish_ = false;
    std::function<void()> heldCompletion_;
    std::shared_ptr<OneShot<bool>> finishRequested_ = OneShot<bool>::make();
    std::atomic<bool> cancelled_{false};
};

} // namespace platform::media
