/*
 * Builds two socket pairs between a host and a child it starts, and runs a two-step handshake over
 * them. The constructor creates both pairs and picks the numbers the child will see. After the
 * spawn, closeInheritedEnds must run before waitForLockdown can see end of file, and release then
 * sends the challenge the other way. Each host end has a closed flag, guarded by one lock, and
 * whoever sets the flag first does the close.
 */
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionReleaseGate.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge {

namespace {

using ReleaseGateError = TovikBridgeAgentExecutionPreReleaseError;

constexpr std::size_t releaseGateChallengeBytes = 64;
// Larger than the 64-byte challenge, so a single read can already reveal trailing bytes.
constexpr std::int64_t releaseGateReadPiece = 128;
constexpr std::chrono::milliseconds releaseGatePollInterval{1};

void releaseGateClose(std::int32_t descriptor) {
    if (descriptor >= 0)
        (void)::close(descriptor);
}

bool releaseGateSetCloseOnExec(std::int32_t descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFD);
    return flags >= 0 && ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool releaseGateSetNonBlocking(std::int32_t descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

// Walks upward from 198 to 253 and stops at the second free number, so the lower one becomes the
// release end. With 198 and 199 excluded the result is 200 and 201; the two need not be adjacent.
std::optional<TovikBridgeAgentExecutionReleaseGate::ChildDescriptors>
TovikBridgeAgentExecutionReleaseGate::childDescriptors(const std::vector<std::int32_t>& excludingDescriptors,
                                                       const std::vector<std::int32_t>& hostEnds) {
    std::vector<std::int32_t> chosen;
    for (std::int32_t candidate = firstChildDescriptor;
         candidate < firstChildDescriptor + childDescriptorCandidates && chosen.size() < 2; ++candidate) {
        const auto taken = [candidate](const std::vector<std::int32_t>& list) {
            return std::find(list.begin(), list.end(), candidate) != list.end();
        };
        if (!taken(excludingDescriptors) && !taken(hostEnds))
            chosen.push_back(candidate);
    }
    // One free number is not enough, because each channel needs its own.
    if (chosen.size() < 2)
        return std::nullopt;
    return ChildDescriptors{chosen[0], chosen[1]};
}

TovikBridgeAgentExecutionReleaseGate::TovikBridgeAgentExecutionReleaseGate(
    const std::vector<std::int32_t>& excludingDescriptors, TovikBridgeAgentExecutionClock clock)
    : clock_(std::move(clock)) {
    // Created close-on-exec at once so no other thread's spawn inherits an end in between.
    int releaseEnds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, releaseEnds) != 0)
        throw ReleaseGateError::spawnFailed(std::strerror(errno));
    int readinessEnds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, readinessEnds) != 0) {
        // Saved first, because the closes below may overwrite errno.
        const int failure = errno;
        releaseGateClose(releaseEnds[0]);
        releaseGateClose(releaseEnds[1]);
        throw ReleaseGateError::spawnFailed(std::strerror(failure));
    }
    writeDescriptor_ = releaseEnds[0];
    readDescriptor_ = releaseEnds[1];
    readinessReadDescriptor_ = readinessEnds[0];
    readinessWriteDescriptor_ = readinessEnds[1];

    const auto numbers =
        childDescriptors(excludingDescriptors, {readDescriptor_, writeDescriptor_, readinessReadDescriptor_,
                                                readinessWriteDescriptor_});
    if (!numbers) {
        // The destructor does not run when a constructor throws, so every failure from here on has
        // to close the four ends itself.
        closeAll();
        throw ReleaseGateError::spawnFailed("no release-gate descriptor available");
    }
    childDescriptor_ = numbers->release;
    childReadinessDescriptor_ = numbers->readiness;

    for (const std::int32_t descriptor :
         {readDescriptor_, writeDescriptor_, readinessReadDescriptor_, readinessWriteDescriptor_}) {
        if (!releaseGateSetCloseOnExec(descriptor)) {
            closeAll();
            throw ReleaseGateError::spawnFailed("cannot protect release-gate descriptor");
        }
    }
    // Writes to the release channel use MSG_NOSIGNAL, so a gone child never raises SIGPIPE.
    if (!releaseGateSetNonBlocking(readinessReadDescriptor_)) {
        closeAll();
        throw ReleaseGateError::spawnFailed("cannot configure lockdown readiness");
    }
}

TovikBridgeAgentExecutionReleaseGate::~TovikBridgeAgentExecutionReleaseGate() {
    closeAll();
}

