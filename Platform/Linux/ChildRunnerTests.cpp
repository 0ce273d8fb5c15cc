#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/ProcessGeneration.hpp"
#include "Platform/Linux/ProcessInformation.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"

namespace {

using platform::Deadline;
using platform::PosixError;
using platform::process::Child;
using platform::process::LaunchRequest;
using platform::process::Termination;

// Only a guard against a hang turning into a stuck test run; no outcome depends on it.
Deadline guard() {
    return Deadline::afterSeconds(60);
}

std::string text(const platform::Bytes& bytes) {
    return platform::stringOf(bytes);
}

std::shared_ptr<Child> start(std::vector<std::string> verbs, bool pipeIn = false, bool pipeOut = true,
                             bool pipeErr = false) {
    platform::linux_::ChildRunner runner;
    return runner.launch(
        LaunchRequest{platform::testing::testProgramPath(), std::move(verbs), pipeIn, pipeOut, pipeErr});
}

Termination finish(const Child& child) {
    const auto termination = child.waitUntilExit(guard());
    if (!termination)
        throw std::runtime_error("child did not end");
    return *termination;
}

// The child is no zombie: nothing of ours is left to reap under its id.
bool isReaped(std::int32_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) != 0 && errno == ECHILD;
}

int launchErrno(const std::string& path) {
    platform::linux_::ChildRunner runner;
    try {
        runner.launch(LaunchRequest{path});
    } catch (const PosixError& error) {
        EXPECT_EQ(error.operation(), "execve");
        return error.errorNumber();
    }
    return 0;
}

TEST(ChildRunner, ReportsExitCodeAndKeepsOutput) {
    const auto child = start({"say", "hello", "exit", "3"});
    EXPECT_GT(child->processIdentifier(), 0);
    EXPECT_EQ(finish(*child), Termination::exited(3));
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(text(child->standardOutput()), "hello\n");
    EXPECT_TRUE(isReaped(child->processIdentifier()));
}

// The process descriptors this process holds, of any child.
std::int64_t processDescriptorCount() {
    std::int64_t count = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        char target[64] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const auto length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == "anon_inode:[pidfd]")
            ++count;
    }
    return count;
}

// Once the end is told and the handle dropped, no descriptor of the child is left, even while
// the waiter's thread is still inside the telling (held there by a continuation): it let go of
// its own descriptor first.
TEST(ChildRunner, NoProcessDescriptorOutlivesTheEndAndTheHandle) {
    const std::int64_t before = processDescriptorCount();
    // Shared with the continuation, which may still be leaving its wait once the test has ended.
    const auto told = std::make_shared<platform::Latch>(1);
    const auto checked = std::make_shared<platform::Latch>(1);
    {
        const auto child = start({"wait", "exit", "0"}, true);
        EXPECT_EQ(processDescriptorCount(), before + 1);
        child->exit()->whenDelivered([told, checked] {
            told->countDown();
            (void)checked->wait(guard());
        });
        child->writeStandardInput(platform::bytesOf("x"));
        ASSERT_TRUE(told->wait(guard()));
    }
    EXPECT_EQ(processDescriptorCount(), before);
    checked->countDown();
}

TEST(ChildRunner, TellsASignalFromAnExitCode) {
    const auto child = start({"raise", std::to_string(SIGUSR1)});
    EXPECT_EQ(finish(*child), Termination::signalled(SIGUSR1));
}

TEST(ChildRunner, DrainsLargeStandardErrorWhileRunningAndKeepsItsStart) {
    // More than a pipe holds: without draining, the child would block and never exit.
    const auto child = start({"stderr", "102400"}, false, false, true);
    EXPECT_EQ(finish(*child), Termination::exited(0));
    EXPECT_EQ(child->standardError().size(), 65536U);
    EXPECT_EQ(child->standardErrorByteCount(), 102400);
    EXPECT_EQ(text(child->standardError()), std::string(65536, 'e'));
}

