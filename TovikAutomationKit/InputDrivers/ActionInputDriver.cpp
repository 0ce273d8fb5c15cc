// What each word of the driver proves, and by which read:
// - focus: "confirmed_no_change" when AXFocused already reads true, nothing written;
//   "confirmed_change" only when the same element, in the same process generation, reads
//   AXFocused true after the write, having read false before it. Focus is one state, so no
//   wrong direction exists; an element that stays unfocused is an indeterminate failure.
// - set value (AXValue): "confirmed_no_change" when the value read already matches the request,
//   nothing written; "confirmed_change" only when the read-back matches the request and the
//   value read before the write did not. A write stored as another value, or not stored, never
//   matches: the unverified failure. With no value read before, the write is only delivered.
//   A write answered with an error was sent all the same and is read back like any other: the
//   value asked for is the change; anything else, the value as it was included (whatever the
//   application's word, the write may land later), is the unverified failure. Only a denied
//   permission, which the system answers before anything leaves, is a refusal.
// - set value (AXSelected): the same rule over the selected state.
// - select text: "confirmed_no_change" when the wanted range is already selected over a text
//   read twice alike; "confirmed_change" only when the read-back shows the same text with the
//   wanted range. Any other range, the old one included, is the unverified failure; a write
//   answered with an error is judged as a value write is.
// - scroll through a bar's value: "confirmed_no_change" when the bar already stands at the value
//   the step reaches (its end), nothing written; "confirmed_change" only when the value read back
//   moved from where it was toward the value asked for. A value left as it was, or moved the
//   other way (the application reversed or reset it), is an indeterminate failure; an unreadable
//   one leaves the write delivered only.
// - press, named actions, show menu, page and increment scrolls: delivered only
//   ("dispatched_unverified"); nothing of their effect is read, so no change word is given.
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver+Support.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXMutationReader.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace tovik::automation {

namespace {

constexpr auto kReadBackWindow = std::chrono::milliseconds(250);
constexpr auto kReadBackRoom = std::chrono::milliseconds(20);
constexpr std::int64_t kMostReadBacks = 14;

} // namespace

ActionInputDriver::ActionInputDriver(ObservationDelay observationDelay, ProcessStartIdentity processStartIdentity,
                                     NativeReader nativeReader, MenuShortcutReader menuReader, Now now)
    : observationDelay_(std::move(observationDelay)), processStartIdentity_(std::move(processStartIdentity)),
      nativeReader_(std::move(nativeReader)), menuReader_(std::move(menuReader)), now_(std::move(now)) {}

ActionInputDriver::ObservationDelay ActionInputDriver::defaultObservationDelay() {
    return [] { platform::taskSleep(std::chrono::milliseconds(20)); };
}

ActionInputDriver::ProcessStartIdentity ActionInputDriver::defaultProcessStartIdentity() {
    return [](std::int32_t pid) -> std::optional<std::uint64_t> {
        if (pid <= 0)
            return std::nullopt;
        return SystemIdentityResolver::processStartIdentity(pid);
    };
}

ActionInputDriver::NativeReader ActionInputDriver::defaultNativeReader() {
    return detachedNativeReader(DetachedReadDefaults::pool(), DetachedReadDefaults::clock(), false);
}

ActionInputDriver::Now ActionInputDriver::defaultNow() {
    return clockNow(DetachedReadDefaults::clock());
}

ActionInputDriver::NativeReader
ActionInputDriver::detachedNativeReader(AXObservationWorkerPool& pool,
                                        std::shared_ptr<const ElementDetectionClock> clock,
                                        bool requiresFocusedReceiver) {
    return [pool = &pool, clock = std::move(clock), requiresFocusedReceiver](
               const RetainedFocusElement& element, const AXMutationObservationTarget& target,
               AXMutationObservationAttribute attribute, std::chrono::nanoseconds timeout) {
        return DetachedAXMutationReader::read(element, target, attribute, timeout, requiresFocusedReceiver,
                                              *pool, clock);
    };
}

ActionInputDriver::Now ActionInputDriver::clockNow(std::shared_ptr<const ElementDetectionClock> clock) {
    return [clock = std::move(clock)] { return clock->now(); };
}

ActionInputError ActionInputDriver::classify(const std::exception_ptr& error) {
    if (const auto* own = platform::errorAs<ActionInputError>(error))
        return *own;
    if (const auto* system = platform::errorAs<ulmark::AccessibilitySystemError>(error)) {
        using ulmark::AXError;
        switch (system->axError()) {
        case AXError::parameterizedAttributeUnsupported:
        case AXError::attributeUnsupported:
            return ActionInputError::unsupported(ActionInputUnsupportedReason::attributeUnsupported());
        case AXError::apiDisabled:
            return ActionInputError::permissionDenied();
        case AXError::actionUnsupported:
            return ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
        case AXError::cannotComplete:
        case AXError::failure:
            return ActionInputError::targetUnavailable();
        case AXError::invalidUIElementObserver:
        case AXError::invalidUIElement:
            return ActionInputError::staleElement();
        case AXError::success:
        case AXError::illegalArgument:
        case AXError::notificationUnsupported:
        case AXError::notImplemented:
        case AXError::notificationAlreadyRegistered:
        case AXError::notificationNotRegistered:
        case AXError::noValue:
        case AXError::notEnoughPrecision:
            break;
        }
        return ActionInputError::failed(ulmark::localizedDescription(system->axError()));
    }
    return ActionInputError::failed(platform::localizedDescriptionOf(error));
}

bool ActionInputDriver::mayHaveLanded(const ActionInputError& error) {
    return error.is<ActionInputError::Failed>() || error.is<ActionInputError::TargetUnavailable>();
}

ActionInputError ActionInputDriver::sentActionError(const std::exception_ptr& error) {
    ActionInputError classified = classify(error);
    if (classified.is<ActionInputError::PermissionDenied>())
        return classified;
    if (const auto* system = platform::errorAs<ulmark::AccessibilitySystemError>(error))
        return ActionInputError::failed(ulmark::answerDescription(system->axError()));
    return classified;
}

ActionInputDriver::WriteAnswer ActionInputDriver::writeAnswer(const std::exception_ptr& error) {
    ActionInputError classified = classify(error);
    if (classified.is<ActionInputError::PermissionDenied>())
        throw classified;
    if (const auto* system = platform::errorAs<ulmark::AccessibilitySystemError>(error))
        return WriteAnswer{std::move(classified), ulmark::answerDescription(system->axError())};
    return WriteAnswer{std::move(classified), platform::localizedDescriptionOf(error)};
}

ActionInputDriver::WriteAnswer ActionInputDriver::writeAnswer(ulmark::AXError code) {
    return writeAnswer(std::make_exception_ptr(ulmark::AccessibilitySystemError(code)));
}

DesktopActionFailure ActionInputDriver::unconfirmedWriteFailure(const std::string& attribute,
                                                                const std::optional<WriteAnswer>& answer,
                                                                bool readUnchanged) {
    if (!answer)
        return unverifiedValueMutationFailure(attribute);
    const std::string cause = "The application answered the write of " + attribute + " with " + answer->description;
    return DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local, actionInputValueDelivery(),
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown, DesktopActionOutcome::DispatchUnitCount::one(),
        readUnchanged ? "The accessibility write was answered with an error, and the target still reads as it did "
                        "before it; the write may still land."
                      : "The accessibility write was answered with an error, and its requested result could not be "
                        "verified.",
        "Observe the exact target before deciding whether to retry; do not reuse the prior snapshot.",
        cause + "; post-dispatch readback did not confirm " + attribute + ".");
}

