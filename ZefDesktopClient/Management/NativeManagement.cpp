/*
 * Carries out one management request against the host and turns whatever happens into a reply. The
 * request is read and checked, the session lock is tested, and the target is looked up in a fresh
 * application listing before a single changing call is sent. The answer of that call is believed
 * only if the latest receipt names the same operation, outcome and target. A phase variable
 * records whether the change may have been handed over, and the shared catch block uses it to
 * decide how a failure is reported. Nothing here retries a call.
 */
#include "ZefDesktopClient/Management/NativeManagement.hpp"

#include <algorithm>
#include <exception>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopSessionLockState.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ActionVocabulary.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ApplicationLeftOut.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementError.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ReplyCoding.hpp"

namespace zef::client {

namespace {

using Operation = ManagementRequest::Operation;
using ManagementOutcome = tovik::DesktopActionOutcome;
using tovik::bridge::TovikBridgeOperation;

// Splits the operations in two: these are pinned by process alone, the rest also by window.
bool managementTargetsApplication(Operation op) {
    return op == Operation::activate || op == Operation::quit;
}

// The operation the host's signed receipt must name for each request operation.
TovikBridgeOperation managementReceiptOperation(Operation op) {
    switch (op) {
    case Operation::activate:
        return TovikBridgeOperation::activateApplication;
    case Operation::quit:
        return TovikBridgeOperation::quitApplication;
    case Operation::close:
        // The dispatch closes without foreground fallback, and a close receipt that names another
        // operation is rejected.
        return TovikBridgeOperation::backgroundCloseWindow;
    case Operation::focus:
        return TovikBridgeOperation::focusWindow;
    case Operation::minimize:
        return TovikBridgeOperation::minimizeWindow;
    case Operation::restore:
        return TovikBridgeOperation::restoreWindow;
    case Operation::move:
        return TovikBridgeOperation::moveWindow;
    case Operation::resize:
        return TovikBridgeOperation::resizeWindow;
    }
    // Reached only if `op` holds a value outside the enumerators.
    return TovikBridgeOperation::activateApplication;
}

// What a request left undone when its application does not answer, as the end of a sentence.
std::string managementNotDone(const ManagementRequest& request) {
    // For a close of window 77 this gives "so its window 77 was not closed". An absent window ID
    // prints as 0.
    const auto window = [&](std::string_view done) {
        return "so its window " + std::to_string(request.target.windowID.value_or(0)) + " was not " +
               std::string(done);
    };
    switch (request.op) {
    case Operation::activate:
        return "so it was not activated";
    case Operation::quit:
        return "so it was not asked to quit";
    case Operation::close:
        return window("closed");
    case Operation::focus:
        return window("focused");
    case Operation::minimize:
        return window("minimized");
    case Operation::restore:
        return window("restored");
    case Operation::move:
        return window("moved");
    case Operation::resize:
        return window("resized");
    }
    return "so nothing was done";
}

// Needs both a negotiated version that is high enough and quit among the supported operations. The
// enabled list is optional: when absent it restricts nothing, when present it must name quit as
// well.
bool managementSupportsPinnedQuit(const tovik::bridge::TovikBridgeHandshakeResponse& handshake) {
    const auto has = [](const std::vector<TovikBridgeOperation>& operations) {
        return std::find(operations.begin(), operations.end(), TovikBridgeOperation::quitApplication) !=
               operations.end();
    };
    return handshake.negotiatedVersion >=
               tovik::bridge::TovikBridgeConstants::processGenerationPinnedApplicationQuitVersion &&
           has(handshake.supportedOperations) &&
           (!handshake.enabledOperations || has(*handshake.enabledOperations));
}

// Finding nothing to change counts as confirmed too, so such a close gets no warning message.
bool managementConfirmed(const ManagementOutcome& outcome) {
    return outcome.state() == ManagementOutcome::State::confirmedChange ||
           outcome.state() == ManagementOutcome::State::confirmedNoChange;
}

// What the one mutation call brought back.
struct ManagementAnswer {
    // Left empty when no call was made; performManagement then refuses the answer.
    std::optional<ManagementOutcome> outcome;
    // Filled by activate and focus only, the two operations whose results carry it.
    std::optional<tovik::automation::DesktopTargetIdentity> targetIdentity;
    // Means something for quit only, and is false for all other operations.
    bool terminated = false;
};

// Expects a request that passed validate(), and a `window` for each operation that is not activate
// or quit, because the optionals are dereferenced without a test. Makes exactly one bridge call
// for a listed operation.
ManagementAnswer managementDispatch(ManagementBridge& bridge, const ManagementRequest& request,
                                    const tovik::automation::ApplicationProcessIdentity& process,
                                    const std::optional<tovik::automation::WindowMutationIdentity>& window) {
    // Process 42 becomes "PID:42". An identifier alone could later belong to another process, so
    // `process`, with its start identity, travels along.
    const std::string identifier = "PID:" + std::to_string(process.processIdentifier);
    // A lambda, so that `window` is dereferenced only in the window cases; for activate and quit
    // it is empty.
    const auto target = [&] { return tovik::automation::WindowTarget::windowId(window->windowID); };
    switch (request.op) {
    case Operation::activate: {
        auto result = bridge.activateApplicationTargetedResult(
            tovik::automation::ApplicationActivationRequest(identifier, process));
        return {std::move(result.outcome), std::move(result.targetIdentity), false};
    }
    case Operation::quit: {
        // The last argument can be a plain true because performManagement has already refused a
        // quit that the handshake does not support.
        auto result = bridge.quitApplicationResult(
            tovik::automation::ApplicationQuitRequest{identifier, false, process}, true);
        return {std::move(result.outcome), std::nullopt, result.payload};
    }
    case Operation::close:
        // False forbids the foreground fallback.
        return {bridge.closeWindowResult(target(), *window, false).outcome, std::nullopt, false};
    case Operation::focus: {
        auto result = bridge.focusWindowResult(target(), *window);
        return {std::move(result.outcome), std::move(result.targetIdentity), false};
    }
    case Operation::minimize:
        return {bridge.minimizeWindowResult(target(), *window).outcome, std::nullopt, false};
    case Operation::restore:
        return {bridge.restoreWindowResult(target(), *window).outcome, std::nullopt, false};
    case Operation::move:
        // The coordinates are copied as they are, so fractions and negative values reach the host.
        return {bridge
                    .moveWindowResult(target(), *window,
                                      platform::Point{request.position->x, request.position->y})
                    .outcome,
                std::nullopt, false};
    case Operation::resize:
        return {bridge
                    .resizeWindowResult(target(), *window,
                                        platform::Size{request.size->width, request.size->height})
                    .outcome,
                std::nullopt, false};
    }
    return {};
}

// The target receipt the signed receipt proves, or the signed-target refusal.
Receipt managementSignedTarget(const tovik::bridge::TovikBridgeOperationReceipt& receipt,
                               const tovik::automation::ApplicationProcessIdentity& process,
                               const std::optional<tovik::automation::WindowMutationIdentity>& window) {
    // The kind of receipt must fit the kind of request. A process receipt does not satisfy a
    // window operation even if the process is right, and a window receipt does not satisfy
    // activate or quit. Without a target, or with one that does not match, control falls through
    // to the throw.
    const auto& target = receipt.payload.target();
    if (target) {
        if (const auto* signed_ = target->as<tovik::bridge::TovikBridgeOperationTargetReceipt::Process>();
            signed_ && !window && signed_->identity == process)
            return Receipt{process.processIdentifier, std::nullopt,
                           std::to_string(process.processStartIdentity)};
        if (const auto* signed_ = target->as<tovik::bridge::TovikBridgeOperationTargetReceipt::Window>();
            signed_ && window && signed_->identity.hasSameStableReceipt(*window))
            return Receipt{signed_->identity.ownerProcessIdentifier, signed_->identity.windowID,
                           std::to_string(signed_->identity.ownerProcessStartIdentity)};
    }
    throw ManagementError(
        "The management action's signed target did not match the original inventory target.");
}

// The reply of a run that stopped with `error` in `phase`: what the run had already learnt (the
// window it pinned, whether a close call was running, the outcome that came back) decides which
// receipt and outcome stay.
ManagementReply managementFailureReply(ManagementReply reply, const std::exception_ptr& error, MutationPhase phase,
                                       bool closeCallRunning,
                                       const std::optional<tovik::automation::WindowMutationIdentity>& window,
                                       const std::optional<ManagementOutcome>& returnedOutcome) {
    // The phase goes in because the same error reads differently before and after the change may
    // have been sent.
    ActionFailureTerms terms = actionFailureTerms(error, phase);
    const auto* failure = platform::errorAs<tovik::DesktopActionFailure>(error);
    // Covers errors raised locally after the hand-over, such as a receipt that does not match. If
    // the host had returned an outcome by then, it stays visible as the native outcome. A
    // DesktopActionFailure keeps the terms it was given.
    if (!failure && phase == MutationPhase::handedOver) {
        terms.error.hint = std::string(kManagementHandedOverHint);
        terms.nativeOutcome = returnedOutcome;
    }
    reply.data.outcome = terms.outcome;
    reply.data.requires_fresh_observation = terms.requiresFreshObservation;
    reply.data.native_outcome = terms.nativeOutcome;
    reply.data.error = ManagementMessage{terms.error.code, terms.error.message, terms.error.hint};
    // The run may have filled these before it stopped, and they would contradict a failure. The
    // action is left alone, so the reply still names the operation.
    reply.data.message.reset();
    reply.data.terminated.reset();
    reply.target_receipt.reset();
    // Only a failed close call that names the very window keeps its receipt.
    if (failure && closeCallRunning && failure->targetReceipt() && failure->targetReceipt()->windowID) {
        const auto& named = *failure->targetReceipt();
        // `window` is set whenever a close call is running, so it can be dereferenced. All three
        // values have to agree: with window 77 of process 42, start identity 7 pinned, a failure
        // naming start identity 8 leaves the reply without a receipt.
        if (named.processIdentifier == window->ownerProcessIdentifier &&
            named.processStartIdentity == window->ownerProcessStartIdentity &&
            named.windowID == window->windowID)
            reply.target_receipt = Receipt{named.processIdentifier, named.windowID,
                                           std::to_string(named.processStartIdentity)};
    }
    return reply;
}

} // namespace

// Anything but a true answer counts as not locked, so the run goes on when the state is not
// reported as locked.
bool managementSessionIsLocked() {
    return tovik::automation::DesktopSessionLockState::screenIsLocked(
               platform::system::backend()->copySessionDictionary()) == true;
}

// Reports failures in the reply and does not throw them on: even a request that cannot be read
// ends in the catch block. The checks run from cheap and local to remote, and each one before the
// dispatch stops the run with no change sent.
ManagementReply performManagement(ManagementBridge& bridge,
                                  const tovik::bridge::TovikBridgeHandshakeResponse& handshake,
                                  const ManagementInputs& inputs) {
    ManagementReply reply;
    // This and the next three variables live outside the try block, since the catch block needs to
    // know how far the run had come.
    MutationPhase phase = MutationPhase::requestValidation;
    bool closeCallRunning = false;
    std::optional<ManagementOutcome> returnedOutcome;
    std::optional<tovik::automation::WindowMutationIdentity> window;
    try {
        // Preparation: nothing that changes the desktop has been sent yet.
        const ManagementRequest request = inputs.read();
        // Set before validation, so that a refused geometry is reported under its own operation.
        // If reading fails, the default "management" stays.
        reply.data.action = std::string(platform::rawValue(request.op));
        request.validate();
        const tovik::automation::ApplicationProcessIdentity process = request.target.processIdentity();
        if (managementTargetsApplication(request.op)) {
            // A target that carries window details is refused instead of having them ignored,
            // since the caller may have meant a single window.
            if (request.target.windowID || request.target.bounds || request.target.isMinimized)
                throw ManagementError("Activation and quit take an application target from desktop_apps.");
        } else {
            // Pins the window once; the dispatch, the receipt checks and the failure reply all
            // compare with this value.
            window = request.target.windowIdentity();
        }
        if (request.op == Operation::quit && !managementSupportsPinnedQuit(handshake))
            throw ManagementError("The desktop runtime does not support process-generation-pinned quit. "
                                  "Update the runtime before acting.");
        // Tested ahead of the first bridge call, so a locked session is refused without contacting
        // the host.
        if (inputs.sessionIsLocked())
            throw tovik::DesktopActionFailure::preDispatchRefusal(
                ManagementOutcome::Route::local, ManagementOutcome::RefusalReason::targetUnavailable,
                "The macOS GUI session is locked. Desktop management was not dispatched.",
                "Unlock the active user session, then list the applications (`apps`) or their windows "
                "(`windows`) again before choosing a new action.",
                std::nullopt, std::nullopt);
        const auto inventory = bridge.listApplicationMutationInventory();
        // Has to follow the listing directly, as the changing call brings a receipt of its own. A
        // host that cannot give one here is refused before anything is changed.
        const auto inventoryReceipt = bridge.lastOperationReceipt();
        if (!inventoryReceipt ||
            inventoryReceipt->payload.operation() != TovikBridgeOperation::listApplications)
            throw ManagementError("The native runtime cannot attest exact management targets. Update the "
                                  "desktop runtime before acting.");
        const auto& items = inventory.items;
        // Searches by process identifier only, so that the next test can tell a missing process
        // from one whose identifier was reused. A target of 42 with start identity 7 is refused if
        // the listing shows 42 with 9.
        const auto listed = std::find_if(items.begin(), items.end(), [&](const auto& item) {
            return item.processIdentifier == process.processIdentifier;
        });
        if (listed == items.end() || listed->processStartIdentity != process.processStartIdentity) {
            // An application that does not answer is left out of the listing, which says so: a
            // new listing would leave it out as well, so it is named as not answering.
            if (listed == items.end())
                if (const auto warning = applicationLeftOut(inventory.warnings, process.processIdentifier))
                    throw ManagementError(applicationNotAnsweringMessage(process.processIdentifier, *warning,
                                                                         managementNotDone(request)));
            // Reached when the start identity differs, or when the process is absent and no
            // warning accounts for it.
            throw ManagementError("The observed application generation could not be verified. " +
                                  tovik::FreshObservationHint::applicationsChanged());
        }
        // The last point at which a cancellation can stop the run with nothing sent. It comes
        // before the phase changes, so it is not reported as a change that may have happened.
        platform::checkCancellation();

        // From here on the change may have been handed to the host.
        phase = MutationPhase::handedOver;
        closeCallRunning = request.op == Operation::close;
        const ManagementAnswer answer = managementDispatch(bridge, request, process, window);
        // Cleared once the call is back, so a later mismatch is not mistaken for a failure of the
        // close call itself.
        closeCallRunning = false;
        // Read at once: the receipt must be the one of the call just made.
        const auto receipt = bridge.lastOperationReceipt();
        // Saved ahead of the checks below, so that a failed check can still report what the host
        // said.
        returnedOutcome = answer.outcome;

        if (request.op == Operation::activate) {
            const auto& identity = answer.targetIdentity;
            // An identity that names a window is refused even if its process is right, because
            // activation addressed the whole application.
            if (!identity || identity->exactWindow() || identity->target().processIdentity() != process)
                throw ManagementError("Activation returned no matching application-only receipt.");
        }
        if (request.op == Operation::focus) {
            const auto exact = answer.targetIdentity ? answer.targetIdentity->exactWindow() : std::nullopt;
            // The window is compared with the one pinned from the request, not just by its ID.
            if (!exact || !exact->identity().hasSameStableReceipt(*window))
                throw ManagementError("Focus returned no matching exact-window receipt.");
        }
        // Ties the answer to its receipt. A leftover receipt from the listing fails on the
        // operation, and a receipt with a different outcome fails on the last comparison. A
        // missing outcome on either side is refused as well.
        if (!receipt || receipt->payload.operation() != managementReceiptOperation(request.op) ||
            !answer.outcome || !receipt->payload.outcome() ||
            receipt->payload.outcome()->outcome() != *answer.outcome)
            throw ManagementError("The management action returned without its matching verified operation "
                                  "receipt and outcome.");
        reply.target_receipt = managementSignedTarget(*receipt, process, window);

        const ManagementOutcome& outcome = *answer.outcome;
        const bool quit = request.op == Operation::quit;
        const bool close = request.op == Operation::close;
        // A quit is done only once the application ended, whatever its outcome says.
        std::string word = actionOutcomeWord(outcome);
        // Only "completed" is lowered; a word that already says less is kept.
        if (word == "completed" && quit && !answer.terminated)
            word = "unknown";
        reply.data.outcome = std::move(word);
        // Depends on termination alone, so an unfinished quit gets this warning whatever its
        // outcome word is.
        if (quit && !answer.terminated)
            reply.data.message =
                "The normal quit request was accepted, but termination was not confirmed. Inspect "
                "remaining windows for unsaved work or other dialogs; do not blindly retry or force "
                "quit.";
        else if (close && !managementConfirmed(outcome))
            reply.data.message =
                "The close request was not confirmed complete. Inspect remaining windows for unsaved "
                "work or other dialogs; do not blindly retry close.";
        reply.data.requires_fresh_observation = actionRequiresFreshObservation(outcome);
        reply.data.native_outcome = outcome;
        // Left unset for other operations, where false would wrongly suggest that a quit had been
        // tried.
        if (quit)
            reply.data.terminated = answer.terminated;
        return reply;
    } catch (...) {
        // Moving the reply in keeps the action already recorded.
        return managementFailureReply(std::move(reply), std::current_exception(), phase, closeCallRunning, window,
                                      returnedOutcome);
    }
}

// Serves a request that was already read: the reader given to performManagement just returns the
// captured copy. Encoding happens outside performManagement's catch block, so an encoding error is
// thrown to the caller.
std::string nativeManagement(tovik::bridge::TovikBridgeClient& client,
                             const tovik::bridge::TovikBridgeHandshakeResponse& handshake,
                             const ManagementRequest& request) {
    ManagementBridgeClient bridge(client);
    return encodeReply(performManagement(
        bridge, handshake, ManagementInputs{[request] { return request; }, managementSessionIsLocked}));
}

} // namespace zef::client
