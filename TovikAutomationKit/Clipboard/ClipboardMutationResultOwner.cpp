#include "TovikAutomationKit/Clipboard/ClipboardMutationResultOwner.hpp"

#include <string>
#include <string_view>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/GuardedPasteboardWrites.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardServiceActionResultProviding.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardServiceError.hpp"

namespace tovik::automation {

namespace {

constexpr const char* clipboardOwnerInspectHint =
    "Inspect the clipboard before retrying; replaying may overwrite newer contents.";

} // namespace

DesktopActionOutcome ClipboardMutationResultOwner::verifiedOutcome() {
    return DesktopActionOutcome::confirmedChange(DesktopActionOutcome::Route::local,
                                                 ClipboardMutationResultSemantics::delivery(), std::nullopt);
}

DesktopActionOutcome ClipboardMutationResultOwner::deliveredOutcome() {
    return DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local, ClipboardMutationResultSemantics::delivery(),
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
}

DesktopActionFailure ClipboardMutationResultOwner::preDispatchFailure(const std::exception_ptr& error,
                                                                      std::string_view operation) {
    // The refusal says what was refused and why (a type the pasteboard refuses, a size over the
    // limit), since that is what the request is corrected by.
    const std::string cause = platform::localizedDescriptionOf(error);
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
        cause.empty() ? std::string(operation) + " was refused before dispatch." : cause,
        "Correct the clipboard request before retrying.", cause, std::nullopt);
}

DesktopActionFailure ClipboardMutationResultOwner::rolledBackFailure(const std::exception_ptr& error,
                                                                     std::string_view operation) {
    // Cleared and written before the refusal came: the clipboard changed, twice, for whoever
    // watches it, and holds copies of what it held. Nothing of the write is left to come.
    return DesktopActionFailure::suspectedNoop(
        DesktopActionOutcome::Route::local, ClipboardMutationResultSemantics::delivery(),
        DesktopActionOutcome::DispatchUnitCount::one(),
        std::string(operation) +
            " was refused by the pasteboard after the clipboard had been cleared and written; the prior "
            "clipboard was put back.",
        "Read the clipboard before writing to it again: it was changed and put back, so programs watching it saw "
        "it change.",
        platform::localizedDescriptionOf(error));
}

DesktopActionFailure ClipboardMutationResultOwner::unrecordedDispatch(std::string_view operation) {
    return DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local, ClipboardMutationResultSemantics::delivery(),
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt,
        std::string(operation) + " completed without recording clipboard dispatch.",
        clipboardOwnerInspectHint, std::nullopt);
}

DesktopActionFailure ClipboardMutationResultOwner::legacyFailure(const std::exception_ptr& error,
                                                                 std::string_view operation) {
    // A plain service says nothing of dispatch: only its refusals that come before any write
    // are known to have left the clipboard alone.
    if (const auto* serviceError = platform::errorAs<ClipboardServiceError>(error);
        serviceError && !serviceError->is<ClipboardServiceError::WriteFailed>())
        return preDispatchFailure(error, operation);
    return ClipboardMutationResultSemantics::postWriteFailure(error, operation);
}

// The service's own outcome forms.

DesktopActionResult<ClipboardReadResult>
ClipboardService::setActionResult(const ClipboardWriteRequest& request) {
    return ClipboardMutationResultOwner::perform<ClipboardReadResult>(
        "Clipboard set", [&](bool& didDispatch) { return setKeepingPriorOnRefusal(request, didDispatch); },
        [&](const ClipboardReadResult&) { return matches(request.representations, request.alsoText); });
}

