/*
 * Carries out one application launch or item open over the bridge and turns whatever happens into
 * a LaunchReply. A LaunchRun holds the state of that run: the reply being filled, whether the
 * launch was sent, and the outcome the host returned. The path to success reads the request,
 * checks the handshake and the session, takes an inventory receipt, sends the launch and compares
 * the answer with its receipt. An exception on that path ends in failureReply, which uses the same
 * state to tell a refusal from an unknown result.
 */
#include "ZefDesktopClient/Launch/NativeLaunch.hpp"

#include <algorithm>
#include <exception>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopSessionLockState.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "ZefDesktopClient/Launch/LaunchError.hpp"
#include "ZefDesktopClient/Launch/LaunchRequest.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ActionVocabulary.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ReplyCoding.hpp"

namespace zef::client {

namespace native_launch {

using Outcome = tovik::DesktopActionOutcome;
using Operation = tovik::bridge::TovikBridgeOperation;

constexpr const char* kUnverifiedLaunchText =
    "The launch returned without its matching signed process receipt and outcome.";
// What an open whose delivery was accepted did, in the words of what happened: the request to
// open the item in `application` (by name) was taken, and nothing shows yet whether it opened.
std::string openedMessage(const std::string& application) {
    return "The request to open the item in " + application +
           " was accepted; whether the item opened is unverified: inspect " + application +
           " before any further action.";
}

// Goes with failures after which the change may still take effect: those that report a dispatch,
// and any other error raised once the launch was sent.
std::string mayStillOpenHint(bool opensItem) {
    return opensItem
               ? "The item may still open later. Observe desktop_apps before any further action; do not "
                 "blindly repeat the open."
               : "The app may still open later. Observe desktop_apps before any further action; do not "
                 "blindly repeat the launch.";
}

bool offers(const std::vector<Operation>& operations, Operation operation) {
    return std::find(operations.begin(), operations.end(), operation) != operations.end();
}

// A bridge envelope's code name, or the shared code.
std::string errorCode(const std::exception_ptr& error) {
    // Only an envelope brings its own code here; a LaunchError gets the shared one like any other
    // error.
    if (const auto* envelope = platform::errorAs<tovik::bridge::TovikBridgeErrorEnvelope>(error))
        return std::string(platform::rawValue(envelope->errorCode()));
    return std::string(kActionFailedCode);
}

std::string errorMessage(const std::exception_ptr& error) {
    if (const auto* launch = platform::errorAs<LaunchError>(error))
        return launch->message();
    if (const auto* envelope = platform::errorAs<tovik::bridge::TovikBridgeErrorEnvelope>(error))
        return envelope->message();
    return platform::localizedDescriptionOf(error);
}

// Good for one run. `sent_` and `outcome_` are never set back, so on a reused object a second
// request that failed its checks would be reported as "unknown" instead of "refused".
class LaunchRun {
public:
    // `bridge` and `handshake` are null for a run that only answers a request it could not read.
    LaunchRun(LaunchBridge* bridge, const tovik::bridge::TovikBridgeHandshakeResponse* handshake, bool opensItem)
        : bridge_(bridge), handshake_(handshake), opensItem_(opensItem) {
        reply_.data.action = opensItem ? "open" : "launch";
    }

    // `read` is called inside the try, so a request that fails validation becomes a refused reply
    // and its exception does not reach the caller.
    LaunchReply perform(const std::function<tovik::automation::ApplicationLaunchRequest()>& read) {
        try {
            return prepareAndLaunch(read);
        } catch (...) {
            return failureReply(std::current_exception());
        }
    }

