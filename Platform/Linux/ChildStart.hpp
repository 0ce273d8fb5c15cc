#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"

// How this system starts another program on Linux: fork, a child-side preparation made only of
// async-signal-safe calls, and execve. `ChildRunner` and the stopped spawn of an agent run both
// go through `startChild`.

namespace platform::linux_ {

// One descriptor of this process that the child receives under a chosen number.
struct ChildDescriptor {
    std::int32_t source = -1;
    std::int32_t target = -1;
    friend bool operator==(const ChildDescriptor&, const ChildDescriptor&) = default;
};

// The steps of a child's start, each named after the call that does it (the operation of the
// error).
#define PLATFORM_CHILD_START_STEP_CASES(X)                                                                   \
    X(placeDescriptor, "dup2")                                                                               \
    X(newSession, "setsid")                                                                                  \
    X(endWithStarter, "prctl")                                                                               \
    X(closeOnExec, "close_range")                                                                            \
    X(resetSignals, "sigaction")                                                                             \
    X(trace, "ptrace")                                                                                       \
    X(isolate, "clone")                                                                                      \
    X(mapIdentity, "uid_map")                                                                                \
    X(mountPrivately, "mount")                                                                               \
    X(ownKeyring, "keyctl")                                                                                  \
    X(dropCapabilities, "capset")                                                                            \
    X(lockDown, "seccomp")                                                                                   \
    X(execute, "execve")                                                                                     \
    X(observe, "waitpid")
PLATFORM_ENUM(ChildStartStep, PLATFORM_CHILD_START_STEP_CASES)
#undef PLATFORM_CHILD_START_STEP_CASES

// A child that never ran its program: the step that failed (for a placed descriptor, which one,
// as its index in the request) and the system's error number. The child is reaped by then.
class ChildStartError : public PosixError {
public:
    ChildStartError(ChildStartStep step, std::int32_t descriptorIndex, int errorNumber, std::string path);

    ChildStartStep step() const { return step_; }
    // The index in `ChildStartRequest::descriptors` of a failed placement; -1 for other steps.
    std::int32_t descriptorIndex() const { return descriptorIndex_; }

private:
    ChildStartStep step_;
    std::int32_t descriptorIndex_;
};

// A child whose descriptors do not fit under this process's open-file soft limit
// (RLIMIT_NOFILE), refused before anything is created: until its exec the child holds a
// private copy of every source and its report channel above every number it keeps, so the
// limit must reach past them. EMFILE from "getrlimit".
class ChildDescriptorLimitError : public PosixError {
public:
    ChildDescriptorLimitError(std::uint64_t softLimit, std::uint64_t neededLimit, std::string path);

    std::uint64_t softLimit() const { return softLimit_; }
    // The lowest soft limit under which the child's descriptors fit.
    std::uint64_t neededLimit() const { return neededLimit_; }
    // "soft limit RLIMIT_NOFILE is <limit>; the child needs at least <needed>"
    std::optional<std::string> errorDescription() const override;

private:
    std::uint64_t softLimit_;
    std::uint64_t neededLimit_;
};

struct ChildStartRequest {
    // Absolute; never searched for.
    std::string executablePath;
    // The whole argument vector, the program name first.
    std::vector<std::string> arguments;
    // "NAME=value" strings; nothing: this process's own environment.
    std::optional<std::vector<std::string>> environment;
    // The child's descriptors besides `inheritedDescriptors`, placed in this order; the targets
    // are distinct. Every other descriptor is closed at the exec.
    std::vector<ChildDescriptor> descriptors;
    // Numbers the child keeps as this process has them (when open), e.g. the host's stderr.
    std::vector<std::int32_t> inheritedDescriptors;
    // The child leads a session of its own.
    bool newSession = false;
    // The child is killed (SIGKILL) when the thread that starts it ends, the whole process with
    // it, however it ends: a crash or a kill of this process leaves no such child running. A
    // start that finds this process already gone runs nothing.
    bool endsWithStarter = false;
    // The new program sits stopped (SIGSTOP) at its first instruction until SIGCONT: the child
    // is traced through its exec and let go stopped. A kernel that refuses tracing fails the
    // start at `trace` before the program is executed.
    bool stopAtExec = false;
    // From its first instruction on, the new program is held to itself, root or not, by two
    // things no later call of its own can lift.
    //
    // Where it runs: as the first process of a pid namespace of its own, with a /proc of its own,
    // in a user namespace of its own that maps only this process's user and group, with no
    // capability left, its own System V IPC and /dev/shm, and a session keyring of its own, empty
    // (its starter's keys are not its). So it names no process outside (a pid of another process
    // is no process to it, for a signal, a /proc entry or any call that takes a pid), the kernel
    // refuses it the memory and descriptors of every process outside its user namespace, and it
    // has no user or group to change to; the kernel's own settings (/proc/sys, /sys, cgroups,
    // which could stop, end or start processes) it sees read-only.
    // As the first process of its namespace it ignores a signal whose action is the default,
    // except SIGKILL and SIGSTOP from this side.
    //
    // A filter the kernel applies from before its exec: it starts no process (threads only) and
    // executes no other program; it traces, reads or writes no process, takes no descriptor of
    // one, opens a process descriptor only of itself, compares no descriptors of two; it changes
    // no credential (no user, group, group list or capability set), hands its session keyring to
    // no parent, takes no lease on a file, and leaves the signal its starter's end sends it as it
    // is. The filter lets through the one exec that its tracer lets pass, and hands no call to a
    // listener of the program's own.
    //
    // Needs `stopAtExec`. A kernel that will not give the child one of these fails the start at
    // `isolate`, `mapIdentity`, `mountPrivately`, `ownKeyring`, `dropCapabilities` or `lockDown`
    // before the program runs; so does a starter that is neither root nor dumpable, whose child
    // may not write its own maps (`mapIdentity`, EACCES).
    bool lockDown = false;
};

// The lowest open-file soft limit under which the child of `request` gets its descriptors: one
// above its highest kept number (and above standard error) plus a slot for each private copy
// and one for the report channel. Only the numbers of the request count, not its sources.
std::uint64_t descriptorLimitNeeded(const ChildStartRequest& request);

// Throws ChildDescriptorLimitError when this process's soft limit is below what the child of
// `request` needs; a limit that cannot be read refuses nothing.
void requireDescriptorLimit(const ChildStartRequest& request);

// The started child, unreaped, with the process file descriptor taken right after the fork.
struct StartedChild {
    std::int32_t processIdentifier = 0;
    fs::UniqueFd processDescriptor;
};

// Starts the child with an empty signal mask and every signal at its default action. A request
// that is not absolute or holds a NUL byte, or locks down a child it does not stop at its exec,
// is PosixError(EINVAL, "execve"); a lock-down this machine has no filter for is
// PosixError(ENOSYS, "seccomp"); one whose descriptors do not fit under the open-file soft limit
// is ChildDescriptorLimitError; a fork failure is PosixError("fork"); namespaces the kernel
// refuses are ChildStartError at `isolate`, with nothing started; a failure in the child before
// its program runs is ChildStartError, after the child was reaped. With `stopAtExec` the call
// returns once the child is stopped; a locked-down child only once its exec was seen held at the
// filter, the proof that the kernel holds the program to it.
StartedChild startChild(const ChildStartRequest& request);

// Kills a started child that nothing has reaped yet (through its process file descriptor) and
// reaps it; for a caller that cannot use the child it was given.
void discardStartedChild(const StartedChild& child);

} // namespace platform::linux_
