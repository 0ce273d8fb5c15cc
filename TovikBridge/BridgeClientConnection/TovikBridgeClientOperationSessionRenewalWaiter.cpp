/*
 * Lets install and finish come in either order: the first leaves its continuation or result under
 * lock_, and the second finds it there and resumes the caller.
 */
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionRenewalWaiter.hpp"

#include <utility>

namespace tovik::bridge {

void TovikBridgeClientOperationSessionRenewalWaiter::install(Continuation continuation) {
    std::optional<Result> arrived;
    {
        const std::scoped_lock held(lock_);
        if (!result_) {
            continuation_ = std::move(continuation);
            return;
        }
        // Copied, so result_ stays set and a later finish is still ignored.
        arrived = result_;
    }
    resume(continuation, std::move(*arrived));
}

void TovikBridgeClientOperationSessionRenewalWaiter::finish(Result result) {
    Continuation waiting;
    {
        const std::scoped_lock held(lock_);
        if (result_)
            return;
        // A copy is stored because the original is moved to the caller below, after the lock is
        // released.
        result_ = result;
        waiting = std::exchange(continuation_, nullptr);
    }
    if (waiting)
        resume(waiting, std::move(result));
}

void TovikBridgeClientOperationSessionRenewalWaiter::resume(const Continuation& continuation, Result result) {
    if (auto* candidate = std::get_if<TovikBridgeClientHandshakeCandidate>(&result))
        continuation->deliver(std::move(*candidate));
    else
        continuation->fail(std::get<std::exception_ptr>(result));
}

} // namespace tovik::bridge
