#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SentNothingRefusal.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationPlan.hpp"
#include "TovikAutomationKit/InputDrivers/GlobalPointerHitProof.hpp"
#include "TovikAutomationKit/InputDrivers/InputDispatchAdmission.hpp"
#include "TovikAutomationKit/TypingService/TypeService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TypeServiceSpecialKeyMapping.hpp"
#include "TovikAutomationKit/InputDrivers/TypingUnitLane.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowMovementTracking.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using Delivery = DesktopActionOutcome::Delivery;

constexpr auto kTypingClickSettle = std::chrono::milliseconds(100);
constexpr auto kTypingClearPause = std::chrono::milliseconds(50);
constexpr const char* kUnprovenTextRouteMessage =
    "Text input could not prove the focused control's delivery route.";
constexpr const char* kUnprovenTextRouteHint =
    "Observe the exact target again before retrying; no input was sent by this unit.";
constexpr const char* kForegroundReceiverChangedMessage =
    "The foreground text receiver changed before the value write.";
constexpr const char* kForegroundKeyTakenMessage = "The foreground text receiver changed before the key.";
constexpr const char* kForegroundKeyTakenAfterClickMessage =
    "The target was clicked, but the foreground text receiver changed before the key.";
constexpr const char* kTypingOcrClickMessage =
    "OCR text is semantic evidence, not an actionable element. Use explicit coordinates with the exact "
    "snapshot/reference receipt when a pixel action is intentional.";

const Delivery kGlobalForegroundDelivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground};

DesktopActionFailure typingReceiverRefusal(const char* message, std::optional<std::string> hint) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                    DesktopActionOutcome::RefusalReason::targetUnavailable,
                                                    message, std::move(hint), std::nullopt, std::nullopt);
}

std::optional<std::string> trimmedTypingText(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(*text);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

// Pauses; an interrupted pause after keystrokes is indeterminate with `units` and `delivery`.
void pauseAfterTypingUnits(const RetrySleeper& pause, std::chrono::nanoseconds duration, std::int64_t units,
                           const Delivery& delivery) {
    try {
        pause(duration);
    } catch (...) {
        std::rethrow_exception(
            TypeService::indeterminateDeliveryError(std::current_exception(), units, delivery));
    }
}

template <typename Body>
void runTypingUnit(const Body& body, std::optional<std::int64_t> units,
                   const std::optional<Delivery>& delivery) {
    try {
        body();
    } catch (...) {
        std::rethrow_exception(
            TypeService::indeterminateDeliveryError(std::current_exception(), units, delivery));
    }
}

} // namespace

UIInputExecutionResult TypeService::type(const std::string& text, const std::optional<std::string>& target,
                                         bool clearExisting, std::int64_t typingDelay,
                                         const std::optional<std::string>& snapshotId) const {
    return typeTrackingSecureInput(
               text, target, clearExisting, typingDelay, snapshotId, [] {},
               [](const UIInputExecutionResult&, bool) {})
        .result;
}