    // The reply to a request that could not be read: refused, nothing sent.
    LaunchReply refusal(const std::exception_ptr& error) { return failureReply(error); }

private:
    // The order decides how a failure is reported: what throws before `sent_` is set counts as
    // refused, what throws after it as unknown, unless the error is a DesktopActionFailure with a
    // dispatch state of its own.
    LaunchReply prepareAndLaunch(const std::function<tovik::automation::ApplicationLaunchRequest()>& read) {
        const tovik::automation::ApplicationLaunchRequest request = read();
        PLATFORM_PRECONDITION(bridge_ != nullptr && handshake_ != nullptr, "a launch run needs its bridge");
        // The operation must be supported and, when the handshake carries a list of enabled
        // operations, be in that list too. Without that list, support alone is enough; an empty
        // one refuses the launch.
        if (!offers(handshake_->supportedOperations, Operation::launchApplicationWithOptions) ||
            (handshake_->enabledOperations &&
             !offers(*handshake_->enabledOperations, Operation::launchApplicationWithOptions)))
            throw LaunchError(
                "The desktop runtime does not support attested application launch. Update the runtime "
                "before acting.");
        // Thrown as a DesktopActionFailure, not a LaunchError, so that the reply also carries a
        // native outcome and the hint to unlock the session.
        if (tovik::automation::DesktopSessionLockState::screenIsLocked(
                platform::system::backend()->copySessionDictionary()) == true)
            throw tovik::DesktopActionFailure::preDispatchRefusal(
                Outcome::Route::local, Outcome::RefusalReason::targetUnavailable,
                "The desktop's login session is locked. The opening operation was not dispatched.",
                "Unlock the active user session before choosing a new action.", std::nullopt, std::nullopt);

        // Called for its receipt; the listing itself is not used. A missing receipt, or one for
        // another operation, ends the run while nothing has been launched.
        bridge_->listApplicationMutationInventory();
        const auto inventoryReceipt = bridge_->lastOperationReceipt();
        if (!inventoryReceipt || inventoryReceipt->payload.operation() != Operation::listApplications)
            throw LaunchError(
                "The native runtime cannot attest application targets. Update the desktop runtime before "
                "acting.");
        platform::checkCancellation();

        // Set before the call because the call can throw after the host has taken the request. Set
        // afterwards, such a failure would read as "refused" and invite a second launch.
        sent_ = true;
        const auto result = bridge_->launchApplicationResult(request);
        const auto receipt = bridge_->lastOperationReceipt();
        // Kept before the checks below, so a launch that fails them still reports the outcome the
        // host gave.
        outcome_ = result.outcome;
        const auto& launched = result.payload;
        const auto* process =
            receipt && receipt->payload.target()
                ? receipt->payload.target()->as<tovik::bridge::TovikBridgeOperationTargetReceipt::Process>()
                : nullptr;
        // Presence is tested before each dereference, so the order of these conditions matters.
        // The process must match in both pid and start identity, since the system can give a pid
        // to a new process: pid 4194307 with start 1 is not pid 4194307 with start
        // 1734490000123456.
        if (!launched.processStartIdentity || !receipt ||
            receipt->payload.operation() != Operation::launchApplicationWithOptions || !result.outcome ||
            !receipt->payload.outcome() ||
            !(*receipt->payload.outcome() == Outcome::Projection(*result.outcome)) || process == nullptr ||
            process->identity.processIdentifier != launched.processIdentifier ||
            process->identity.processStartIdentity != *launched.processStartIdentity)
            throw LaunchError(kUnverifiedLaunchText);

        const std::string startIdentity = std::to_string(*launched.processStartIdentity);
        ManagementTarget target;
        target.pid = launched.processIdentifier;
        target.processStartIdentityDecimal = startIdentity;
        // Filled in before the check on opens below, so that a failure there can still name the
        // process that was reached.
        reply_.data.application =
            LaunchedApplication{launched.name, launched.bundleIdentifier, launched.bundlePath, target};
        reply_.target_receipt = Receipt{launched.processIdentifier, std::nullopt, startIdentity};

        const Outcome& outcome = *result.outcome;
        if (opensItem_) {
            // An open passes with this one pair of state and evidence; even a confirmed change is
            // turned down. A plain launch skips the check and takes any outcome its receipt
            // confirmed.
            if (outcome.state() != Outcome::State::dispatchedUnverified ||
                outcome.evidence() != Outcome::Evidence::deliveryAccepted)
                throw LaunchError(
                    "The native runtime did not distinguish accepted item delivery from its effect. "
                    "Inspect the receiving app before acting again.");
            reply_.data.message = openedMessage(launched.name);
        }
        // An item handed to its application is accepted, never seen opened: its word is the one of
        // every change whose effect was not seen.
        reply_.data.outcome = actionOutcomeWord(outcome);
        reply_.data.native_outcome = outcome;
        reply_.data.requires_fresh_observation = outcome.dispatchState().mutationDispatched();
        return reply_;
    }

