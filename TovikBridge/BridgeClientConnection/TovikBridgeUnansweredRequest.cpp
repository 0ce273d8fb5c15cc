#include "TovikBridge/BridgeClientConnection/TovikBridgeUnansweredRequest.hpp"

#include <cerrno>
#include <cmath>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace tovik::bridge {

namespace {

using UnansweredOutcome = DesktopActionOutcome;

std::string unansweredOperationName(TovikBridgeOperation operation) {
    return std::string(platform::rawValue(operation));
}

} // namespace

std::optional<TovikBridgeUnansweredRequest>
TovikBridgeUnansweredRequest::of(const std::exception_ptr& error, bool dispatched,
                                 std::chrono::nanoseconds allowed) {
    const auto* posix = platform::errorAs<platform::PosixError>(error);
    if (posix == nullptr || posix->errorNumber() != ETIMEDOUT)
        return std::nullopt;
    return TovikBridgeUnansweredRequest(dispatched, secondsText(allowed),
                                        posix->operation() + ": " + posix->symbol());
}

std::string TovikBridgeUnansweredRequest::secondsText(std::chrono::nanoseconds allowed) {
    const double seconds = std::ceil(std::chrono::duration<double>(allowed).count());
    return std::to_string(seconds < 1 ? 1 : static_cast<std::int64_t>(seconds)) + " s";
}

TovikBridgeErrorEnvelope TovikBridgeUnansweredRequest::readFailure(TovikBridgeOperation operation,
                                                                   const std::string& socketPath) const {
    const std::string name = unansweredOperationName(operation);
    const std::string again =
        name + " only reads, so nothing changed; asking again is safe once the host answers.";
    if (!dispatched_)
        return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout,
                                        "Bridge host at " + socketPath + " did not take " + name +
                                            " within " + seconds_,
                                        "The host at " + socketPath + " took no more of the request (" +
                                            cause_ + "): it is stuck, or too busy to read. " + again);
    return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout,
                                    "Bridge host at " + socketPath + " did not answer " + name + " within " +
                                        seconds_,
                                    "The host at " + socketPath + " took the request and sent no answer (" +
                                        cause_ + "): it is stuck, or still at work on the request. " + again);
}

DesktopActionFailure
TovikBridgeUnansweredRequest::mutationFailure(TovikBridgeOperation operation, const std::string& socketPath,
                                              const std::optional<platform::UUID>& requestID) const {
    const std::string name = unansweredOperationName(operation);
    if (!dispatched_)
        return DesktopActionFailure::preDispatchRefusal(
            UnansweredOutcome::Route::bridge, UnansweredOutcome::RefusalReason::transportSessionUnavailable,
            "Bridge host at " + socketPath + " did not take " + name + " within " + seconds_ + "; " + name +
                " was not dispatched.",
            "Nothing was carried out; retrying is safe once the host at " + socketPath + " answers.",
            "The host took no more of the request (" + cause_ + "): it is stuck, or too busy to read.",
            std::nullopt);
    std::string message =
        "Bridge host at " + socketPath + " did not answer " + name + " within " + seconds_ +
        " after it was dispatched; " + name +
        " may have been carried out, or may still be; outcome is indeterminate; do not retry";
    if (requestID)
        message += "; request_id=" + platform::text::lowercased(requestID->uuidString());
    return DesktopActionFailure::indeterminate(UnansweredOutcome::Route::bridge, std::nullopt,
                                               UnansweredOutcome::IndeterminateEvidence::responseLost,
                                               std::nullopt, std::move(message),
                                               "Observe the target before retrying this operation.",
                                               "The host took the request and sent no answer (" + cause_ +
                                                   "): it is stuck, or still at work on it.");
}

} // namespace tovik::bridge
