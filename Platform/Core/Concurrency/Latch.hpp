#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Platform/Core/Concurrency/Deadline.hpp"

namespace platform {

// Opens once it has been counted down `count` times; waiting for it is a suspension point.
class Latch {
public:
    explicit Latch(std::int64_t count);
    Latch(const Latch&) = delete;
    Latch& operator=(const Latch&) = delete;

    // Counts down by one; counting past zero is a broken invariant.
    void countDown();
    std::int64_t remaining() const;

    // True once open; false when `deadline` passes first. Not interrupted by cancellation.
    bool wait(const Deadline& deadline = Deadline::never());

private:
    mutable std::mutex mutex_;
    std::condition_variable signal_;
    std::int64_t remaining_;
};

} // namespace platform
