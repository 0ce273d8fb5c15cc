/*
 * Posts a hotkey chord to one process as key events and keeps count of what went out. Without a
 * process identity the chord is one gate run, whose callback paces the events, checks delivery and
 * holds the key. With one, events are posted singly while a state records which keys are down, so
 * that a chord stopped half-way can be released to the same process generation. The count decides
 * how a stop is told: before the first event it is an ordinary error or refusal, and afterwards it
 * can become an indeterminate delivery that carries the count.
 */
#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include "Platform/Core/Concurrency/BlockingPause.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/HotkeyService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+Keyboard.hpp"
#include "TovikAutomationKit/InputDrivers/ProcessInputGate.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using platform::cg::Event;
using KeyboardEventPlan = BackgroundInputDriver::KeyboardEventPlan;

// Used only by the single gate run; the held path waits through heldInterEventDelay_ instead.
constexpr auto kProcessHotkeyEventSpacing = std::chrono::milliseconds(1);

// The code is read back from the event itself, so a modifier's key-down and key-up can be matched
// without a separate list of codes.
std::uint16_t postedKeyCode(const Event& event) {
    return static_cast<std::uint16_t>(
        event.integerValueField(platform::cg::EventField::keyboardEventKeycode));
}

bool isHeld(const std::vector<std::uint16_t>& held, std::uint16_t keyCode) {
    return std::find(held.begin(), held.end(), keyCode) != held.end();
}

// Removes one entry and does nothing when the code is not listed.
void releaseKeyCode(std::vector<std::uint16_t>& held, std::uint16_t keyCode) {
    if (const auto found = std::find(held.begin(), held.end(), keyCode); found != held.end())
        held.erase(found);
}

InputDeliveryIndeterminateError indeterminateProcessHotkey(std::int64_t emitted, const std::string& cause) {
    return InputDeliveryIndeterminateError(InputDeliveryIndeterminateError::Operation::hotkey, emitted, cause,
                                           std::nullopt);
}

DesktopActionFailure processHotkeyTargetGone(std::int32_t pid) {
    return HotkeyService::targetGoneRefusal("Target process identifier is not running: " + std::to_string(pid));
}

} // namespace

platform::cg::InputGate HotkeyService::processGate(std::int32_t processIdentifier,
                                                   std::optional<std::uint64_t> generation) const {
    platform::cg::InputGate::Sink substitute;
    // When a poster is injected, the sink sends each event through it and answers true, so a
    // failure there can only show as an exception. The poster is captured by copy, which keeps the
    // sink independent of this service's lifetime. Without a poster the sink stays empty.
    if (eventPoster_)
        substitute = [poster = eventPoster_, processIdentifier](const Event& event) {
            poster(event, processIdentifier);
            return true;
        };
    return ProcessInputGate::make(processIdentifier, platform::cg::InputGate::ProcessPost::privateElsePublic,
                                  generation, nullptr, std::move(substitute), processStartIdentityProvider_);
}

