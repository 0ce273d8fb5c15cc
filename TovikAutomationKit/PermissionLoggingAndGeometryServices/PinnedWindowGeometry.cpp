#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometry.hpp"

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryFailure.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PinnedWindowStaleness.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationGeometryPostcondition.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using Accumulator = DesktopActionSequenceAccumulator;
using Delivery = DesktopActionOutcome::Delivery;

struct Step {
    PinnedWindowGeometryValue value;
    platform::Rect expectedBounds;
};

std::vector<Step> plannedSteps(const platform::Rect& captured, const platform::Rect& bounds) {
    std::vector<Step> steps;
    // Exact comparison: any difference at all is written.
    if (captured.origin.x != bounds.origin.x || captured.origin.y != bounds.origin.y)
        steps.push_back(Step{PinnedWindowGeometryValue::position(bounds.origin),
                             platform::Rect(bounds.origin.x, bounds.origin.y, captured.size.width, captured.size.height)});
    if (captured.size.width != bounds.size.width || captured.size.height != bounds.size.height)
        steps.push_back(Step{PinnedWindowGeometryValue::size(bounds.size), bounds});
    return steps;
}

// Whether `after` shows the part of the frame that `value` writes changed from `before`.
bool writtenPartChanged(const PinnedWindowGeometryValue& value, const platform::Rect& before,
                        const platform::Rect& after) {
    if (value.is<PinnedWindowGeometryValue::Position>())
        return after.origin.x != before.origin.x || after.origin.y != before.origin.y;
    return after.size.width != before.size.width || after.size.height != before.size.height;
}

// The read-back proves the step only when it shows the written part moved from where the write
// found it, to within the tolerance of where it was asked to be: a frame that still shows the
// part as it was (a write of less than a point that the window ignored lies within the
// tolerance) proves nothing.
bool readBackKeepsTarget(const WindowMutationIdentity& next, const WindowMutationIdentity& expected,
                         const platform::Rect& before, const Step& step) {
    return next.windowID == expected.windowID && next.ownerProcessIdentifier == expected.ownerProcessIdentifier &&
           next.ownerProcessStartIdentity == expected.ownerProcessStartIdentity && next.capturedBounds &&
           writtenPartChanged(step.value, before, *next.capturedBounds) &&
           WindowMutationGeometryPostcondition::boundsMatch(*next.capturedBounds, step.expectedBounds,
                                                            WindowMutationGeometryPostcondition::canonicalTolerance);
}

DesktopActionMutationDisposition runSequence(const WindowMutationIdentity& expectedIdentity, const platform::Rect& bounds,
                                             const PinnedWindowGeometryOperations& operations,
                                             const PinnedWindowGeometryAdmission& admission, Accumulator& accumulator) {
    admission.check();
    if (!expectedIdentity.capturedBounds)
        throw TovikError::commandFailed("Window geometry receipt lacks capture-time bounds");
    const std::vector<Step> steps = plannedSteps(*expectedIdentity.capturedBounds, bounds);
    if (steps.empty()) {
        const bool unchanged = operations.confirmUnchanged(expectedIdentity, admission);
        admission.check();
        if (!unchanged)
            throw TovikError::windowNotFound("The exact unchanged window could not be verified");
        return accumulator.mutationDisposition();
    }
    const Delivery delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background};
    WindowMutationIdentity current = expectedIdentity;
    for (const Step& step : steps) {
        admission.check();
        const PinnedWindowGeometryDispatch dispatch = operations.dispatchWrite(current, step.value, admission);
        switch (dispatch.state) {
        case PinnedWindowGeometryDispatch::State::notDispatched:
            admission.check();
            // A write held back because the window's application quit or started again since the
            // listing is no fault of the request: the listing of applications gives the target.
            if (!operations.ownerGenerationHolds(current))
                throw PinnedWindowStaleness::applicationChanged(current, DesktopActionOutcome::Route::local);
            throw TovikError::interactionFailed("window geometry", "The native geometry write was not admitted");
        case PinnedWindowGeometryDispatch::State::completionUnknown: {
            // The write may have gone out (an error answer, a time-out): only the window showing
            // the change proves it; anything else leaves it unknown.
            std::optional<WindowMutationIdentity> seen;
            try {
                admission.check();
                WindowMutationIdentity next =
                    operations.confirmWrite(current, step.expectedBounds, admission.deadline());
                if (readBackKeepsTarget(next, expectedIdentity, *current.capturedBounds, step))
                    seen = std::move(next);
            } catch (...) {
                // Not seen by the deadline, or no longer waited for: unknown, as below.
            }
            if (!seen) {
                accumulator.record(Accumulator::Step::mayHaveDispatched(
                    DesktopActionOutcome::Route::local, delivery, DesktopActionOutcome::DispatchUnitCount::one()));
                throw TovikError::commandFailed("The native geometry write's completion is unknown");
            }
            accumulator.record(Accumulator::Step::dispatched(DesktopActionOutcome::Route::local, delivery,
                                                             DesktopActionOutcome::DispatchUnitCount::one()));
            current = std::move(*seen);
            admission.check();
            continue;
        }
        case PinnedWindowGeometryDispatch::State::accepted:
            accumulator.record(Accumulator::Step::dispatched(DesktopActionOutcome::Route::local, delivery,
                                                             DesktopActionOutcome::DispatchUnitCount::one()));
            if (!dispatch.identityRemainedPinned)
                throw TovikError::commandFailed("Window identity changed during geometry dispatch");
            break;
        }
        admission.check();
        WindowMutationIdentity next = operations.confirmWrite(current, step.expectedBounds, admission.deadline());
        if (!readBackKeepsTarget(next, expectedIdentity, *current.capturedBounds, step))
            throw TovikError::commandFailed("Geometry readback did not preserve the exact expected target");
        current = std::move(next);
        admission.check();
    }
    return accumulator.mutationDisposition();
}

} // namespace

DesktopActionMutationDisposition completePinnedWindowGeometry(const WindowMutationIdentity& expectedIdentity,
                                                              const platform::Rect& bounds,
                                                              const PinnedWindowGeometryOperations& operations,
                                                              platform::ContinuousClock::duration timeout) {
    // The deadline is on the same clock the admission reads, so an injected clock governs both.
    const PinnedWindowGeometryAdmission admission(operations.now() + timeout, operations.now);
    // Cancellation only marks the admission; the running step notices it at its next check.
    const std::stop_callback onCancel(platform::detail::currentTaskContext().cancellation,
                                      std::function<void()>([admission] { admission.cancel(); }));
    Accumulator accumulator;
    try {
        return runSequence(expectedIdentity, bounds, operations, admission, accumulator);
    } catch (...) {
        throw PinnedWindowGeometryFailure(accumulator.mutationDisposition(), std::current_exception());
    }
}

} // namespace tovik::automation
