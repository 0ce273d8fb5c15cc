#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientHandshakeCandidate.hpp"

namespace tovik::bridge {

// One caller's wait for a renewal. The renewal's result, the caller's time-out and its
// cancellation race to finish it; the first outcome reaches the caller, exactly once, and the
// caller is resumed outside the lock.
class TovikBridgeClientOperationSessionRenewalWaiter {
public:
    using Continuation = std::shared_ptr<platform::OneShot<TovikBridgeClientHandshakeCandidate>>;
    using Result = std::variant<TovikBridgeClientHandshakeCandidate, std::exception_ptr>;

    // Keeps `continuation` until an outcome arrives, or resumes it at once with the one that
    // already did.
    void install(Continuation continuation);
    // The first outcome is kept and delivered; later ones change nothing.
    void finish(Result result);

private:
    static void resume(const Continuation& continuation, Result result);

    std::mutex lock_;
    Continuation continuation_;
    std::optional<Result> result_;
};

} // namespace tovik::bridge
