/*
 * Checks waiting, termination and reaping against real processes while time itself is scripted. A
 * test starts a child, takes its custody while the pid still names it, and installs a hook that
 * runs inside the code's own sleeps; the hook moves the clock, requests cancellation or blocks
 * until the kernel has ended the child. This makes each run take the same steps without real
 * delays, apart from the one call that uses the real clock. The results are then judged by the
 * returned terminal, by the recorded sleeps and by asking the kernel whether the pid is still an
 * unreaped child. Helper objects kill and reap what a test leaves over when they are destroyed.
 */
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionProcessWait.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Linux/ProcessGeneration.hpp"
#include "Platform/Linux/ProcessInformation.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "TovikBridge/AgentExecution/AgentExecutionDescriptorTesting.hpp"

namespace tovik::bridge {
namespace {

namespace ProcessWait = TovikBridgeAgentExecutionProcessWait;
using ProcessWaitDisposition = TovikBridgeAgentExecutionProcessDisposition;
using ProcessWaitTerminal = TovikBridgeAgentExecutionTerminal;

// The 123 ms beyond the whole second matter: an end stamp cut to seconds would come out as
// 1'700'000'000'000 and fail every comparison with this value.
constexpr std::int64_t processWaitTestNowMilliseconds = 1'700'000'000'123;

std::shared_ptr<const platform::WallClock> processWaitTestWallClock() {
    return std::make_shared<platform::FixedWallClock>(
        platform::Date::fromSecondsSince1970(static_cast<double>(processWaitTestNowMilliseconds) / 1000.0));
}

// A clock that stands still. Every sleep is recorded and runs `onSleep` with its index; like
// the task sleep it stands in for, it ends with CancellationError in a cancelled task.
struct ProcessWaitScript {
    // Shared with every clock made from this script, so `advance` also moves the clocks already
    // handed out. Time changes only through `advance`; a sleep alone leaves it where it is.
    std::shared_ptr<platform::ContinuousClock::time_point> instant =
        std::make_shared<platform::ContinuousClock::time_point>(std::chrono::seconds(900));
    std::shared_ptr<std::vector<std::chrono::nanoseconds>> sleeps =
        std::make_shared<std::vector<std::chrono::nanoseconds>>();
    // Held through a pointer so that a test can set, replace or clear the hook after a clock was
    // made. While it is empty, a sleep is only recorded and returns at once.
    std::shared_ptr<std::function<void(std::size_t, std::chrono::nanoseconds)>> onSleep =
        std::make_shared<std::function<void(std::size_t, std::chrono::nanoseconds)>>();

