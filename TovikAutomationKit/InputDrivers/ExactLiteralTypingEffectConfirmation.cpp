#include "TovikAutomationKit/InputDrivers/ExactLiteralTypingEffectConfirmation.hpp"

#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptResolver.hpp"

namespace tovik::automation {

namespace {

constexpr const char* literalConfirmationSecureRole = "AXSecureTextField";

bool literalConfirmationMechanismCarriesValue(DesktopActionOutcome::Delivery::Mechanism mechanism) {
    using Mechanism = DesktopActionOutcome::Delivery::Mechanism;
    switch (mechanism) {
    case Mechanism::composite:
    case Mechanism::accessibilityValue:
    case Mechanism::windowTargetedEvents:
        return true;
    case Mechanism::accessibilityAction:
    case Mechanism::processTargetedEvents:
    case Mechanism::globalEvents:
    case Mechanism::clipboardTransaction:
    case Mechanism::nativeFramework:
    case Mechanism::browserProtocol:
    case Mechanism::capturePipeline:
        return false;
    }
    return false;
}

} // namespace

std::optional<ExactLiteralTypingEffectConfirmation>
ExactLiteralTypingEffectConfirmation::plan(const std::vector<TypeAction>& actions,
                                           const UIAutomationTarget::ExactWindow& target) {
    const auto& focused = target.focusedElement();
    if (!focused || focused->role == literalConfirmationSecureRole)
        return std::nullopt;
    if (actions.empty() || !actions.front().isClear())
        return std::nullopt;
    std::string expected;
    for (std::size_t index = 1; index < actions.size(); ++index) {
        const auto* text = actions[index].as<TypeAction::Text>();
        if (text == nullptr || platform::text::containsControlCharacter(text->text))
            return std::nullopt;
        expected += text->text;
    }
    return ExactLiteralTypingEffectConfirmation{*focused, target.identity().ownerProcessStartIdentity,
                                                target.bounds(), std::move(expected)};
}

std::optional<std::string> ExactLiteralTypingEffectConfirmation::readableValue(
    const FocusRead& from, const std::optional<RetainedFocusElement>& retainedElement) const {
    const auto* snapshot = std::get_if<ExactWindowFocusSnapshot>(&from);
    if (snapshot == nullptr)
        return std::nullopt;
    if (!snapshot->role || *snapshot->role == literalConfirmationSecureRole ||
        snapshot->subrole == std::optional<std::string>(literalConfirmationSecureRole))
        return std::nullopt;
    if (!snapshot->windowID)
        return std::nullopt;
    if (snapshot->frame.isEmpty() ||
        !windowBounds.contains(platform::Point{snapshot->frame.midX(), snapshot->frame.midY()}))
        return std::nullopt;
    if (retainedElement && (!snapshot->nativeElement || !(*snapshot->nativeElement == *retainedElement)))
        return std::nullopt;
    const FocusedElementIdentity observed{
        snapshot->processIdentifier, *snapshot->windowID, *snapshot->role, snapshot->title,
        snapshot->identifier,        snapshot->frame};
    try {
        FocusedElementReceiptResolver::validate(observed, focusedElement,
                                                retainedElement ? KeyboardFocusValidationPhase::continuation
                                                                : KeyboardFocusValidationPhase::initial);
    } catch (const FocusedElementReceiptError&) {
        return std::nullopt;
    }
    return snapshot->value;
}

DesktopActionOutcome
ExactLiteralTypingEffectConfirmation::confirmedOutcome(const DesktopActionOutcome& from,
                                                       const std::string& previousValue,
                                                       const std::string& observedValue) const {
    const auto& delivery = from.delivery();
    if (!delivery || from.state() != DesktopActionOutcome::State::dispatchedUnverified ||
        delivery->mode != DesktopActionOutcome::Delivery::Mode::background)
        return from;
    if (!literalConfirmationMechanismCarriesValue(delivery->mechanism))
        return from;
    // Bytes, not canonical equivalence: a decomposed accent is not the precomposed one typed.
    if (expectedValue == previousValue || expectedValue != observedValue)
        return from;
    return DesktopActionOutcome::confirmedChange(from.route(), *delivery, from.dispatchState().unitCount());
}

ExactLiteralTypingEffectConfirmationTiming::ExactLiteralTypingEffectConfirmationTiming(
    Duration timeout_, Duration interval_, std::int64_t maximumSampleCount_, std::function<Instant()> now_,
    std::function<void(Duration)> sleep_)
    : timeout(timeout_), interval(interval_), maximumSampleCount(maximumSampleCount_), now(std::move(now_)),
      sleep(std::move(sleep_)) {
    PLATFORM_PRECONDITION(timeout > Duration::zero(), "the confirmation time-out must be positive");
    PLATFORM_PRECONDITION(interval > Duration::zero(), "the confirmation interval must be positive");
}

ExactLiteralTypingEffectConfirmationTiming ExactLiteralTypingEffectConfirmationTiming::live() {
    return live(ElementDetectionClock::continuous());
}

ExactLiteralTypingEffectConfirmationTiming
ExactLiteralTypingEffectConfirmationTiming::live(std::shared_ptr<const ElementDetectionClock> clock) {
    return ExactLiteralTypingEffectConfirmationTiming(
        std::chrono::milliseconds(250), std::chrono::milliseconds(20), 32,
        [clock = std::move(clock)] { return clock->now(); },
        [](Duration duration) { platform::taskSleep(duration); });
}

} // namespace tovik::automation
