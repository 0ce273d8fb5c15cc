/*
 * Lets stream readers and their supervisor share one stop flag and one byte budget, kept in
 * `state_` under a single lock. Readers ask `admit` before keeping data and report their end
 * through `readerFinished`; the stop flags are set here but not cleared, so a stop is final.
 */
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipeControl.hpp"

#include <algorithm>

namespace tovik::bridge {

TovikBridgeAgentExecutionPipeControl::TovikBridgeAgentExecutionPipeControl(
    std::int64_t maximumCombinedBytes) {
    state_.maximumCombinedBytes = maximumCombinedBytes;
}

TovikBridgeAgentExecutionPipeControl::State TovikBridgeAgentExecutionPipeControl::state() const {
    const std::lock_guard guard(lock_);
    return state_;
}

bool TovikBridgeAgentExecutionPipeControl::overflowed() const {
    const std::lock_guard guard(lock_);
    return state_.overflowed;
}

std::int64_t TovikBridgeAgentExecutionPipeControl::finishedReaders() const {
    const std::lock_guard guard(lock_);
    return state_.finishedReaders;
}

void TovikBridgeAgentExecutionPipeControl::stop(bool beforeEndOfFile) {
    const std::lock_guard guard(lock_);
    state_.stopped = true;
    if (beforeEndOfFile)
        state_.stoppedBeforeEOF = true;
}

void TovikBridgeAgentExecutionPipeControl::stopAfterDrain() {
    const std::lock_guard guard(lock_);
    state_.stopped = true;
    // Two readers are expected. If one has not finished, its stream counts as cut short.
    if (state_.finishedReaders < 2)
        state_.stoppedBeforeEOF = true;
}

bool TovikBridgeAgentExecutionPipeControl::isStopped() const {
    const std::lock_guard guard(lock_);
    return state_.stopped;
}

bool TovikBridgeAgentExecutionPipeControl::stoppedShort() const {
    const std::lock_guard guard(lock_);
    return state_.overflowed || state_.stoppedBeforeEOF;
}

std::optional<std::int64_t> TovikBridgeAgentExecutionPipeControl::admit(std::int64_t count) {
    const std::lock_guard guard(lock_);
    if (state_.stopped)
        return std::nullopt;
    // Checking and charging the budget under one lock keeps concurrent readers from overspending
    // it. With a limit of 10 and 7 retained, a request for 5 gets 3 and stops both; the next call
    // gets nothing. A request for exactly 3 fits without overflow.
    const std::int64_t remaining =
        std::max<std::int64_t>(0, state_.maximumCombinedBytes - state_.retainedBytes);
    const std::int64_t allowed = std::max<std::int64_t>(0, std::min(count, remaining));
    state_.retainedBytes += allowed;
    if (allowed < count) {
        state_.stopped = true;
        state_.overflowed = true;
        state_.stoppedBeforeEOF = true;
    }
    return allowed;
}

void TovikBridgeAgentExecutionPipeControl::readerFinished() {
    const std::lock_guard guard(lock_);
    ++state_.finishedReaders;
}

} // namespace tovik::bridge
