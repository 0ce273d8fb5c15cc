/*
 * Owns the four pipe ends and decides who closes each. Flags under the lock record which ends have
 * left this object's ownership; whoever flips a flag first does the close or takes the descriptor,
 * and later callers find nothing to do. The stored numbers are never reset, so the flags alone
 * tell whether an end is still owned.
 */
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPipes.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge {

namespace {

void agentPipesClose(std::int32_t descriptor) {
    if (descriptor >= 0)
        (void)::close(descriptor);
}

bool agentPipesSetCloseOnExec(std::int32_t descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFD);
    return flags >= 0 && ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC) == 0;
}

} // namespace

TovikBridgeAgentExecutionPipes::TovikBridgeAgentExecutionPipes() {
    // Created close-on-exec at once so no other thread's child inherits an end in between.
    int stdoutEnds[2];
    if (::pipe2(stdoutEnds, O_CLOEXEC) != 0)
        throw TovikBridgeAgentExecutionPreReleaseError::spawnFailed(std::strerror(errno));
    int stderrEnds[2];
    if (::pipe2(stderrEnds, O_CLOEXEC) != 0) {
        // Saved first, because the two closes below may change `errno`.
        const int failure = errno;
        agentPipesClose(stdoutEnds[0]);
        agentPipesClose(stdoutEnds[1]);
        throw TovikBridgeAgentExecutionPreReleaseError::spawnFailed(std::strerror(failure));
    }
    stdoutRead_ = stdoutEnds[0];
    stdoutWrite_ = stdoutEnds[1];
    stderrRead_ = stderrEnds[0];
    stderrWrite_ = stderrEnds[1];
    // The ends are members by now, but a constructor that throws gets no destructor call, so
    // `closeAll` has to run here by hand.
    for (const std::int32_t descriptor : {stdoutRead_, stdoutWrite_, stderrRead_, stderrWrite_}) {
        if (!agentPipesSetCloseOnExec(descriptor)) {
            closeAll();
            throw TovikBridgeAgentExecutionPreReleaseError::spawnFailed("cannot set close-on-exec");
        }
    }
}

TovikBridgeAgentExecutionPipes::~TovikBridgeAgentExecutionPipes() {
    closeAll();
}

void TovikBridgeAgentExecutionPipes::closeAll() {
    bool writesClosed = false;
    bool stdoutReadReleased = false;
    bool stderrReadReleased = false;
    {
        // Ownership is claimed under the lock and the closing happens after it. A racing
        // `closeParentWrites` or take sees the flags already set, so no number is closed twice,
        // which could hit an unrelated file that has since reused it.
        const std::lock_guard guard(lock_);
        if (allClosed_)
            return;
        allClosed_ = true;
        writesClosed = std::exchange(parentWritesClosed_, true);
        stdoutReadReleased = std::exchange(stdoutReadReleased_, true);
        stderrReadReleased = std::exchange(stderrReadReleased_, true);
    }
    if (!stdoutReadReleased)
        agentPipesClose(stdoutRead_);
    if (!stderrReadReleased)
        agentPipesClose(stderrRead_);
    if (!writesClosed) {
        agentPipesClose(stdoutWrite_);
        agentPipesClose(stderrWrite_);
    }
}

void TovikBridgeAgentExecutionPipes::closeParentWrites() {
    {
        const std::lock_guard guard(lock_);
        // Both write ends share one flag and go together. While the host keeps a write end open, a
        // reader cannot see end of file even after the child has exited.
        if (allClosed_ || std::exchange(parentWritesClosed_, true))
            return;
    }
    agentPipesClose(stdoutWrite_);
    agentPipesClose(stderrWrite_);
}

platform::fs::UniqueFd TovikBridgeAgentExecutionPipes::takeStdoutRead() {
    return takeReadEnd(stdoutReadReleased_, stdoutRead_);
}

platform::fs::UniqueFd TovikBridgeAgentExecutionPipes::takeStderrRead() {
    return takeReadEnd(stderrReadReleased_, stderrRead_);
}

// `released` refers to one of the two member flags, so it must be touched only under the lock.
// `closeAll` sets the same flags, which is why a take after it yields an invalid descriptor.
platform::fs::UniqueFd TovikBridgeAgentExecutionPipes::takeReadEnd(bool& released, std::int32_t descriptor) {
    const std::lock_guard guard(lock_);
    if (std::exchange(released, true))
        return {};
    return platform::fs::UniqueFd(descriptor);
}

bool TovikBridgeAgentExecutionPipes::parentWritesClosed() const {
    const std::lock_guard guard(lock_);
    return parentWritesClosed_;
}

bool TovikBridgeAgentExecutionPipes::allClosed() const {
    const std::lock_guard guard(lock_);
    return allClosed_;
}

} // namespace tovik::bridge
