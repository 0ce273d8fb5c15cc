#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/StartIdentityObservation.hpp"

// What Linux tells about another process, read from /proc and probed with signal 0. A process
// id of 0 or less names no process here: every function answers "nothing" or false for it
// without asking the kernel (signal 0 to such an id would probe whole process groups).

namespace platform::linux_ {

// When the process started, in microseconds since 1970: its start time after boot from
// /proc/<pid>/stat plus this process's boot instant (`bootSeconds`), which a step of the wall
// clock does not move. Together with the process id it names one process generation, and every
// process of the user reads the same value for it whenever it asks. Its resolution is the
// kernel's clock tick. Nothing when the process does not exist or cannot be read.
std::optional<std::uint64_t> processStartIdentity(std::int32_t pid);

// The same reading, classified: an id below 1 is `unavailable` without any read; a process
// whose /proc entry is gone (ENOENT, ESRCH) is `absent`; one that may not be read (EACCES,
// EPERM, as under the `hidepid` mount option) is `permissionDenied`; any other failure, and a
// short or unparsable stat line, is `unavailable`, as is a boot instant that cannot be had.
process::StartIdentityObservation processStartIdentityObservation(std::int32_t pid);

// The same, counted from the boot instant `bootInstant` gives (seconds since 1970).
process::StartIdentityObservation
processStartIdentityObservation(std::int32_t pid,
                                const std::function<std::optional<std::uint64_t>()>& bootInstant);

// The kernel's boot time in seconds since 1970 ("btime" in /proc/stat) as it reads now: the wall
// clock minus the time since boot, moved by every step of the wall clock.
std::optional<std::uint64_t> reportedBootSeconds();

// The user the process acts as: the second (effective) field of "Uid:" in /proc/<pid>/status.
// Nothing when the process does not exist or the line cannot be read.
std::optional<std::uint32_t> effectiveUserID(std::int32_t pid);

// The ids of every process in this pid namespace (the all-digit entries of /proc), ascending.
// Throws PosixError when /proc cannot be listed.
std::vector<std::int32_t> allProcessIdentifiers();

// This process's arguments as the kernel keeps them (/proc/self/cmdline), the program name
// first. Throws PosixError when they cannot be read.
std::vector<std::string> currentProcessArguments();

// An identity of the process generation that no other process of this boot shares: its start
// time in clock ticks after boot times 2^22 plus its process id (ids never exceed 2^22). Two
// generations could only collide if the same id were handed out twice within one clock tick,
// which needs the whole id space to be used up in that tick. Chosen over the inode of a
// process file descriptor, which is unique only on recent kernels and may be refused by a
// sandbox, so that the value means the same everywhere. Nothing when the process does not
// exist or cannot be read.
std::optional<std::uint64_t> kernelUniqueIdentity(std::int32_t pid);

// Whether the process exists, probed with signal 0: a process that may not be signalled
// (EPERM) exists. A terminated child that its parent has not yet reaped still exists.
bool isAlive(std::int32_t pid);
// Whether signal 0 may be sent to the process: false for a process that refuses it (EPERM).
bool acceptsSignals(std::int32_t pid);
// Whether the process exists, as a three-way answer: present when /proc/<pid>/stat names a
// process (not a thread of one) in any state but zombie; absent when signal 0 finds no such
// process (ESRCH); unknown (nothing) for an id below 1, a zombie, a thread id and every other
// outcome.
std::optional<bool> presence(std::int32_t pid);

// The path of the process's executable (the target of /proc/<pid>/exe); a file removed since it
// was started ends in " (deleted)". Nothing when the process does not exist or its link cannot
// be read.
std::optional<std::string> executablePath(std::int32_t pid);

// The device of the file system that holds the process's executable, told from what the kernel
// already knows of the open file, without a question to that file system: one that never
// answers (a FUSE mount whose server hangs) leaves it answered all the same. Nothing when the
// process does not exist or is not the caller's to look at.
std::optional<std::uint64_t> executableDevice(std::int32_t pid);

// How many pid namespaces, from that of this /proc down to the process's own, give the process
// an id (the ids of its "NSpid:" line): 1 when it lives in this /proc's pid namespace itself.
// Read from its status, which any user may read. Nothing when the process does not exist.
std::optional<std::size_t> pidNamespaceDepth(std::int32_t pid);

// This process's executable (the target of /proc/self/exe).
std::optional<std::string> currentExecutablePath();

} // namespace platform::linux_