TypeService::TypeExecutionSummary TypeService::typeTrackingSecureInput(
    const std::string& text, const std::optional<std::string>& target, bool clearExisting,
    std::int64_t typingDelay, const std::optional<std::string>& snapshotId,
    const LanePreparation& lanePreparation, const TextLaneCompletion& laneCompletion) const {
    // Typed text may be a password: text and target keep the log's private default.
    logger_.debug("Type requested - text: '{}', target: {}, clear: {}", text,
                  target.value_or("current focus"), platform::log::Public{clearExisting});
    const auto trimmedTarget = trimmedTypingText(target);
    const DesktopOperationPlan::Selector selector = DesktopOperationPlan::normalized(
        trimmedTarget ? DesktopOperationPlan::Selector::elementReference(*trimmedTarget)
                      : DesktopOperationPlan::Selector::focused());
    const DesktopOperationPlan::CaptureReceipt receipt(trimmedTypingText(snapshotId), std::nullopt,
                                                       UIAutomationTarget::foreground(), std::nullopt);
    const auto bundle = std::make_shared<std::optional<std::string>>();
    const auto secure = std::make_shared<bool>(false);
    // The focus the keys of an untargeted text are meant for is the frontmost application's as
    // the plan found it: the one whose policy routes the text.
    const auto frontReceiver = std::make_shared<std::optional<ForegroundKeyboardReceiver>>();
    const DesktopOperationPlan plan(
        UIInputVerb::type, selector, receipt, inputPolicy_.strategy(UIInputVerb::type, std::nullopt),
        [this, bundle, secure, frontReceiver, target, snapshotId, lanePreparation] {
            *frontReceiver = ForegroundKeyboardReceiver::frontmost(processStartIdentityProvider_);
            *bundle = bundleIdentifier(snapshotId);
            *secure = target ? typingTargetIsSecureField(*target, snapshotId)
                             : focusedElementSecurityProbe_(std::nullopt);
            lanePreparation();
        },
        std::function<DesktopOperationPlan::Routing()>([this, bundle] {
            return DesktopOperationPlan::Routing{inputPolicy_.strategy(UIInputVerb::type, *bundle), *bundle};
        }),
        DesktopOperationPlan::ActionRoute([this, text, target, clearExisting, typingDelay, snapshotId] {
            return performActionType(text, target, clearExisting, typingDelay, snapshotId);
        }),
        DesktopOperationPlan::SynthesisRoute([this, text, target, clearExisting, typingDelay, snapshotId,
                                              frontReceiver] {
            return performSyntheticType(text, target, clearExisting, typingDelay, snapshotId, *frontReceiver);
        }),
        [](const UIInputExecutionResult&) {},
        [secure, laneCompletion](const UIInputExecutionResult& result) { laneCompletion(result, *secure); },
        [this] { operationFinalizer_(); });
    UIInputExecutionResult result = desktopOperationExecutor_->execute(plan);
    logger_.debug("Type completed via {}",
                  platform::log::Public{std::string(platform::rawValue(result.path))});
    return TypeExecutionSummary{std::move(result), *secure};
}

bool TypeService::typingTargetIsSecureField(const std::string& target,
                                            const std::optional<std::string>& snapshotId) const {
    std::optional<AutomationElement> element;
    try {
        element = resolveAutomationElement(target, snapshotId);
    } catch (const DesktopActionFailure&) {
        // The process did not answer in time: typing into it is refused before any key.
        throw;
    } catch (...) {
        return false;
    }
    if (!element)
        return false;
    const auto pid = element->element().pid();
    if (!pid)
        return false;
    // The control's process answers its role, on its lane.
    return TypingUnitLane::ask(*pid, [control = *element] {
        return control.role() == "AXSecureTextField" || control.element().subrole() == "AXSecureTextField";
    });
}

std::optional<std::string> TypeService::bundleIdentifier(const std::optional<std::string>& snapshotId) const {
    if (snapshotId) {
        try {
            const auto result = snapshotManager_->getDetectionResult(*snapshotId);
            if (result && result->metadata.windowContext &&
                result->metadata.windowContext->applicationBundleId)
                return result->metadata.windowContext->applicationBundleId;
        } catch (...) {
            // The frontmost application answers instead.
        }
    }
    const auto frontmost = platform::workspace::backend()->frontmostApplication();
    if (!frontmost)
        return std::nullopt;
    return runningApplicationBundleIdentifier(frontmost->processIdentifier());
}

