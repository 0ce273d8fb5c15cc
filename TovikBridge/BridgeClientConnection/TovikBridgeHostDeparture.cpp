/*
 * Turns a transport failure into a statement about the host that went away, and that statement
 * into the error the caller gets. An exception is classified by the name of the failing call
 * together with its errno, while an end of file has its own factory because it brings no
 * exception. The resulting kind decides through dispatched() which of two texts the failure
 * builders produce, both built around account(). The caller must know on which side of dispatch it
 * stands, since ECONNRESET from a send gives closedBeforeReading on one side and
 * resetWithoutAnswer on the other.
 */
#include "TovikBridge/BridgeClientConnection/TovikBridgeHostDeparture.hpp"

#include <cerrno>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

namespace {

using DepartureKind = TovikBridgeHostDeparture::Kind;
using DepartureOutcome = DesktopActionOutcome;

std::string departedOperationName(TovikBridgeOperation operation) {
    return std::string(platform::rawValue(operation));
}

// What the call met, named as the client names it elsewhere ("connect: ECONNREFUSED"): the path is
// told beside it.
std::string departureCause(const platform::PosixError& error) { return error.operation() + ": " + error.symbol(); }

// The first sentence of what a read that met no answer tells: what the transport met where the
// answer was due.
std::string unansweredRead(DepartureKind kind, TovikBridgeOperation operation) {
    // Anything but a reset is told as EOF, so this is meant for the two dispatched kinds only. A
    // reset during a click gives "Connection reset while reading response for click."
    const std::string met = kind == DepartureKind::resetWithoutAnswer ? "Connection reset" : "EOF";
    return met + " while reading response for " + departedOperationName(operation) + ".";
}

} // namespace

// Call name and errno are matched as a pair because the number alone proves too little: EPROTO
// from processStartIdentity means the process ended, while EPROTO from getsockopt yields no
// departure.
std::optional<TovikBridgeHostDeparture> TovikBridgeHostDeparture::beforeDispatch(const std::exception_ptr& error,
                                                                               bool expectedHost) {
    // Tested before the POSIX errors because an identity mismatch arrives as a receipt error,
    // which the null check below would turn into "no departure".
    if (const auto* receipt = platform::errorAs<TovikBridgeOperationReceiptError>(error);
        receipt && receipt->is<TovikBridgeOperationReceiptError::PeerIdentityMismatch>())
        return TovikBridgeHostDeparture(Kind::replaced, receipt->localizedDescription());
    const auto* posix = platform::errorAs<platform::PosixError>(error);
    if (posix == nullptr)
        return std::nullopt;
    const int number = posix->errorNumber();
    const std::string cause = departureCause(*posix);
    if (posix->operation() == "connect") {
        // ENOENT means no socket at the path, ECONNREFUSED a socket nobody serves, and ENOTDIR
        // that a parent in the path is not a directory. Other connect errors, such as EACCES or
        // ETIMEDOUT, do not show that the host is gone.
        if (expectedHost && (number == ENOENT || number == ECONNREFUSED || number == ENOTDIR))
            return TovikBridgeHostDeparture(Kind::noLongerListening, cause);
        return std::nullopt;
    }
    // The process's start identity changed or vanished while it was read, or the process that
    // the kernel names as the peer had ended by then (a connection still waiting in the backlog of
    // a host that was killed): it ended.
    if ((posix->operation() == "processStartIdentity" && number == EPROTO) ||
        (posix->operation() == "getsockopt" && number == ESRCH))
        return TovikBridgeHostDeparture(Kind::endedWhileIdentified, cause);
    // Both numbers say that the peer's end is closed. A send that timed out falls through to
    // nothing, as the host may still be running.
    if (posix->operation() == "send" && (number == EPIPE || number == ECONNRESET))
        return TovikBridgeHostDeparture(Kind::closedBeforeReading, cause);
    return std::nullopt;
}

std::optional<TovikBridgeHostDeparture> TovikBridgeHostDeparture::afterDispatch(const std::exception_ptr& error) {
    const auto* posix = platform::errorAs<platform::PosixError>(error);
    // A reset counts whichever call met it, except connect, which belongs to the time before
    // dispatch. The cause keeps the call's name, for example "read: ECONNRESET".
    if (posix != nullptr && posix->errorNumber() == ECONNRESET && posix->operation() != "connect")
        return TovikBridgeHostDeparture(Kind::resetWithoutAnswer, departureCause(*posix));
    return std::nullopt;
}

TovikBridgeHostDeparture TovikBridgeHostDeparture::closedWithoutAnswer() {
    return TovikBridgeHostDeparture(Kind::closedWithoutAnswer, "end of file before any byte of an answer");
}

