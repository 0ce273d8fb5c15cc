#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik::automation {

// What an input finds before anything of it went out, told as its refusal: nothing was sent, so
// the same input may be asked again. Every road that acts (a click, a scroll, typing, a key, a
// value, an action, a selection, a drag) tells it so: a plain error of a desktop-changing request
// reaches the agent as one that may have landed, which the agent may not repeat.
struct SentNothingRefusal {
    // A target that no longer is what the snapshot saw: the same input may be asked on a new one.
    static DesktopActionFailure targetUnavailable(std::string message, std::optional<StandardErrorCode> code,
                                                  std::string hint = std::string(FreshObservationHint::retry));
    // A snapshot that no longer holds, told as every such snapshot is told.
    static DesktopActionFailure staleSnapshot(const std::string& text);
    // A snapshot's element `id`, `identity` in words, that no live element is any more (the
    // application drew another control in its place, or removed it); `occupant` is what lies in
    // its place now, in words.
    static DesktopActionFailure elementReplaced(const std::string& id, const std::string& identity,
                                                const std::optional<std::string>& occupant);
    // A permission the system denied, named by its code.
    static DesktopActionFailure permissionDenied(std::string message, std::optional<StandardErrorCode> code);

    // The refusal `error` becomes when it was thrown before anything of the input went out: by
    // the input's own reads and checks (`TovikError`: a stale snapshot, an element not found,
    // words that name two, a permission), by the accessibility route (`ActionInputError`, whose
    // driver tells an action that may have landed by an outcome of its own), and by the readers
    // of the focus and the element tree. Nothing for an error of another kind: an outcome that
    // is already told (`DesktopActionFailure`), input that may have gone out
    // (`InputDeliveryIndeterminateError`), a cancellation.
    static std::optional<DesktopActionFailure> of(const std::exception_ptr& error);
    // The refusal of an error of the accessibility route's vocabulary, which comes only before
    // anything was sent (see `of`); nothing for an error of another kind.
    static std::optional<DesktopActionFailure> ofActionInput(const std::exception_ptr& error);

    // `step`'s value, where `step` sends nothing: an error it throws becomes its refusal (`of`).
    template <typename F> static auto refusing(F&& step) {
        try {
            return std::forward<F>(step)();
        } catch (const DesktopActionFailure&) {
            throw;
        } catch (...) {
            if (auto refusal = of(std::current_exception()))
                throw std::move(*refusal);
            throw;
        }
    }
    // `operation`'s value, where `operation` may send input: only an error of the accessibility
    // route's vocabulary that no action can follow becomes its refusal (`cannotHaveLanded`); a
    // failed or unavailable answer, which the application may give to an action it took, passes
    // unchanged.
    template <typename F> static auto refusingActionInputErrors(F&& operation) {
        try {
            return std::forward<F>(operation)();
        } catch (const ActionInputError& error) {
            if (!cannotHaveLanded(error))
                throw;
            throw *ofActionInput(std::current_exception());
        }
    }
    // Whether an error of the accessibility route says that nothing of an action reached the
    // application: its element gone, the action or attribute not supported, the permission
    // denied.
    static bool cannotHaveLanded(const ActionInputError& error) {
        return error.is<ActionInputError::StaleElement>() || error.is<ActionInputError::Unsupported>() ||
               error.is<ActionInputError::PermissionDenied>();
    }
};

} // namespace tovik::automation