UIInputExecutionResult::Action
TypeService::performActionType(const std::string& text, const std::optional<std::string>& target,
                               bool clearExisting, std::int64_t typingDelay,
                               const std::optional<std::string>& snapshotId) const {
    if (!target)
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::missingElement());
    const auto element = resolveAutomationElement(*target, snapshotId);
    if (!element)
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::missingElement());
    if (!clearExisting)
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::attributeUnsupported());
    if (typingDelay != 0)
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
    const platform::ax::ElementRef resolved = element->element().underlyingElement;
    if (!(focusedUIElementReader_() == resolved))
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
    switch (legacyTextInputRouteResolver_(resolved)) {
    case TextInputRoute::webKeyboard:
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
    case TextInputRoute::unproven:
        throw typingReceiverRefusal(kUnprovenTextRouteMessage, kUnprovenTextRouteHint);
    case TextInputRoute::nativeAX:
        break;
    }
    const auto pid = element->element().pid();
    const auto start = pid ? processStartIdentityProvider_(*pid) : std::nullopt;
    if (!pid || !start)
        throw ActionInputError::targetUnavailable();
    // The control's process answers the value write and its checks: on its lane, the write
    // through the gate, while the main actor stays free. The work holds copies only.
    return TypingUnitLane{*pid, *start}.run(
        0, std::nullopt,
        [driver = actionInputDriver_, control = *element, text, owner = *pid, generation = *start, resolved,
         startOf = processStartIdentityProvider_, focusOf = focusedUIElementReader_,
         routeOf = legacyTextInputRouteResolver_](const TypingUnitLane::Gate&) {
            return driver->setValue(UIElementValue::string(text), control, [&] {
                if (startOf(owner) != generation)
                    throw typingReceiverRefusal(kForegroundReceiverChangedMessage, std::nullopt);
                if (!(focusOf() == resolved))
                    throw typingReceiverRefusal(kForegroundReceiverChangedMessage, std::nullopt);
                switch (routeOf(resolved)) {
                case TextInputRoute::nativeAX:
                    InputDispatchAdmission::admit();
                    return;
                case TextInputRoute::unproven:
                    throw typingReceiverRefusal(kUnprovenTextRouteMessage, kUnprovenTextRouteHint);
                case TextInputRoute::webKeyboard:
                    throw typingReceiverRefusal(kForegroundReceiverChangedMessage, std::nullopt);
                }
            });
        });
}

DesktopActionOutcome TypeService::clickTypingTarget(ClickTarget target, const std::optional<std::string>& snapshotId,
                                                    const std::optional<GlobalPointerHitProof>& aim) const {
    ClickExecutionRequest request{std::move(target), ClickType::single, snapshotId};
    request.aim = aim;
    request.automationTarget = UIAutomationTarget::foreground();
    request.validatesProcessIdentity = false;
    request.allowsAccessibilityValueDelivery = true;
    // This plan already holds the global lane.
    request.acquireLane = false;
    return clickService_->executeClick(request).outcome;
}

std::optional<ForegroundKeyboardReceiver>
TypeService::snapshotTypingReceiver(const std::string& snapshotId, platform::Point clickedAt) const {
    std::optional<ForegroundKeyboardReceiver> receiver;
    try {
        const auto result = snapshotManager_->getDetectionResult(snapshotId);
        const auto* context =
            result && result->metadata.windowContext ? &*result->metadata.windowContext : nullptr;
        if (context && context->applicationProcessId) {
            receiver = ForegroundKeyboardReceiver{};
            receiver->processIdentifier = *context->applicationProcessId;
            receiver->processStartIdentity = context->applicationProcessStartIdentity;
        }
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        // The application the click brought to the front answers instead.
    }
    if (!receiver)
        receiver = ForegroundKeyboardReceiver::frontmost(processStartIdentityProvider_);
    if (receiver)
        receiver->fieldPoint = clickedAt;
    return receiver;
}

std::optional<std::string>
TypeService::foregroundKeyTaken(const std::optional<ForegroundKeyboardReceiver>& receiver, std::int64_t units,
                                const std::optional<DesktopActionOutcome>& click) const {
    ForegroundKeyboardReceiver::Reach reach{ForegroundKeyboardReceiver::Reach::Kind::noFrontmost, 0};
    if (receiver) {
        const auto startOf = processStartIdentityProvider_;
        try {
            // The focus is the receiver's to answer: on its lane. The workspace and the process
            // table alone decide a receiver without a field.
            reach = receiver->field || receiver->fieldPoint
                        ? TypingUnitLane{receiver->processIdentifier, std::nullopt}.read(
                              units, kGlobalForegroundDelivery,
                              [aim = *receiver, startOf] { return aim.reach(startOf); })
                        : receiver->reach(startOf);
        } catch (const DesktopActionFailure& failure) {
            if (!click || failure.outcome().state() != DesktopActionOutcome::State::refused)
                throw;
            throw ClickService::clickPostDispatchFailure(*click, failure.message(), std::current_exception());
        }
    }
    return ForegroundKeyboardReceiver::describe(reach, receiver ? receiver->processIdentifier : 0);
}

