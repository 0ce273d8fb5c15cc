#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Enum.hpp"

namespace platform::workspace {

#define ACTIVATION_POLICY_CASES(X) X(regular, 0) X(accessory, 1) X(prohibited, 2)
PLATFORM_ENUM(ActivationPolicy, ACTIVATION_POLICY_CASES)
#undef ACTIVATION_POLICY_CASES

// Activation options (bits).
inline constexpr std::uint32_t kActivateAllWindows = 1 << 0;
inline constexpr std::uint32_t kActivateIgnoringOtherApps = 1 << 1;

// A registration that lasts until it is invalidated or dropped.
class Observation {
public:
    virtual ~Observation() = default;
    virtual void invalidate() = 0;
};

// An observation that runs its removal once: when invalidated, or else when dropped. The removal
// runs outside the lock, so it may itself take locks the invalidating thread holds elsewhere.
class CallbackObservation final : public Observation {
public:
    explicit CallbackObservation(std::function<void()> remove) : remove_(std::move(remove)) {}
    ~CallbackObservation() override { invalidate(); }
    void invalidate() override {
        std::function<void()> remove;
        {
            std::lock_guard lock(mutex_);
            remove = std::exchange(remove_, nullptr);
        }
        if (remove) remove();
    }

private:
    std::mutex mutex_;
    std::function<void()> remove_;
};

// One running application (one process generation). Its properties are read live: a terminated
// application keeps answering, with `isTerminated` true. Two objects are equal when they stand
// for the same process generation.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;

    virtual std::int32_t processIdentifier() const = 0;
    virtual std::optional<std::string> bundleIdentifier() const = 0;
    virtual std::optional<std::string> localizedName() const = 0;
    virtual std::optional<std::string> bundlePath() const = 0;
    virtual std::optional<std::string> executablePath() const = 0;
    virtual ActivationPolicy activationPolicy() const = 0;
    virtual bool isActive() const = 0;
    virtual bool isHidden() const = 0;
    virtual bool isTerminated() const = 0;
    virtual bool isFinishedLaunching() const = 0;

    // Each returns whether the request was sent (the application may still refuse it).
    virtual bool activate(std::uint32_t options) = 0;
    virtual bool hide() = 0;
    virtual bool unhide() = 0;
    virtual bool terminate() = 0;
    virtual bool forceTerminate() = 0;

    // Reports changes of `isFinishedLaunching` (not the current value), on the thread that made
    // the change.
    virtual std::shared_ptr<Observation> observeFinishedLaunching(std::function<void(bool)> handler) = 0;

    // Never reused; the key of equality and hashing.
    virtual std::uint64_t identity() const = 0;

    friend bool operator==(const RunningApplication& a, const RunningApplication& b) {
        return a.identity() == b.identity();
    }
};

} // namespace platform::workspace
