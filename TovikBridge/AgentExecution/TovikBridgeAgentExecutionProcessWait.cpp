#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionProcessWait.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stop_token>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Linux/ProcessGeneration.hpp"

namespace tovik::bridge::TovikBridgeAgentExecutionProcessWait {

namespace {

using ProcessWaitDisposition = TovikBridgeAgentExecutionProcessDisposition;

constexpr std::chrono::milliseconds processWaitPollInterval{10};
constexpr std::chrono::milliseconds processWaitGracePollInterval{10};
constexpr std::chrono::milliseconds processWaitKillPollInterval{1};
constexpr std::chrono::milliseconds processWaitKillPhase{500};
constexpr std::chrono::milliseconds processWaitSuspendedKillPhase{500};
constexpr int processWaitExactKillObservations = 500;
constexpr std::chrono::milliseconds processWaitReaperFirstDelay{1};
constexpr std::chrono::milliseconds processWaitReaperDelayCap{100};

std::int64_t processWaitNow(const std::shared_ptr<const platform::WallClock>& wallClock) {
    if (!wallClock)
        return 0;
    return wallClock->now().millisecondsSince1970Floor().value_or(0);
}

TovikBridgeAgentExecutionTerminal
processWaitFailed(const std::shared_ptr<const platform::WallClock>& wallClock) {
    return TovikBridgeAgentExecutionTerminal{ProcessWaitDisposition::waitFailed, std::nullopt, std::nullopt,
                                             processWaitNow(wallClock)};
}

bool processWaitSendThroughDescriptor(const std::shared_ptr<const platform::fs::UniqueFd>& processDescriptor,
                                      std::int32_t signal) {
    return signalThroughDescriptor(processDescriptor, signal) == 0;
}

// The one process-wide reaper, "app.tovik.agent-execution-exact-reaper": created on first use and never
// destroyed, since its jobs may run until the process ends. Each job runs on a thread of its own outside
// every task and domain, so jobs never wait for each other and no cancellation reaches them.
class ProcessWaitExactReaper {
public:
    static ProcessWaitExactReaper& shared() {
        static ProcessWaitExactReaper* const reaper = new ProcessWaitExactReaper();
        return *reaper;
    }

