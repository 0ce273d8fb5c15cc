#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/BlockingPause.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "TovikAutomationKit/InputDrivers/HumanTypingContext.hpp"
#include "TovikAutomationKit/TypingService/TypeService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TypeServiceSpecialKeyMapping.hpp"
#include "TovikAutomationKit/InputDrivers/TypingCadence+LogDescription.hpp"
#include "TovikAutomationKit/InputDrivers/TypingUnitLane.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using Delivery = DesktopActionOutcome::Delivery;

// What a target means for the loop's keyboard events.
struct TypingLoopTarget {
    Delivery::Mechanism mechanism = Delivery::Mechanism::globalEvents;
    std::optional<std::int32_t> processIdentifier;
    bool foreground = true;
    std::optional<UIAutomationTarget::ExactWindow> exactWindow;

    Delivery::Mode mode() const {
        return foreground ? Delivery::Mode::foreground : Delivery::Mode::background;
    }
    Delivery keyboardDelivery() const { return Delivery{mechanism, mode()}; }
};

TypingLoopTarget typingLoopTarget(const UIAutomationTarget& target) {
    TypingLoopTarget loop;
    if (const auto* process = target.as<UIAutomationTarget::Process>()) {
        loop = TypingLoopTarget{Delivery::Mechanism::processTargetedEvents, process->processIdentifier(),
                                false, std::nullopt};
    } else if (const auto* window = target.as<UIAutomationTarget::ExactWindow>()) {
        loop = TypingLoopTarget{Delivery::Mechanism::windowTargetedEvents,
                                window->identity().ownerProcessIdentifier, false, *window};
    }
    return loop;
}

// The loop's tallies.
struct TypingLoopTally {
    std::int64_t characters = 0;
    std::int64_t keyPresses = 0;
    std::int64_t specialKeyPresses = 0;
    std::int64_t units = 0;
    bool typedIntoSecureField = false;
    std::optional<Delivery> delivery;
    std::optional<UIInputFallbackReason> fallbackReason;

    void add(const TypeActionDispatchSummary& summary, Delivery::Mode mode) {
        units += summary.dispatchedUnitCount;
        keyPresses += summary.keyPressCount;
        if (summary.delivery) {
            if (!delivery || *delivery == *summary.delivery)
                delivery = summary.delivery;
            else
                delivery = Delivery{Delivery::Mechanism::composite, mode};
        }
        if (!fallbackReason)
            fallbackReason = summary.fallbackReason;
    }
};

// Inside one character or key dispatch: cancellation and indeterminate errors stay, the rest is
// counted with the units before it (so a refusal before any unit stays a refusal).
template <typename Dispatch>
TypeActionDispatchSummary dispatchTypingUnit(const Dispatch& dispatch, std::int64_t units) {
    try {
        return dispatch();
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const InputDeliveryIndeterminateError&) {
        throw;
    } catch (...) {
        std::rethrow_exception(TypeService::indeterminateDeliveryError(
            std::current_exception(), units >= 1 ? std::optional<std::int64_t>(units) : std::nullopt,
            std::nullopt));
    }
}

// A missing event-posting permission as the refusal the agent can act on.
template <typename Post> void postTypingEvent(const Post& post) {
    TargetedTypeInputDriver::performEvent(post);
}

platform::cg::InputGate::Run postForegroundSpecialKey(SpecialKey key, platform::cg::InputGate& gate) {
    const std::uint16_t code = TypeServiceSpecialKeyMapping::keyCode(key);
    const auto events = platform::cg::eventSystem();
    auto down = events->createKeyboardEvent(nullptr, code, true);
    auto up = events->createKeyboardEvent(nullptr, code, false);
    if (!down || !up)
        throw TovikError::operationError("Failed to create keyboard event");
    down->setFlags(platform::cg::EventFlags());
    up->setFlags(platform::cg::EventFlags());
    // A down whose post throws, or a pause that does, still gets its up.
    return gate.post(std::array{*down, *up}, [](std::int64_t index) {
        if (index == 1)
            platform::blockingPause(std::chrono::milliseconds(1));
    });
}

} // namespace

