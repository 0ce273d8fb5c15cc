/*
 * Turns errors raised before any input was sent into refusals with a reason, a message and, where
 * there is one, a standard code. `of` is the general entry: it sorts the toolkit's own errors
 * first, then hands over to `ofActionInput`, then takes the focus and element-tree readers'
 * errors. The small builders below fix the reason for each case, and all of them use the local
 * route. An empty result means the error is of another kind, and the caller keeps the original.
 */
#include "TovikAutomationKit/AutomationVocabulary/SentNothingRefusal.hpp"

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityVocabulary/UIAutomationError.hpp"

namespace tovik::automation {

namespace {

using SentNothingRoute = DesktopActionOutcome::Route;
using SentNothingReason = DesktopActionOutcome::RefusalReason;

// The words of an input that named nothing to act on, or two things at once.
DesktopActionFailure sentNothingRequestRefusal(std::string message, std::optional<StandardErrorCode> code) {
    // No hint goes along, unlike with `targetUnavailable`, whose default hint speaks of retrying.
    return DesktopActionFailure::preDispatchRefusal(SentNothingRoute::local, SentNothingReason::invalidRequest,
                                                    std::move(message), std::nullopt, std::nullopt, code);
}

} // namespace

DesktopActionFailure SentNothingRefusal::targetUnavailable(std::string message,
                                                           std::optional<StandardErrorCode> code,
                                                           std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(SentNothingRoute::local, SentNothingReason::targetUnavailable,
                                                    std::move(message), std::move(hint), std::nullopt, code);
}

DesktopActionFailure SentNothingRefusal::staleSnapshot(const std::string& text) {
    // The error is built only for its standard wording and is never thrown. The refusal's reason
    // is `targetUnavailable`; staleness shows in the code and the words.
    return targetUnavailable(TovikError::snapshotStale(text).localizedDescription(),
                             StandardErrorCode::snapshotStale);
}

DesktopActionFailure SentNothingRefusal::elementReplaced(const std::string& id, const std::string& identity,
                                                         const std::optional<std::string>& occupant) {
    // For id "B3", identity "button Save" and occupant "button Delete" the text reads "element B3
    // (button Save) is no longer there; button Delete lies in its place".
    return staleSnapshot("element " + id + " (" + identity + ") is no longer there; " +
                         (occupant ? *occupant + " lies in its place" : "nothing lies in its place"));
}

DesktopActionFailure SentNothingRefusal::permissionDenied(std::string message,
                                                          std::optional<StandardErrorCode> code) {
    return DesktopActionFailure::preDispatchRefusal(SentNothingRoute::local, SentNothingReason::permissionDenied,
                                                    std::move(message), std::nullopt, std::nullopt, code);
}

std::optional<DesktopActionFailure> SentNothingRefusal::ofActionInput(const std::exception_ptr& error) {
    const auto* action = platform::errorAs<ActionInputError>(error);
    if (!action)
        return std::nullopt;
    // The error's own words are dropped here for the standard accessibility-permission message, so
    // message and code match.
    if (action->is<ActionInputError::PermissionDenied>())
        return permissionDenied(TovikError::permissionDeniedAccessibility().localizedDescription(),
                                StandardErrorCode::accessibilityPermissionDenied);
    if (action->is<ActionInputError::StaleElement>())
        return staleSnapshot("target element is no longer available");
    // This case keeps the error's own words but has neither a hint nor a standard code.
    if (action->is<ActionInputError::Unsupported>())
        return DesktopActionFailure::preDispatchRefusal(SentNothingRoute::local,
                                                        SentNothingReason::operationUnsupported,
                                                        action->localizedDescription(), std::nullopt,
                                                        std::nullopt, std::nullopt);
    // Every remaining kind ends here, including answers an application may give after acting. Code
    // that may already have sent input must therefore ask `cannotHaveLanded` first, as
    // `refusingActionInputErrors` does; that caller also relies on a non-empty result for every
    // `ActionInputError`.
    return targetUnavailable(action->localizedDescription(), std::nullopt);
}

std::optional<DesktopActionFailure> SentNothingRefusal::of(const std::exception_ptr& error) {
    if (const auto* tovik = platform::errorAs<TovikError>(error)) {
        // The bare `text` is passed on because `staleSnapshot` adds the standard wording itself;
        // passing the localized description would wrap it twice.
        if (const auto* stale = tovik->as<TovikError::SnapshotStale>())
            return staleSnapshot(stale->text);
        if (tovik->is<TovikError::PermissionDeniedAccessibility>() ||
            tovik->is<TovikError::PermissionDeniedEventSynthesizing>())
            return permissionDenied(tovik->localizedDescription(), tovik->standardCode());
        if (tovik->is<TovikError::InvalidInput>() || tovik->is<TovikError::AmbiguousElement>())
            return sentNothingRequestRefusal(tovik->localizedDescription(), tovik->standardCode());
        // The default for all other `TovikError` kinds, so a newly added kind is told as an
        // unavailable target with the retry hint until it gets a branch above.
        return targetUnavailable(tovik->localizedDescription(), tovik->standardCode());
    }
    if (auto refusal = ofActionInput(error))
        return refusal;
    if (platform::errorAs<FocusedElementReceiptError>(error) || platform::errorAs<ulmark::UIAutomationError>(error))
        return targetUnavailable(platform::localizedDescriptionOf(error), std::nullopt);
    // `refusing` rethrows the original error on this answer.
    return std::nullopt;
}

} // namespace tovik::automation