// Returns the number of events in a completed chord. Access to event posting is checked before the
// events are even planned, so a denied permission is a refusal with nothing sent.
std::int64_t
HotkeyService::postHotkey(const HotkeyPlan& plan, std::uint64_t holdNanoseconds,
                          std::int32_t targetProcessIdentifier, const DeliveryValidator& deliveryValidator,
                          const std::optional<ApplicationProcessIdentity>& cleanupProcessIdentity,
                          const BeforePrimaryKeyDown& beforePrimaryKeyDown) const {
    if (!postEventAccessEvaluator_())
        throw postEventPermissionRefusal();
    const KeyboardEventPlan events =
        BackgroundInputDriver::keyboardEventPlan(plan.keyCode, plan.modifierFlags, targetProcessIdentifier);
    // A process identity selects the held path, which makes its own delivery checks; the rest of
    // this method serves chords without one.
    if (cleanupProcessIdentity)
        return postHeldHotkey(events, holdNanoseconds, targetProcessIdentifier, deliveryValidator,
                              *cleanupProcessIdentity, beforePrimaryKeyDown);

    // Nothing has been sent yet, so whatever the validator throws leaves unchanged.
    if (deliveryValidator)
        deliveryValidator();
    const auto modifiers = static_cast<std::int64_t>(events.modifierDowns.size());
    // Whatever stops the chord part-way (a check, the hold, a post that throws, the process gone),
    // the primary key-up follows a handed-over key-down and every modifier still down comes up.
    auto gate = processGate(targetProcessIdentifier, std::nullopt);
    platform::cg::InputGate::Run run = platform::cg::InputGate::Run::posted;
    try {
        // The callback runs ahead of the event with the given index. With two modifiers, 0 and 1
        // are their key-downs, 2 is the primary key-down, 3 its key-up, and 4 and 5 the modifier
        // key-ups.
        run =
            gate.post(events.postingOrder(), [&](std::int64_t index) {
                // The hold sits between the primary key-down and key-up and replaces the usual
                // spacing there, even when it is zero.
                if (index == modifiers + 1) {
                    if (holdNanoseconds > 0) {
                        try {
                            holdSleeper_(holdNanoseconds);
                        } catch (...) {
                            // The modifiers and the primary key are down by now, so with two
                            // modifiers the count is 3.
                            throw indeterminateProcessHotkey(
                                modifiers + 1, platform::localizedDescriptionOf(std::current_exception()));
                        }
                    }
                    return;
                }
                if (index > 0)
                    platform::blockingPause(kProcessHotkeyEventSpacing);
                // Last check before the key that triggers the shortcut. With no modifiers the
                // count is 0, so a failing check keeps its own error; otherwise it becomes
                // indeterminate.
                if (index == modifiers)
                    validateDelivery(deliveryValidator, modifiers, std::nullopt);
            });
    } catch (const InputDeliveryIndeterminateError&) {
        // This error already carries its count and cause; falling through to the general handler
        // would wrap it a second time.
        throw;
    } catch (const TovikError&) {
        // A post's own failure, reported as it is.
        throw;
    } catch (...) {
        // Anything else that stopped the chord once a key went out (running out of memory, a
        // check that threw) leaves its effect unknown.
        if (gate.posted() == 0)
            throw;
        throw indeterminateProcessHotkey(gate.posted(),
                                         platform::localizedDescriptionOf(std::current_exception()));
    }
    // The gate can also stop without throwing. If no event went out this is a plain refusal; after
    // that the effect is unknown and the gate's own reason is passed on, or an empty one if it
    // gave none.
    if (run != platform::cg::InputGate::Run::posted) {
        if (gate.posted() == 0)
            throw processHotkeyTargetGone(targetProcessIdentifier);
        throw indeterminateProcessHotkey(gate.posted(), gate.lost().value_or(""));
    }
    // Each modifier and the primary key go down and up once: cmd+shift+t has two modifiers and
    // gives 2 * (2 + 1) = 6.
    return 2 * (modifiers + 1);
}

