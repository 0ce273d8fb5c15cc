/*
 * Types into one process by its id, either by editing its focused text through accessibility or by
 * posting key events to it. A special key goes straight to the keys under the two synth
 * strategies; under the others the edit is tried first and the keys follow only when it comes back
 * unsupported. Strokes from tapKeyboardKey and specialKey run inside performEvent, which checks
 * cancellation and admission before the delivery starts. The live key operations check the posting
 * permission, then that the process runs, and only then build and post events, so a refusal from
 * either check leaves nothing sent.
 */
#include "TovikAutomationKit/InputDrivers/TargetedTypeInputDriver.hpp"

#include <array>
#include <chrono>
#include <memory>

#include "Platform/Core/Concurrency/BlockingPause.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Text/Unicode.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventSource.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+FocusedText.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+Keyboard.hpp"
#include "TovikAutomationKit/InputDrivers/InputDispatchAdmission.hpp"
#include "TovikAutomationKit/InputDrivers/ProcessInputGate.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TypeServiceSpecialKeyMapping.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UnprovenWrite.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using Delivery = DesktopActionOutcome::Delivery;

// Throws a plain TovikError. performEvent turns it into a refusal, while a caller that uses the
// default operations directly receives the TovikError itself.
void requireEventPostingAccess() {
    if (!platform::cg::eventSystem()->preflightPostEventAccess())
        throw TovikError::permissionDeniedEventSynthesizing();
}

// A process that is gone is found before anything is sent to it: the unit is refused, nothing sent.
void requireLiveTypingTarget(std::int32_t processIdentifier) {
    try {
        BackgroundInputDriver::validateLiveTarget(processIdentifier);
    } catch (const TovikError&) {
        // Replaces the validation's own error, so each road that checks the target reports a
        // missing process in the same form. A pid such as 0 or -3 also ends here.
        throw ProcessInputGate::typedTargetGone(processIdentifier, std::nullopt);
    }
}

// The focused-text access of a live target process.
BackgroundInputDriver::FocusedTextEditAccess<platform::ax::ElementRef>
liveFocusedTextAccess(std::int32_t processIdentifier,
                      const TargetedTypeInputDriver::ExactWindow& exactWindow) {
    // Liveness comes first, so no access is built for a pid that failed the check.
    requireLiveTypingTarget(processIdentifier);
    return BackgroundInputDriver::focusedTextEditAccess(processIdentifier, exactWindow);
}

} // namespace

void TargetedTypeInputDriver::performEvent(const std::function<void()>& delivery) {
    // Cancellation is tested before admission, so a cancelled task leaves with nothing admitted
    // and nothing delivered.
    platform::checkCancellation();
    InputDispatchAdmission::admit();
    try {
        delivery();
    } catch (const TovikError& error) {
        // The refusal says that nothing was dispatched. That holds only if the delivery throws
        // this error before its first event, as defaultTapKey does by checking the permission at
        // its start.
        if (error.is<TovikError::PermissionDeniedEventSynthesizing>())
            throw DesktopActionFailure::preDispatchRefusal(
                DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::permissionDenied,
                "Event Synthesizing permission is required for keyboard delivery.", std::nullopt,
                std::nullopt, std::nullopt);
        // Other TovikErrors keep their own type and text, for instance a post that failed halfway,
        // which must not be reported as a refusal.
        throw;
    }
}

void TargetedTypeInputDriver::tapKeyboardKey(std::uint16_t keyCode, platform::cg::EventFlags flags,
                                             std::int32_t processIdentifier) const {
    // Capturing by reference is sound because performEvent runs the delivery before it returns.
    performEvent([&] { tapKey(keyCode, flags, processIdentifier); });
}

