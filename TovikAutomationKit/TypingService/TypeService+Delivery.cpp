#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/ForegroundKeyboardReceiver.hpp"
#include "TovikAutomationKit/TypingService/TypeService.hpp"
#include "TovikAutomationKit/InputDrivers/TypingUnitLane.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

using Delivery = DesktopActionOutcome::Delivery;

constexpr const char* kTypingSecureTextRole = "AXSecureTextField";
constexpr auto kExactFocusedValueReadLimit = std::chrono::milliseconds(200);

} // namespace

void TypeService::validateDelivery(const DeliveryValidator& deliveryValidator,
                                   const DeliveryValidator& continuationValidator,
                                   std::int64_t emittedUnitCount) const {
    const DeliveryValidator& validator =
        emittedUnitCount < 1 ? deliveryValidator
                             : (continuationValidator ? continuationValidator : deliveryValidator);
    if (!validator)
        return;
    try {
        validator();
    } catch (const InputDeliveryIndeterminateError&) {
        throw;
    } catch (...) {
        if (emittedUnitCount < 1)
            throw;
        throw InputDeliveryIndeterminateError(
            InputDeliveryIndeterminateError::Operation::type, emittedUnitCount,
            platform::localizedDescriptionOf(std::current_exception()), std::nullopt);
    }
}

std::optional<Delivery> TypeService::combinedDelivery(const std::optional<Delivery>& first,
                                                      const std::optional<Delivery>& second,
                                                      std::optional<Delivery::Mode> mode) {
    if (!first)
        return second;
    if (!second || *second == *first)
        return first;
    if (!mode || first->mode != *mode || second->mode != *mode)
        return std::nullopt;
    return Delivery{Delivery::Mechanism::composite, *mode};
}

std::exception_ptr TypeService::indeterminateDeliveryError(const std::exception_ptr& from,
                                                           std::optional<std::int64_t> emittedUnitCount,
                                                           const std::optional<Delivery>& delivery) {
    const auto modeOf = [&](const std::optional<Delivery>& other) -> std::optional<Delivery::Mode> {
        if (delivery)
            return delivery->mode;
        if (other)
            return other->mode;
        return std::nullopt;
    };
    if (const auto* failure = platform::errorAs<DesktopActionFailure>(from)) {
        const auto& outcome = failure->outcome();
        const bool nothingDispatched =
            outcome.dispatchState().is<DesktopActionOutcome::DispatchState::None>();
        if ((!emittedUnitCount || *emittedUnitCount == 0) &&
            outcome.state() == DesktopActionOutcome::State::refused && nothingDispatched)
            return from;
        std::optional<std::int64_t> units = emittedUnitCount;
        if (const auto reported = outcome.dispatchState().unitCount())
            units = reported->rawValue() + emittedUnitCount.value_or(0);
        std::string cause = failure->message();
        if (failure->causeDescription())
            cause += " " + *failure->causeDescription();
        return std::make_exception_ptr(InputDeliveryIndeterminateError(
            InputDeliveryIndeterminateError::Operation::type, units, std::move(cause),
            combinedDelivery(delivery, outcome.delivery(), modeOf(outcome.delivery()))));
    }
    if (const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(from))
        return std::make_exception_ptr(InputDeliveryIndeterminateError(
            indeterminate->operation(), indeterminate->emittedUnitCount(), indeterminate->causeDescription(),
            combinedDelivery(delivery, indeterminate->delivery(), modeOf(indeterminate->delivery()))));
    return std::make_exception_ptr(
        InputDeliveryIndeterminateError(InputDeliveryIndeterminateError::Operation::type, emittedUnitCount,
                                        platform::localizedDescriptionOf(from), delivery));
}

TypeService::Duration TypeService::pauseDuration(double seconds) {
    // Request integers reach here as seconds of any size: saturate instead of overflowing.
    constexpr double maximumSeconds = 9.0e9;
    if (!(seconds > 0))
        return Duration::zero();
    return std::chrono::duration_cast<Duration>(
        std::chrono::duration<double>(std::min(seconds, maximumSeconds)));
}

std::int64_t TypeService::plannedKeyPressCount(const std::vector<TypeAction>& actions) {
    std::int64_t count = 0;
    for (const TypeAction& action : actions) {
        if (const auto* text = action.as<TypeAction::Text>())
            count += platform::text::graphemeCount(text->text);
        else if (action.is<TypeAction::Key>())
            count += 1;
        else
            count += 2;
    }
    return count;
}