void TypeService::requireForegroundReceiver(const std::optional<ForegroundKeyboardReceiver>& receiver,
                                            std::int64_t units,
                                            const std::optional<DesktopActionOutcome>& click) const {
    const auto taken = foregroundKeyTaken(receiver, units, click);
    if (!taken)
        return;
    if (units >= 1)
        throw InputDeliveryIndeterminateError(InputDeliveryIndeterminateError::Operation::type, units,
                                              std::string(kForegroundKeyTakenMessage) + " " + *taken,
                                              kGlobalForegroundDelivery);
    if (!click)
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
            kForegroundKeyTakenMessage, kUnprovenTextRouteHint, *taken, std::nullopt);
    // The click that was to focus the field went out; no key followed it.
    throw ClickService::clickPostDispatchFailure(*click, kForegroundKeyTakenAfterClickMessage,
                                                 std::make_exception_ptr(TovikError::operationError(*taken)));
}

TypeService::DeliveryValidator TypeService::foregroundReceiverValidator(
    std::shared_ptr<const std::optional<ForegroundKeyboardReceiver>> receiver, bool afterUnits) const {
    return [this, receiver, afterUnits] {
        if (!afterUnits) {
            requireForegroundReceiver(*receiver, 0, std::nullopt);
            return;
        }
        // After units the run counts them: an error that is no refusal becomes indeterminate
        // with what went out.
        if (const auto taken = foregroundKeyTaken(*receiver, 1, std::nullopt))
            throw TovikError::operationError(std::string(kForegroundKeyTakenMessage) + " " + *taken);
    };
}

DesktopActionOutcome
TypeService::performSyntheticType(const std::string& text, const std::optional<std::string>& target,
                                  bool clearExisting, std::int64_t typingDelay,
                                  const std::optional<std::string>& snapshotId,
                                  const std::optional<ForegroundKeyboardReceiver>& preparedReceiver) const {
    // The keys go to whatever holds the focus when each is sent: each waits for the proof that
    // the receiver meant still does, an untargeted text's the application that was frontmost, a
    // named control's the field itself.
    std::optional<ForegroundKeyboardReceiver> receiver = preparedReceiver;
    std::optional<DesktopActionOutcome> click;
    if (target) {
        // Everything up to the click that focuses the field only reads: what stops it refuses the
        // typing, nothing sent.
        std::optional<std::string> recordedID;
        std::optional<platform::Point> clickedAt;
        FoundElement found;
        SentNothingRefusal::refusing([&] {
            std::optional<DetectedElement> byID;
            if (snapshotId) {
                try {
                    if (const auto result = snapshotManager_->getDetectionResult(*snapshotId))
                        byID = result->elements.findById(*target);
                } catch (...) {
                    // Searched for as a query instead.
                }
            }
            if (byID) {
                if (byID->isOCRSemanticEvidence())
                    throw TovikError::invalidInput(kTypingOcrClickMessage);
                recordedID = byID->id;
                clickedAt = WindowMovementTracking::adjustPoint(
                    platform::Point{byID->bounds.midX(), byID->bounds.midY()}, snapshotId, *snapshotManager_);
                return;
            }
            found = findAndClickElement(*target, snapshotId);
            if (!found.found)
                throw TovikError::elementNotFound(*target);
            recordedID = found.snapshotElementID;
            if (found.frame)
                clickedAt = WindowMovementTracking::adjustPoint(
                    platform::Point{found.frame->midX(), found.frame->midY()}, snapshotId, *snapshotManager_);
        });
        if (recordedID) {
            // The snapshot's field, named by its id or answering the query, is clicked as an
            // element of the snapshot: only while its point holds the live field it named.
            click = clickTypingTarget(ClickTarget::elementId(*recordedID), snapshotId);
            if (snapshotId && clickedAt)
                receiver = snapshotTypingReceiver(*snapshotId, *clickedAt);
        } else if (found.processIdentifier) {
            // The live field, though clicked at a point: each event only where the field itself
            // lies.
            if (clickedAt)
                click = clickTypingTarget(
                    ClickTarget::coordinates(*clickedAt), snapshotId,
                    GlobalPointerHitProof{*found.processIdentifier, found.element, std::nullopt});
            receiver = ForegroundKeyboardReceiver{*found.processIdentifier,
                                                  processStartIdentityProvider_(*found.processIdentifier),
                                                  found.element, std::nullopt};
        }
        pause_(kTypingClickSettle);
    }
    std::int64_t units = 0;
    if (clearExisting) {
        logger_.debug("Clearing current field");
        requireForegroundReceiver(receiver, units, click);
        runTypingUnit(
            [&] {
                postForegroundKeys(receiver, [](platform::cg::InputGate& gate) {
                    return ulmark::Element::performHotkey({"cmd", "a"}, 0.1, gate);
                });
            },
            std::nullopt, std::nullopt);
        units = 1;
        pauseAfterTypingUnits(pause_, kTypingClearPause, 1, kGlobalForegroundDelivery);
        requireForegroundReceiver(receiver, units, click);
        runTypingUnit(
            [&] {
                postForegroundKeys(receiver, [](platform::cg::InputGate& gate) {
                    return ulmark::Element::typeKey(ulmark::SpecialKey::delete_, platform::cg::EventFlags(),
                                                    gate);
                });
            },
            1, kGlobalForegroundDelivery);
        units = 2;
        pauseAfterTypingUnits(pause_, kTypingClearPause, 2, kGlobalForegroundDelivery);
    }
    const double delay = static_cast<double>(typingDelay) / 1000.0;
    for (const std::string& character : platform::text::graphemeClusters(text)) {
        requireForegroundReceiver(receiver, units, click);
        runTypingUnit(
            [&] {
                postForegroundKeys(receiver, [&character](platform::cg::InputGate& gate) {
                    return ulmark::Element::typeText(character, 0, gate);
                });
            },
            units > 0 ? std::optional<std::int64_t>(units) : std::nullopt, kGlobalForegroundDelivery);
        ++units;
        if (delay > 0)
            pause_(pauseDuration(delay));
    }
    logger_.debug("Successfully typed {} characters", platform::text::graphemeCount(text));
    return DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local, kGlobalForegroundDelivery,
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
}

