#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CategoryLogger.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionEvaluating.hpp"

namespace tovik::automation {

// The grants seen so far in this process and the one live screen-recording probe, shared by
// every permissions service of the process. Touched only in the main domain, so it needs no
// lock: callers interleave only while they wait for the probe.
class AuthorizationState {
public:
    using Clock = std::function<platform::ContinuousClock::time_point()>;

    // `now` reads the continuous clock that spaces probes apart.
    explicit AuthorizationState(Clock now = [] { return platform::ContinuousClock::now(); });
    AuthorizationState(const AuthorizationState&) = delete;
    AuthorizationState& operator=(const AuthorizationState&) = delete;

    // The process-wide state; never destroyed.
    static AuthorizationState& shared();

    // Grants only ever go from unseen to seen.
    bool screenRecordingAuthorized() const;
    bool postEventAuthorized() const;
    // Folds an answer in and returns what the process now knows.
    bool recordScreenRecordingAuthorization(bool granted);
    bool recordPostEventAuthorization(bool granted);

    // Live probing stays off until a caller forces a probe or asks for the grant interactively.
    bool screenRecordingProbeUnlocked() const;
    void unlockScreenRecordingProbe();

    // How many probes have started.
    std::int64_t screenRecordingProbeGeneration() const;

    // Whether screen recording is granted, probing with `evaluator` when allowed: one probe at a
    // time, shared by everyone who asks meanwhile, and without `bypassRateLimit` at most one
    // start per `minimumProbeInterval`. A rate-limited call answers false at once. Suspends while
    // a probe runs; the probe itself runs in the main domain too.
    bool evaluateScreenRecordingAuthorization(
        const std::shared_ptr<ScreenRecordingPermissionEvaluating>& evaluator, const CategoryLogger& logger,
        std::chrono::nanoseconds minimumProbeInterval, bool bypassRateLimit);

private:
    using Probe = std::shared_ptr<platform::OneShot<bool>>;

    // Waits for `probe`, folds its answer in and lets go of it when it is still the one in flight.
    bool awaitProbe(const Probe& probe);
    bool startProbeAndAwait(const std::shared_ptr<ScreenRecordingPermissionEvaluating>& evaluator,
                            const CategoryLogger& logger);

    Clock now_;
    bool screenRecordingAuthorized_ = false;
    bool screenRecordingProbeUnlocked_ = false;
    bool postEventAuthorized_ = false;
    Probe screenRecordingProbeTask_;
    std::int64_t screenRecordingProbeGeneration_ = 0;
    std::optional<platform::ContinuousClock::time_point> lastScreenRecordingProbeAt_;
};

} // namespace tovik::automation
