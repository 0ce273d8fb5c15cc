#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// Gives keyboard focus to one exact window of a background application without bringing the
// application to the front, so that keys posted to the process afterwards reach the editor the
// caller observed: the window's chrome and focused editor are proven unchanged before every step,
// the window is activated target-only, a provably blank title-bar point is clicked through
// window-routed events, and afterwards the same editor must hold the same text and selection.
// Nothing is guessed and nothing is ever restored. Main thread; takes no lane (the caller holds
// what it needs).
class BackgroundWindowKeyboardPreparation {
public:
    BackgroundWindowKeyboardPreparation() = delete;

    // `validateOwnership` throws when the caller's hold on the target no longer holds; it runs on
    // the main thread around every observation. Before the activation a failure is the step's
    // own (a refusal, nothing sent); after it, the combined failure "Background keyboard
    // preparation did not finish; observe before another input.", which reports what may have
    // been delivered. Every observation runs as `read` does, on `pool` and `clock`.
    static tovik::DesktopActionOutcome
    perform(const UIAutomationTarget::ExactWindow& target, const std::function<void()>& validateOwnership,
            AXObservationWorkerPool& pool = DetachedReadDefaults::pool(),
            std::shared_ptr<const ElementDetectionClock> clock = DetachedReadDefaults::clock());

    // Runs one blocking accessibility operation on the worker lane of the target's owner
    // generation under 0.5 s, with no bound on pending work. A `DesktopActionFailure` of the
    // operation comes back unchanged; any other error (the time-out and cancellation included)
    // becomes the refusal "The exact background window and focused editor could not be observed
    // unchanged." with the error as its cause.
    template <typename F, typename R = std::invoke_result_t<F>>
    static R read(const UIAutomationTarget::ExactWindow& target, F operation,
                  AXObservationWorkerPool& pool = DetachedReadDefaults::pool(),
                  std::shared_ptr<const ElementDetectionClock> clock = DetachedReadDefaults::clock()) {
        try {
            return ElementDetectionTimeoutRunner::runDetached(
                target.identity().ownerProcessIdentifier, target.identity().ownerProcessStartIdentity,
                kObservationSeconds, std::nullopt, std::move(operation), pool, std::move(clock));
        } catch (...) {
            rethrowObservationFailure(std::current_exception());
        }
    }

    // What one step's error says was delivered: a `DesktopActionFailure` as it is, an
    // indeterminate delivery as an indeterminate failure (its own delivery, else `delivery`), and
    // anything else as a refusal in its own words.
    static tovik::DesktopActionFailure leafFailure(const std::exception_ptr& error,
                                                   tovik::DesktopActionOutcome::Delivery delivery);

private:
    static constexpr double kObservationSeconds = 0.5;

    [[noreturn]] static void rethrowObservationFailure(const std::exception_ptr& error);
};

} // namespace tovik::automation