std::int64_t HotkeyService::postHeldHotkey(const KeyboardEventPlan& plan, std::uint64_t holdNanoseconds,
                                           std::int32_t targetProcessIdentifier,
                                           const DeliveryValidator& deliveryValidator,
                                           const ApplicationProcessIdentity& cleanupProcessIdentity,
                                           const BeforePrimaryKeyDown& beforePrimaryKeyDown) const {
    // Declared outside the try so that the handler below can see which keys are still down and how
    // many events went out.
    HeldHotkeyState state;
    // Each key only while the generation the chord is pinned to runs; a key-up only to it.
    auto gate = processGate(targetProcessIdentifier, cleanupProcessIdentity.processStartIdentity);
    const auto post = [&](const Event& event) {
        const auto before = gate.posted();
        const bool posted = gate.post(event) == platform::cg::InputGate::Run::posted;
        // Adds what the gate itself counted rather than a fixed one, so an event it did not send
        // is not reported as sent.
        state.postedEventCount += gate.posted() - before;
        if (!posted) {
            if (state.postedEventCount == 0)
                throw processHotkeyTargetGone(targetProcessIdentifier);
            throw TovikError::snapshotStale("Original hotkey process generation disappeared before the chord "
                                            "was complete");
        }
    };
    try {
        bool first = true;
        for (const Event& down : plan.modifierDowns) {
            // The delay falls between key-downs, not ahead of the first.
            if (!first)
                heldInterEventDelay_();
            first = false;
            if (deliveryValidator) {
                try {
                    deliveryValidator();
                } catch (const InputDeliveryIndeterminateError&) {
                    throw;
                } catch (...) {
                    // Before the first event a failed check is passed on as it is; after it, the
                    // failure is wrapped with the count so far.
                    if (state.postedEventCount < 1)
                        throw;
                    throw indeterminateProcessHotkey(
                        state.postedEventCount, platform::localizedDescriptionOf(std::current_exception()));
                }
            }
            // The key is marked down before it is posted. If the post throws after the event
            // landed, the handler still knows to release it; marking it afterwards could leave a
            // modifier stuck.
            state.heldKeyCodes.push_back(postedKeyCode(down));
            post(down);
        }
        if (!plan.modifierDowns.empty())
            heldInterEventDelay_();
        validateDelivery(deliveryValidator, state.postedEventCount, std::nullopt);
        // The hook runs after the last delivery check and directly before the primary key. If it
        // throws, the modifiers already down are released by the handler below.
        if (beforePrimaryKeyDown)
            beforePrimaryKeyDown();
        state.primaryKeyDown = true;
        post(plan.keyDown);
        // Called for a zero hold too, unlike in the unpinned path.
        holdSleeper_(holdNanoseconds);
        // The release adds its key-ups to the same state, so the returned count covers both
        // halves: cmd+v gives two downs and two ups, 4.
        releaseHeldHotkey(plan, targetProcessIdentifier, cleanupProcessIdentity, state, gate);
        return state.postedEventCount;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (state.postedEventCount == 0) {
            // Nothing counted, yet a first key-down whose post threw may have landed: it is
            // released, quietly, and the post's own error is the one reported.
            if (!state.heldKeyCodes.empty() || state.primaryKeyDown) {
                try {
                    releaseHeldHotkey(plan, targetProcessIdentifier, cleanupProcessIdentity, state, gate);
                } catch (...) {
                    // The failure that stopped the chord is the one reported.
                }
            }
            throw;
        }
        // The keys come up before anything is described: a chord stopped by running out of
        // memory still releases what it pressed.
        std::exception_ptr releaseFailure;
        // If the release inside the try was what failed, this second one handles only the keys
        // still marked down. Its own error is kept aside so that it cannot hide the first failure.
        try {
            releaseHeldHotkey(plan, targetProcessIdentifier, cleanupProcessIdentity, state, gate);
        } catch (...) {
            releaseFailure = std::current_exception();
        }
        // A stop already told as indeterminate is told once: by its cause, with the count of
        // everything that went.
        const auto* told = platform::errorAs<InputDeliveryIndeterminateError>(failure);
        std::string cause = told && told->causeDescription() ? *told->causeDescription()
                                                             : platform::localizedDescriptionOf(failure);
        if (releaseFailure)
            cause += " Cleanup failed closed: " + platform::localizedDescriptionOf(releaseFailure);
        else
            cause += " Held keys were released to the original process generation.";
        // The count is read after the cleanup and so includes its key-ups. If a check fails with
        // only cmd down, one event had gone out, the release adds another, and 2 is reported.
        throw indeterminateProcessHotkey(state.postedEventCount, cause);
    }
}

