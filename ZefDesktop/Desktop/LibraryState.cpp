/*
 * Keeps one mutex-guarded Status that writers change a few fields at a time and readers copy
 * whole. Writers of the state settle its error under the same lock, so no copy pairs a new state
 * with an older message. The event-synthesizing grant is separate from the state and survives its
 * changes.
 */
#include "ZefDesktop/Desktop/LibraryState.hpp"

#include "Platform/Core/Error.hpp"

namespace zef::desktop {

LibraryState& LibraryState::shared() {
    static auto* const instance = new LibraryState();
    return *instance;
}

void LibraryState::set(std::string state) {
    const std::lock_guard guard(lock_);
    value_.state = std::move(state);
    value_.error.reset();
    value_.leftRunning.reset();
}

void LibraryState::fail(std::string message) {
    const std::lock_guard guard(lock_);
    value_.state = "error";
    value_.error = std::move(message);
    value_.leftRunning.reset();
}

void LibraryState::failWithError(const std::exception_ptr& failure) noexcept {
    try {
        // Whether describing the failure or fail itself throws, fail's guard is released by the
        // time the handler locks this non-recursive mutex.
        fail(platform::localizedDescriptionOf(failure));
    } catch (...) {
        const std::lock_guard guard(lock_);
        value_.state = "error";
        value_.error.reset();
        value_.leftRunning.reset();
    }
}

void LibraryState::failServing(std::string message) {
    const std::lock_guard guard(lock_);
    // leftRunning needs no reset below: only set can make the state "ready", and set clears it.
    if (value_.state != "ready") return;
    value_.state = "failed";
    value_.error = std::move(message);
}

void LibraryState::stopLeavingRunning(std::string leftRunning) {
    const std::lock_guard guard(lock_);
    value_.state = "stopped";
    value_.error.reset();
    value_.leftRunning = std::move(leftRunning);
}

void LibraryState::recordEventSynthesizingGrant(bool granted) {
    const std::lock_guard guard(lock_);
    value_.eventSynthesizing = value_.eventSynthesizing || granted;
}

Status LibraryState::value() const {
    const std::lock_guard guard(lock_);
    return value_;
}

} // namespace zef::desktop