// Safe to repeat: the descriptor fields keep their old numbers after a close, so only the flags
// tell whether a number still belongs to this gate.
void TovikBridgeAgentExecutionReleaseGate::closeAll() {
    bool readClosed = false;
    bool writeClosed = false;
    bool readinessWriteClosed = false;
    bool readinessReadClosed = false;
    {
        // The flags are claimed together under the lock and the closes happen after it is dropped,
        // so two callers can never both close one number.
        const std::lock_guard guard(lock_);
        readClosed = std::exchange(parentReadClosed_, true);
        writeClosed = std::exchange(writeClosed_, true);
        readinessWriteClosed = std::exchange(parentReadinessWriteClosed_, true);
        readinessReadClosed = std::exchange(readinessReadClosed_, true);
    }
    if (!readClosed)
        releaseGateClose(readDescriptor_);
    if (!writeClosed)
        releaseGateClose(writeDescriptor_);
    if (!readinessWriteClosed)
        releaseGateClose(readinessWriteDescriptor_);
    if (!readinessReadClosed)
        releaseGateClose(readinessReadDescriptor_);
}

// While the host keeps its copy of the readiness write end, the read end never reports end of
// file; while it keeps the release read end, a write to a gone child does not fail.
void TovikBridgeAgentExecutionReleaseGate::closeInheritedEnds() {
    bool readClosed = false;
    bool readinessWriteClosed = false;
    {
        const std::lock_guard guard(lock_);
        readClosed = std::exchange(parentReadClosed_, true);
        readinessWriteClosed = std::exchange(parentReadinessWriteClosed_, true);
    }
    if (!readClosed)
        releaseGateClose(readDescriptor_);
    if (!readinessWriteClosed)
        releaseGateClose(readinessWriteDescriptor_);
}

void TovikBridgeAgentExecutionReleaseGate::waitForLockdown(const std::string& challenge,
                                                           const platform::Deadline& deadline) {
    // Checked before the first read, so a challenge that is already waiting does not count once
    // the deadline is reached.
    if (clock_.hasPassed(deadline))
        throw ReleaseGateError::acknowledgementTimedOut();
    std::string received;
    std::uint8_t piece[releaseGateReadPiece];
    while (true) {
        std::optional<std::int64_t> count;
        try {
            count = platform::fs::readSome(readinessReadDescriptor_, piece, releaseGateReadPiece);
        } catch (const platform::PosixError& error) {
            // The read end is non-blocking, so these two codes only mean that nothing has arrived
            // yet; any other error ends the wait.
            if (error.errorNumber() != EAGAIN && error.errorNumber() != EWOULDBLOCK)
                throw ReleaseGateError::invalidAcknowledgement("Agent child lockdown readiness read failed");
            clock_.sleep(releaseGatePollInterval);
            count = std::nullopt;
        }
        if (count && *count > 0) {
            received.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(*count));
            // Fails as soon as a 65th byte arrives, without waiting for end of file, which also
            // bounds how much is kept.
            if (received.size() > releaseGateChallengeBytes)
                throw ReleaseGateError::invalidAcknowledgement(
                    "Agent child lockdown readiness contained trailing bytes");
        } else if (count && *count == 0) {
            // End of file closes the read end whether or not the challenge matches; the other
            // failures leave it open for closeAll.
            bool alreadyClosed = false;
            {
                const std::lock_guard guard(lock_);
                alreadyClosed = std::exchange(readinessReadClosed_, true);
            }
            if (!alreadyClosed)
                releaseGateClose(readinessReadDescriptor_);
            // Compared only at end of file, so a short prefix fails here and a full challenge
            // without a close keeps the wait going.
            if (received == challenge)
                return;
            throw ReleaseGateError::invalidAcknowledgement(
                "Agent child did not attest process creation lockdown");
        }
        // Runs after every pass that brought data or slept, so a child that sends slowly cannot
        // outlast the deadline.
        if (clock_.hasPassed(deadline))
            throw ReleaseGateError::acknowledgementTimedOut();
    }
}

void TovikBridgeAgentExecutionReleaseGate::release(const std::string& challenge) {
    // Tested before the channel is claimed, so a wrong size leaves it open for a later call.
    if (challenge.size() != releaseGateChallengeBytes)
        throw ReleaseGateError::releaseFailed(EINVAL);
    {
        const std::lock_guard guard(lock_);
        // Claiming the flag before writing keeps a concurrent closeAll from closing the descriptor
        // in the middle of a send. It also makes the attempt final: a failed write cannot be
        // retried.
        if (std::exchange(writeClosed_, true))
            throw ReleaseGateError::releaseFailed(EALREADY);
    }
    std::size_t written = 0;
    while (written < challenge.size()) {
        const ssize_t count =
            ::send(writeDescriptor_, challenge.data() + written, challenge.size() - written, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // A zero count sets no errno, so EIO stands in for it.
            const int failure = count < 0 ? errno : EIO;
            releaseGateClose(writeDescriptor_);
            throw ReleaseGateError::releaseFailed(failure);
        }
        // A send may take only part: after 40 of 64 bytes the next one starts at offset 40 with 24
        // left.
        written += static_cast<std::size_t>(count);
    }
    // The close gives the child its end of file after the challenge.
    releaseGateClose(writeDescriptor_);
}

} // namespace tovik::bridge