TypeService::TypeActionPayloadSummary
TypeService::performTypeActions(const std::vector<TypeAction>& actions, const TypingCadence& cadence,
                                const UIAutomationTarget& automationTarget, UIInputStrategy targetedStrategy,
                                const DeliveryValidator& deliveryValidator,
                                const DeliveryValidator& continuationValidator,
                                const ValidatedReceiverProvider& validatedReceiverProvider) const {
    const TypingLoopTarget target = typingLoopTarget(automationTarget);
    const Delivery keyboardDelivery = target.keyboardDelivery();
    std::optional<HumanTypingContext> human;
    logger_.debug("Processing {} type actions with cadence: {}", static_cast<std::int64_t>(actions.size()),
                  platform::log::Public{logDescription(cadence)});
    TypingLoopTally tally;
    bool keyDispatched = false;
    // The units' reads and inputs go to the target application, which may keep them waiting: each
    // unit on its lane, with copies of what it needs, since a unit the run stopped waiting for may
    // still run there later. The pauses between units stay here.
    const auto self = std::make_shared<const TypeService>(*this);
    const TypingUnitLane lane{
        target.processIdentifier,
        target.processIdentifier ? processStartIdentityProvider_(*target.processIdentifier) : std::nullopt};

    const auto phase = [&] {
        return tally.units > 0 ? KeyboardFocusValidationPhase::continuation
                               : KeyboardFocusValidationPhase::initial;
    };
    const auto wait = [&](const std::optional<std::string>& character) {
        double delay = 0;
        if (const auto* fixed = cadence.as<TypingCadence::Fixed>()) {
            delay = static_cast<double>(std::max<std::int64_t>(fixed->milliseconds, 0)) / 1000.0;
        } else if (const auto* rate = cadence.as<TypingCadence::Human>()) {
            if (!human)
                human = HumanTypingContext::make(rate->wordsPerMinute, cadenceRandom_);
            delay = human->nextDelay(character);
        }
        if (delay > 0)
            pause_(pauseDuration(delay));
    };
    const auto receiver = [&]() -> TargetedTypeInputDriver::Receiver {
        const auto element = validatedReceiverProvider ? validatedReceiverProvider() : std::nullopt;
        if (!element)
            return std::nullopt;
        return element->underlyingElement;
    };
    const auto validate = [&] { validateDelivery(deliveryValidator, continuationValidator, tally.units); };
    // The probe reads the focused element where its process answers it; a process that does not
    // answer in time stops the run, indeterminate once keys went out.
    const auto secureReceiver = [&] {
        try {
            return focusedElementSecurityProbe_(target.processIdentifier);
        } catch (const DesktopActionFailure& failure) {
            if (tally.units < 1)
                throw;
            throw InputDeliveryIndeterminateError(
                InputDeliveryIndeterminateError::Operation::type, tally.units,
                failure.causeDescription().value_or(failure.message()), tally.delivery);
        }
    };
    // One unit after its receiver check, which stays here: the check may need the main actor. Its
    // input goes to the lane. A foreground unit's keys go only to the application that check
    // proved, taken before it: one that came to the front after the check is not taken for it.
    const auto unit = [&](auto dispatch) {
        const std::optional<ForegroundKeyboardReceiver> front =
            target.foreground ? ForegroundKeyboardReceiver::frontmost(processStartIdentityProvider_)
                              : std::nullopt;
        validate();
        const TargetedTypeInputDriver::Receiver validated = receiver();
        return dispatchTypingUnit(
            [&] {
                return lane.run(
                    tally.units, tally.delivery,
                    [self, dispatch = std::move(dispatch), validated, front](const TypingUnitLane::Gate&) {
                        return dispatch(*self, validated, front);
                    });
            },
            tally.units);
    };

    const auto dispatchCharacter = [target, keyboardDelivery, targetedStrategy](
                                       const std::string& character, KeyboardFocusValidationPhase unitPhase) {
        return [target, keyboardDelivery, targetedStrategy, character, unitPhase](
                   const TypeService& service, const TargetedTypeInputDriver::Receiver& validated,
                   const std::optional<ForegroundKeyboardReceiver>& front) -> TypeActionDispatchSummary {
            if (target.foreground) {
                service.postForegroundKeys(front, [&character](platform::cg::InputGate& gate) {
                    return ulmark::Element::typeText(character, 0, gate);
                });
                return TypeActionDispatchSummary{
                    1, 1, Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground},
                    std::nullopt};
            }
            const std::int32_t pid = *target.processIdentifier;
            if (service.targetedCharacterTyper_)
                return service.targetedCharacterTyper_(character, pid, keyboardDelivery);
            const auto typeByEvent = [&] {
                platform::checkCancellation();
                postTypingEvent([&] { service.targetedInputDriver_.typeCharacter(character, pid); });
            };
            if (targetedStrategy == UIInputStrategy::synthFirst ||
                targetedStrategy == UIInputStrategy::synthOnly) {
                typeByEvent();
                return TypeActionDispatchSummary{1, 1, keyboardDelivery, std::nullopt};
            }
            const FocusedTextKeyDispatch edit =
                service.targetedInputDriver_.insertText(character, pid, target.exactWindow, unitPhase, validated);
            if (const auto edited = TargetedTypeInputDriver::accessibilityEditSummary(edit))
                return *edited;
            TargetedTypeInputDriver::fallBackToKeys(edit, [&] {
                TargetedTypeInputDriver::requireSynthesisAllowed(targetedStrategy);
                typeByEvent();
            });
            return TypeActionDispatchSummary{1, 1, keyboardDelivery,
                                             UIInputFallbackReason::attributeUnsupported};
        };
    };
    const auto dispatchKey = [target, keyboardDelivery,
                              targetedStrategy](SpecialKey key, KeyboardFocusValidationPhase unitPhase) {
        return [target, keyboardDelivery, targetedStrategy, key, unitPhase](
                   const TypeService& service, const TargetedTypeInputDriver::Receiver& validated,
                   const std::optional<ForegroundKeyboardReceiver>& front) -> TypeActionDispatchSummary {
            if (target.foreground) {
                postTypingEvent([&] {
                    service.postForegroundKeys(front, [key](platform::cg::InputGate& gate) {
                        return postForegroundSpecialKey(key, gate);
                    });
                });
                return TypeActionDispatchSummary{
                    1, 1, Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground},
                    std::nullopt};
            }
            const std::int32_t pid = *target.processIdentifier;
            if (service.targetedSpecialKeyTyper_)
                return service.targetedSpecialKeyTyper_(key, pid, keyboardDelivery);
            return service.targetedInputDriver_.specialKey(key, pid, target.exactWindow, unitPhase, validated,
                                                           targetedStrategy, keyboardDelivery);
        };
    };
    const auto perform = [&] {
        for (const TypeAction& action : actions) {
            if (const auto* text = action.as<TypeAction::Text>()) {
                if (secureReceiver() && !text->text.empty())
                    tally.typedIntoSecureField = true;
                for (const std::string& character : platform::text::graphemeClusters(text->text)) {
                    tally.add(unit(dispatchCharacter(character, phase())), target.mode());
                    ++tally.characters;
                    wait(character);
                }
                keyDispatched = false;
            } else if (const auto* key = action.as<TypeAction::Key>()) {
                const auto summary = unit(dispatchKey(key->key, phase()));
                tally.add(summary, target.mode());
                tally.specialKeyPresses += summary.keyPressCount;
                if (summary.dispatchedUnitCount > 0)
                    keyDispatched = true;
                wait(std::nullopt);
            } else {
                const auto summary = clearCurrentField(
                    target.processIdentifier, target.exactWindow, targetedStrategy, keyboardDelivery,
                    deliveryValidator, continuationValidator, validatedReceiverProvider, tally.units);
                tally.add(summary, target.mode());
                tally.specialKeyPresses += summary.keyPressCount;
                keyDispatched = false;
                wait(std::nullopt);
            }
        }
        const bool endsWithDispatchedKeys =
            !actions.empty() && actions.back().is<TypeAction::Key>() && keyDispatched;
        if (!endsWithDispatchedKeys)
            validate();
    };

    try {
        perform();
    } catch (...) {
        const std::int64_t units = tally.units;
        const std::optional<std::int64_t> counted =
            units >= 1 ? std::optional<std::int64_t>(units) : std::nullopt;
        const std::exception_ptr error = std::current_exception();
        if (const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(error))
            throw InputDeliveryIndeterminateError(
                indeterminate->operation(),
                indeterminate->emittedUnitCount() ? indeterminate->emittedUnitCount() : counted,
                indeterminate->causeDescription(),
                combinedDelivery(tally.delivery, indeterminate->delivery(), target.mode()));
        if (units < 1)
            throw;
        std::rethrow_exception(indeterminateDeliveryError(error, units, tally.delivery));
    }
    return TypeActionPayloadSummary{TypeResult{tally.characters, tally.keyPresses, tally.specialKeyPresses},
                                    tally.typedIntoSecureField, tally.units, tally.delivery,
                                    tally.fallbackReason};
}

} // namespace tovik::automation
