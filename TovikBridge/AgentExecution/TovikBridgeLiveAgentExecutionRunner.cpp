/*
 * Starts the requesting peer's own executable as a suspended child, publishes a receipt of the
 * launch, and lets the child begin its task only after a matching acknowledgement has been read.
 * The public entry moves the work to a detached task and waits for it, passing on the caller's
 * deadline and cancellation. Up to the release, a failure kills and reaps the child, stops the
 * output readers and is thrown as a pre-release error. After the release, the way the child ended
 * and what it printed are reported in the response. The order of the checks matters: identities,
 * files, cancellation and deadline are looked at again as late as possible before the release.
 */
#include "TovikBridge/AgentExecution/TovikBridgeLiveAgentExecutionRunner.hpp"

#include <signal.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionAcknowledgementReader.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionExecutable.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPaths.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipeCapture.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipeReader.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipes.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionProcessWait.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionReleaseGate.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionSpawn.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgePrivateReceiptArchive.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionByteEvidence.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionCoordinationReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionEnvironment.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionOutputExtractor.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {

namespace {

using RunnerPreReleaseError = TovikBridgeAgentExecutionPreReleaseError;
using RunnerExecutable = TovikBridgeAgentExecutionExecutable;
using RunnerCapture = TovikBridgeAgentExecutionPipeCapture;
namespace RunnerProcessWait = TovikBridgeAgentExecutionProcessWait;
namespace RunnerAcknowledgementReader = TovikBridgeAgentExecutionAcknowledgementReader;

// Handed to the process wait as its grace period, separate from the run time-out in the request.
constexpr std::int64_t runnerTerminationGraceMilliseconds = 500;
// Together with the 10 ms poll interval this allows about 50 polls after the child has ended
// before the readers are told to stop.
constexpr std::chrono::milliseconds runnerDrainLimit{500};
constexpr std::chrono::milliseconds runnerDrainPollInterval{10};
// Has to equal the number of readers started, one for stdout and one for stderr. A larger number
// would make each drain last its full limit; a smaller one could end it while a pipe is still
// being read.
constexpr std::int64_t runnerOutputReaders = 2;

// The path becomes one of the child's arguments. Arguments are C strings, so an embedded NUL would
// cut it short and the child would see another path than the receipt names.
bool runnerIsValidSocketPath(const std::string& path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

TovikBridgeOperationProcessIdentity runnerOperationIdentity(const RunnerExecutable& executable) {
    // The process number alone can be used again by the system after an exit; the start identity
    // and the signature hash tie the record to this one process and its code.
    return TovikBridgeOperationProcessIdentity{executable.processIdentifier, executable.processStartIdentity,
                                               executable.codeSignatureHash};
}

TovikBridgeAgentExecutionProcessIdentity runnerProcessIdentity(const RunnerExecutable& executable) {
    return TovikBridgeAgentExecutionProcessIdentity{runnerOperationIdentity(executable), executable.path,
                                                    executable.sha256};
}

// The acknowledgement echoes exactly what the host committed to, and was written between the
// publication and now.
bool runnerAcknowledgementMatches(const TovikBridgeAgentExecutionAcknowledgement& acknowledgement,
                                  const TovikBridgeAgentExecutionCoordinationReceipt& receipt,
                                  const platform::Bytes& receiptBytes, std::int64_t now) {
    // Both time bounds are inclusive. With a receipt published at 1000 and a current time of 1500,
    // the values 1000 and 1500 pass, while 999 and 1501 fail. The hash covers the whole published
    // receipt, so fields that are not compared one by one, such as the paths, are bound as well.
    return acknowledgement.version == 1 && acknowledgement.challenge == receipt.challenge &&
           acknowledgement.coordinationReceiptSHA256 ==
               TovikBridgeOperationReceiptCoding::sha256(receiptBytes) &&
           acknowledgement.requestingPeer == receipt.requestingPeer &&
           acknowledgement.process == receipt.process && acknowledgement.taskSHA256 == receipt.taskSHA256 &&
           acknowledgement.argumentsSHA256 == receipt.argumentsSHA256 &&
           acknowledgement.environmentSHA256 == receipt.environmentSHA256 &&
           acknowledgement.acknowledgedAt >= receipt.publishedAt && acknowledgement.acknowledgedAt <= now;
}

// Both coordination files still hold exactly the bytes this run published and accepted.
void runnerRequireUnchangedCoordinationFiles(const TovikBridgeAgentExecutionPaths& paths,
                                             const platform::Bytes& receiptBytes,
                                             const platform::Bytes& acknowledgementBytes) {
    // Whole contents are compared, not times or sizes. A file that has vanished or lost its exact
    // mode makes the read itself throw, which stops the release just the same.
    if (RunnerAcknowledgementReader::stableRead(paths.coordinationReceipt.path()) != receiptBytes ||
        RunnerAcknowledgementReader::stableRead(paths.acknowledgement.path()) != acknowledgementBytes)
        throw RunnerPreReleaseError::invalidAcknowledgement("coordination files changed before release");
}

// What a failure between the spawn and the release is reported as.
RunnerPreReleaseError runnerMappedPreReleaseError(const std::exception_ptr& error) {
    // Checked first, so a precise reason survives even if the task has been cancelled in the
    // meantime.
    if (const auto* preRelease = platform::errorAs<RunnerPreReleaseError>(error))
        return *preRelease;
    // Once the task is cancelled, an unrelated error that follows is also reported as the
    // cancellation.
    if (platform::errorAs<platform::CancellationError>(error) || platform::isCancelled())
        return RunnerPreReleaseError::cancelledBeforeRelease();
    // An error of some other type that reaches this point is reported as a changed identity.
    return RunnerPreReleaseError::executableIdentityChanged();
}

// One output pipe read to its end by a detached task of its own; the task owns and closes the
// read end.
platform::Task<RunnerCapture>
runnerStartReader(platform::fs::UniqueFd readEnd,
                  const std::shared_ptr<TovikBridgeAgentExecutionPipeControl>& control) {
    // Captures are const inside a lambda that is not mutable, so a descriptor held directly could
    // not be moved out. Going through a pointer allows that. The move leaves the holder empty, so
    // the body is good for one run.
    auto descriptor = std::make_shared<platform::fs::UniqueFd>(std::move(readEnd));
    return platform::Task<RunnerCapture>::detached([descriptor, control] {
        return TovikBridgeAgentExecutionPipeReader::read(std::move(*descriptor), *control);
    });
}

TovikBridgeAgentExecutionByteEvidence runnerEvidence(const RunnerCapture& capture) {
    return TovikBridgeAgentExecutionByteEvidence(capture.bytes, capture.truncated, capture.readErrorCode);
}

} // namespace

// The first clock serves deadlines and sleeps, the second only timestamps. The wall clock may be
// null; timestamps taken here are then 0.
TovikBridgeLiveAgentExecutionRunner::TovikBridgeLiveAgentExecutionRunner(
    TovikBridgeAgentExecutionClock clock, std::shared_ptr<const platform::WallClock> wallClock)
    : clock_(std::move(clock)), wallClock_(std::move(wallClock)) {}

TovikBridgeAgentExecutionTraceResponse
TovikBridgeLiveAgentExecutionRunner::run(const TovikBridgeAgentExecutionTraceRequest& request,
                                         const TovikBridgePeer& peer, const std::string& servingSocketPath) {
    // The task holds its own copy of the runner, so nothing it reads belongs to the caller. A
    // detached task sees none of the caller's task-local values: the deadline of the request the
    // caller serves (desktopOperationDeadline), by which every wait before the release ends, is
    // carried over by hand.
    auto run = platform::Task<TovikBridgeAgentExecutionTraceResponse>::detached(
        [runner = *this, request, peer, servingSocketPath,
         requestDeadline = automation::desktopOperationDeadline().get()] {
            // Sets the carried deadline again for the length of the call, so that the body can
            // read it as if it ran in the caller's task.
            return automation::desktopOperationDeadline().withValue(
                requestDeadline, [&] { return runner.runDetached(request, peer, servingSocketPath); });
        });
    // If the caller is already cancelled, the callback runs right here in the constructor. It
    // holds its own copy of the task handle and is removed when this function ends.
    const std::stop_callback cancellationLink(platform::detail::currentTaskContext().cancellation,
                                              [run] { run.cancel(); });
    // A cancellation does not cut this wait short. The caller gets its answer only when the
    // detached task has finished, which includes killing and reaping an unreleased child.
    return run.value();
}

std::int64_t TovikBridgeLiveAgentExecutionRunner::now() const {
    // Zero stands for a time that could not be read, because the clock is missing or gives no
    // usable value.
    if (!wallClock_)
        return 0;
    return wallClock_->now().millisecondsSince1970Floor().value_or(0);
}

TovikBridgeAgentExecutionTraceResponse
TovikBridgeLiveAgentExecutionRunner::runDetached(const TovikBridgeAgentExecutionTraceRequest& request,
                                                 const TovikBridgePeer& peer,
                                                 const std::string& servingSocketPath) const {
    // Checked before any directory, descriptor or process exists, so this refusal has nothing to
    // undo.
    if (!runnerIsValidSocketPath(servingSocketPath))
        throw RunnerPreReleaseError::invalidRequest("Bridge socket path is invalid");
    // The child is started from this path, and later captures of the child are made against this
    // record, so it has to be taken before the spawn.
    const RunnerExecutable peerExecutable = RunnerExecutable::capturePeer(peer);
    const TovikBridgeAgentExecutionPaths paths = TovikBridgeAgentExecutionPaths::validateAndPrepare(request);
    // One value ties the run together: it goes into the child's environment and the receipt, the
    // acknowledgement has to repeat it, and both the lockdown wait and the release use it.
    const std::string challenge = TovikBridgeAgentExecutionCoding::randomChallenge();
    const std::vector<std::string> arguments =
        TovikBridgeAgentExecutionCoding::arguments(request.task, request.maxSteps, servingSocketPath);
    // The hash is over the raw bytes of the task text, without JSON quoting. The argument list
    // below is hashed in its canonical encoding instead.
    const std::string taskSHA256 = TovikBridgeOperationReceiptCoding::sha256(
        std::span(reinterpret_cast<const std::uint8_t*>(request.task.data()), request.task.size()));
    const std::string argumentsSHA256 =
        TovikBridgeOperationReceiptCoding::sha256(TovikBridgeAgentExecutionCoding::canonicalData(arguments));

    TovikBridgeAgentExecutionPipes pipes;
    // Optional so that it can be built inside the try block: if building it throws, the pipes that
    // are already open still get closed.
    std::optional<TovikBridgeAgentExecutionReleaseGate> gate;
    try {
        gate.emplace(std::vector<std::int32_t>{pipes.stdoutRead(), pipes.stdoutWrite(), pipes.stderrRead(),
                                               pipes.stderrWrite()},
                     clock_);
    } catch (...) {
        pipes.closeAll();
        throw;
    }
    // For failures while no child exists. After the spawn, the larger catch block further down
    // takes over the cleanup.
    const auto closeDescriptors = [&] {
        pipes.closeAll();
        gate->closeAll();
    };
    TovikBridgeAgentExecutionEnvironment environment;
    try {
        // The environment names the child's ends of the gate, so it can only be made once the gate
        // is open.
        environment = TovikBridgeAgentExecutionEnvironment::make(
            paths.operationReceiptDirectory.path(), gate->childDescriptor(), gate->childReadinessDescriptor(),
            challenge, platform::env::snapshot());
    } catch (...) {
        closeDescriptors();
        throw;
    }

    // Read before the spawn, so the recorded time comes before the child exists and not some time
    // after.
    const std::int64_t spawnedAt = now();
    TovikBridgeAgentExecutionSpawn::SpawnedChild spawned;
    try {
        spawned = TovikBridgeAgentExecutionSpawn::spawnSuspended(peerExecutable.path, arguments,
                                                                 environment.environment, pipes, *gate);
    } catch (const RunnerPreReleaseError&) {
        // Errors that already have a pre-release kind keep it; others are wrapped as a spawn
        // failure that carries their description.
        closeDescriptors();
        throw;
    } catch (...) {
        closeDescriptors();
        throw RunnerPreReleaseError::spawnFailed(platform::localizedDescriptionOf(std::current_exception()));
    }
    const std::int32_t childPid = spawned.processIdentifier;
    // Shared because signals, the kill path and the later process wait all use it. The descriptor
    // refers to the process itself, so it cannot come to mean a later process with the same
    // number.
    const auto processDescriptor =
        std::make_shared<const platform::fs::UniqueFd>(std::move(spawned.processDescriptor));
    // Every wait for the child's lockdown and acknowledgement, and every check before its
    // release, ends by the start time-out or the request's own deadline, whichever comes first:
    // later, nobody would wait for the refusal that says nothing was released.
    const platform::Deadline startTimeout =
        platform::Deadline::after(std::chrono::milliseconds(request.startTimeoutMilliseconds), clock_.now());
    const std::optional<platform::Deadline> requestDeadline = automation::desktopOperationDeadline().get();
    // With a start time-out of 30 seconds and 20 seconds left on the request, the start has to
    // finish within 20. Without a request deadline the time-out stands alone.
    const platform::Deadline startDeadline =
        requestDeadline ? platform::Deadline::earliest(startTimeout, *requestDeadline) : startTimeout;

    const auto control = std::make_shared<TovikBridgeAgentExecutionPipeControl>();
    // Empty until started. If starting the first or second reader throws, the cleanup waits only
    // for those that exist.
    std::optional<platform::Task<RunnerCapture>> stdoutReader;
    std::optional<platform::Task<RunnerCapture>> stderrReader;

    // Declared outside the try block because the response is built from these values after the
    // release.
    RunnerExecutable childExecutable;
    std::int32_t processIdentifierVersion = 0;
    std::int64_t lockdownAcknowledgedAt = 0;
    TovikBridgeAgentExecutionCoordinationReceipt receipt;
    platform::Bytes receiptBytes;
    platform::Bytes acknowledgementBytes;
    std::int64_t acknowledgedAt = 0;
    try {
        // The readers start while the child is still suspended, so its output is taken from the
        // first byte and a full pipe cannot block it.
        stdoutReader = runnerStartReader(pipes.takeStdoutRead(), control);
        stderrReader = runnerStartReader(pipes.takeStderrRead(), control);

        childExecutable = RunnerExecutable::captureChild(childPid, peerExecutable);
        const auto token = RunnerProcessWait::auditToken(childPid, childExecutable.processStartIdentity);
        // The token has to exist and name the same process as the spawn did. Otherwise the number
        // may already belong to another process.
        if (!token || token->processIdentifier != childPid)
            throw RunnerPreReleaseError::executableIdentityChanged();
        processIdentifierVersion = token->processIdentifierVersion;

        // The helper returns zero on success and an error code otherwise. Resuming the child is
        // not yet the release: it runs on to confirm its lockdown, and the gate still holds back
        // the task.
        if (const std::int32_t failure =
                RunnerProcessWait::signalThroughDescriptor(processDescriptor, SIGCONT))
            throw RunnerPreReleaseError::releaseFailed(failure);
        gate->waitForLockdown(challenge, startDeadline);

        // Stamped right after the wait, before the identity check that follows, so the time of
        // that check is not counted in. The child has now run code of its own, which is why it is
        // captured again.
        lockdownAcknowledgedAt = now();
        (void)RunnerExecutable::captureChild(childPid, peerExecutable);

        receipt.version = 1;
        receipt.challenge = challenge;
        receipt.requestingPeer = runnerOperationIdentity(peerExecutable);
        receipt.process = runnerProcessIdentity(childExecutable);
        receipt.bridgeSocketPath = servingSocketPath;
        receipt.runRootPath = paths.runRoot.path();
        receipt.coordinationReceiptPath = paths.coordinationReceipt.path();
        receipt.acknowledgementPath = paths.acknowledgement.path();
        receipt.operationReceiptDirectoryPath = paths.operationReceiptDirectory.path();
        receipt.taskSHA256 = taskSHA256;
        receipt.maxSteps = request.maxSteps;
        receipt.startTimeoutMilliseconds = request.startTimeoutMilliseconds;
        receipt.runTimeoutMilliseconds = request.runTimeoutMilliseconds;
        receipt.arguments = arguments;
        receipt.argumentsSHA256 = argumentsSHA256;
        receipt.backgroundOnly = true;
        receipt.allowForeground = false;
        // Facts the host enforced, not the agent's word: its start confirmed that the kernel holds
        // the child, from its first instruction on, to starting no process and running no other
        // program (a shell included), or there would be no child.
        receipt.shellAvailable = false;
        receipt.processCreationLimit = 0;
        receipt.environmentPolicyVersion = environment.policyVersion;
        receipt.environmentKeys = environment.names;
        receipt.environmentSHA256 = environment.environmentSHA256;
        receipt.spawnedAt = spawnedAt;
        receipt.lockdownAcknowledgedAt = lockdownAcknowledgedAt;
        // Set last, because it is part of the bytes encoded next and is the earliest time an
        // acknowledgement may carry.
        receipt.publishedAt = now();

        // These exact bytes are kept for three uses: the hash that the acknowledgement must
        // repeat, the comparison with the file before the release, and the evidence in the
        // response.
        receiptBytes = TovikBridgeAgentExecutionCoding::canonicalData(receipt);
        try {
            TovikBridgePrivateReceiptArchive::writeAtomically(receiptBytes, receipt.coordinationReceiptPath);
        } catch (const platform::Error& error) {
            throw RunnerPreReleaseError::receiptPublicationFailed(error.localizedDescription());
        }

        // Uses the same deadline as the lockdown wait, so a slow lockdown leaves less time for the
        // acknowledgement.
        const RunnerAcknowledgementReader::ReadResult read =
            RunnerAcknowledgementReader::wait(receipt.acknowledgementPath, startDeadline, clock_);
        // The current time is read after the file was, so an acknowledgement written during the
        // wait is not taken for one from the future.
        if (!runnerAcknowledgementMatches(read.value, receipt, receiptBytes, now()))
            throw RunnerPreReleaseError::invalidAcknowledgement("challenge or launch commitments differ");
        acknowledgedAt = now();
        acknowledgementBytes = read.bytes;
        // A first comparison right after acceptance. It is repeated below, after the receipt
        // directory has been set up.
        runnerRequireUnchangedCoordinationFiles(paths, receiptBytes, acknowledgementBytes);

        // The wait may have been long, so both the peer and the child are checked again before
        // anything more is prepared for them.
        RunnerExecutable::revalidatePeer(peer, peerExecutable);
        (void)RunnerExecutable::captureChild(childPid, peerExecutable);
        platform::checkCancellation();
        if (clock_.hasPassed(startDeadline))
            throw RunnerPreReleaseError::acknowledgementTimedOut();

        // Done only once the acknowledgement is accepted, so a refused run does not get this far.
        // It takes time and touches the disk, hence the repeated checks after it.
        paths.provisionOperationReceiptDirectoryBeforeRelease();

        RunnerExecutable::revalidatePeer(peer, peerExecutable);
        (void)RunnerExecutable::captureChild(childPid, peerExecutable);
        runnerRequireUnchangedCoordinationFiles(paths, receiptBytes, acknowledgementBytes);

        paths.revalidateBeforeRelease();

        // The last point at which a cancellation or a passed deadline still means that nothing was
        // released. Slow work added below this line would weaken that promise.
        platform::checkCancellation();
        if (clock_.hasPassed(startDeadline))
            throw RunnerPreReleaseError::acknowledgementTimedOut();

        // Still inside the try block: if the release itself fails, the child is killed like after
        // any earlier failure.
        gate->release(challenge);
    } catch (...) {
        // No unreleased agent survives a failed run, and no reader outlives it.
        const std::exception_ptr error = std::current_exception();
        // The order matters. The gate is closed and the child is dead and reaped before the
        // readers are stopped, and they are stopped before being waited for, since a reader on a
        // pipe that stays open might not finish by itself.
        gate->closeAll();
        RunnerProcessWait::killSuspendedAndReap(childPid, processDescriptor, clock_);
        control->stop(true);
        if (stdoutReader)
            (void)stdoutReader->value();
        if (stderrReader)
            (void)stderrReader->value();
        // The error was saved before the cleanup, but whether the task is cancelled is asked only
        // now, so a cancellation during the cleanup can still decide the reported reason.
        throw runnerMappedPreReleaseError(error);
    }
    const std::int64_t releasedAt = now();

    // Identity, process version and descriptor travel together, so the wait can tell this child
    // from a later process with the same number.
    const TovikBridgeAgentExecutionProcessCustody custody{runnerOperationIdentity(childExecutable),
                                                          processIdentifierVersion, processDescriptor};
    // The run time-out is passed on only here, so time spent on lockdown and acknowledgement does
    // not use it up. The wait shares the control object with the readers.
    const TovikBridgeAgentExecutionTerminal terminal =
        RunnerProcessWait::wait(childPid, custody, request.runTimeoutMilliseconds, *control,
                                runnerTerminationGraceMilliseconds, clock_, wallClock_);

    // Has to come before the two value calls, which block until each reader is done. Without the
    // drain limit, a pipe that stays open could hold up the response.
    finishPipeDrain(*control);
    const RunnerCapture stdoutCapture = stdoutReader->value();
    const RunnerCapture stderrCapture = stderrReader->value();

    // Trouble on either stream counts, although only stdout is searched for a trace: a truncated
    // stderr alone already marks the output as failed.
    const bool streamFailed = stdoutCapture.readErrorCode || stdoutCapture.truncated ||
                              stderrCapture.readErrorCode || stderrCapture.truncated;
    const TovikBridgeAgentExecutionExtractedOutput output = TovikBridgeAgentExecutionOutputExtractor::extract(
        stdoutCapture.bytes,
        terminal.disposition == TovikBridgeAgentExecutionProcessDisposition::outputOverflow, streamFailed);

    TovikBridgeAgentExecutionTraceResponse response;
    response.version = 1;
    // The launch facts are copied from the receipt, not from the request, so the response repeats
    // what was published and acknowledged.
    response.process = receipt.process;
    response.requestingPeer = receipt.requestingPeer;
    response.bridgeSocketPath = receipt.bridgeSocketPath;
    response.runRootPath = receipt.runRootPath;
    response.coordinationReceiptPath = receipt.coordinationReceiptPath;
    response.acknowledgementPath = receipt.acknowledgementPath;
    response.operationReceiptDirectoryPath = receipt.operationReceiptDirectoryPath;
    response.taskSHA256 = receipt.taskSHA256;
    response.maxSteps = receipt.maxSteps;
    response.startTimeoutMilliseconds = receipt.startTimeoutMilliseconds;
    response.runTimeoutMilliseconds = receipt.runTimeoutMilliseconds;
    response.arguments = receipt.arguments;
    response.argumentsSHA256 = receipt.argumentsSHA256;
    response.backgroundOnly = receipt.backgroundOnly;
    response.allowForeground = receipt.allowForeground;
    response.shellAvailable = receipt.shellAvailable;
    response.processCreationLimit = receipt.processCreationLimit;
    response.environmentPolicyVersion = receipt.environmentPolicyVersion;
    response.environmentKeys = receipt.environmentKeys;
    response.environmentSHA256 = receipt.environmentSHA256;
    response.stdout = runnerEvidence(stdoutCapture);
    response.stderr = runnerEvidence(stderrCapture);
    // These bytes were held in memory in full, so they are recorded as not truncated and without a
    // read error.
    response.coordinationReceipt = TovikBridgeAgentExecutionByteEvidence(receiptBytes, false, std::nullopt);
    response.acknowledgement =
        TovikBridgeAgentExecutionByteEvidence(acknowledgementBytes, false, std::nullopt);
    response.processDisposition = terminal.disposition;
    response.outputDisposition = output.disposition;
    response.executionTrace = output.executionTrace;
    response.exitCode = terminal.exitCode;
    response.terminationSignal = terminal.terminationSignal;
    response.spawnedAt = spawnedAt;
    response.lockdownAcknowledgedAt = lockdownAcknowledgedAt;
    response.coordinationReceiptPublishedAt = receipt.publishedAt;
    response.acknowledgedAt = acknowledgedAt;
    response.releasedAt = releasedAt;
    response.terminalObservationEndedAt = terminal.endedAt;
    return response;
}

void TovikBridgeLiveAgentExecutionRunner::finishPipeDrain(
    TovikBridgeAgentExecutionPipeControl& control) const {
    // Counted from now, after the child has ended, so the drain gets its full limit even if the
    // run used up all its time.
    const platform::Deadline deadline = platform::Deadline::after(runnerDrainLimit, clock_.now());
    try {
        // If both readers have already finished, the loop ends without a single sleep.
        while (!clock_.hasPassed(deadline) && control.finishedReaders() < runnerOutputReaders)
            clock_.sleep(runnerDrainPollInterval);
    } catch (const platform::CancellationError&) {
        // A cancellation here is not passed on: the agent has already run, so the readers are
        // stopped and the caller still gets a response about it.
        control.stop(true);
        return;
    }
    // Reached both when the two readers are done and when the limit has passed.
    control.stopAfterDrain();
}

} // namespace tovik::bridge