    // Works on the partly filled `reply_`, so each field the success path may have set is cleared
    // or overwritten here.
    LaunchReply failureReply(const std::exception_ptr& error) {
        LaunchResult& data = reply_.data;
        data.message.reset();
        // Only the "did not distinguish" failure of an open keeps what step 9 found.
        if (!(opensItem_ && data.application && platform::errorAs<LaunchError>(error) != nullptr)) {
            data.application.reset();
            reply_.target_receipt.reset();
        }
        if (const auto* failure = platform::errorAs<tovik::DesktopActionFailure>(error)) {
            // The failure's own dispatch state overrules `sent_`: a host that refuses after the
            // send without dispatching anything still yields "refused".
            const bool dispatched = failure->outcome().dispatchState().mutationDispatched();
            data.outcome = dispatched ? "unknown" : "refused";
            data.native_outcome = failure->outcome();
            data.requires_fresh_observation = dispatched;
            // After a dispatch the fixed hint replaces the failure's own; otherwise the failure's
            // hint is passed on, if it has one.
            data.error = LaunchMessage{
                failure->standardErrorCode() ? std::string(platform::rawValue(*failure->standardErrorCode()))
                                             : std::string(kActionFailedCode),
                failure->message(),
                dispatched ? std::optional(mayStillOpenHint(opensItem_)) : failure->hint()};
            return reply_;
        }
        data.error = LaunchMessage{errorCode(error), errorMessage(error), std::nullopt};
        if (!sent_) {
            data.outcome = "refused";
            data.native_outcome.reset();
            data.requires_fresh_observation = false;
            return reply_;
        }
        data.outcome = "unknown";
        // An error of the launch call itself brought no outcome back.
        data.native_outcome = outcome_;
        data.requires_fresh_observation = true;
        data.error->hint = mayStillOpenHint(opensItem_);
        return reply_;
    }

    LaunchBridge* bridge_;
    const tovik::bridge::TovikBridgeHandshakeResponse* handshake_;
    bool opensItem_;
    bool sent_ = false;
    std::optional<Outcome> outcome_;
    LaunchReply reply_;
};

} // namespace native_launch

LaunchReply performLaunch(LaunchBridge& bridge, const tovik::bridge::TovikBridgeHandshakeResponse& handshake,
                          bool opensItem,
                          const std::function<tovik::automation::ApplicationLaunchRequest()>& read) {
    return native_launch::LaunchRun(&bridge, &handshake, opensItem).perform(read);
}

// Needs no bridge because it goes straight to failureReply, where the unset `sent_` makes a
// LaunchError a refusal.
LaunchReply launchRequestRefusal(bool opensItem, const std::exception_ptr& error) {
    return native_launch::LaunchRun(nullptr, nullptr, opensItem).refusal(error);
}

std::string nativeLaunch(tovik::bridge::TovikBridgeClient& client,
                         const tovik::bridge::TovikBridgeHandshakeResponse& handshake, bool opensItem,
                         const tovik::automation::ApplicationLaunchRequest& request) {
    // The adapter and the lambda both hold references to the arguments, which is sound because
    // performLaunch finishes with them before it returns.
    LaunchBridgeClient bridge(client);
    return encodeReply(performLaunch(bridge, handshake, opensItem, [&] { return request; }));
}

} // namespace zef::client
