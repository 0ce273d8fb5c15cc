#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Enum.hpp"

namespace platform::process {

// How a child ended: with an exit code, or by a signal it did not handle.
struct Termination {
#define PLATFORM_TERMINATION_REASON_CASES(X) X(exit, 1) X(uncaughtSignal, 2)
    PLATFORM_NESTED_ENUM(Reason, PLATFORM_TERMINATION_REASON_CASES)
#undef PLATFORM_TERMINATION_REASON_CASES

    Reason reason = Reason::exit;
    // The exit code, or the number of the signal that ended the child.
    std::int32_t status = 0;

    static Termination exited(std::int32_t code) { return {Reason::exit, code}; }
    static Termination signalled(std::int32_t signal) { return {Reason::uncaughtSignal, signal}; }
    friend bool operator==(const Termination&, const Termination&) = default;
};

// What one output pipe of a child delivered: its first `limit` bytes. Everything beyond is
// still read (so the child never blocks on a full pipe) and counted, but not kept.
class CapturedOutput {
public:
    static constexpr std::int64_t limit = 64 * 1024;

    // Takes the room for everything it keeps, so that appending never allocates: a child's
    // waiter drains its pipes with no one to hand a want of memory to.
    void reserve();
    // Allocates only when not reserved.
    void append(std::span<const std::uint8_t> bytes);
    Bytes bytes() const;
    // Every byte read, kept or not.
    std::int64_t totalBytes() const;

private:
    mutable std::mutex mutex_;
    Bytes kept_;
    std::int64_t total_ = 0;
};

// A started child process. Its outputs are drained while it runs, and it is reaped when it
// ends; dropping the last handle of a child that still runs kills it (then it is reaped too).
// Thread-safe.
class Child {
public:
    // What the child's waiter fills in; shared with it, so it outlives the handle.
    struct Record {
        explicit Record(std::int32_t pid) : processIdentifier(pid) {}
        const std::int32_t processIdentifier;
        CapturedOutput standardOutput;
        CapturedOutput standardError;
        // Delivered once the child has ended, been reaped and its pipes drained; continuations
        // run on the waiter's thread outside every lock.
        const std::shared_ptr<OneShot<Termination>> exit = OneShot<Termination>::make();
    };

    virtual ~Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    std::int32_t processIdentifier() const { return record_->processIdentifier; }
    bool isRunning() const { return !record_->exit->isDelivered(); }

    // The first CapturedOutput::limit bytes of a piped output so far (empty when not piped);
    // complete once the child has ended.
    Bytes standardOutput() const { return record_->standardOutput.bytes(); }
    Bytes standardError() const { return record_->standardError.bytes(); }
    std::int64_t standardOutputByteCount() const { return record_->standardOutput.totalBytes(); }
    std::int64_t standardErrorByteCount() const { return record_->standardError.totalBytes(); }

    // The one-shot completion of the child's end, for callers that resume on it. It fails with
    // PosixError(ECHILD) only when something else reaped the child (SIGCHLD ignored), so that
    // its status is lost, or with std::bad_alloc when there was then no memory to say so.
    std::shared_ptr<OneShot<Termination>> exit() const { return record_->exit; }
    // Blocks until the child has ended or `deadline` passes (nothing then); rethrows the
    // failure above. For detached workers; tasks wait on `exit()` instead.
    std::optional<Termination> waitUntilExit(const Deadline& deadline) const { return record_->exit->wait(deadline); }

    // SIGTERM and SIGKILL. Nothing happens once the child has ended.
    virtual void terminate() = 0;
    virtual void kill() = 0;

    // Writes to a piped standard input, blocking while the child does not read; throws
    // PosixError (EPIPE once the child closed it or ended, EBADF when stdin is not piped or
    // already closed).
    virtual void writeStandardInput(std::span<const std::uint8_t> bytes) = 0;
    // The child reads end of file from here on.
    virtual void closeStandardInput() = 0;

protected:
    explicit Child(std::shared_ptr<Record> record) : record_(std::move(record)) {}

    const std::shared_ptr<Record> record_;
};

// What to start: an absolute executable path (no search path, no shell) and its arguments
// (without the program name, which is the path). Standard input and output are /dev/null and
// standard error is this process's, unless piped. Only these three descriptors reach the child.
struct LaunchRequest {
    std::string executablePath;
    std::vector<std::string> arguments = {};
    bool pipeStandardInput = false;
    bool pipeStandardOutput = false;
    bool pipeStandardError = false;
    // Standard error goes into the standard-output pipe too (with `pipeStandardOutput`), so a
    // tool's messages and output arrive as one text in the order written.
    bool standardErrorToStandardOutput = false;
};

// Starts child processes. The one way the system runs another program, with one second entry:
// the stopped spawn of a supervised agent run (`platform::linux_::startChild` with
// `stopAtExec`), whose child its run alone waits for and reaps, so no waiter of this runner may
// take it. Both share the same child-side preparation.
class ChildRunner {
public:
    virtual ~ChildRunner() = default;

    // Starts the child; a failure to start is a PosixError carrying its errno.
    virtual std::shared_ptr<Child> launch(const LaunchRequest& request) = 0;
};

} // namespace platform::process
