#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Core/Time.hpp"

namespace tovik::automation {

// The one shared deadline of a pinned geometry change. A write running on another thread reads
// it too, so the clock and the cancellation flag are read together under one lock; every copy
// shares that lock and flag.
class PinnedWindowGeometryAdmission {
public:
    using Instant = platform::ContinuousClock::time_point;
    using Now = std::function<Instant()>;

    PinnedWindowGeometryAdmission(Instant deadline, Now now);

    Instant deadline() const { return deadline_; }
    // Throws CancellationError once cancelled, TovikError.timeout once the deadline is reached.
    void check() const;
    // The time left in seconds; nothing once cancelled or when none is left.
    std::optional<double> remainingSeconds() const;
    // Only ever goes from false to true.
    void cancel() const;
    bool cancelled() const;

private:
    struct Shared {
        mutable std::mutex mutex;
        bool cancelled = false; // guarded by mutex
        Now now;
    };
    Instant deadline_;
    std::shared_ptr<Shared> shared_;
};

} // namespace tovik::automation
