#pragma once

// A host that went away under a request, as the transport meets it, and what the client tells of
// it: that the host closed the connection or stopped, whether the request may have been carried
// out, and whether asking again is safe. The ways a host is seen to go, with what else could have
// made the same evidence:
// - Before the request was dispatched (nothing of it can have been acted on):
//   - the connect finds no listener at the path although the request was meant for a host this
//     client reached there before (no socket, or one nobody serves): that host stopped or was
//     stopped, or its socket was removed;
//   - the host closed the connection before it read the whole request (EPIPE or ECONNRESET on the
//     write, and no answer to read): it stopped or was stopped while the request was written. A
//     host that refuses early (busy, unauthorized) leaves its answer, which the transport reads
//     first, so that answer is never taken for a departure;
//   - the process at the path is not the host that answered before (its identity differs from
//     the attested or authenticated one): that host stopped and another process took the path, or
//     its socket was replaced; not one byte was sent to that process;
//   - the process at the path ended while it was being identified (among them a connection left
//     in the backlog of a host that was killed: the kernel still names that host as its peer).
// - After every byte was written (the host may have acted on it):
//   - an end of file before any byte of an answer: the host closed the connection without
//     answering (it stopped or was stopped while serving the request, or could not serve it);
//   - a reset before any byte of an answer: the same, with the request not all read.
//   A request that only reads changed nothing, whenever the host went; one that changes the
//   desktop may have been carried out, so it is not to be sent again before the target is seen.
// A reset after part of an answer, a time-out and every other failure are no departure: they
// pass as the transport met them.

#include <exception>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {

class TovikBridgeHostDeparture {
public:
#define TOVIK_HOST_DEPARTURE_CASES(X)                                                                   \
    X(noLongerListening, "noLongerListening") X(closedBeforeReading, "closedBeforeReading")                \
        X(replaced, "replaced") X(endedWhileIdentified, "endedWhileIdentified")                            \
            X(closedWithoutAnswer, "closedWithoutAnswer") X(resetWithoutAnswer, "resetWithoutAnswer")
    PLATFORM_NESTED_ENUM(Kind, TOVIK_HOST_DEPARTURE_CASES)
#undef TOVIK_HOST_DEPARTURE_CASES

    // The departure a failure of the transport before dispatch shows, or nothing. `expectedHost`:
    // the request was meant for a host this client reached before, so a path nobody listens at
    // means that host went (a first contact with nobody there is no departure).
    static std::optional<TovikBridgeHostDeparture> beforeDispatch(const std::exception_ptr& error,
                                                                  bool expectedHost);
    // The departure a failure of the transport after dispatch shows, or nothing.
    static std::optional<TovikBridgeHostDeparture> afterDispatch(const std::exception_ptr& error);
    // The host closed the connection after dispatch without a byte of an answer.
    static TovikBridgeHostDeparture closedWithoutAnswer();

    Kind kind() const { return kind_; }
    // Whether every byte of the request had been written when the host went.
    bool dispatched() const;

    // What a request that only reads fails with: the host's error envelope as this client makes it
    // ("Bridge host returned no response" once the request was dispatched).
    TovikBridgeErrorEnvelope readFailure(TovikBridgeOperation operation, const std::string& socketPath) const;
    // What a request that changes the desktop fails with: refused before dispatch, safe to send
    // again; indeterminate after, not to be sent again before the target is observed. `requestID`
    // is the attested request's.
    DesktopActionFailure mutationFailure(TovikBridgeOperation operation, const std::string& socketPath,
                                         const std::optional<platform::UUID>& requestID) const;

private:
    TovikBridgeHostDeparture(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}

    // What happened at `socketPath`, one or two sentences.
    std::string account(TovikBridgeOperation operation, const std::string& socketPath) const;

    Kind kind_;
    // What the transport met, as it described it.
    std::string cause_;
};

} // namespace tovik::bridge