std::optional<ExactWindowFocusSnapshot>
TypeService::exactFocusedValueSnapshot(const ExactLiteralTypingEffectConfirmation& for_,
                                       const std::optional<RetainedFocusElement>& retainedElement,
                                       Duration timeout) const {
    if (timeout <= Duration::zero())
        return std::nullopt;
    const std::int32_t pid = for_.focusedElement.processIdentifier;
    const std::uint64_t expectedStart = for_.processStartIdentity;
    std::optional<FocusRead> read;
    try {
        // Values and copies only: the read may outlive this call on the worker.
        read = exactFocusedValueRunner_(pid, expectedStart, timeout,
                                        [pid, expectedStart, expected = for_.focusedElement, retainedElement,
                                         reader = exactFocusedElementValueReader_,
                                         startOf = processStartIdentityProvider_]() -> FocusRead {
                                            if (startOf(pid) != expectedStart)
                                                return FocusedElementReceiptError::processMismatch();
                                            FocusRead value = reader(expected, retainedElement);
                                            if (startOf(pid) != expectedStart)
                                                return FocusedElementReceiptError::processMismatch();
                                            return value;
                                        });
    } catch (...) {
        return std::nullopt;
    }
    if (!read)
        return std::nullopt;
    const auto* snapshot = std::get_if<ExactWindowFocusSnapshot>(&*read);
    if (snapshot == nullptr || !snapshot->nativeElement)
        return std::nullopt;
    if (!for_.readableValue(*read, retainedElement))
        return std::nullopt;
    return *snapshot;
}

DesktopActionOutcome TypeService::confirmExactLiteralTypingEffect(
    const DesktopActionOutcome& from, const std::optional<ExactLiteralTypingEffectConfirmation>& confirmation,
    const std::optional<ExactWindowFocusSnapshot>& baseline) const {
    if (!confirmation || !baseline || !baseline->nativeElement || !baseline->value ||
        *baseline->value == confirmation->expectedValue)
        return from;
    const auto& timing = effectConfirmationTiming_;
    const auto deadline = timing.now() + timing.timeout;
    if (platform::isCancelled() || timing.maximumSampleCount < 1)
        return from;
    std::int64_t samples = 0;
    while (true) {
        auto now = timing.now();
        if (now >= deadline)
            return from;
        const auto read =
            exactFocusedValueSnapshot(*confirmation, baseline->nativeElement,
                                      std::min<Duration>(deadline - now, kExactFocusedValueReadLimit));
        if (!read || !read->value || platform::isCancelled())
            return from;
        if (*read->value == confirmation->expectedValue)
            return confirmation->confirmedOutcome(from, *baseline->value, *read->value);
        now = timing.now();
        if (now >= deadline)
            return from;
        try {
            timing.sleep(std::min<Duration>(deadline - now, timing.interval));
        } catch (...) {
            return from;
        }
        if (platform::isCancelled())
            return from;
        if (++samples >= timing.maximumSampleCount)
            return from;
    }
}

bool TypeService::focusedElementIsSecureField(std::optional<std::int32_t> processIdentifier) {
    const auto ax = platform::ax::backend();
    // The system-wide focus names its process without asking it; that process answers the rest,
    // on its lane, as a read that sends nothing.
    std::optional<platform::ax::ElementRef> systemFocus;
    std::int32_t owner = processIdentifier.value_or(0);
    if (!processIdentifier) {
        systemFocus = DetachedExactWindowFocusReader::focusedElementReference(ax->createSystemWide());
        if (!systemFocus)
            return false;
        const auto pid = ax->getPid(*systemFocus);
        if (pid.error != platform::ax::error::success || !pid.value || *pid.value <= 0)
            return false;
        owner = *pid.value;
    }
    return TypingUnitLane::ask(owner, [processIdentifier, systemFocus] {
        const auto backend = platform::ax::backend();
        const auto focused = systemFocus ? systemFocus
                                         : DetachedExactWindowFocusReader::focusedElementReference(
                                               backend->createApplication(*processIdentifier));
        if (!focused)
            return false;
        return BackgroundInputDriver::stringAttribute("AXRole", *focused) == kTypingSecureTextRole ||
               BackgroundInputDriver::stringAttribute("AXSubrole", *focused) == kTypingSecureTextRole;
    });
}

platform::cg::InputGate::Run TypeService::typeTextWithDelay(const std::string& text, double delay,
                                                            platform::cg::InputGate& gate,
                                                            const RetrySleeper& pause) {
    for (const std::string& character : platform::text::graphemeClusters(text)) {
        if (const auto run = ulmark::Element::typeText(character, 0, gate);
            run != platform::cg::InputGate::Run::posted)
            return run;
        if (delay > 0)
            pause(pauseDuration(delay));
    }
    return platform::cg::InputGate::Run::posted;
}

void TypeService::postForegroundKeys(
    const std::optional<ForegroundKeyboardReceiver>& receiver,
    const std::function<platform::cg::InputGate::Run(platform::cg::InputGate&)>& keys) const {
    auto gate = platform::cg::InputGate::desktop(
        ForegroundKeyboardReceiver::frontmostStays(receiver, processStartIdentityProvider_));
    if (keys(gate) == platform::cg::InputGate::Run::posted)
        return;
    const std::string lost = gate.lost().value_or("");
    if (gate.posted() == 0)
        throw DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
            "The frontmost application changed before the key was sent.",
            "Observe the frontmost application before retrying.", lost, std::nullopt);
    throw InputDeliveryIndeterminateError(
        InputDeliveryIndeterminateError::Operation::type, std::nullopt, lost,
        Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground});
}

} // namespace tovik::automation