ActionInputDriver::ObservationTarget
ActionInputDriver::observationTarget(const AutomationElementRepresenting& element) const {
    platform::checkCancellation();
    const auto refusal = DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "The native Accessibility target could not be revalidated before mutation.", std::nullopt, std::nullopt,
        std::nullopt);
    try {
        const auto pid = element.element().pid();
        if (!pid)
            throw refusal;
        const auto generation = processStartIdentity_(*pid);
        if (!generation)
            throw refusal;
        const auto snapshot =
            nativeReader_(actionInputRetained(element), AXMutationObservationTarget{*pid, *generation, std::nullopt},
                          AXMutationObservationAttribute::identity, kReadBackWindow);
        platform::checkCancellation();
        if (!snapshot || processStartIdentity_(*pid) != generation)
            throw refusal;
        return ObservationTarget{snapshot->identity, *generation};
    } catch (const platform::CancellationError&) {
        throw platform::CancellationError();
    } catch (...) {
        platform::checkCancellation();
        throw refusal;
    }
}

std::optional<AXMutationObservationSnapshot>
ActionInputDriver::readBack(const AutomationElementRepresenting& element, const std::optional<ObservationTarget>& target,
                        AXMutationObservationAttribute attribute,
                        const std::function<bool(const AXMutationObservationSnapshot&)>& confirms,
                        const std::function<void(const AXMutationObservationSnapshot&)>& observed) const {
    const auto deadline = now_() + kReadBackWindow;
    if (!target || platform::isCancelled() || now_() >= deadline)
        return std::nullopt;
    const AXMutationObservationTarget readTarget{target->element.processIdentifier, target->processGeneration,
                                                 target->element};
    const auto retained = actionInputRetained(element);
    for (std::int64_t attempt = 1;; ++attempt) {
        std::optional<AXMutationObservationSnapshot> snapshot;
        try {
            snapshot = nativeReader_(retained, readTarget, attribute,
                                     std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now_()));
        } catch (...) {
            return std::nullopt;
        }
        if (platform::isCancelled() || now_() >= deadline)
            return std::nullopt;
        if (processStartIdentity_(readTarget.processIdentifier) != readTarget.processStartIdentity)
            return std::nullopt;
        if (snapshot) {
            if (observed)
                observed(*snapshot);
            if (confirms(*snapshot))
                return snapshot;
        }
        if (attempt >= kMostReadBacks || now_() + kReadBackRoom >= deadline)
            return std::nullopt;
        try {
            observationDelay_();
        } catch (...) {
            return std::nullopt;
        }
        if (platform::isCancelled() || now_() >= deadline)
            return std::nullopt;
    }
}