    // The functions capture the shared pointers by value and not `this`, so a clock kept by a
    // background job does not depend on the lifetime of this object.
    TovikBridgeAgentExecutionClock clock() const {
        TovikBridgeAgentExecutionClock result;
        result.now = [instant = instant] { return *instant; };
        // The order matters. The sleep is recorded first, so the hook's index is that of the
        // current sleep, starting at 0. Cancellation is checked last, so a stop requested by the
        // hook already ends this same sleep with an exception.
        result.sleep = [sleeps = sleeps, onSleep = onSleep](std::chrono::nanoseconds duration) {
            sleeps->push_back(duration);
            if (*onSleep)
                (*onSleep)(sleeps->size() - 1, duration);
            platform::checkCancellation();
        };
        return result;
    }
    // Const although time moves: only the pointed-to instant changes, not the pointer.
    void advance(std::chrono::nanoseconds by) const { *instant += by; }
    std::size_t count(std::chrono::nanoseconds duration) const {
        return static_cast<std::size_t>(std::count(sleeps->begin(), sleeps->end(), duration));
    }
};

// Blocks until the child has ended, leaving it unreaped.
void processWaitUntilExited(std::int32_t pid) {
    siginfo_t information{};
    // WNOWAIT leaves the exit status in place for the code under test to collect. Only an
    // interrupted call is repeated; another error, such as ECHILD for a pid already reaped, ends
    // the loop instead of spinning.
    while (::waitid(P_PID, static_cast<id_t>(pid), &information, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

// True for a running child as well as for an ended one: with WNOHANG the call succeeds even when
// there is nothing to report. It fails with ECHILD once the child was reaped, so a false answer is
// what the tests take as proof of reaping.
bool processWaitIsUnreapedChild(std::int32_t pid) {
    siginfo_t information{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &information, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// The custody of the generation `pid` names now, held through `descriptor`.
TovikBridgeAgentExecutionProcessCustody
processWaitCustody(std::int32_t pid, const std::shared_ptr<const platform::fs::UniqueFd>& descriptor) {
    TovikBridgeAgentExecutionProcessCustody result;
    result.processIdentity.processIdentifier = pid;
    // Read from the live system, so the custody must be built before the process is reaped;
    // afterwards both lookups find nothing and fall back to 0, which no longer identifies the
    // generation.
    result.processIdentity.processStartIdentity = platform::linux_::processStartIdentity(pid).value_or(0);
    result.processIdentity.codeSignatureHash = std::string(40, 'a');
    // Keeps the low 32 bits of the start ticks, reinterpreted as signed. For example,
    // 4'294'967'301 ticks (2^32 + 5) give version 5, and 2'147'483'648 ticks give a negative
    // version.
    result.processIdentifierVersion = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(platform::linux_::startTicks(pid).value_or(0) & 0xFFFF'FFFFU));
    result.processDescriptor = descriptor;
    return result;
}

// Whatever a test left of its child goes: killed through its descriptor and reaped, unless it
// was reaped already.
void processWaitKillAndReap(std::int32_t pid, const platform::fs::UniqueFd& descriptor) {
    (void)::syscall(SYS_pidfd_send_signal, descriptor.get(), SIGKILL, nullptr, 0U);
    int status = 0;
    // Blocks until the kill has taken effect, so no zombie is left for the next test. If the code
    // under test has reaped the child already, the call fails with ECHILD and the loop ends at
    // once.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The test program as a real child of this process, with its process descriptor, its standard
// input on a socket the test holds (its "wait" verb waits for that to close) and its standard
// output on a pipe the test reads lines from.
class ProcessWaitChild {
public:
    explicit ProcessWaitChild(const std::vector<std::string>& verbs) {
        int input[2];
        int output[2];
        // Close-on-exec keeps these ends out of other programs the process starts. Another child
        // holding a copy of the test's socket end would keep it open and hide its closing from
        // this child. The copies made by `dup2` lose the flag, so the child keeps its standard
        // input and output across the exec.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0 ||
            ::pipe2(output, O_CLOEXEC) != 0)
            throw platform::PosixError::fromErrno("pipe");
        // All strings and pointers are prepared before the fork, because after a fork in a process
        // that may have several threads the child should make only async-signal-safe calls until
        // it execs. `argv` points into `arguments`, which therefore must not change after this
        // point.
        std::vector<std::string> arguments{platform::testing::testProgramPath()};
        arguments.insert(arguments.end(), verbs.begin(), verbs.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        // `execv` finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        pid_ = ::fork();
        // The child never returns from this block: either the exec replaces it, or it leaves with
        // 127 without running the exit handlers and destructors copied from the test process.
        if (pid_ == 0) {
            ::dup2(input[1], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(input[1]);
        ::close(output[1]);
        input_.reset(input[0]);
        output_.reset(output[0]);
        // Opening the descriptor after the fork still names the right process even if the child
        // has already ended, since a child that has not been reaped keeps its pid and only this
        // process can reap it.
        descriptor_ = std::make_shared<platform::fs::UniqueFd>(
            static_cast<std::int32_t>(::syscall(SYS_pidfd_open, pid_, 0U)));
    }
    // Runs before the members are destroyed, so the child is killed while its input socket is
    // still open; it does not have to notice the closing to go away.
    ~ProcessWaitChild() { processWaitKillAndReap(pid_, *descriptor_); }
    // A copy would kill and wait for the same pid a second time on its destruction, so there is
    // one owner for each child.
    ProcessWaitChild(const ProcessWaitChild&) = delete;
    ProcessWaitChild& operator=(const ProcessWaitChild&) = delete;

    std::int32_t pid() const { return pid_; }
    const std::shared_ptr<const platform::fs::UniqueFd>& descriptor() const { return descriptor_; }

    // The next line the child wrote, without its newline.
    std::string line() { return testing::agentExecutionLine(output_.get()); }

    // Reads the generation anew at each call. A test that reaps the child must therefore take the
    // custody first and keep it.
    TovikBridgeAgentExecutionProcessCustody custody() const { return processWaitCustody(pid_, descriptor_); }

private:
    std::int32_t pid_ = -1;
    // Keeping this end open is what holds the "wait" verb in place; it is never written to here.
    platform::fs::UniqueFd input_;
    platform::fs::UniqueFd output_;
    std::shared_ptr<const platform::fs::UniqueFd> descriptor_;
};

class TovikBridgeAgentExecutionProcessWaitTests : public ::testing::Test {
protected:
    // Installed for the lifetime of the fixture because generation lookups go through the process
    // backend: with an empty set of backends, `auditToken` finds nothing, as the test of that
    // function shows.
    platform::ScopedBackends backends_{
        platform::Backends{.process = std::make_shared<platform::linux_::ProcessBackend>()}};
    ProcessWaitScript script_;
    TovikBridgeAgentExecutionPipeControl control_;

    // Uses a grace of 500 ms, which at one look every 10 ms makes 50 looks when a child outlasts
    // it. The tests that count sleeps rely on this number.
    ProcessWaitTerminal waitFor(const ProcessWaitChild& child, std::int64_t timeoutMilliseconds = 1000) {
        return ProcessWait::wait(child.pid(), child.custody(), timeoutMilliseconds, control_, 500,
                                 script_.clock(), processWaitTestWallClock());
    }
};

TEST_F(TovikBridgeAgentExecutionProcessWaitTests, TerminalOfAWaitStatus) {
    struct Case {
        std::int32_t status;
        std::optional<ProcessWaitDisposition> forced;
        ProcessWaitTerminal expected;
    };
    const std::int64_t now = processWaitTestNowMilliseconds;
    // The statuses are written in Linux's raw encoding: the exit code in the second byte, the
    // ending signal in the low seven bits, 0x80 for a core dump and 0x7f in the low byte for a
    // stop. So 3 << 8 is 768 and means exit code 3, while SIGTERM | 0x80 is 143 and must still
    // report signal 15.
    const std::vector<Case> cases = {
        {3 << 8, std::nullopt, {ProcessWaitDisposition::exited, 3, std::nullopt, now}},
        {0, std::nullopt, {ProcessWaitDisposition::exited, 0, std::nullopt, now}},
        {255 << 8,
         ProcessWaitDisposition::outputOverflow,
         {ProcessWaitDisposition::outputOverflow, 255, std::nullopt, now}},
        {SIGKILL, std::nullopt, {ProcessWaitDisposition::signaled, std::nullopt, SIGKILL, now}},
        {SIGTERM | 0x80,
         ProcessWaitDisposition::timedOut,
         {ProcessWaitDisposition::timedOut, std::nullopt, SIGTERM, now}},
        {SIGKILL,
         ProcessWaitDisposition::cancelled,
         {ProcessWaitDisposition::cancelled, std::nullopt, SIGKILL, now}},
        // Stopped, not ended.
        {(SIGSTOP << 8) | 0x7f,
         ProcessWaitDisposition::timedOut,
         {ProcessWaitDisposition::waitFailed, std::nullopt, std::nullopt, now}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessWait::terminal(c.status, c.forced, processWaitTestWallClock()), c.expected)
            << "status " << c.status;

    // A wall clock that cannot be read as milliseconds stamps 0.
    const auto unreadable =
        std::make_shared<platform::FixedWallClock>(platform::Date::fromSecondsSince1970(1e300));
    EXPECT_EQ(ProcessWait::terminal(0, std::nullopt, unreadable).endedAt, 0);
}

TEST_F(TovikBridgeAgentExecutionProcessWaitTests, ObservationLeavesAnExitedChildUnreaped) {
    ProcessWaitChild running({"wait"});
    EXPECT_EQ(ProcessWait::observeExitWithoutReaping(running.pid()),
              ProcessWait::ExitObservation::stillRunning);

    ProcessWaitChild exited({"exit", "4"});
    processWaitUntilExited(exited.pid());
    EXPECT_EQ(ProcessWait::observeExitWithoutReaping(exited.pid()),
              ProcessWait::ExitObservation::exitedNotReaped);
    // A second look must find the same thing; had the first one consumed the exit, this one would
    // answer `cannotBeObserved`.
    EXPECT_EQ(ProcessWait::observeExitWithoutReaping(exited.pid()),
              ProcessWait::ExitObservation::exitedNotReaped);
    EXPECT_TRUE(processWaitIsUnreapedChild(exited.pid()));

    // Not a child of this process.
    EXPECT_EQ(ProcessWait::observeExitWithoutReaping(1), ProcessWait::ExitObservation::cannotBeObserved);
}

TEST_F(TovikBridgeAgentExecutionProcessWaitTests, AChildEndingByItselfIsReportedAndReaped) {
    ProcessWaitChild exited({"exit", "3"});
    // Letting the child end first means that the very first look of `wait` finds the exit, so the
    // test can demand below that no sleep took place at all.
    processWaitUntilExited(exited.pid());
    EXPECT_EQ(waitFor(exited), (ProcessWaitTerminal{ProcessWaitDisposition::exited, 3, std::nullopt,
                                                    processWaitTestNowMilliseconds}));
    EXPECT_FALSE(processWaitIsUnreapedChild(exited.pid()));

    ProcessWaitChild killed({"wait"});
    ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
    processWaitUntilExited(killed.pid());
    // The signal came from outside `wait`, which had no reason of its own to end the child, so the
    // disposition is `signaled` and not one of the forced ones.
    EXPECT_EQ(waitFor(killed), (ProcessWaitTerminal{ProcessWaitDisposition::signaled, std::nullopt, SIGKILL,
                                                    processWaitTestNowMilliseconds}));
    EXPECT_FALSE(processWaitIsUnreapedChild(killed.pid()));
    EXPECT_TRUE(script_.sleeps->empty());
}

TEST_F(TovikBridgeAgentExecutionProcessWaitTests, AChildRunningAtItsTimeOutIsTerminatedWithinTheGrace) {
    ProcessWaitChild child({"wait"});
    // The first poll moves the clock past the time-out; the grace's first delay waits for the
    // SIGTERM to have ended the child.
    *script_.onSleep = [this, pid = child.pid()](std::size_t index, std::chrono::nanoseconds) {
        // The clock lands exactly on the 1000 ms time-out, which has to count as reached. Were it
        // not, `wait` would sleep once more before any signal and the other branch would block on
        // a child nobody had told to end.
        if (index == 0)
            script_.advance(std::chrono::milliseconds(1000));
        else
            processWaitUntilExited(pid);
    };
    const ProcessWaitTerminal terminal = waitFor(child);
    // SIGTERM as the ending signal shows that the child went during the grace; had the kill phase
    // been needed, this would be SIGKILL.
    EXPECT_EQ(terminal, (ProcessWaitTerminal{ProcessWaitDisposition::timedOut, std::nullopt, SIGTERM,
                                             processWaitTestNowMilliseconds}));
    EXPECT_FALSE(processWaitIsUnreapedChild(child.pid()));
    EXPECT_EQ(script_.sleeps->front(), std::chrono::milliseconds(10));
}

TEST_F(TovikBridgeAgentExecutionProcessWaitTests, AChildIgnoringTerminationIsKilledAfterTheWholeGrace) {
    ProcessWaitChild child({"ignore-term", "say", "ready", "wait"});
    // The line is written only after the child has begun to ignore SIGTERM. Without waiting for
    // it, the signal could arrive while the default action still applied and end the child within
    // the grace.
    ASSERT_EQ(child.line(), "ready");
    *script_.onSleep = [this, pid = child.pid()](std::size_t index, std::chrono::nanoseconds duration) {
        // The run poll also lasts 10 ms, so only its index tells it apart from the looks of the
        // grace. The kill phase is recognised by its other duration, 1 ms.
        if (index == 0)
            script_.advance(std::chrono::milliseconds(1000));
        else if (duration == std::chrono::milliseconds(10))
            script_.advance(duration); // a grace poll: the child is still there
        else
            processWaitUntilExited(pid); // the kill phase
    };
    EXPECT_EQ(waitFor(child), (ProcessWaitTerminal{ProcessWaitDisposition::timedOut, std::nullopt, SIGKILL,
                                                   processWaitTestNowMilliseconds}));
    EXPECT_FALSE(processWaitIsUnreapedChild(child.pid()));
    // One run poll, then 500 ms of grace in 10 ms looks.
    EXPECT_EQ(script_.count(std::chrono::milliseconds(10)), 1U + 50U);
}

TEST_F(TovikBridgeAgentExecutionProcessWaitTests,
       CancellationEndsTheWaitOnlyAfterTheChildIsTerminatedAndReaped) {
    ProcessWaitChild child({"ignore-term", "say", "ready", "wait"});
    ASSERT_EQ(child.line(), "ready");
    std::stop_source cancellation;
    *script_.onSleep = [this, &cancellation, pid = child.pid()](std::size_t index,
                                                                std::chrono::nanoseconds duration) {
        if (index == 0) {
            // The stop is requested from inside the first poll, which then ends with
            // CancellationError. `wait` has to turn that exception into a termination instead of
            // passing it on and leaving the child running.
            cancellation.request_stop();
            // Leaves before the expectation below, which holds only for the delays of the
            // termination; the run poll itself does see the cancellation.
            return;
        }
        // The grace and kill delays see no cancellation.
        EXPECT_FALSE(platform::isCancelled());
        // Every look of the grace moves the clock by its own length, so 50 of them use up the 500
        // ms; the cancellation must not shorten that count.
        if (duration == std::chrono::milliseconds(10))
            script_.advance(duration);
        else
            processWaitUntilExited(pid);
    };
    ProcessWaitTerminal terminal;
    {
        // Makes the calling thread count as a task with this stop token until the block ends. The
        // time-out of 60'000 ms is far beyond the 500 ms the script ever advances, so it cannot be
        // the cause of the ending.
        const platform::detail::ScopedTaskContext cancellable({cancellation.get_token(), nullptr});
        terminal = waitFor(child, 60'000);
    }
    EXPECT_EQ(terminal, (ProcessWaitTerminal{ProcessWaitDisposition::cancelled, std::nullopt, SIGKILL,
                                             processWaitTestNowMilliseconds}));
    EXPECT_FALSE(processWaitIsUnreapedChild(child.pid()));
    EXPECT_EQ(script_.count(std::chrono::milliseconds(10)), 1U + 50U);
}

TEST_F(TovikBridgeAgentExecutionProcessWaitTests, ACancelledTaskTerminatesTheChildBeforeAnyPoll) {
    ProcessWaitChild child({"wait"});
    std::stop_source cancellation;
    cancellation.request_stop();
    *script_.onSleep = [pid = child.pid()](std::size_t, std::chrono::nanoseconds) {
        // If `wait` polled before it looked at the cancellation, this hook would run with no
        // signal sent and block for good. That the test finishes shows that SIGTERM went out
        // first.
        processWaitUntilExited(pid);
    };
    ProcessWaitTerminal terminal;
    {
        const platform::detail::ScopedTaskContext cancelled({cancellation.get_token(), nullptr});
        terminal = waitFor(child, 60'000);
    }
    EXPECT_EQ(terminal.disposition, ProcessWaitDisposition::cancelled);
    EXPECT_EQ(terminal.terminationSignal, SIGTERM);
}

TEST_F(TovikBridgeAgentExecutionProcessWaitTests,
       OverflowedOutputIsReportedWithTheChildsOwnEndOrTerminatesIt) {
    // A limit of nothing: the first byte overflows it.
    TovikBridgeAgentExecutionPipeControl overflowed(0);
    // None of the one offered byte is admitted under a limit of 0, and the overflow flag stays set
    // for the waits below.
    ASSERT_EQ(overflowed.admit(1), 0);
    ASSERT_TRUE(overflowed.overflowed());
    // The same call as `waitFor`, but with the overflowed control in place of the fixture's, which
    // never overflows.
    const auto waitOverflowed = [&](const ProcessWaitChild& child) {
        return ProcessWait::wait(child.pid(), child.custody(), 1000, overflowed, 500, script_.clock(),
                                 processWaitTestWallClock());
    };

    ProcessWaitChild exited({"exit", "5"});
    processWaitUntilExited(exited.pid());
    // The child ended by itself, so nothing was sent to it: its exit code 5 is kept and only the
    // disposition changes from `exited` to `outputOverflow`.
    EXPECT_EQ(waitOverflowed(exited), (ProcessWaitTerminal{ProcessWaitDisposition::outputOverflow, 5,
                                                           std::nullopt, processWaitTestNowMilliseconds}));

    ProcessWaitChild running({"wait"});
    *script_.onSleep = [pid = running.pid()](std::size_t, std::chrono::nanoseconds) {
        // Blocks until the SIGTERM has worked. The clock stands still throughout, so the time-out
        // cannot be what ended this child.
        processWaitUntilExited(pid);
    };
    EXPECT_EQ(waitOverflowed(running),
              (ProcessWaitTerminal{ProcessWaitDisposition::outputOverflow, std::nullopt, SIGTERM,
                                   processWaitTestNowMilliseconds}));
    EXPECT_FALSE(processWaitIsUnreapedChild(running.pid()));
}

TEST_F(TovikBridgeAgentExecutionProcessWaitTests, APidThatIsNoLongerThisHostsChildFailsAtOnceWithoutASignal) {
    ProcessWaitChild child({"exit", "0"});
    // Taken while the child still exists; after the reaping below, its start could no longer be
    // read.
    const TovikBridgeAgentExecutionProcessCustody custody = child.custody();
    processWaitUntilExited(child.pid());
    int status = 0;
    // Collects the child behind the back of `wait`, whose first look then fails with ECHILD. The
    // answer is `waitFailed`, with neither code nor signal, and no grace is spent on it.
    ASSERT_EQ(::waitpid(child.pid(), &status, 0), child.pid());

    EXPECT_EQ(ProcessWait::wait(child.pid(), custody, 1000, control_, 500, script_.clock(),
                                processWaitTestWallClock()),
              (ProcessWaitTerminal{ProcessWaitDisposition::waitFailed, std::nullopt, std::nullopt,
                                   processWaitTestNowMilliseconds}));
    EXPECT_TRUE(script_.sleeps->empty());
}

// A process of the test that is not a child of it: the grandchild of a forked child, which
// reaps it once it ends. Its pid arrives as decimal text.
struct ProcessWaitGrandchild {
    // The double fork is what makes the process foreign: its parent is the forked helper, so a
    // `waitid` by the test fails with ECHILD although the process is alive. The helper then reaps
    // it, which makes its generation disappear.
    platform::testing::ForkedChild parent{[](platform::testing::ChildChannel& channel) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            // `pause` returns after a handled signal, so it is repeated; only a signal that ends
            // the process gets it out of here.
            while (true)
                ::pause();
        }
        // The pid goes over one character at a time, with a newline to mark its end.
        for (const char digit : std::to_string(grandchild) + "\n")
            channel.send(digit);
        int status = 0;
        while (::waitpid(grandchild, &status, 0) < 0 && errno == EINTR) {
        }
    }};
    std::int32_t pid = 0;
    std::shared_ptr<const platform::fs::UniqueFd> descriptor;

    ProcessWaitGrandchild() {
        std::string text;
        // Stops on a '\0' as well as on the newline, so the loop ends without a complete number;
        // if no digit came at all, `std::stoi` throws and the test fails.
        for (char digit = parent.receive(); digit != '\n' && digit != '\0'; digit = parent.receive())
            text.push_back(digit);
        pid = std::stoi(text);
        descriptor = std::make_shared<platform::fs::UniqueFd>(
            static_cast<std::int32_t>(::syscall(SYS_pidfd_open, pid, 0U)));
    }
    // Kills through the descriptor before `parent` is destroyed, so the helper's blocking wait can
    // finish. A process that has gone already only makes the call fail, which is ignored.
    ~ProcessWaitGrandchild() {
        (void)::syscall(SYS_pidfd_send_signal, descriptor->get(), SIGKILL, nullptr, 0U);
    }

    TovikBridgeAgentExecutionProcessCustody custody() const { return processWaitCustody(pid, descriptor); }
    // The comparison with true makes every other answer count as not alive.
    bool alive() const { return platform::linux_::presence(pid) == true; }
};

TEST_F(TovikBridgeAgentExecutionProcessWaitTests, AnUnobservableChildIsKilledOnlyThroughItsExactGeneration) {
    ProcessWaitGrandchild other;
    ASSERT_TRUE(other.alive());

    // Another pid version names another generation: nothing is sent.
    TovikBridgeAgentExecutionProcessCustody stale = other.custody();
    // One step off is enough: pid, start identity and descriptor all still match the living
    // process, so the version alone must hold back the signal.
    stale.processIdentifierVersion += 1;
    EXPECT_EQ(
        ProcessWait::wait(other.pid, stale, 1000, control_, 500, script_.clock(), processWaitTestWallClock()),
        (ProcessWaitTerminal{ProcessWaitDisposition::waitFailed, std::nullopt, std::nullopt,
                             processWaitTestNowMilliseconds}));
    EXPECT_TRUE(other.alive());
    EXPECT_FALSE(
        ProcessWait::signalExact({other.pid, stale.processIdentifierVersion}, other.descriptor, SIGKILL));
    // The reaper gives up on a generation that is not the custody's.
    EXPECT_TRUE(ProcessWait::exactReapPass(stale));
    EXPECT_TRUE(other.alive());

    // Its own generation is killed; the answer stays `waitFailed`, and the reaper (sleeping on
    // the real clock, as it outlives this call) keeps at it until the generation is gone.
    const TovikBridgeAgentExecutionProcessCustody exact = other.custody();
    EXPECT_EQ(ProcessWait::wait(other.pid, exact, 1000, control_, 500, TovikBridgeAgentExecutionClock{},
                                processWaitTestWallClock()),
              (ProcessWaitTerminal{ProcessWaitDisposition::waitFailed, std::nullopt, std::nullopt,
                                   processWaitTestNowMilliseconds}));
    // The helper exits with 0 after reaping the grandchild. Waiting for it first makes the next
    // check definite, as a killed but unreaped process would still have its pid.
    EXPECT_EQ(other.parent.wait(), 0);
    EXPECT_FALSE(other.alive());
    EXPECT_TRUE(ProcessWait::exactReapPass(exact));
}

TEST_F(TovikBridgeAgentExecutionProcessWaitTests, AnExactReapPassReapsAnExitedChildAndKillsALiveOne) {
    ProcessWaitChild child({"wait"});
    const TovikBridgeAgentExecutionProcessCustody custody = child.custody();
    // The first pass finds the child running, kills it and answers false, since it has reaped
    // nothing yet.
    EXPECT_FALSE(ProcessWait::exactReapPass(custody));
    // A kill takes effect some time after the call returns. Without this wait the second pass
    // could still find the child running and answer false again.
    processWaitUntilExited(child.pid());
    EXPECT_TRUE(ProcessWait::exactReapPass(custody));
    EXPECT_FALSE(processWaitIsUnreapedChild(child.pid()));
}

TEST_F(TovikBridgeAgentExecutionProcessWaitTests, TheReaperBacksOffFromOneMillisecondToAHundred) {
    int passes = 0;
    // Ten passes have nine delays between them, none before the first or after the last. Doubling
    // from 1 ms gives 64 ms at the seventh delay; the eighth would be 128 ms and is capped to 100
    // ms.
    ProcessWait::runExactReaperJob([&passes] { return ++passes == 10; }, script_.clock());
    const std::vector<std::chrono::nanoseconds> expected = {
        std::chrono::milliseconds(1),  std::chrono::milliseconds(2),   std::chrono::milliseconds(4),
        std::chrono::milliseconds(8),  std::chrono::milliseconds(16),  std::chrono::milliseconds(32),
        std::chrono::milliseconds(64), std::chrono::milliseconds(100), std::chrono::milliseconds(100)};
    EXPECT_EQ(*script_.sleeps, expected);
}

// A reaper job whose thread runs out of memory at any step still kills and reaps its child, and
// the process lives: each allocation of the job's thread is refused once in turn, in a child
// process of the test's own. A job whose thread cannot start, for want of a thread or of memory,
// leaves its caller's answer as it was.
TEST_F(TovikBridgeAgentExecutionProcessWaitTests, AReaperJobWithoutMemoryStillReapsItsChild) {
    using platform::testing::AllocationRefusal;
    // In this style the death test runs the test program afresh instead of continuing in a bare
    // fork, which would carry over only the forking thread of a process that may have others.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [this] {
        // Problems are gathered as text because a failed expectation inside the death test's
        // process would not reach the result of the parent; the verdict at the end carries them
        // out.
        std::string complaints;
        std::int64_t refused = 0;
        const AllocationRefusal::Thread job = platform::testing::parkBodyThread();
        // Round n refuses the nth allocation, so successive rounds move the failure one step
        // further through the job. The bound of 1000 only keeps the sweep finite; it normally ends
        // when a round has nothing left to refuse.
        for (std::int64_t ordinal = 1; ordinal <= 1000; ++ordinal) {
            ProcessWaitChild child({"wait"});
            const TovikBridgeAgentExecutionProcessCustody custody = child.custody();
            // The job's first delay finds the child ended, whether or not its first pass got as far
            // as the kill, so each job takes the same steps.
            *script_.onSleep = [pid = child.pid()](std::size_t, std::chrono::nanoseconds) {
                (void)::kill(pid, SIGKILL);
                processWaitUntilExited(pid);
            };
            // The thread must be idle before the refusal is armed, so that the count starts with
            // the first allocation of the new job and not with leftovers of the previous one.
            if (!platform::testing::awaitParkedBodyThread()) {
                complaints += "the job's thread never parked\n";
                break;
            }
            AllocationRefusal::arm(job, ordinal);
            ProcessWait::retainExactReap(custody, script_.clock());
            // The job parks its thread again once it has reaped the child, or gave up on it.
            const bool reaped =
                platform::testing::awaitParkedBodyThread() && !processWaitIsUnreapedChild(child.pid());
            // True when the armed allocation was never reached: the job made fewer than `ordinal`
            // allocations. With five in a job, rounds 1 to 5 each refuse one and round 6 ends the
            // sweep.
            const bool unmet = AllocationRefusal::lift();
            if (!reaped)
                complaints += "allocation " + std::to_string(ordinal) + ": the child was not reaped\n";
            if (unmet)
                break;
            // Reached only when an allocation really was refused, so the verdict can tell how many
            // failures the sweep covered.
            ++refused;
        }
        *script_.onSleep = nullptr;
        for (const auto failure : {platform::detail::ScopedThreadStartFailure::Failure::noThread,
                                   platform::detail::ScopedThreadStartFailure::Failure::noMemory}) {
            // With no job running, nothing but the destructor of this object ends the child.
            ProcessWaitChild child({"wait"});
            try {
                // Lives only within the try block, so starting threads works again before the
                // child is destroyed and the next kind of failure is tried.
                const platform::detail::ScopedThreadStartFailure noStart({}, failure);
                ProcessWait::retainExactReap(child.custody(), script_.clock());
            } catch (...) {
                complaints += "a reaper job that could not start threw into its caller\n";
            }
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every child reaped");
    };
    // The death test passes only if the sweep's process exits with 0 and its error output contains
    // the verdict text.
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every child reaped");
}

TEST_F(TovikBridgeAgentExecutionProcessWaitTests, KillingASuspendedChildReapsIt) {
    ProcessWaitChild child({"wait"});
    // Leaves the child stopped, like one that was never released. SIGKILL ends a stopped process
    // without a SIGCONT, so no continuing is needed first.
    ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
    *script_.onSleep = [pid = child.pid()](std::size_t, std::chrono::nanoseconds) {
        processWaitUntilExited(pid);
    };
    ProcessWait::killSuspendedAndReap(child.pid(), child.descriptor(), script_.clock());
    EXPECT_FALSE(processWaitIsUnreapedChild(child.pid()));

    // Already reaped: nothing to wait for.
    script_.sleeps->clear();
    // The pid is no child any more, so the call must return without a single delay instead of
    // trying for its full 500 ms.
    ProcessWait::killSuspendedAndReap(child.pid(), child.descriptor(), script_.clock());
    EXPECT_TRUE(script_.sleeps->empty());
}

// A child leading a session of its own, with one process it started into that session; only
// that process holds the writing end of a pipe, whose end of file therefore says it has gone.
// The child ends at once, leaving it behind, or waits to be ended.
class ProcessWaitSessionLeader {
public:
    explicit ProcessWaitSessionLeader(bool endsAtOnce) {
        int gone[2];
        int started[2];
        // Two pipes with different uses: `started` carries the pid of the left process to the
        // test, while `gone` carries no data and only signals by its end of file.
        if (::pipe2(gone, O_CLOEXEC) != 0 || ::pipe2(started, O_CLOEXEC) != 0)
            throw platform::PosixError::fromErrno("pipe2");
        pid_ = ::fork();
        if (pid_ == 0) {
            // Ended by a termination as a program would be, whatever this process does with it.
            struct sigaction byDefault {};
            byDefault.sa_handler = SIG_DFL;
            sigset_t none;
            sigemptyset(&none);
            // A forked child inherits signal dispositions and mask. An ignored or blocked SIGTERM
            // would keep it alive through the grace, so both are reset here, and a failure ends it
            // with 127.
            if (::setsid() < 0 || ::sigaction(SIGTERM, &byDefault, nullptr) != 0 ||
                ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
                ::_exit(127);
            // Forked after `setsid`, so the new process belongs to the leader's session and
            // process group and is reached by a signal to that group. Forked before it, it would
            // stay in the group of the test.
            const pid_t left = ::fork();
            if (left == 0) {
                while (true)
                    ::pause();
            }
            ::close(gone[1]);
            (void)!::write(started[1], &left, sizeof left);
            if (endsAtOnce)
                ::_exit(0);
            while (true)
                ::pause();
        }
        ::close(gone[1]);
        ::close(started[1]);
        gone_ = std::make_shared<platform::fs::UniqueFd>(gone[0]);
        // The test has closed its own writing end, so a leader that fails before its fork shows as
        // an end of file here instead of blocking the read.
        const platform::fs::UniqueFd startedRead(started[0]);
        descriptor_ = std::make_shared<platform::fs::UniqueFd>(
            static_cast<std::int32_t>(::syscall(SYS_pidfd_open, pid_, 0U)));
        pid_t left = 0;
        const auto count =
            platform::fs::readSome(startedRead.get(), reinterpret_cast<std::uint8_t*>(&left), sizeof left);
        // A write this small to a pipe arrives whole, so anything but a complete pid means that
        // the leader did not get as far as starting its process.
        if (!count || *count != sizeof left)
            throw platform::PosixError(EPROTO, "read");
        // Its parent may have ended by now, but the left process goes on until it is signalled, so
        // its pid can still be opened.
        left_ = platform::fs::UniqueFd(static_cast<std::int32_t>(::syscall(SYS_pidfd_open, left, 0U)));
    }
    // The left process is no child of the test and cannot be waited for here; it is only killed,
    // through its descriptor. The leader is killed and reaped as well.
    ~ProcessWaitSessionLeader() {
        (void)::syscall(SYS_pidfd_send_signal, left_.get(), SIGKILL, nullptr, 0U);
        processWaitKillAndReap(pid_, *descriptor_);
    }
    ProcessWaitSessionLeader(const ProcessWaitSessionLeader&) = delete;
    ProcessWaitSessionLeader& operator=(const ProcessWaitSessionLeader&) = delete;

    std::int32_t pid() const { return pid_; }
    const std::shared_ptr<const platform::fs::UniqueFd>& descriptor() const { return descriptor_; }
    TovikBridgeAgentExecutionProcessCustody custody() const { return processWaitCustody(pid_, descriptor_); }

    // Whether the process the child left in its session has ended by `deadline`.
    bool leftProcessEndsBy(const platform::Deadline& deadline) const {
        const auto ended = platform::OneShot<bool>::make();
        // The read can block for as long as the process lives, so it runs apart from the waiting
        // thread. The task holds its own references to the pipe and the result, so it does not
        // touch this object when the wait gives up at the deadline and the object is destroyed.
        platform::Task<void>::detached([gone = gone_, ended] {
            std::uint8_t byte = 0;
            while (true) {
                const auto count = platform::fs::readSome(gone->get(), &byte, 1);
                // Nobody writes to this pipe, so a count of 0 means that the last holder of the
                // writing end, the left process, has gone.
                if (!count || *count == 0)
                    break;
            }
            ended->deliver(true);
        });
        // A value arrives only through the reader; when the deadline passes first there is none,
        // and the answer is false.
        return ended->wait(deadline).has_value();
    }

private:
    std::int32_t pid_ = -1;
    std::shared_ptr<platform::fs::UniqueFd> gone_;
    std::shared_ptr<const platform::fs::UniqueFd> descriptor_;
    platform::fs::UniqueFd left_;
};

// However the child's end comes, what it started into its session ends with it: ending by itself,
// outlasting its time-out, or never released.
TEST_F(TovikBridgeAgentExecutionProcessWaitTests, EveryEndOfTheChildEndsWhatItLeftInItsSession) {
    struct Case {
        const char* name;
        bool endsAtOnce;
        std::function<void(const ProcessWaitSessionLeader&)> end;
    };
    const std::vector<Case> cases = {
        {"ends by itself", true,
         [this](const ProcessWaitSessionLeader& leader) {
             processWaitUntilExited(leader.pid());
             EXPECT_EQ(ProcessWait::wait(leader.pid(), leader.custody(), 1000, control_, 500, script_.clock(),
                                         processWaitTestWallClock()),
                       (ProcessWaitTerminal{ProcessWaitDisposition::exited, 0, std::nullopt,
                                            processWaitTestNowMilliseconds}));
         }},
        {"outlasts its time-out", false,
         [this](const ProcessWaitSessionLeader& leader) {
             *script_.onSleep = [this, pid = leader.pid()](std::size_t index, std::chrono::nanoseconds) {
                 // As in the plain time-out test, the first sleep is the run poll and takes the
                 // clock to the time-out; the later ones wait for the SIGTERM to end the leader.
                 if (index == 0)
                     script_.advance(std::chrono::milliseconds(1000));
                 else
                     processWaitUntilExited(pid);
             };
             EXPECT_EQ(ProcessWait::wait(leader.pid(), leader.custody(), 1000, control_, 500, script_.clock(),
                                         processWaitTestWallClock())
                           .disposition,
                       ProcessWaitDisposition::timedOut);
         }},
        {"is never released", false,
         [this](const ProcessWaitSessionLeader& leader) {
             *script_.onSleep = [pid = leader.pid()](std::size_t, std::chrono::nanoseconds) {
                 processWaitUntilExited(pid);
             };
             ProcessWait::killSuspendedAndReap(leader.pid(), leader.descriptor(), script_.clock());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *script_.onSleep = nullptr;
        // Built anew for each case, after the hook was cleared, because the previous hook would
        // wait on the pid of a leader that is already gone.
        const ProcessWaitSessionLeader leader(c.endsAtOnce);
        c.end(leader);
        EXPECT_FALSE(processWaitIsUnreapedChild(leader.pid()));
        // Only a broken end meets this bound: the kill it waits for is on its way already.
        EXPECT_TRUE(leader.leftProcessEndsBy(platform::Deadline::afterSeconds(60)));
    }
}

TEST_F(TovikBridgeAgentExecutionProcessWaitTests, AuditTokenNamesOnlyTheExpectedGeneration) {
    ProcessWaitChild child({"wait"});
    const auto startIdentity = platform::linux_::processStartIdentity(child.pid());
    const auto ticks = platform::linux_::startTicks(child.pid());
    // Both values are dereferenced below, so the test stops here if either could not be read.
    ASSERT_TRUE(startIdentity && ticks);

    const auto token = ProcessWait::auditToken(child.pid(), *startIdentity);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->processIdentifier, child.pid());
    EXPECT_EQ(token->processIdentifierVersion, static_cast<std::int32_t>(static_cast<std::uint32_t>(*ticks)));
    // A start that differs by a single microsecond names another generation, so there is no token
    // although the pid is alive.
    EXPECT_EQ(ProcessWait::auditToken(child.pid(), *startIdentity + 1), std::nullopt);
    EXPECT_EQ(ProcessWait::auditToken(0, *startIdentity), std::nullopt);
    {
        // Replaces the fixture's backends for this block only; with no process backend the
        // generation cannot be looked up, and the answer is nothing rather than an exception.
        const platform::ScopedBackends none{platform::Backends{}};
        EXPECT_EQ(ProcessWait::auditToken(child.pid(), *startIdentity), std::nullopt);
    }

    ::kill(child.pid(), SIGKILL);
    processWaitUntilExited(child.pid());
    int status = 0;
    // Reaping frees the pid. Until then the ended child would still hold it, so the last check is
    // made only afterwards.
    ASSERT_EQ(::waitpid(child.pid(), &status, 0), child.pid());
    EXPECT_EQ(ProcessWait::auditToken(child.pid(), *startIdentity), std::nullopt);
}

TEST_F(TovikBridgeAgentExecutionProcessWaitTests, AnUncancellableDelaySleepsItsWholeTimeInACancelledTask) {
    std::stop_source cancellation;
    cancellation.request_stop();
    const platform::detail::ScopedTaskContext cancelled({cancellation.get_token(), nullptr});
    // The scripted sleep ends with a cancellation check and would throw here if the task's stop
    // were still visible to it. Returning normally therefore shows that the delay hides the
    // cancellation.
    ProcessWait::uncancellableDelay(std::chrono::milliseconds(10), script_.clock());
    EXPECT_EQ(*script_.sleeps, std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(10)});
    // The cancellation is hidden only during the delay; the task has to see it again afterwards.
    EXPECT_TRUE(platform::isCancelled());
}

} // namespace
} // namespace tovik::bridge
