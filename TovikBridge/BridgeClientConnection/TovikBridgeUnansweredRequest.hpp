#pragma once

// A host that did not answer a request in the time the request had, and what the client tells of
// it. Unlike a departure, the host may still be there and still at work on the request, so a
// change that reached it may yet be carried out. The ways it is seen:
// - before the request was dispatched (the connect, or the write of the request, ran out of
//   time): the host never took the whole request, and the client's close leaves it a request cut
//   short, which no host acts on;
// - after every byte was written (the wait for the answer ran out of time): the host holds the
//   request and may act on it, then or later.
// A read changed nothing either way and may be asked again; a change is refused only before
// dispatch.

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {

class TovikBridgeUnansweredRequest {
public:
    // The silence a failure of the transport shows, or nothing: a time-out of the connect, the
    // write or the wait for the answer. `dispatched`: every byte of the request had been written.
    // `allowed`: the time the request had.
    static std::optional<TovikBridgeUnansweredRequest> of(const std::exception_ptr& error, bool dispatched,
                                                          std::chrono::nanoseconds allowed);
    // The time `allowed` as the messages tell it: whole seconds, rounded up, at least 1.
    static std::string secondsText(std::chrono::nanoseconds allowed);

    bool dispatched() const { return dispatched_; }

    // What a request that only reads fails with: a time-out envelope that names the socket and
    // says that nothing changed.
    TovikBridgeErrorEnvelope readFailure(TovikBridgeOperation operation, const std::string& socketPath) const;
    // What a request that changes the desktop fails with: refused before dispatch, safe to send
    // again; indeterminate after, not to be sent again before the target is observed.
    DesktopActionFailure mutationFailure(TovikBridgeOperation operation, const std::string& socketPath,
                                         const std::optional<platform::UUID>& requestID) const;

private:
    TovikBridgeUnansweredRequest(bool dispatched, std::string seconds, std::string cause)
        : dispatched_(dispatched), seconds_(std::move(seconds)), cause_(std::move(cause)) {}

    bool dispatched_;
    std::string seconds_;
    // What the transport met ("poll: ETIMEDOUT").
    std::string cause_;
};

} // namespace tovik::bridge
