#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "Platform/Core/Concurrency/OneShot.hpp"

namespace ulmark {

// Decides the race between a native call that may hang and its time-out: the first `finish`
// answers the waiting caller; a later result from the native call goes to `onLateResult`, a
// later time-out is dropped. Callbacks and the caller's resumption run on the thread that calls
// `finish`, after the gate's lock is left.
template <typename T>
class FirstResultGate {
public:
    // The suspended caller's resumption.
    using Continuation = std::shared_ptr<platform::OneShot<T>>;

    FirstResultGate(Continuation continuation, std::function<void(bool fromTimeout)> onFirstResult = {},
                    std::function<void(T)> onLateResult = {})
        : continuation_(std::move(continuation)),
          onFirstResult_(std::move(onFirstResult)),
          onLateResult_(std::move(onLateResult)) {}

    FirstResultGate(const FirstResultGate&) = delete;
    FirstResultGate& operator=(const FirstResultGate&) = delete;

    // Offers a result. `releaseAdmission` gives the native call's worker place back: it is
    // called when the result comes from the native call (first or late), never for the
    // time-out, so the place is held exactly as long as the call runs.
    void finish(T value, bool fromTimeout, const std::function<void()>& releaseAdmission = {}) {
        Continuation first;
        bool isFirst = false;
        {
            std::lock_guard guard(lock_);
            if (!delivered_) {
                delivered_ = true;
                isFirst = true;
                first = std::move(continuation_);
            }
        }
        if (isFirst) {
            if (onFirstResult_) onFirstResult_(fromTimeout);
            if (!fromTimeout && releaseAdmission) releaseAdmission();
            if (first) first->deliver(std::move(value));
            return;
        }
        if (fromTimeout) return;
        if (onLateResult_) onLateResult_(std::move(value));
        if (releaseAdmission) releaseAdmission();
    }

private:
    std::mutex lock_;
    Continuation continuation_;
    bool delivered_ = false;
    // Fixed at construction, so they are read without the lock.
    const std::function<void(bool)> onFirstResult_;
    const std::function<void(T)> onLateResult_;
};

} // namespace ulmark
