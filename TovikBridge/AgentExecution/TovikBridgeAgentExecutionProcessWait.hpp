#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionClock.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipeControl.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionProcessCustody.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionTerminal.hpp"

namespace tovik::bridge {

// The life of an agent child after the spawn: waiting for it within its run time-out,
// terminating and reaping it, and, when its end cannot be confirmed in the foreground, a
// background reaper that keeps killing and reaping it. The child is observed without being
// reaped first, so its pid stays bound to it while the host decides; it is reaped only once its
// exit was seen. Every reap first ends the session the child leads (its process group), so
// nothing the child left behind outlives it, however the run ends. Nothing here throws: every
// failure shows as `waitFailed`.
//
// Every poll, deadline and delay reads `clock` and sleeps through it; time stamps read
// `wallClock`. The delays of a termination ignore cancellation, so a child being terminated is
// always signalled and reaped before the answer.
namespace TovikBridgeAgentExecutionProcessWait {

// One process generation: its pid and its pid version (the low 32 bits of its start in clock
// ticks after boot, as in the peer token).
struct ExactAuditToken {
    std::int32_t processIdentifier = 0;
    std::int32_t processIdentifierVersion = 0;
    friend bool operator==(const ExactAuditToken&, const ExactAuditToken&) = default;
};

// What a look at the child without reaping it found.
enum class ExitObservation { stillRunning, exitedNotReaped, cannotBeObserved };

// Waits for the released child to end, polling every 10 ms: its own exit is reported as such
// (as `outputOverflow` once the output overflowed); the task's cancellation, an output overflow
// and the time-out, checked in this order while it runs, terminate it with `cancelled`,
// `outputOverflow` and `timedOut` and a grace of `terminationGraceMilliseconds`. The run's
// pipe control is only read for its overflow flag.
TovikBridgeAgentExecutionTerminal
wait(std::int32_t processIdentifier, const TovikBridgeAgentExecutionProcessCustody& processCustody,
     std::int64_t timeoutMilliseconds, const TovikBridgeAgentExecutionPipeControl& pipeControl,
     std::int64_t terminationGraceMilliseconds, const TovikBridgeAgentExecutionClock& clock = {},
     const std::shared_ptr<const platform::WallClock>& wallClock = platform::WallClock::system());

// Kills a child that was never released and reaps it, trying for up to 500 ms; a child not
// reaped by then is left to the reaper. Returns at once for a pid that is no child of this
// process (any more).
void killSuspendedAndReap(std::int32_t processIdentifier,
                          const std::shared_ptr<const platform::fs::UniqueFd>& processDescriptor,
                          const TovikBridgeAgentExecutionClock& clock = {});

// The token of the generation the pid names now, when that generation started at
// `expectedProcessStartIdentity` (microseconds since 1970) and did not change while it was
// read; nothing otherwise.
[[nodiscard]] std::optional<ExactAuditToken> auditToken(std::int32_t processIdentifier,
                                                        std::uint64_t expectedProcessStartIdentity);

// Sends `signal` to the process the descriptor names, and only to it: 0, or the error number
// (ESRCH once it was reaped, EBADF without a descriptor).
std::int32_t signalThroughDescriptor(const std::shared_ptr<const platform::fs::UniqueFd>& processDescriptor,
                                     std::int32_t signal);

// The steps the operations above are made of.

// waitid on exactly this pid for an exit, without hanging and without reaping it.
ExitObservation observeExitWithoutReaping(std::int32_t processIdentifier);

// The terminal of a wait status: a stopped child is `waitFailed`; otherwise `forced` when
// given, else `signaled` or `exited`, with the signal or the exit code.
TovikBridgeAgentExecutionTerminal
terminal(std::int32_t status, std::optional<TovikBridgeAgentExecutionProcessDisposition> forced,
         const std::shared_ptr<const platform::WallClock>& wallClock = platform::WallClock::system());

// SIGTERM, then for `graceMilliseconds` a look every 10 ms, then SIGKILL every 1 ms for up to
// 500 ms; a child reaped on the way reports `disposition` with its exit code or signal. A child
// that cannot be observed, or outlasts the kill phase, is killed through its exact generation
// and left to the reaper: `waitFailed`. Cancellation shortens none of it.
TovikBridgeAgentExecutionTerminal
terminateAndReap(std::int32_t processIdentifier,
                 const TovikBridgeAgentExecutionProcessCustody& processCustody,
                 TovikBridgeAgentExecutionProcessDisposition disposition, std::int64_t graceMilliseconds,
                 const TovikBridgeAgentExecutionClock& clock = {},
                 const std::shared_ptr<const platform::WallClock>& wallClock = platform::WallClock::system());

// Sends `signal` to the generation `token` names through its process descriptor: only while
// the pid still has that pid version and the descriptor still names a process. False when
// nothing was sent.
bool signalExact(const ExactAuditToken& token,
                 const std::shared_ptr<const platform::fs::UniqueFd>& processDescriptor, std::int32_t signal);

// One pass of the background reap of a child whose end was not confirmed: reaps it once it
// exited, kills it again while its generation is still the custody's. True when the job is
// over (reaped, or the generation is gone).
bool exactReapPass(const TovikBridgeAgentExecutionProcessCustody& processCustody);

// Runs `pass` until it answers true: the first pass at once, then after 1 ms, doubling up to
// 100 ms between passes. A pass that throws answers false; nothing leaves the job.
void runExactReaperJob(const std::function<bool()>& pass, const TovikBridgeAgentExecutionClock& clock) noexcept;

// Hands the custody to the reaper and returns at once; the job ends only when the child is
// reaped or its generation can no longer be found.
void retainExactReap(const TovikBridgeAgentExecutionProcessCustody& processCustody,
                     const TovikBridgeAgentExecutionClock& clock = {});

// Sleeps through `clock` outside the task's cancellation, so a cancelled task still sleeps the
// whole delay.
void uncancellableDelay(std::chrono::milliseconds delay, const TovikBridgeAgentExecutionClock& clock);

} // namespace TovikBridgeAgentExecutionProcessWait

} // namespace tovik::bridge