std::optional<TypeActionDispatchSummary>
TargetedTypeInputDriver::accessibilityEditSummary(FocusedTextKeyDispatch dispatch) {
    switch (dispatch) {
    case FocusedTextKeyDispatch::accessibilityValue:
        // One unit with a second count of 0 marks an edit; a key stroke is summarised in
        // specialKey as 1 and 1.
        return TypeActionDispatchSummary{
            1, 0, Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background},
            std::nullopt};
    case FocusedTextKeyDispatch::noChange:
        // An empty summary is not the same as none: it tells specialKey that the key is finished,
        // so no keys follow, whereas nullopt sends it on to the fallback.
        return TypeActionDispatchSummary{};
    case FocusedTextKeyDispatch::unsupported:
    // Both unsupported answers give none here; the difference between them matters later, in
    // fallBackToKeys.
    case FocusedTextKeyDispatch::answeredUnsupported:
        return std::nullopt;
    }
    return std::nullopt;
}

void TargetedTypeInputDriver::requireSynthesisAllowed(UIInputStrategy strategy) {
    // The host's own policy keeps key events from this application; the client cannot change it.
    if (strategy == UIInputStrategy::actionOnly)
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::operationUnsupported,
            "The focused control does not support this accessibility text edit.",
            "This host sends no key events to this application; write the field's whole text with `type` "
            "on its element instead.",
            std::nullopt, std::nullopt);
}

void TargetedTypeInputDriver::fallBackToKeys(FocusedTextKeyDispatch edit, const std::function<void()>& keys) {
    // With plain unsupported no write went out, so whatever the keys throw is passed on as it is,
    // and a refusal stays a refusal.
    if (edit != FocusedTextKeyDispatch::answeredUnsupported) {
        keys();
        return;
    }
    UnprovenWrite("The accessibility text write", "the keys",
                  Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background})
        .carriedThrough(keys);
}

// For example, delete under actionFirst on a control that does not take the edit posts one stroke
// and returns 1, 1, the given delivery and attributeUnsupported. Under synthOnly the same stroke
// is returned without a fallback reason.
TypeActionDispatchSummary TargetedTypeInputDriver::specialKey(SpecialKey key, std::int32_t processIdentifier,
                                                              const ExactWindow& exactWindow,
                                                              KeyboardFocusValidationPhase phase,
                                                              const Receiver& validatedReceiver,
                                                              UIInputStrategy strategy,
                                                              Delivery keyboardDelivery) const {
    // Shared by the direct road and the fallback. The key code is looked up only when a stroke is
    // really wanted, so a key settled by an edit needs none.
    const auto postKey = [&] {
        const std::uint16_t code = TypeServiceSpecialKeyMapping::keyCode(key);
        performEvent([&] { tapKey(code, platform::cg::EventFlags(), processIdentifier); });
    };
    // These strategies return before performTextKey, so the focused text is not edited.
    if (strategy == UIInputStrategy::synthFirst || strategy == UIInputStrategy::synthOnly) {
        postKey();
        return TypeActionDispatchSummary{1, 1, keyboardDelivery, std::nullopt};
    }
    const FocusedTextKeyDispatch edit = performTextKey(key, processIdentifier, exactWindow, phase, validatedReceiver);
    if (const auto edited = accessibilityEditSummary(edit))
        return *edited;
    // The policy check sits inside the callback on purpose. After an edit that was answered
    // unsupported, its refusal must pass through fallBackToKeys and be told as unknown; checked
    // earlier, it would claim that nothing had been sent.
    fallBackToKeys(edit, [&] {
        requireSynthesisAllowed(strategy);
        postKey();
    });
    // Reached only when the keys went through without throwing. The reason marks the stroke as a
    // fallback and not as the strategy's first choice.
    return TypeActionDispatchSummary{1, 1, keyboardDelivery, UIInputFallbackReason::attributeUnsupported};
}

FocusedTextKeyDispatch TargetedTypeInputDriver::defaultInsertText(const std::string& text,
                                                                  std::int32_t processIdentifier,
                                                                  const ExactWindow& exactWindow,
                                                                  KeyboardFocusValidationPhase phase,
                                                                  const Receiver& validatedReceiver) {
    const auto access = liveFocusedTextAccess(processIdentifier, exactWindow);
    return BackgroundInputDriver::insertTextIntoFocusedText(text, exactWindow, phase, validatedReceiver,
                                                            access);
}