ClipboardReadResult ClipboardService::setKeepingPriorOnRefusal(const ClipboardWriteRequest& request,
                                                              bool& didDispatch) {
    // A type of the write the pasteboard says it refuses is found before the clipboard is
    // touched: clearing it first would change it, for the programs watching it and for lazily
    // provided data, only to be put back. (A text companion it refuses is left out of an
    // unguarded write, which its read-back judges.)
    for (const auto& representation : request.representations) {
        if (platform::pasteboard::refusesType(*pasteboard_, representation.utiIdentifier))
            throw ClipboardServiceError::writeFailed("The pasteboard refuses " + representation.utiIdentifier +
                                                     "; nothing was written");
    }
    // The clipboard as it is, when it can be read silently and whole: a write the pasteboard
    // refuses in part without saying so beforehand puts it back instead of leaving the user an
    // emptied clipboard.
    std::optional<std::vector<std::vector<ClipboardRepresentation>>> prior;
    std::int64_t priorChangeCount = 0;
    if (!request.representations.empty() && readAccessStatusReader_(*pasteboard_).readAdmitted()) {
        priorChangeCount = pasteboard_->changeCount();
        try {
            prior = temporarySnapshotItems(kPriorClipboardMaximumBytes, kPriorClipboardMaximumItems,
                                           kPriorClipboardMaximumRepresentations);
        } catch (const ClipboardTemporaryWriteError&) {
            // Not whole within the limits: the write goes ahead unguarded, as it would anyway.
        }
        if (pasteboard_->changeCount() != priorChangeCount)
            prior.reset();
    }
    std::optional<std::int64_t> declared;
    try {
        return set(request, didDispatch, std::nullopt, [&declared](std::int64_t count) { declared = count; });
    } catch (const ClipboardServiceError& error) {
        const std::exception_ptr refusal = std::current_exception();
        // Only a refusal after this write's own declaration, which followed the snapshot with
        // no other change between them (each change raises the count by one).
        if (!error.is<ClipboardServiceError::WriteFailed>() || !declared || !prior ||
            *declared != priorChangeCount + 1)
            throw;
        try {
            (void)restoreTemporaryItems(*prior, *declared);
        } catch (const ClipboardTemporaryWriteError&) {
            std::rethrow_exception(refusal); // somebody wrote meanwhile: theirs stays
        } catch (const ClipboardServiceError& restoreError) {
            const auto* failed = restoreError.as<ClipboardServiceError::WriteFailed>();
            throw ClipboardServiceError::writeFailed(error.as<ClipboardServiceError::WriteFailed>()->reason +
                                                     "; " + (failed ? failed->reason : std::string()));
        }
        throw ClipboardMutationResultOwner::rolledBackFailure(refusal, "Clipboard set");
    }
}

DesktopActionResult<> ClipboardService::clearActionResult() {
    return ClipboardMutationResultOwner::perform<std::monostate>(
        "Clipboard clear",
        [&](bool& didDispatch) {
            clear();
            didDispatch = true;
            return std::monostate{};
        },
        [&](const std::monostate&) {
            if (!readAccessStatus().readAdmitted())
                return false;
            const auto types = pasteboard_->types();
            return !types || types->empty();
        });
}

DesktopActionResult<ClipboardReadResult> ClipboardService::restoreActionResult(const std::string& slot) {
    std::vector<ClipboardRepresentation> restored;
    return ClipboardMutationResultOwner::perform<ClipboardReadResult>(
        "Clipboard restore", [&](bool& didDispatch) { return restore(slot, didDispatch, restored); },
        [&](const ClipboardReadResult&) { return matches(restored, std::nullopt); });
}

// The forms for any service.

DesktopActionResult<ClipboardReadResult>
ClipboardServiceProtocol::setResult(const ClipboardWriteRequest& request) {
    if (auto* provider = dynamic_cast<ClipboardServiceActionResultProviding*>(this))
        return provider->setActionResult(request);
    if (request.representations.empty())
        throw ClipboardMutationResultOwner::preDispatchFailure(
            std::make_exception_ptr(ClipboardServiceError::writeFailed("No representations provided.")),
            "Clipboard set");
    return ClipboardMutationResultOwner::performLegacy<ClipboardReadResult>("Clipboard set",
                                                                            [&] { return set(request); });
}

DesktopActionResult<> ClipboardServiceProtocol::clearResult() {
    if (auto* provider = dynamic_cast<ClipboardServiceActionResultProviding*>(this))
        return provider->clearActionResult();
    clear();
    return DesktopActionResult<>(ClipboardMutationResultOwner::deliveredOutcome());
}

DesktopActionResult<ClipboardReadResult> ClipboardServiceProtocol::restoreResult(const std::string& slot) {
    if (auto* provider = dynamic_cast<ClipboardServiceActionResultProviding*>(this))
        return provider->restoreActionResult(slot);
    if (platform::text::trimmingWhitespacesAndNewlines(slot).empty())
        throw ClipboardMutationResultOwner::preDispatchFailure(
            std::make_exception_ptr(ClipboardServiceError::slotNotFound(slot)), "Clipboard restore");
    return ClipboardMutationResultOwner::performLegacy<ClipboardReadResult>("Clipboard restore",
                                                                            [&] { return restore(slot); });
}

} // namespace tovik::automation