ActionInputDriver::WriteReadBack ActionInputDriver::readBackWrite(
    const AutomationElementRepresenting& element, const std::optional<ObservationTarget>& target,
    AXMutationObservationAttribute attribute, const std::function<bool(const AXMutationObservationSnapshot&)>& confirms,
    const std::function<bool(const AXMutationObservationSnapshot&)>& unchanged) const {
    bool read = false;
    bool asBefore = true;
    auto confirmed = readBack(element, target, attribute, confirms, [&](const AXMutationObservationSnapshot& snapshot) {
        read = true;
        asBefore = asBefore && unchanged(snapshot);
    });
    return WriteReadBack{std::move(confirmed), read && asBefore};
}

bool ActionInputDriver::observeMutation(
    const AutomationElementRepresenting& on, const std::optional<ObservationTarget>& target,
    AXMutationObservationAttribute attribute,
    const std::function<bool(const std::optional<AXMutationObservationSnapshot>&)>& matches) const {
    return readBack(on, target, attribute, [&](const AXMutationObservationSnapshot& snapshot) {
               return matches(snapshot);
           }).has_value();
}

DesktopActionFailure ActionInputDriver::unverifiedValueMutationFailure(const std::string& attribute) {
    return DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local, actionInputValueDelivery(),
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown, DesktopActionOutcome::DispatchUnitCount::one(),
        "The accessibility value write was accepted, but its requested result could not be verified.",
        "Observe the exact target before deciding whether to retry; do not reuse the prior snapshot.",
        "Post-dispatch readback did not confirm " + attribute + ".");
}

} // namespace tovik::automation
