/*
 * Runs the capability preparation once per owner identity and lets callers start it, wait for it
 * or wait with a limit. Those calls obtain one detached task from
 * currentProcessCapabilityPreparationTask, and that task runs prepare: the marker registration,
 * then the lease's check for uncoordinated owners. A bounded wait races the task against the
 * clock. The mutex guards only the stored task and is not held while a caller waits.
 */
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCapabilityPreparation.hpp"

#include <cmath>
#include <variant>

#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitProcessCapabilityRegistry.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitTimeoutRace.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitUncoordinatedHostRegistry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

namespace {

using PreparationRace = ScreenCaptureKitTimeoutRace<std::monostate>;
using Registry = ScreenCaptureKitProcessCapabilityRegistry;

} // namespace

ScreenCaptureKitCapabilityPreparation::ScreenCaptureKitCapabilityPreparation(Places places, Clock clock)
    : places_(std::move(places)), clock_(std::move(clock)) {}

ScreenCaptureKitCapabilityPreparation& ScreenCaptureKitCapabilityPreparation::shared() {
    // Left on the heap for good, so a caller still waiting at exit does not see the mutex or clock
    // destroyed under it.
    static auto* preparation = new ScreenCaptureKitCapabilityPreparation();
    return *preparation;
}

platform::Url ScreenCaptureKitCapabilityPreparation::markerDirectoryURL(const Places& places) {
    return places.markerDirectory ? platform::Url::fileURL(*places.markerDirectory, true) : Registry::directoryURL();
}

// Publishes the marker alone, in the caller's own thread: it neither uses the shared task nor
// checks for other owners, and it registers again on each call.
void ScreenCaptureKitCapabilityPreparation::registerCurrentProcessCapability() const {
    const auto identity = ScreenCaptureKitOwnerLease::currentOwnerIdentity();
    Registry::register_(identity, markerDirectoryURL(places_), Registry::currentCodeSignatureIdentity());
}

void ScreenCaptureKitCapabilityPreparation::prepare(const Places& places) {
    const auto identity = ScreenCaptureKitOwnerLease::currentOwnerIdentity();
    // The marker is written before the census below looks at the same directory. A failure here
    // ends the preparation with no census made.
    Registry::register_(identity, markerDirectoryURL(places), Registry::currentCodeSignatureIdentity());
    const std::string directory = markerDirectoryURL(places).path();
    const Registry::ProcessIdentifiers processes =
        places.processIdentifiers ? places.processIdentifiers : Registry::ProcessIdentifiers(Registry::allProcessIdentifiers);
    const auto hosts = places.hosts;
    // This lease is built only for its check and is not claimed here. Its callbacks hold copies of
    // the identity, directory, process source and host registry, not references to these locals.
    const ScreenCaptureKitOwnerLease lease(
        places.lockPath ? platform::Url::fileURL(*places.lockPath) : ScreenCaptureKitOwnerLease::defaultLockURL(), identity,
        SystemIdentityResolver::processStartIdentity, [] {},
        [identity, directory, processes] { return Registry::liveUncoordinatedProcesses(identity, directory, processes); },
        [hosts] { return hosts ? hosts->hosts() : ScreenCaptureKitUncoordinatedHostRegistry::shared().hosts(); });
    lease.validateNoUncoordinatedOwners();
}

platform::Task<void> ScreenCaptureKitCapabilityPreparation::currentProcessCapabilityPreparationTask() {
    const auto identity = ScreenCaptureKitOwnerLease::currentOwnerIdentity();
    // Lookup and start happen under one lock, so callers arriving together cannot start two tasks.
    // The identity is read first, so a failure there leaves the stored preparation untouched.
    std::lock_guard guard(preparationLock_);
    // A finished task matches as well, which is how a failed preparation keeps handing out the
    // same error instead of running again.
    if (processCapabilityPreparation_ && processCapabilityPreparation_->identity == identity)
        return processCapabilityPreparation_->task;
    // A replaced preparation (another generation's, after a fork) is left to run.
    auto task = platform::Task<void>::detached([places = places_] { prepare(places); });
    processCapabilityPreparation_ = ProcessCapabilityPreparation{identity, task};
    return task;
}

void ScreenCaptureKitCapabilityPreparation::beginCurrentProcessCapabilityPreparation() {
    // Only a LeaseError is swallowed; any other exception raised while starting still reaches the
    // caller.
    try {
        (void)currentProcessCapabilityPreparationTask();
    } catch (const LeaseError&) {
        // Without an owner identity there is nothing to prepare; the waiters report it.
    }
}

void ScreenCaptureKitCapabilityPreparation::awaitCurrentProcessCapabilityPreparation() {
    currentProcessCapabilityPreparationTask().value();
}

void ScreenCaptureKitCapabilityPreparation::prepareCurrentProcessCapability(double timeoutSeconds) {
    waitForProcessCapabilityPreparation(currentProcessCapabilityPreparationTask(), timeoutSeconds);
}

void ScreenCaptureKitCapabilityPreparation::waitForProcessCapabilityPreparation(const platform::Task<void>& task,
                                                                               double timeoutSeconds) const {
    // The negated comparison also catches NaN, for which every ordering test is false. A time-out
    // of -1 is reported as 0, while NaN and infinity are reported as they came.
    if (!(timeoutSeconds > 0) || !std::isfinite(timeoutSeconds))
        throw LeaseError::preparationTimedOut(timeoutSeconds <= 0 ? 0 : timeoutSeconds);
    // The deadline is a fixed instant computed before the relay task starts, so the time spent
    // starting it counts against the limit.
    const auto race = PreparationRace::make(ElementDetectionClock::instantAfter(clock_->now(), timeoutSeconds), clock_,
                                            std::make_exception_ptr(LeaseError::preparationTimedOut(timeoutSeconds)),
                                            PreparationRace::LateAnswers::stand);
    // The relay task copies both the race and the task handle, so they stay alive until the
    // preparation ends, even when the caller has long returned.
    race->await([&task](const std::shared_ptr<PreparationRace>& shared) -> std::optional<platform::Task<void>> {
        // Never cancelled: the preparation and its outcome outlive a wait that gave up.
        platform::Task<void>::detached([shared, task] {
            try {
                task.value();
                shared->resume(std::monostate{});
            } catch (...) {
                // Nobody waits for the relay itself, so a failure has to travel through the race
                // to be rethrown in the caller.
                shared->resume(std::current_exception());
            }
        });
        return std::nullopt;
    });
}

} // namespace tovik::automation