// Releases the primary key first, then the modifiers still marked down. Each key is unmarked once
// its key-up is done, which lets the method be called again on the same state without repeating
// finished releases.
void HotkeyService::releaseHeldHotkey(const KeyboardEventPlan& plan, std::int32_t targetProcessIdentifier,
                                      const ApplicationProcessIdentity& cleanupProcessIdentity,
                                      HeldHotkeyState& state, platform::cg::InputGate& gate) const {
    // Refused before any key-up is posted, since an identity for another process could not vouch
    // for this target.
    if (cleanupProcessIdentity.processIdentifier != targetProcessIdentifier)
        throw TovikError::operationError("Held hotkey cleanup process receipt does not match its target PID");
    // A key-up goes only to the generation that received the key-downs, never to a process that
    // took over its id since.
    const auto requireOriginalGeneration = [&] {
        if (processStartIdentityProvider_(targetProcessIdentifier) !=
            cleanupProcessIdentity.processStartIdentity)
            throw TovikError::snapshotStale("Original hotkey process generation disappeared; cleanup was not "
                                            "retargeted to the recycled PID");
    };
    // A key-up whose post throws does not keep the later ones from going out; its key stays
    // marked down, so a second release tries it again, and the first such error is thrown once
    // every key-up was tried. A changed generation ends the release at once.
    std::exception_ptr firstPostFailure;
    if (state.primaryKeyDown) {
        // Outside the try on purpose of control flow: a changed generation leaves the method here,
        // before any modifier key-up is attempted.
        requireOriginalGeneration();
        try {
            const auto before = gate.posted();
            (void)gate.post(plan.keyUp);
            if (gate.posted() == before)
                requireOriginalGeneration();
            ++state.postedEventCount;
            state.primaryKeyDown = false;
        } catch (...) {
            firstPostFailure = std::current_exception();
        }
    }
    for (const Event& up : plan.modifierUps) {
        const std::uint16_t keyCode = postedKeyCode(up);
        // Modifiers that never went down, or were released by an earlier call, get no key-up.
        if (!isHeld(state.heldKeyCodes, keyCode))
            continue;
        heldInterEventDelay_();
        requireOriginalGeneration();
        try {
            const auto before = gate.posted();
            (void)gate.post(up);
            if (gate.posted() == before)
                requireOriginalGeneration();
        } catch (...) {
            if (!firstPostFailure)
                firstPostFailure = std::current_exception();
            continue;
        }
        // Reached only when the post did not throw; the handler above skips this line and so
        // leaves the key marked.
        releaseKeyCode(state.heldKeyCodes, keyCode);
        ++state.postedEventCount;
    }
    if (firstPostFailure)
        std::rethrow_exception(firstPostFailure);
}

void HotkeyService::validateTargetProcess(std::int32_t processIdentifier) {
    // Checked ahead of the probe because, under POSIX signalling, zero and negative ids address
    // process groups instead of one process.
    if (processIdentifier < 1)
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
            "Target process identifier must be greater than 0", std::nullopt, std::nullopt, std::nullopt);
    // The signal-0 probe: a process that may not be signalled is still alive.
    if (!platform::process::backend()->isAlive(processIdentifier))
        throw processHotkeyTargetGone(processIdentifier);
}

// Shared by the posting code and by the targeted route's generation check, so a vanished target is
// reported with the same reason and error code in both.
DesktopActionFailure HotkeyService::targetGoneRefusal(const std::string& message) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable, message,
        FreshObservationHint::applicationsChangedForInput("send the key to", "send it on"),
        std::nullopt, StandardErrorCode::applicationNotFound);
}

DesktopActionFailure HotkeyService::postEventPermissionRefusal() {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::permissionDenied,
        TovikError::permissionDeniedEventSynthesizing().localizedDescription(), std::nullopt, std::nullopt,
        StandardErrorCode::eventSynthesizingPermissionDenied);
}

// Runs the check and phrases its failure by how much was already sent. With a count of 0 the
// original error passes through; with 2 it becomes an indeterminate delivery of 2 events with the
// same description. An empty validator means there is nothing to check.
void HotkeyService::validateDelivery(const DeliveryValidator& validator, std::int64_t emittedUnitCount,
                                     const std::optional<tovik::DesktopActionOutcome::Delivery>& delivery) {
    if (!validator)
        return;
    try {
        validator();
    } catch (const InputDeliveryIndeterminateError&) {
        // Has to come before the general handler, which would replace the count this error already
        // holds.
        throw;
    } catch (...) {
        if (emittedUnitCount < 1)
            throw;
        throw InputDeliveryIndeterminateError(
            InputDeliveryIndeterminateError::Operation::hotkey, emittedUnitCount,
            platform::localizedDescriptionOf(std::current_exception()), delivery);
    }
}

} // namespace tovik::automation
