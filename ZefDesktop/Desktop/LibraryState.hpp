#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "ZefDesktop/Desktop/Status.hpp"

namespace zef::desktop {

// The process-wide status behind the library's status call: the host's state, its last start
// failure and the sticky event-synthesizing grant. The lock is held only to copy or write a
// field, never across a call into the system, the runtime or the picker. Any thread.
class LibraryState {
public:
    // The one instance, never destroyed: the host may exit right after "stopped".
    static LibraryState& shared();
    // A separate record, for tests.
    LibraryState() = default;

    // Sets the state and clears the error and what a stop left running.
    void set(std::string state);
    // State "error" with the failure's message.
    void fail(std::string message);
    // State "error" with the description of `failure`, or with none when there is no memory to
    // describe it: a call whose work could not even be queued, or failed past its own reports,
    // is never left saying "starting" or "stopping". Never throws.
    void failWithError(const std::exception_ptr& failure) noexcept;
    // State "failed" with why, when the host is "ready": it can no longer serve and answers
    // nobody until it is stopped or started again. Later than that, a stop or a start has come
    // and it is too late to say.
    void failServing(std::string message);
    // State "stopped", saying what the stop left running.
    void stopLeavingRunning(std::string leftRunning);
    // The grant only ever turns from false to true.
    void recordEventSynthesizingGrant(bool granted);

    Status value() const;

private:
    mutable std::mutex lock_;
    Status value_;
};

} // namespace zef::desktop