TEST(ChildRunner, SendsStandardErrorIntoTheOutputPipeWhenAskedTo) {
    platform::linux_::ChildRunner runner;
    LaunchRequest request{platform::testing::testProgramPath(), {"say", "hello", "stderr", "3"}, false, true, false};
    request.standardErrorToStandardOutput = true;
    const auto child = runner.launch(request);
    EXPECT_EQ(finish(*child), Termination::exited(0));
    EXPECT_EQ(text(child->standardOutput()), "hello\neee");
    EXPECT_TRUE(child->standardError().empty());
}

TEST(ChildRunner, ChildSeesOnlyTheStandardDescriptors) {
    // A descriptor without close-on-exec, as code outside our control might leave one.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    const platform::ScopeExit closeLeaked([leaked] { ::close(leaked); });

    for (const bool piped : {false, true}) {
        const auto child = start({"fds"}, piped, true, piped);
        EXPECT_EQ(finish(*child), Termination::exited(0));
        EXPECT_EQ(text(child->standardOutput()), "0 1 2\n") << "piped " << piped;
    }
}

TEST(ChildRunner, ResetsSignalMaskAndDispositions) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldPipe {};
    struct sigaction oldInt {};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &oldPipe), 0);
    ASSERT_EQ(::sigaction(SIGINT, &ignore, &oldInt), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGUSR2);
    sigset_t oldMask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask), 0);
    const platform::ScopeExit restore([&] {
        ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        ::sigaction(SIGPIPE, &oldPipe, nullptr);
        ::sigaction(SIGINT, &oldInt, nullptr);
    });

    const auto child = start({"signals"});
    EXPECT_EQ(finish(*child), Termination::exited(0));
    EXPECT_EQ(text(child->standardOutput()), "blocked=0 PIPE=default TERM=default INT=default\n");
}

TEST(ChildRunner, KillsAChildThatIgnoresTerminate) {
    platform::testing::TempDir dir;
    platform::testing::ListeningSocket listener(dir.path("ready.sock"));
    const auto child = start({"ignore-term", "connect", listener.path(), "wait", "exit", "0"}, true);
    // Connected means SIGTERM is ignored by now.
    const auto connection = listener.accept(guard());

    child->terminate();
    child->kill();
    EXPECT_EQ(finish(*child), Termination::signalled(SIGKILL));
    EXPECT_TRUE(isReaped(child->processIdentifier()));
    // Signals after the end reach nothing.
    child->terminate();
    child->kill();
}

TEST(ChildRunner, TerminateEndsAnOrdinaryChild) {
    const auto child = start({"wait"}, true);
    child->terminate();
    EXPECT_EQ(finish(*child), Termination::signalled(SIGTERM));
}

TEST(ChildRunner, ReapsAChildDroppedWhileRunning) {
    auto child = start({"wait"}, true);
    const std::int32_t pid = child->processIdentifier();
    const auto exit = child->exit();
    child.reset();
    const auto termination = exit->wait(guard());
    ASSERT_TRUE(termination.has_value());
    EXPECT_EQ(*termination, Termination::signalled(SIGKILL));
    EXPECT_TRUE(isReaped(pid));
}

// Whether this process has a child left: one still running or one ended and never reaped.
bool hasAnyChild() {
    siginfo_t info{};
    return !(::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD);
}

// A launch stopped by an allocation that fails once its child runs leaves no child behind,
// neither one running that nothing watches nor one ended that nothing reaps: each allocation
// of a launch is refused once in turn, in a child process of the test's own that has no other
// children, and the launch answers only once its child is gone.
TEST(ChildRunner, ALaunchStoppedForWantOfMemoryLeavesNoChildBehind) {
    using platform::testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [] {
        std::string complaints;
        std::int64_t refused = 0;
        for (std::int64_t ordinal = 1; ordinal <= 5000 && complaints.empty(); ++ordinal) {
            std::shared_ptr<Child> child;
            AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
            try {
                child = start({"wait"}, true);
            } catch (...) {
            }
            const bool unmet = AllocationRefusal::lift();
            if (child) {
                child->kill();
                (void)finish(*child);
            }
            if (hasAnyChild())
                complaints += "allocation " + std::to_string(ordinal) + ": a child was left behind\n";
            if (unmet)
                break;
            ++refused;
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "no child left behind");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "no child left behind");
}