TypeActionDispatchSummary TypeService::clearCurrentField(
    std::optional<std::int32_t> targetProcessIdentifier,
    const std::optional<UIAutomationTarget::ExactWindow>& exactWindow, UIInputStrategy targetedStrategy,
    const std::optional<Delivery>& keyboardDelivery, const DeliveryValidator& deliveryValidator,
    const DeliveryValidator& continuationValidator,
    const ValidatedReceiverProvider& validatedReceiverProvider, std::int64_t priorEmittedUnitCount) const {
    logger_.debug("Clearing current field");
    // A foreground clear's keys go to the application the check proves, taken before it.
    std::optional<ForegroundKeyboardReceiver> front =
        targetProcessIdentifier ? std::nullopt
                                : ForegroundKeyboardReceiver::frontmost(processStartIdentityProvider_);
    validateDelivery(deliveryValidator, continuationValidator, priorEmittedUnitCount);
    const std::int64_t prior = priorEmittedUnitCount;
    const std::optional<std::int64_t> priorUnits =
        prior >= 1 ? std::optional<std::int64_t>(prior) : std::nullopt;
    // Cancellation stays cancellation; everything else after possible keystrokes is indeterminate.
    const auto beforeKeys = [&](const auto& body) {
        try {
            body();
        } catch (const platform::CancellationError&) {
            throw;
        } catch (...) {
            std::rethrow_exception(
                indeterminateDeliveryError(std::current_exception(), priorUnits, std::nullopt));
        }
    };
    Delivery delivery = kGlobalForegroundDelivery;
    std::function<void(std::uint16_t, platform::cg::EventFlags, std::int64_t, const std::optional<Delivery>&)>
        tapOnLane;
    if (!targetProcessIdentifier) {
        if (keyboardDelivery)
            delivery = *keyboardDelivery;
        runTypingUnit(
            [&] {
                postForegroundKeys(front, [](platform::cg::InputGate& gate) {
                    return ulmark::Element::performHotkey({"cmd", "a"}, 0.1, gate);
                });
            },
            priorUnits, std::nullopt);
    } else {
        const std::int32_t pid = *targetProcessIdentifier;
        // The clear's inputs go to the target application on its lane; its receiver checks stay
        // here.
        const TypingUnitLane lane{pid, processStartIdentityProvider_(pid)};
        const auto driver = std::make_shared<const TargetedTypeInputDriver>(targetedInputDriver_);
        tapOnLane = [lane, driver, pid](std::uint16_t keyCode, platform::cg::EventFlags flags,
                                        std::int64_t units, const std::optional<Delivery>& sent) {
            lane.run(units, sent, [driver, pid, keyCode, flags](const TypingUnitLane::Gate&) {
                driver->tapKeyboardKey(keyCode, flags, pid);
                return true;
            });
        };
        delivery = keyboardDelivery.value_or(
            Delivery{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::background});
        const bool accessibilityFirst = targetedStrategy == UIInputStrategy::actionFirst ||
                                        targetedStrategy == UIInputStrategy::actionOnly;
        FocusedTextKeyDispatch edit = FocusedTextKeyDispatch::unsupported;
        if (accessibilityFirst) {
            const auto receiver = validatedReceiverProvider ? validatedReceiverProvider() : std::nullopt;
            const TargetedTypeInputDriver::Receiver receiverRef =
                receiver ? TargetedTypeInputDriver::Receiver(receiver->underlyingElement) : std::nullopt;
            try {
                edit = lane.run(
                    prior, std::nullopt,
                    [driver, pid, exactWindow = exactWindow, receiverRef,
                     phase = prior > 0 ? KeyboardFocusValidationPhase::continuation
                                       : KeyboardFocusValidationPhase::initial](const TypingUnitLane::Gate&) {
                        return driver->replaceText("", pid, exactWindow, phase, receiverRef);
                    });
            } catch (const platform::CancellationError&) {
                throw;
            } catch (const InputDeliveryIndeterminateError&) {
                throw;
            } catch (...) {
                std::rethrow_exception(
                    indeterminateDeliveryError(std::current_exception(), priorUnits, std::nullopt));
            }
            if (const auto edited = TargetedTypeInputDriver::accessibilityEditSummary(edit))
                return *edited;
        }
        TargetedTypeInputDriver::fallBackToKeys(edit, [&] {
            if (accessibilityFirst)
                runTypingUnit([&] { TargetedTypeInputDriver::requireSynthesisAllowed(targetedStrategy); },
                              priorUnits, std::nullopt);
            beforeKeys([&] { tapOnLane(0, platform::cg::EventFlags::command(), prior, delivery); });
        });
    }
    pauseAfterTypingUnits(pause_, kTypingClearPause, prior + 1, delivery);
    runTypingUnit(
        [&] {
            if (!targetProcessIdentifier)
                front = ForegroundKeyboardReceiver::frontmost(processStartIdentityProvider_);
            validateDelivery(deliveryValidator, continuationValidator, prior + 1);
        },
        prior + 1, delivery);
    runTypingUnit(
        [&] {
            if (targetProcessIdentifier)
                tapOnLane(TypeServiceSpecialKeyMapping::keyCodes().at("delete"), platform::cg::EventFlags(),
                          prior + 1, delivery);
            else
                postForegroundKeys(front, [](platform::cg::InputGate& gate) {
                    return ulmark::Element::typeKey(ulmark::SpecialKey::delete_, platform::cg::EventFlags(),
                                                    gate);
                });
        },
        prior + 1, delivery);
    pauseAfterTypingUnits(pause_, kTypingClearPause, prior + 2, delivery);
    const bool fellBack = targetProcessIdentifier && targetedStrategy == UIInputStrategy::actionFirst;
    return TypeActionDispatchSummary{
        2, 2, delivery, fellBack ? std::optional(UIInputFallbackReason::attributeUnsupported) : std::nullopt};
}

} // namespace tovik::automation
