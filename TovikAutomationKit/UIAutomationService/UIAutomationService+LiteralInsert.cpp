#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

using tovik::DesktopActionFailure;
using tovik::DesktopActionOutcome;

constexpr double kLiteralInsertStateDeadlineSeconds = 0.2;

// Every refusal of literal insert: local, the target unavailable, nothing but the message.
DesktopActionFailure literalInsertRefusal(std::string message) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        std::move(message), std::nullopt, std::nullopt, std::nullopt);
}

const std::string kLiteralInsertReceiverChanged =
    "The exact text receiver or its selection changed before insertion.";
const std::string kLiteralInsertNotRevalidated =
    "The exact focused receiver could not be revalidated before insertion.";

} // namespace

// ---- Receiver state ---------------------------------------------------------------------------

std::optional<LiteralInsertState>
UIAutomationService::literalInsertState(const UIAutomationTarget::ExactWindow& target,
                                        const RetainedFocusElement& retained) {
    return platform::MainActor::run([&]() -> std::optional<LiteralInsertState> {
        const std::optional<FocusedElementIdentity>& expected = target.focusedElement();
        if (!expected)
            return std::nullopt;
        const WindowMutationIdentity& identity = target.identity();
        return ElementDetectionTimeoutRunner::runDetached(
            identity.ownerProcessIdentifier, identity.ownerProcessStartIdentity,
            kLiteralInsertStateDeadlineSeconds, std::nullopt,
            [expected = *expected, retained, target, valueReader = exactFocusedElementValueReader_,
             startIdentity = processStartIdentityProvider_] {
                return LiteralInsertState::read(expected, retained, target, valueReader, startIdentity);
            });
    });
}

void UIAutomationService::validateLiteralInsertBaseline(const LiteralInsertState& baseline,
                                                        const UIAutomationTarget::ExactWindow& target,
                                                        const RetainedFocusElement& retained) {
    platform::MainActor::run([&] {
        try {
            const ExactWindowFocusSnapshot focus =
                requireExactWindowKeyboardFocus(target.identity(), target.bounds(), target.focusedElement(),
                                                KeyboardFocusValidationPhase::initial);
            if (!focus.nativeElement || *focus.nativeElement != retained)
                throw literalInsertRefusal(kLiteralInsertReceiverChanged);
            const std::optional<LiteralInsertState> current = literalInsertState(target, retained);
            if (!current || *current != baseline)
                throw literalInsertRefusal(kLiteralInsertReceiverChanged);
        } catch (const platform::CancellationError&) {
            throw platform::CancellationError();
        } catch (const DesktopActionFailure&) {
            throw;
        } catch (...) {
            throw literalInsertRefusal(kLiteralInsertNotRevalidated);
        }
    });
}

bool UIAutomationService::literalInsertTargetIsActive(const UIAutomationTarget::ExactWindow& target) {
    return platform::MainActor::run([&] {
        const auto frontmost = platform::workspace::backend()->frontmostApplication();
        const WindowMutationIdentity& identity = target.identity();
        if (!frontmost || frontmost->processIdentifier() != identity.ownerProcessIdentifier ||
            !frontmost->isActive())
            return false;
        return SystemIdentityResolver::processStartIdentity(identity.ownerProcessIdentifier) ==
               std::optional<std::uint64_t>(identity.ownerProcessStartIdentity);
    });
}

} // namespace tovik::automation