// A waiter whose thread has no memory at some step still drains, reaps and tells the end: each
// allocation of the waiter's thread is refused once in turn, on each road its work takes (output
// larger than it keeps, in either pipe, and a child something else reaped, whose lost status it
// has to describe), in a child process of the test's own. The process lives, the end is told
// (as the want of memory when it left no room to describe the loss), and a control child run
// afterwards is told in full.
TEST(ChildRunner, AWaiterWithoutMemoryStillReapsAndTellsTheEnd) {
    using platform::testing::AllocationRefusal;
    struct Road {
        std::string name;
        LaunchRequest request;
        bool reapedElsewhere = false;
    };
    const std::string program = platform::testing::testProgramPath();
    const std::vector<Road> roads{
        {"large standard error", {program, {"stderr", "102400"}, false, false, true}},
        {"large output with its errors", {program, {"stderr", "102400"}, false, true, false, true}},
        {"a child reaped elsewhere", {program, {"exit", "0"}}, true},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [&roads] {
        std::string complaints;
        const AllocationRefusal::Thread waiter = platform::testing::parkBodyThread();
        platform::linux_::ChildRunner runner;
        for (const Road& road : roads) {
            // Ignored, SIGCHLD makes the kernel reap the child before its waiter can.
            struct sigaction previous {};
            struct sigaction ignored {};
            ignored.sa_handler = road.reapedElsewhere ? SIG_IGN : SIG_DFL;
            ::sigaction(SIGCHLD, &ignored, &previous);
            for (std::int64_t ordinal = 1; ordinal <= 100; ++ordinal) {
                if (!platform::testing::awaitParkedBodyThread()) {
                    complaints += road.name + ": the waiter's thread never parked\n";
                    break;
                }
                AllocationRefusal::arm(waiter, ordinal);
                const auto child = runner.launch(road.request);
                std::string told;
                try {
                    const auto end = child->waitUntilExit(guard());
                    told = !end ? "no end" : *end == Termination::exited(0) ? "exited" : "another end";
                } catch (const PosixError& error) {
                    told = error.errorNumber() == ECHILD ? "reaped elsewhere" : "another error";
                } catch (const std::bad_alloc&) {
                    told = "no memory";
                }
                const bool unmet = AllocationRefusal::lift();
                const std::string expected = road.reapedElsewhere ? (unmet ? "reaped elsewhere" : "no memory") : "exited";
                if (told != expected)
                    complaints += road.name + ", allocation " + std::to_string(ordinal) + ": told " + told + "\n";
                const auto kept = road.request.pipeStandardError ? child->standardError() : child->standardOutput();
                if (!road.reapedElsewhere && text(kept) != std::string(65536, 'e'))
                    complaints += road.name + ", allocation " + std::to_string(ordinal) + ": the output's start was lost\n";
                if (unmet)
                    break;
            }
            ::sigaction(SIGCHLD, &previous, nullptr);
        }
        const auto control = start({"say", "control", "exit", "4"});
        if (finish(*control) != Termination::exited(4) || text(control->standardOutput()) != "control\n")
            complaints += "the control child was not told in full\n";
        if (hasAnyChild())
            complaints += "a child was left behind\n";
        platform::testing::endWithVerdict(complaints, "every end told\n");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every end told");
}

// A launch whose waiter gets no thread (none to give, or no memory for one) fails with that
// failure and leaves nothing behind: no child running unwatched or ended unreaped, no descriptor
// of its process or pipes, whatever it was asked to pipe; a launch afterwards is told in full. In
// a child process of the test's own, which has no other children.
TEST(ChildRunner, ALaunchWhoseWaiterGetsNoThreadLeavesNothingBehind) {
    using Failure = platform::detail::ScopedThreadStartFailure::Failure;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto probe = [] {
        std::string complaints;
        const auto descriptors = [] {
            std::int64_t open = 0;
            for (int fd = 0; fd < 4096; ++fd)
                open += ::fcntl(fd, F_GETFD) >= 0 ? 1 : 0;
            return open;
        };
        for (const Failure failure : {Failure::noThread, Failure::noMemory}) {
            for (const bool piped : {false, true}) {
                const std::string road = std::string(failure == Failure::noThread ? "no thread" : "no memory") +
                                         (piped ? ", piped" : ", unpiped");
                const std::int64_t before = descriptors();
                std::string told = "launched";
                {
                    const platform::detail::ScopedThreadStartFailure failing({}, failure);
                    try {
                        (void)start({"wait"}, piped, piped, piped);
                    } catch (const PosixError& error) {
                        told = error.errorNumber() == EAGAIN && error.operation() == "pthread_create"
                                   ? "no thread"
                                   : "another error";
                    } catch (const std::bad_alloc&) {
                        told = "no memory";
                    }
                }
                const std::string expected = failure == Failure::noThread ? "no thread" : "no memory";
                if (told != expected)
                    complaints += road + ": told " + told + "\n";
                if (hasAnyChild())
                    complaints += road + ": a child was left behind\n";
                if (descriptors() != before)
                    complaints += road + ": a descriptor was left behind\n";
            }
        }
        const auto control = start({"say", "control", "exit", "4"});
        if (finish(*control) != Termination::exited(4) || text(control->standardOutput()) != "control\n")
            complaints += "the control child was not told in full\n";
        platform::testing::endWithVerdict(complaints, "nothing left behind\n");
    };
    EXPECT_EXIT(probe(), ::testing::ExitedWithCode(0), "nothing left behind");
}

TEST(ChildRunner, FeedsStandardInput) {
    const auto child = start({"wait", "say", "released", "wait", "say", "ended"}, true);
    child->writeStandardInput(platform::bytesOf("x"));
    child->closeStandardInput();
    EXPECT_EQ(finish(*child), Termination::exited(0));
    EXPECT_EQ(text(child->standardOutput()), "released\nended\n");

    try {
        child->writeStandardInput(platform::bytesOf("x"));
        ADD_FAILURE() << "wrote to a closed input";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.errorNumber(), EBADF);
    }

    const auto ended = start({"exit", "0"}, true);
    finish(*ended);
    try {
        ended->writeStandardInput(platform::bytesOf("x"));
        ADD_FAILURE() << "wrote to an ended child";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.errorNumber(), EPIPE);
    }
}