FocusedTextKeyDispatch TargetedTypeInputDriver::defaultReplaceText(const std::string& text,
                                                                   std::int32_t processIdentifier,
                                                                   const ExactWindow& exactWindow,
                                                                   KeyboardFocusValidationPhase phase,
                                                                   const Receiver& validatedReceiver) {
    const auto access = liveFocusedTextAccess(processIdentifier, exactWindow);
    return BackgroundInputDriver::replaceFocusedText(text, exactWindow, phase, validatedReceiver, access);
}

FocusedTextKeyDispatch TargetedTypeInputDriver::defaultPerformTextKey(SpecialKey key,
                                                                      std::int32_t processIdentifier,
                                                                      const ExactWindow& exactWindow,
                                                                      KeyboardFocusValidationPhase phase,
                                                                      const Receiver& validatedReceiver) {
    // Keys without an accessibility edit never touch the process.
    if (!mayUseAccessibilityValueDelivery(key))
        return FocusedTextKeyDispatch::unsupported;
    // Built only for keys that have an edit, so a dead process is refused here but goes unnoticed
    // for a key such as tab.
    const auto access = liveFocusedTextAccess(processIdentifier, exactWindow);
    return BackgroundInputDriver::performFocusedTextKey(key, exactWindow, phase, validatedReceiver, access);
}

void TargetedTypeInputDriver::defaultTypeCharacter(const std::string& character,
                                                   std::int32_t processIdentifier) {
    requireEventPostingAccess();
    requireLiveTypingTarget(processIdentifier);
    const auto events = platform::cg::eventSystem();
    const std::shared_ptr<platform::cg::EventSource> source =
        events->createSource(platform::cg::EventSource::hidSystemState);
    // The key code 0 does not choose the character; the text set below does. An é is posted with
    // code 0 as well.
    auto down = events->createKeyboardEvent(source.get(), 0, true);
    auto up = events->createKeyboardEvent(source.get(), 0, false);
    // Both events must exist before either is posted, or a failed key-up would leave the process
    // with a key held down.
    if (!down || !up)
        throw ProcessInputGate::typedEventsUnmade(
            TovikError::operationError("Failed to create background unicode keyboard events").localizedDescription());
    // A cluster may need several units: U+1F44D U+1F3FD is two code points and four UTF-16 units,
    // and all four travel in one event.
    const std::u16string units = platform::text::toUTF16(character);
    for (auto* event : {&*down, &*up}) {
        event->keyboardSetUnicodeString(units);
        // Cleared explicitly, so that modifier state picked up from the event source cannot turn
        // the text into a shortcut.
        event->setFlags(platform::cg::EventFlags());
        event->setIntegerValueField(platform::cg::EventField::eventTargetUnixProcessID, processIdentifier);
    }
    // A down whose post throws, or a pause that does, still gets its up; both go only to the
    // generation running now.
    auto gate =
        ProcessInputGate::make(processIdentifier, platform::cg::InputGate::ProcessPost::privateElsePublic);
    // The callback runs before the event of its index, so index 1 puts a pause of one millisecond
    // between down and up. requireTyped then turns a run that did not complete into an exception.
    ProcessInputGate::requireTyped(gate.post(std::array{*down, *up},
                                             [](std::int64_t index) {
                                                 if (index == 1)
                                                     platform::blockingPause(std::chrono::microseconds(1000));
                                             }),
                                   gate, processIdentifier);
}

void TargetedTypeInputDriver::defaultTapKey(std::uint16_t keyCode, platform::cg::EventFlags flags,
                                            std::int32_t processIdentifier) {
    requireEventPostingAccess();
    requireLiveTypingTarget(processIdentifier);
    // Modifiers become strokes of their own around the key: Command-A goes out as 55 down, 0 down,
    // 0 up, 55 up.
    BackgroundInputDriver::postKeyboardStroke(BackgroundInputDriver::KeyboardStroke{keyCode, flags},
                                              processIdentifier);
}

} // namespace tovik::automation
