#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/VideoFileReader.hpp"

namespace platform::media {

// A reader that passes everything to another one unless told to fail: for tests of what its
// callers do when a decode hangs, fails with the decoder's text or meets an I/O error. Faults
// may be set while a read is held on another thread.
class FaultInjectingVideoFileReader final : public VideoFileReader {
public:
    explicit FaultInjectingVideoFileReader(std::shared_ptr<VideoFileReader> inner)
        : inner_(std::move(inner)) {}

    // The next read waits until `releaseHeldRead` or `cancelAll`; `heldRead` is delivered once
    // it waits.
    void holdNextRead() {
        std::lock_guard guard(lock_);
        hold_ = OneShot<bool>::make();
        holdTaken_ = false;
        heldRead_ = OneShot<bool>::make();
    }
    std::shared_ptr<OneShot<bool>> heldRead() const {
        std::lock_guard guard(lock_);
        return heldRead_;
    }
    void releaseHeldRead() {
        if (const auto hold = takeHold())
            hold->deliver(true);
    }
    // The next `count` reads fail as the decoder does, with `description` (which may be empty).
    void failNextReads(std::int64_t count, std::string description) {
        std::lock_guard guard(lock_);
        failures_ = count;
        failure_ = std::make_exception_ptr(MediaError(std::move(description)));
    }
    // The next `count` reads fail reading the file with `errorNumber`.
    void failNextReadsWithErrno(std::int64_t count, int errorNumber) {
        std::lock_guard guard(lock_);
        failures_ = count;
        failure_ = std::make_exception_ptr(PosixError(errorNumber, "read"));
    }
    std::int64_t reads() const {
        std::lock_guard guard(lock_);
        return reads_;
    }

    MediaTime duration() const override { return inner_->duration(); }
    std::int64_t orientation() const override { return inner_->orientation(); }
    std::vector<Frame> readAllFrames() override {
        injectFaults();
        return inner_->readAllFrames();
    }
    std::optional<Frame> imageAt(MediaTime time) override {
        injectFaults();
        return inner_->imageAt(time);
    }
    void cancelAll() override {
        if (const auto hold = takeHold())
            hold->fail(std::make_exception_ptr(CancellationError()));
        inner_->cancelAll();
    }

private:
    std::shared_ptr<OneShot<bool>> takeHold() {
        std::lock_guard guard(lock_);
        return std::exchange(hold_, nullptr);
    }

    void injectFaults() {
        std::shared_ptr<OneShot<bool>> hold;
        std::shared_ptr<OneShot<bool>> held;
        std::exception_ptr failure;
        {
            std::lock_guard guard(lock_);
            ++reads_;
            // Only the next read is held; the hold stays for release until it is let go.
            if (hold_ && !holdTaken_) {
                holdTaken_ = true;
                hold = hold_;
                held = heldRead_;
            }
            if (failures_ > 0) {
                --failures_;
                failure = failure_;
            }
        }
        if (hold) {
            held->deliver(true);
            hold->wait();
        }
        if (failure)
            std::rethrow_exception(failure);
    }

    std::shared_ptr<VideoFileReader> inner_;
    mutable std::mutex lock_;
    std::shared_ptr<OneShot<bool>> hold_;
    bool holdTaken_ = false;
    std::shared_ptr<OneShot<bool>> heldRead_;
    std::int64_t failures_ = 0;
    std::exception_ptr failure_;
    std::int64_t reads_ = 0;
};

} // namespace platform::media