TEST(ChildRunner, ExitContinuationRunsOutsideTheLocks) {
    const auto child = start({"wait", "say", "done"}, true);
    platform::Latch resumed(1);
    std::string seen;
    child->exit()->whenDelivered([&] {
        // Reading the child again from here would deadlock under any of its locks.
        seen = child->isRunning() ? "running" : text(child->standardOutput());
        resumed.countDown();
    });
    child->writeStandardInput(platform::bytesOf("x"));
    ASSERT_TRUE(resumed.wait(guard()));
    EXPECT_EQ(seen, "done\n");
}

TEST(ChildRunner, LaunchFailuresCarryTheirErrno) {
    platform::testing::TempDir dir;
    const std::string plain = dir.path("plain");
    ::close(::open(plain.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));

    EXPECT_EQ(launchErrno(dir.path("missing")), ENOENT);
    EXPECT_EQ(launchErrno(plain), EACCES);
    EXPECT_EQ(launchErrno("tovik-test-program"), EINVAL); // never searched for
    EXPECT_EQ(launchErrno(""), EINVAL);
    EXPECT_EQ(launchErrno(platform::testing::testProgramPath() + std::string(1, '\0') + "x"), EINVAL);
}

TEST(ChildRunner, ChildReadsTheGenerationAndStartIdentityItsParentReads) {
    const auto child = start({"wait", "generation", "start-identity"}, true);
    const auto parentView = platform::linux_::ProcessGeneration::read(child->processIdentifier());
    const auto parentIdentity = platform::linux_::processStartIdentity(child->processIdentifier());
    child->writeStandardInput(platform::bytesOf("x"));
    EXPECT_EQ(finish(*child), Termination::exited(0));
    ASSERT_TRUE(parentView && parentIdentity);
    EXPECT_EQ(text(child->standardOutput()), std::to_string(parentView->pid) + " " +
                                                 std::to_string(parentView->startTicks) + " " +
                                                 platform::crypto::hexEncode(parentView->bootID) + "\n" +
                                                 std::to_string(*parentIdentity) + "\n");
}

} // namespace