// Both failure builders branch on this answer, so a new kind has to be placed with care: false
// tells the caller that a change may be sent again.
bool TovikBridgeHostDeparture::dispatched() const {
    switch (kind_) {
    case Kind::noLongerListening:
    case Kind::closedBeforeReading:
    case Kind::replaced:
    case Kind::endedWhileIdentified:
        return false;
    case Kind::closedWithoutAnswer:
    case Kind::resetWithoutAnswer:
        return true;
    }
    // A value outside the listed kinds counts as dispatched, the cautious answer, because a change
    // is then reported as indeterminate and not as retryable.
    return true;
}

// Each text ends with a full stop and has no trailing space, so the builders add their own
// separator before the next sentence.
std::string TovikBridgeHostDeparture::account(TovikBridgeOperation operation, const std::string& socketPath) const {
    const std::string name = departedOperationName(operation);
    switch (kind_) {
    case Kind::noLongerListening:
        return "The host at " + socketPath + " that this client reached before no longer listens there (" + cause_ +
               "): it stopped, or was stopped.";
    case Kind::closedBeforeReading:
        return "The host at " + socketPath + " closed the connection before it read the whole " + name +
               " request (" + cause_ + "): it stopped, or was stopped.";
    case Kind::replaced:
        return "The process that listens at " + socketPath + " now is not the host this client reached there before (" +
               cause_ + "): that host stopped, or its socket was replaced, and nothing of the " + name +
               " request was sent to the process there.";
    case Kind::endedWhileIdentified:
        return "The process that listened at " + socketPath + " ended while this client identified it (" + cause_ +
               "): the host stopped, or was stopped.";
    case Kind::closedWithoutAnswer:
        return "The host at " + socketPath + " closed the connection without answering " + name +
               ": it stopped, or was stopped, while it served the request, or could not serve it.";
    case Kind::resetWithoutAnswer:
        return "The host at " + socketPath + " reset the connection without answering " + name + " (" + cause_ +
               "): it stopped, or was stopped, while it served the request.";
    }
    return {};
}

// The caller must pass an operation that only reads. Nothing here checks that, and both texts
// promise that nothing changed.
TovikBridgeErrorEnvelope TovikBridgeHostDeparture::readFailure(TovikBridgeOperation operation,
                                                               const std::string& socketPath) const {
    const std::string name = departedOperationName(operation);
    const std::string again = "asking again is safe once a host listens at " + socketPath + ".";
    // After dispatch the details open with what the read met, then a blank line, then the account.
    // Before dispatch no response was awaited, so the account comes first.
    if (dispatched())
        return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "Bridge host returned no response",
                                        unansweredRead(kind_, operation) + "\n\n" + account(operation, socketPath) +
                                            " " + name + " only reads, so nothing changed; " + again);
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError,
                                    "Bridge host went away before the request reached it",
                                    account(operation, socketPath) + " Nothing of " + name +
                                        " reached a host, so nothing changed; " + again);
}

DesktopActionFailure TovikBridgeHostDeparture::mutationFailure(TovikBridgeOperation operation,
                                                               const std::string& socketPath,
                                                               const std::optional<platform::UUID>& requestID) const {
    const std::string name = departedOperationName(operation);
    // A refusal before dispatch leaves requestID out, since no host received a request that could
    // be looked up by it.
    if (!dispatched())
        return DesktopActionFailure::preDispatchRefusal(
            DepartureOutcome::Route::bridge, DepartureOutcome::RefusalReason::transportSessionUnavailable,
            "Bridge host at " + socketPath + " went away before " + name + " reached it; " + name +
                " was not dispatched.",
            "Nothing was carried out; retrying is safe once a host listens at " + socketPath + " again.",
            account(operation, socketPath), std::nullopt);
    // The message is the same for an end of file and for a reset. Only the cause text at the end,
    // made by unansweredRead and account, tells them apart.
    std::string message = "Bridge host at " + socketPath + " closed the connection after " + name +
                          " was dispatched, without answering; " + name +
                          " may have been carried out; outcome is indeterminate; do not retry";
    // Appended only when the request had an ID, so a request without one ends at "do not retry".
    // The ID is put in lower case, whatever case uuidString gives.
    if (requestID)
        message += "; request_id=" + platform::text::lowercased(requestID->uuidString());
    return DesktopActionFailure::indeterminate(
        DepartureOutcome::Route::bridge, std::nullopt, DepartureOutcome::IndeterminateEvidence::responseLost, std::nullopt,
        std::move(message), "Observe the target before retrying this operation.",
        unansweredRead(kind_, operation) + " " + account(operation, socketPath));
}

} // namespace tovik::bridge