    void enqueue(std::function<bool()> pass, const TovikBridgeAgentExecutionClock& clock) const {
        try {
            platform::detail::startThread(platform::detail::TaskContext{}, [pass = std::move(pass), clock] {
                runExactReaperJob(pass, clock);
            });
        } catch (...) {
            // Without a thread (or the memory for one) nothing can keep trying; the child has had
            // its SIGKILL, and the caller's answer is the same either way.
        }
    }

private:
    ProcessWaitExactReaper() = default;
};

std::int32_t processWaitVersionOf(std::uint64_t startTicks) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(startTicks & 0xFFFF'FFFFU));
}

// Ends whatever is left of the session the child leads, its process group, whose id is the
// child's own: the child's end ends the run, and nothing it left behind may outlast it. Sent by
// that id only while the child is this process's unreaped child, so that the id cannot name a
// group of a later process; a child that leads no group of its own has no group by that id.
void processWaitEndSession(std::int32_t processIdentifier) {
    if (processIdentifier > 0 &&
        observeExitWithoutReaping(processIdentifier) != ExitObservation::cannotBeObserved)
        (void)::kill(-processIdentifier, SIGKILL);
}

// Reaps the pid with a blocking wait (it has been seen exited, so this returns at once), its
// session ended first.
std::optional<int> processWaitReapBlocking(std::int32_t processIdentifier) {
    processWaitEndSession(processIdentifier);
    int status = 0;
    while (true) {
        if (::waitpid(processIdentifier, &status, 0) == processIdentifier)
            return status;
        if (errno != EINTR)
            return std::nullopt;
    }
}

// Reaped (or no such child any more): true; still there: false. Its session is ended first.
bool processWaitReapWithoutHanging(std::int32_t processIdentifier, bool& otherFailure) {
    otherFailure = false;
    processWaitEndSession(processIdentifier);
    int status = 0;
    const pid_t reaped = ::waitpid(processIdentifier, &status, WNOHANG);
    if (reaped == processIdentifier)
        return true;
    if (reaped < 0 && errno == ECHILD)
        return true;
    if (reaped < 0 && errno != EINTR)
        otherFailure = true;
    return false;
}

TovikBridgeAgentExecutionTerminal reapObserved(std::int32_t processIdentifier,
                                               std::optional<ProcessWaitDisposition> forced,
                                               const std::shared_ptr<const platform::WallClock>& wallClock) {
    const auto status = processWaitReapBlocking(processIdentifier);
    if (!status)
        return processWaitFailed(wallClock);
    return terminal(*status, forced, wallClock);
}

// The child's end could not be confirmed: it is killed through its exact generation, watched
// for 500 looks, and reaped when it was seen exited; otherwise the reaper takes over. Its exit
// status, should one be found here, is not reported: the answer is always `waitFailed`.
TovikBridgeAgentExecutionTerminal
exactKillAndReap(std::int32_t processIdentifier,
                 const TovikBridgeAgentExecutionProcessCustody& processCustody,
                 const TovikBridgeAgentExecutionClock& clock,
                 const std::shared_ptr<const platform::WallClock>& wallClock) {
    const ExactAuditToken token{processIdentifier, processCustody.processIdentifierVersion};
    if (!signalExact(token, processCustody.processDescriptor, SIGKILL))
        return processWaitFailed(wallClock);
    ExitObservation observation = ExitObservation::stillRunning;
    for (int look = 0; look < processWaitExactKillObservations; ++look) {
        observation = observeExitWithoutReaping(processIdentifier);
        if (observation != ExitObservation::stillRunning)
            break;
        uncancellableDelay(processWaitKillPollInterval, clock);
    }
    if (observation != ExitObservation::exitedNotReaped || !processWaitReapBlocking(processIdentifier))
        retainExactReap(processCustody, clock);
    return processWaitFailed(wallClock);
}

} // namespace

std::int32_t signalThroughDescriptor(const std::shared_ptr<const platform::fs::UniqueFd>& processDescriptor,
                                     std::int32_t signal) {
    if (!processDescriptor || !processDescriptor->valid())
        return EBADF;
    // The C library's declaration of this call is not usable on every version we build with.
    if (::syscall(SYS_pidfd_send_signal, processDescriptor->get(), signal, nullptr, 0U) == 0)
        return 0;
    return errno;
}

ExitObservation observeExitWithoutReaping(std::int32_t processIdentifier) {
    while (true) {
        siginfo_t information{};
        if (::waitid(P_PID, static_cast<id_t>(processIdentifier), &information,
                     WEXITED | WNOHANG | WNOWAIT) == 0)
            return information.si_pid == processIdentifier ? ExitObservation::exitedNotReaped
                                                           : ExitObservation::stillRunning;
        if (errno != EINTR)
            return ExitObservation::cannotBeObserved;
    }
}

TovikBridgeAgentExecutionTerminal terminal(std::int32_t status, std::optional<ProcessWaitDisposition> forced,
                                           const std::shared_ptr<const platform::WallClock>& wallClock) {
    const std::int32_t low = status & 0x7f;
    TovikBridgeAgentExecutionTerminal result;
    if (low == 0x7f) {
        result.disposition = ProcessWaitDisposition::waitFailed;
    } else if (low != 0) {
        result.disposition = forced.value_or(ProcessWaitDisposition::signaled);
        result.terminationSignal = low;
    } else {
        result.disposition = forced.value_or(ProcessWaitDisposition::exited);
        result.exitCode = (status >> 8) & 0xff;
    }
    result.endedAt = processWaitNow(wallClock);
    return result;
}

TovikBridgeAgentExecutionTerminal
terminateAndReap(std::int32_t processIdentifier,
                 const TovikBridgeAgentExecutionProcessCustody& processCustody,
                 ProcessWaitDisposition disposition, std::int64_t graceMilliseconds,
                 const TovikBridgeAgentExecutionClock& clock,
                 const std::shared_ptr<const platform::WallClock>& wallClock) {
    const auto phase = [&](std::int32_t signal, std::chrono::milliseconds length,
                           std::chrono::milliseconds interval,
                           bool signalEveryLook) -> std::optional<TovikBridgeAgentExecutionTerminal> {
        (void)processWaitSendThroughDescriptor(processCustody.processDescriptor, signal);
        const platform::Deadline end = platform::Deadline::after(length, clock.now());
        while (!clock.hasPassed(end)) {
            if (signalEveryLook)
                (void)processWaitSendThroughDescriptor(processCustody.processDescriptor, signal);
            switch (observeExitWithoutReaping(processIdentifier)) {
            case ExitObservation::exitedNotReaped:
                return reapObserved(processIdentifier, disposition, wallClock);
            case ExitObservation::cannotBeObserved:
                return exactKillAndReap(processIdentifier, processCustody, clock, wallClock);
            case ExitObservation::stillRunning:
                break;
            }
            uncancellableDelay(interval, clock);
        }
        return std::nullopt;
    };
    if (auto ended =
            phase(SIGTERM, std::chrono::milliseconds(graceMilliseconds), processWaitGracePollInterval, false))
        return *ended;
    if (auto ended = phase(SIGKILL, processWaitKillPhase, processWaitKillPollInterval, true))
        return *ended;
    return exactKillAndReap(processIdentifier, processCustody, clock, wallClock);
}

TovikBridgeAgentExecutionTerminal
wait(std::int32_t processIdentifier, const TovikBridgeAgentExecutionProcessCustody& processCustody,
     std::int64_t timeoutMilliseconds, const TovikBridgeAgentExecutionPipeControl& pipeControl,
     std::int64_t terminationGraceMilliseconds, const TovikBridgeAgentExecutionClock& clock,
     const std::shared_ptr<const platform::WallClock>& wallClock) {
    const platform::Deadline deadline =
        platform::Deadline::after(std::chrono::milliseconds(timeoutMilliseconds), clock.now());
    const auto terminate = [&](ProcessWaitDisposition disposition) {
        return terminateAndReap(processIdentifier, processCustody, disposition, terminationGraceMilliseconds,
                                clock, wallClock);
    };
    while (true) {
        switch (observeExitWithoutReaping(processIdentifier)) {
        case ExitObservation::exitedNotReaped:
            return reapObserved(processIdentifier,
                                pipeControl.overflowed()
                                    ? std::optional(ProcessWaitDisposition::outputOverflow)
                                    : std::nullopt,
                                wallClock);
        case ExitObservation::cannotBeObserved:
            return exactKillAndReap(processIdentifier, processCustody, clock, wallClock);
        case ExitObservation::stillRunning:
            break;
        }
        if (platform::isCancelled())
            return terminate(ProcessWaitDisposition::cancelled);
        if (pipeControl.overflowed())
            return terminate(ProcessWaitDisposition::outputOverflow);
        if (clock.hasPassed(deadline))
            return terminate(ProcessWaitDisposition::timedOut);
        try {
            clock.sleep(processWaitPollInterval);
        } catch (const platform::CancellationError&) {
            return terminate(ProcessWaitDisposition::cancelled);
        }
    }
}

void killSuspendedAndReap(std::int32_t processIdentifier,
                          const std::shared_ptr<const platform::fs::UniqueFd>& processDescriptor,
                          const TovikBridgeAgentExecutionClock& clock) {
    (void)processWaitSendThroughDescriptor(processDescriptor, SIGKILL);
    const platform::Deadline end = platform::Deadline::after(processWaitSuspendedKillPhase, clock.now());
    while (true) {
        bool otherFailure = false;
        if (processWaitReapWithoutHanging(processIdentifier, otherFailure))
            return;
        if (otherFailure || clock.hasPassed(end))
            break;
        uncancellableDelay(processWaitKillPollInterval, clock);
    }
    const auto pass = [processIdentifier, processDescriptor] {
        (void)processWaitSendThroughDescriptor(processDescriptor, SIGKILL);
        bool otherFailure = false;
        return processWaitReapWithoutHanging(processIdentifier, otherFailure);
    };
    ProcessWaitExactReaper::shared().enqueue(pass, clock);
}

std::optional<ExactAuditToken> auditToken(std::int32_t processIdentifier,
                                          std::uint64_t expectedProcessStartIdentity) {
    if (processIdentifier < 1)
        return std::nullopt;
    const auto before = platform::linux_::startTicks(processIdentifier);
    if (!before)
        return std::nullopt;
    // A reaper job may outlive whoever installed the process seam; without one there is no
    // generation to confirm.
    const auto processes = platform::installedBackends()->process;
    if (!processes)
        return std::nullopt;
    const auto startIdentity = processes->startIdentity(processIdentifier);
    const auto after = platform::linux_::startTicks(processIdentifier);
    if (!after || *after != *before || startIdentity != expectedProcessStartIdentity)
        return std::nullopt;
    return ExactAuditToken{processIdentifier, processWaitVersionOf(*before)};
}

bool signalExact(const ExactAuditToken& token,
                 const std::shared_ptr<const platform::fs::UniqueFd>& processDescriptor,
                 std::int32_t signal) {
    if (token.processIdentifier < 1)
        return false;
    const auto ticks = platform::linux_::startTicks(token.processIdentifier);
    if (!ticks || processWaitVersionOf(*ticks) != token.processIdentifierVersion)
        return false;
    return processWaitSendThroughDescriptor(processDescriptor, signal);
}

bool exactReapPass(const TovikBridgeAgentExecutionProcessCustody& processCustody) {
    const std::int32_t processIdentifier = processCustody.processIdentity.processIdentifier;
    if (observeExitWithoutReaping(processIdentifier) == ExitObservation::exitedNotReaped) {
        bool otherFailure = false;
        return processWaitReapWithoutHanging(processIdentifier, otherFailure);
    }
    const auto token = auditToken(processIdentifier, processCustody.processIdentity.processStartIdentity);
    if (!token || token->processIdentifierVersion != processCustody.processIdentifierVersion)
        return true;
    (void)signalExact(*token, processCustody.processDescriptor, SIGKILL);
    return false;
}

void runExactReaperJob(const std::function<bool()>& pass, const TovikBridgeAgentExecutionClock& clock) noexcept {
    // The job is the body of a thread of its own, and the child is its alone: a pass or a delay
    // that fails (no memory to read the process's generation, say) is one more pass to come.
    const auto attempt = [](const auto& step) {
        try {
            return step();
        } catch (...) {
            return false;
        }
    };
    std::chrono::milliseconds delay = processWaitReaperFirstDelay;
    while (!attempt(pass)) {
        (void)attempt([&] {
            uncancellableDelay(delay, clock);
            return true;
        });
        delay = std::min(delay * 2, processWaitReaperDelayCap);
    }
}

void retainExactReap(const TovikBridgeAgentExecutionProcessCustody& processCustody,
                     const TovikBridgeAgentExecutionClock& clock) {
    ProcessWaitExactReaper::shared().enqueue([processCustody] { return exactReapPass(processCustody); },
                                             clock);
}

void uncancellableDelay(std::chrono::milliseconds delay, const TovikBridgeAgentExecutionClock& clock) {
    const platform::detail::ScopedTaskContext outsideCancellation(
        platform::detail::TaskContext{std::stop_token(), platform::detail::currentTaskContext().locals});
    try {
        clock.sleep(delay);
    } catch (const platform::CancellationError&) {
        // Not this task's: its cancellation cannot reach here.
    }
}

} // namespace tovik::bridge::TovikBridgeAgentExecutionProcessWait
