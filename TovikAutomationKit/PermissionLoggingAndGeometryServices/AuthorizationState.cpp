/*
 * Remembers whether screen recording and event posting are authorized and lets callers share one
 * screen recording probe. A check returns a known grant at once, joins a running probe, or starts
 * one unless the last is too recent. The evaluation runs in the main domain while its caller waits
 * there, so other main-domain work can change the fields during a wait.
 */
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/AuthorizationState.hpp"

#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Precondition.hpp"

namespace tovik::automation {

namespace {

void requireMainDomain() {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(),
                          "the authorization state is used in the main domain");
}

} // namespace

AuthorizationState::AuthorizationState(Clock now) : now_(std::move(now)) {}

AuthorizationState& AuthorizationState::shared() {
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static auto* const state = new AuthorizationState();
    return *state;
}

bool AuthorizationState::screenRecordingAuthorized() const {
    requireMainDomain();
    return screenRecordingAuthorized_;
}

bool AuthorizationState::postEventAuthorized() const {
    requireMainDomain();
    return postEventAuthorized_;
}

bool AuthorizationState::recordScreenRecordingAuthorization(bool granted) {
    requireMainDomain();
    // A grant sticks: recording false after true leaves true and returns true.
    screenRecordingAuthorized_ = screenRecordingAuthorized_ || granted;
    return screenRecordingAuthorized_;
}

bool AuthorizationState::recordPostEventAuthorization(bool granted) {
    requireMainDomain();
    postEventAuthorized_ = postEventAuthorized_ || granted;
    return postEventAuthorized_;
}

bool AuthorizationState::screenRecordingProbeUnlocked() const {
    requireMainDomain();
    return screenRecordingProbeUnlocked_;
}

void AuthorizationState::unlockScreenRecordingProbe() {
    requireMainDomain();
    screenRecordingProbeUnlocked_ = true;
}

std::int64_t AuthorizationState::screenRecordingProbeGeneration() const {
    requireMainDomain();
    return screenRecordingProbeGeneration_;
}

bool AuthorizationState::awaitProbe(const Probe& probe) {
    const bool seen = probe->wait();
    // A newer probe may have been stored during the wait and must not be cleared.
    if (screenRecordingProbeTask_ == probe)
        screenRecordingProbeTask_.reset();
    return recordScreenRecordingAuthorization(seen);
}

bool AuthorizationState::evaluateScreenRecordingAuthorization(
    const std::shared_ptr<ScreenRecordingPermissionEvaluating>& evaluator, const CategoryLogger& logger,
    std::chrono::nanoseconds minimumProbeInterval, bool bypassRateLimit) {
    requireMainDomain();
    if (screenRecordingAuthorized_)
        return true;

    // The local copy keeps the probe alive if the field is reset meanwhile.
    if (const Probe inFlight = screenRecordingProbeTask_) {
        const bool answer = awaitProbe(inFlight);
        if (answer || !bypassRateLimit)
            return answer;
        // A forced check must not settle for a probe that started before it was asked: it joins
        // a newer probe when one started meanwhile, or starts its own.
        if (const Probe newer = screenRecordingProbeTask_)
            return awaitProbe(newer);
        return startProbeAndAwait(evaluator, logger);
    }

    // With an interval of 5 s and a probe started at 10 s, a call at 12 s returns false without
    // probing, while one at 15 s starts a new probe.
    if (!bypassRateLimit && lastScreenRecordingProbeAt_ &&
        now_() - *lastScreenRecordingProbeAt_ < minimumProbeInterval)
        return false;
    return startProbeAndAwait(evaluator, logger);
}

bool AuthorizationState::startProbeAndAwait(
    const std::shared_ptr<ScreenRecordingPermissionEvaluating>& evaluator, const CategoryLogger& logger) {
    // Taken at the start, so the interval includes the time the probe runs.
    lastScreenRecordingProbeAt_ = now_();
    const std::int64_t generation = ++screenRecordingProbeGeneration_;
    const Probe probe = platform::OneShot<bool>::make();
    // Stored before waiting, so that a check arriving meanwhile joins this probe.
    screenRecordingProbeTask_ = probe;
    platform::Task<void>::detached([evaluator, logger, probe] {
        bool granted = false;
        try {
            granted = platform::MainActor::run([&] { return evaluator->hasPermission(logger); });
        } catch (...) {
            // An evaluation that fails has not seen a grant.
        }
        // Reached after a failure too; without a delivery the waiting callers would not get an
        // answer.
        probe->deliver(granted);
    });
    const bool seen = probe->wait();
    // An unchanged generation means that no later probe has taken the field.
    if (screenRecordingProbeGeneration_ == generation)
        screenRecordingProbeTask_.reset();
    return recordScreenRecordingAuthorization(seen);
}

} // namespace tovik::automation
