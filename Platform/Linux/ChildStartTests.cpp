#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Linux/ChildStart.hpp"
#include "Platform/Linux/ChildStartTesting.hpp"
#include "Platform/Linux/DescriptorLimitTesting.hpp"
#include "Platform/Linux/TracingRefusalTesting.hpp"
#include "Platform/Testing/SanitizerSymbolizer.hpp"
#include "Platform/Testing/TestProgram.hpp"

namespace {

using platform::fs::UniqueFd;
using platform::linux_::ChildDescriptor;
using platform::linux_::ChildStartError;
using platform::linux_::ChildStartRequest;
using platform::linux_::ChildStartStep;
using platform::linux_::startChild;
using platform::linux_::StartedChild;

struct ChildStartPipe {
    UniqueFd read;
    UniqueFd write;
};

ChildStartPipe childStartPipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0)
        throw platform::PosixError::fromErrno("pipe2");
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Everything the pipe holds until every writer is gone.
std::string childStartDrain(const UniqueFd& fd) {
    return platform::linux_::testing::readToEnd(fd);
}

std::vector<std::string> childStartOpenDescriptors() {
    platform::testing::readSanitizerSymbolsBeforeCountingDescriptors();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The one-letter state and the session of a process, from /proc/<pid>/stat.
struct ChildStartProcessState {
    char state = '?';
    long session = 0;
};

ChildStartProcessState childStartProcessState(std::int32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream rest(line.substr(close + 2));
    ChildStartProcessState result;
    long parent = 0;
    long group = 0;
    rest >> result.state >> parent >> group >> result.session;
    return result;
}

std::string childStartTracer(std::int32_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("TracerPid:"))
            return line.substr(line.find_first_not_of(" \t", 10));
    }
    return {};
}

int childStartSignal(const StartedChild& child, int signal) {
    return static_cast<int>(
        ::syscall(SYS_pidfd_send_signal, child.processDescriptor.get(), signal, nullptr, 0U));
}

int childStartReap(const StartedChild& child) {
    int status = 0;
    while (::waitpid(child.processIdentifier, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// No child of this process is left as a zombie.
bool childStartLeavesNoZombie() {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == 0;
}

// The test program with its standard output on a fresh pipe and its other standard descriptors
// on /dev/null.
struct ChildStartFixture {
    ChildStartPipe output = childStartPipe();
    UniqueFd devNull{::open("/dev/null", O_RDWR | O_CLOEXEC)};

    ChildStartRequest request(std::vector<std::string> verbs, bool stopAtExec) const {
        ChildStartRequest request;
        request.executablePath = platform::testing::testProgramPath();
        request.arguments = {request.executablePath};
        request.arguments.insert(request.arguments.end(), verbs.begin(), verbs.end());
        request.environment = std::vector<std::string>{"CHILD_START=1"};
        request.descriptors = {{devNull.get(), 0}, {output.write.get(), 1}, {devNull.get(), 2}};
        request.stopAtExec = stopAtExec;
        return request;
    }
};

TEST(ChildStart, StopAtExecHoldsTheNewProgramStoppedAndUntracedUntilContinued) {
    ChildStartFixture fixture;
    const StartedChild child = startChild(fixture.request({"say", "running"}, true));
    fixture.output.write.reset();

    ASSERT_GT(child.processIdentifier, 0);
    EXPECT_EQ(childStartProcessState(child.processIdentifier).state, 'T');
    EXPECT_EQ(childStartTracer(child.processIdentifier), "0");
    // Its image is the program already, but none of the program has run.
    EXPECT_EQ(
        std::filesystem::read_symlink("/proc/" + std::to_string(child.processIdentifier) + "/exe").string(),
        platform::testing::testProgramPath());
    const int flags = ::fcntl(fixture.output.read.get(), F_GETFL);
    ASSERT_EQ(::fcntl(fixture.output.read.get(), F_SETFL, flags | O_NONBLOCK), 0);
    char byte = 0;
    EXPECT_EQ(::read(fixture.output.read.get(), &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_EQ(::fcntl(fixture.output.read.get(), F_SETFL, flags), 0);

    ASSERT_EQ(childStartSignal(child, SIGCONT), 0);
    EXPECT_EQ(childStartDrain(fixture.output.read), "running\n");
    const int status = childStartReap(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ChildStart, ChildHasExactlyItsPlacedDescriptorsResetSignalsAndItsOwnSession) {
    // A descriptor without close-on-exec, as code outside our control might leave one.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    const platform::ScopeExit closeLeaked([leaked] { ::close(leaked); });

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldInt {};
    ASSERT_EQ(::sigaction(SIGINT, &ignore, &oldInt), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigset_t oldMask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask), 0);
    const platform::ScopeExit restore([&] {
        ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        ::sigaction(SIGINT, &oldInt, nullptr);
    });

    for (const bool stopAtExec : {false, true}) {
        for (const bool newSession : {false, true}) {
            ChildStartFixture fixture;
            ChildStartRequest request = fixture.request({"fds", "signals"}, stopAtExec);
            request.descriptors.push_back({fixture.devNull.get(), 200});
            request.newSession = newSession;
            const StartedChild child = startChild(request);
            fixture.output.write.reset();
            const auto state = childStartProcessState(child.processIdentifier);
            if (stopAtExec) {
                ASSERT_EQ(childStartSignal(child, SIGCONT), 0);
            }
            EXPECT_EQ(childStartDrain(fixture.output.read),
                      "0 1 2 200\nblocked=0 PIPE=default TERM=default INT=default\n")
                << "stopped " << stopAtExec;
            EXPECT_EQ(state.session == child.processIdentifier, newSession) << "stopped " << stopAtExec;
            childStartReap(child);
        }
    }
}

TEST(ChildStart, PlacementsThatOverlapTheirSourcesLandOnTheRightPipes) {
    // The first placement's target is the second one's source, and the second target is one of
    // the standard numbers: a plain dup2 in request order would send the output to the first pipe.
    ChildStartFixture fixture;
    ChildStartPipe other = childStartPipe();
    ChildStartRequest request = fixture.request({"say", "here"}, false);
    request.descriptors = {{other.write.get(), fixture.output.write.get()},
                           {fixture.output.write.get(), 1},
                           {fixture.devNull.get(), 0},
                           {fixture.devNull.get(), 2}};
    const StartedChild child = startChild(request);
    fixture.output.write.reset();
    other.write.reset();
    EXPECT_EQ(childStartDrain(fixture.output.read), "here\n");
    EXPECT_EQ(childStartDrain(other.read), "");
    childStartReap(child);
}

TEST(ChildStart, FailuresBeforeTheProgramRunsReachTheHostAndLeaveNothingBehind) {
    const auto before = childStartOpenDescriptors();
    // Far above anything this process opens meanwhile (the start's own pipe included).
    const int closedNumber = 900;
    ASSERT_EQ(::fcntl(closedNumber, F_GETFD), -1);
    struct Row {
        const char* name;
        std::string path;
        bool placeClosedDescriptor;
        ChildStartStep step;
        std::int32_t index;
        int error;
        const char* operation;
    };
    const std::vector<Row> rows = {
        {"missing program", "/nonexistent/tovik-child", false, ChildStartStep::execute, -1, ENOENT, "execve"},
        {"not executable", "/dev/null", false, ChildStartStep::execute, -1, EACCES, "execve"},
        {"closed source", platform::testing::testProgramPath(), true, ChildStartStep::placeDescriptor, 3,
         EBADF, "dup2"},
    };
    for (const auto& row : rows) {
        for (const bool stopAtExec : {false, true}) {
            ChildStartFixture fixture;
            ChildStartRequest request = fixture.request({"say", "ran"}, stopAtExec);
            request.executablePath = row.path;
            if (row.placeClosedDescriptor)
                request.descriptors.push_back({closedNumber, 7});
            try {
                (void)startChild(request);
                ADD_FAILURE() << row.name << " started";
            } catch (const ChildStartError& error) {
                EXPECT_EQ(error.step(), row.step) << row.name;
                EXPECT_EQ(error.descriptorIndex(), row.index) << row.name;
                EXPECT_EQ(error.errorNumber(), row.error) << row.name;
                EXPECT_EQ(error.operation(), row.operation) << row.name;
                EXPECT_EQ(error.path(), row.path) << row.name;
            }
            fixture.output.write.reset();
            EXPECT_EQ(childStartDrain(fixture.output.read), "") << row.name;
            EXPECT_TRUE(childStartLeavesNoZombie()) << row.name;
        }
    }
    EXPECT_EQ(childStartOpenDescriptors(), before);
}

TEST(ChildStart, RequestsThatCannotBeStartedSafelyAreRefusedBeforeAFork) {
    ChildStartFixture fixture;
    const auto refused = [&](ChildStartRequest request) {
        try {
            (void)startChild(request);
        } catch (const platform::PosixError& error) {
            return error.operation() == "execve" ? error.errorNumber() : -1;
        }
        return 0;
    };
    ChildStartRequest relative = fixture.request({}, false);
    relative.executablePath = "tovik-test-program";
    EXPECT_EQ(refused(relative), EINVAL); // never searched for
    ChildStartRequest nulArgument = fixture.request({std::string("say\0x", 5)}, true);
    EXPECT_EQ(refused(nulArgument), EINVAL);
    ChildStartRequest nulEnvironment = fixture.request({}, true);
    nulEnvironment.environment = std::vector<std::string>{std::string("A=1\0B=2", 7)};
    EXPECT_EQ(refused(nulEnvironment), EINVAL);
    ChildStartRequest twice = fixture.request({}, true);
    twice.descriptors.push_back({fixture.devNull.get(), 1});
    EXPECT_EQ(refused(twice), EINVAL);
    // Only the tracer of its exec can let the one exec of a locked-down child pass.
    ChildStartRequest untracedLockDown = fixture.request({}, false);
    untracedLockDown.lockDown = true;
    EXPECT_EQ(refused(untracedLockDown), EINVAL);
    EXPECT_TRUE(childStartLeavesNoZombie());
}

// What the test program running `verbs` in a session of its own, stopped at its exec, untraced
// and locked down or not, writes once it is let go; it is reaped, and leaves no zombie.
std::string childStartReleasedOutput(const std::vector<std::string>& verbs, bool lockDown) {
    ChildStartFixture fixture;
    ChildStartRequest request = fixture.request(verbs, true);
    request.newSession = true;
    request.lockDown = lockDown;
    const StartedChild child = startChild(request);
    fixture.output.write.reset();
    EXPECT_EQ(childStartTracer(child.processIdentifier), "0");
    EXPECT_EQ(childStartSignal(child, SIGCONT), 0);
    std::string output = childStartDrain(fixture.output.read);
    // How it ends is the sanitizers' business under a lock-down: their exit-time helpers are
    // processes too.
    childStartReap(child);
    EXPECT_TRUE(childStartLeavesNoZombie());
    return output;
}

// What the test program running `verbs` writes when a host of its own that runs as `user` starts
// it locked down (through `start-child`): the program runs as the user its host runs as, and can
// become no other. The host writes nothing of its own, and
// is reaped and leaves no zombie.
std::string childStartHostedOutput(const std::string& user, const std::vector<std::string>& verbs) {
    std::vector<std::string> hostVerbs = {"become-user", user, "start-child", "locked", std::to_string(verbs.size())};
    hostVerbs.insert(hostVerbs.end(), verbs.begin(), verbs.end());
    ChildStartFixture fixture;
    const StartedChild host = startChild(fixture.request(hostVerbs, false));
    fixture.output.write.reset();
    std::string output = childStartDrain(fixture.output.read);
    const int status = childStartReap(host);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(childStartLeavesNoZombie());
    return output;
}

// Locked down, the program still starts threads, but no process and no other program, whether
// it runs as root, which no process limit holds, or as another user; free, it does all three.
TEST(ChildStart, ALockedDownProgramStartsThreadsButNoProcessAndNoOtherProgramRootOrNot) {
    const std::vector<std::string> verbs = {"thread", "fork", "exec-self"};
    const std::string locked =
        "thread ran\nfork " + std::to_string(EPERM) + "\nexec " + std::to_string(ENOSYS) + "\n";
    struct Row {
        const char* name;
        bool lockDown;
        // Started by a host of its own that runs as another user, rather than by this process.
        bool hostedAsAnotherUser;
        std::string output;
    };
    const std::vector<Row> rows = {
        {"free", false, false, "thread ran\nfork 0\nexec'd\n"},
        {"locked down", true, false, locked},
        {"locked down, as another user", true, true, locked},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.hostedAsAnotherUser ? childStartHostedOutput("65534", verbs)
                                          : childStartReleasedOutput(verbs, row.lockDown),
                  row.output);
    }
}

// Every other road to a process or a program is closed as well: the other calls that start one,
// the library's spawn, the 32-bit calls of x86_64 and the x32 ones, the kernel's submission rings,
// whose operations pass every filter, a change of what its starter's end sends it, a filter of the program's
// own that would hand its exec to a listener that lets it go on, and tracing or writing into another process,
// which could start one in its place. Free, each road gets there (x32 and tracing aside, which this machine's
// kernel or the parent's safety leave out of that row).
TEST(ChildStart, ALockedDownProgramFindsNoOtherRoadToAProcessOrAProgram) {
    const std::vector<std::string> processRoads = {"vfork",  "clone",       "clone-vm",
                                                   "clone3", "posix-spawn", "i386-fork"};
    const auto verbs = [](const std::vector<std::string>& roads) {
        std::vector<std::string> result;
        for (const std::string& road : roads) {
            result.push_back("escape");
            result.push_back(road);
        }
        return result;
    };
    const auto refused = [](const std::vector<std::pair<std::string, int>>& roads) {
        std::string text;
        for (const auto& [road, error] : roads)
            text += road + " " + std::to_string(error) + "\n";
        return text;
    };
    const std::vector<std::string> lockedRoads = {
        "vfork",    "clone",    "clone-vm",           "clone3",        "posix-spawn",     "i386-fork",
        "x32-fork", "io-uring", "clear-parent-death", "ptrace-parent", "vm-write-parent", "notify-exec",
        "execveat"};
    const std::string locked = refused({{"vfork", EPERM},
                                        {"clone", EPERM},
                                        {"clone-vm", EPERM},
                                        {"clone3", ENOSYS},
                                        {"posix-spawn", EPERM},
                                        {"i386-fork", EPERM},
                                        {"x32-fork", EPERM},
                                        {"io-uring", ENOSYS},
                                        {"clear-parent-death", EPERM},
                                        {"ptrace-parent", EPERM},
                                        {"vm-write-parent", EPERM},
                                        {"notify-exec", EPERM},
                                        {"execveat", ENOSYS}});
    std::vector<std::string> freeThroughExecveat = processRoads;
    freeThroughExecveat.push_back("io-uring");
    freeThroughExecveat.push_back("clear-parent-death");
    freeThroughExecveat.push_back("vm-write-parent");
    freeThroughExecveat.push_back("execveat");
    struct Row {
        const char* name;
        bool lockDown;
        // Started by a host of its own that runs as another user, rather than by this process.
        bool hostedAsAnotherUser;
        std::vector<std::string> verbs;
        std::string output;
    };
    const std::vector<Row> rows = {
        {"free, to execveat", false, false, verbs(freeThroughExecveat),
         refused({{"vfork", 0},
                  {"clone", 0},
                  {"clone-vm", 0},
                  {"clone3", 0},
                  {"posix-spawn", 0},
                  {"i386-fork", 0},
                  {"io-uring", 0},
                  {"clear-parent-death", 0},
                  {"vm-write-parent", EFAULT}}) +
             "exec'd\n"},
        {"free, through a listener of its own", false, false, verbs({"notify-exec"}), "exec'd\n"},
        {"locked down", true, false, verbs(lockedRoads), locked},
        {"locked down, as another user", true, true, verbs(lockedRoads), locked},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.hostedAsAnotherUser ? childStartHostedOutput("65534", row.verbs)
                                          : childStartReleasedOutput(row.verbs, row.lockDown),
                  row.output);
    }
}

// A child that ends with its starter is killed once the thread that started it ends, stopped at
// its exec or running; one that does not outlives that thread.
TEST(ChildStart, AChildThatEndsWithItsStarterIsKilledWhenTheThreadThatStartedItEnds) {
    for (const bool endsWithStarter : {true, false}) {
        SCOPED_TRACE(endsWithStarter ? "ends with its starter" : "outlives its starter");
        ChildStartFixture fixture;
        ChildStartRequest request = fixture.request({"say", "alive"}, true);
        request.newSession = true;
        request.lockDown = true;
        request.endsWithStarter = endsWithStarter;
        std::optional<StartedChild> child;
        std::exception_ptr failure;
        platform::Thread starter([&] {
            try {
                child = startChild(request);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        starter.join();
        ASSERT_FALSE(failure);
        ASSERT_TRUE(child.has_value());
        fixture.output.write.reset();
        if (endsWithStarter) {
            const int status = childStartReap(*child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            EXPECT_EQ(childStartDrain(fixture.output.read), "");
        } else {
            ASSERT_EQ(childStartSignal(*child, SIGCONT), 0);
            EXPECT_EQ(childStartDrain(fixture.output.read), "alive\n");
            childStartReap(*child);
        }
        EXPECT_TRUE(childStartLeavesNoZombie());
    }
}

TEST(ChildStart, AnOpenFileLimitTooLowForTheChildsDescriptorsIsNamedBeforeAFork) {
    // Kept 0, 1, 2 and 100: the report channel and the four private copies go to 101 to 105.
    const auto underLimit = [](std::uint64_t softLimit) {
        return platform::linux_::testing::describeUnderDescriptorLimit(softLimit, [] {
            ChildStartFixture fixture;
            ChildStartRequest request = fixture.request({"say", "ran"}, false);
            request.descriptors.push_back({fixture.devNull.get(), 100});
            std::string text =
                "needs " + std::to_string(platform::linux_::descriptorLimitNeeded(request)) + ": ";
            try {
                const StartedChild child = startChild(request);
                fixture.output.write.reset();
                text += "started, " + childStartDrain(fixture.output.read);
                childStartReap(child);
            } catch (const platform::linux_::ChildDescriptorLimitError& error) {
                text += error.localizedDescription() + " (" + error.symbol() + " from " + error.operation() +
                        ", " + std::to_string(error.softLimit()) + " < " + std::to_string(error.neededLimit()) +
                        ")";
                fixture.output.write.reset();
                if (!childStartDrain(fixture.output.read).empty() || !childStartLeavesNoZombie())
                    text += " after a fork";
            } catch (const ChildStartError& error) {
                text += "child failed at " + error.operation() + ": " + error.symbol();
            }
            return text;
        });
    };
    EXPECT_EQ(underLimit(105), "needs 106: soft limit RLIMIT_NOFILE is 105; the child needs at least 106 "
                               "(EMFILE from getrlimit, 105 < 106)");
    EXPECT_EQ(underLimit(64), "needs 106: soft limit RLIMIT_NOFILE is 64; the child needs at least 106 "
                              "(EMFILE from getrlimit, 64 < 106)");
    EXPECT_EQ(underLimit(106), "needs 106: started, ran\n");
}

// A kernel that will not trace the child, or not hold a locked-down one to its filter or give it
// namespaces and a /proc of its own, starts nothing: the program never runs.
TEST(ChildStart, AKernelThatRefusesTracingOrTheLockDownStartsNothing) {
    struct Row {
        const char* name;
        std::function<void(const std::function<void()>&)> refusing;
        bool lockDown;
        ChildStartStep step;
        int error;
    };
    const std::vector<Row> rows = {
        {"tracing refused",
         [](const std::function<void()>& work) { platform::linux_::testing::runWhereTracingIsRefused(work); },
         false, ChildStartStep::trace, EPERM},
        {"filters refused",
         [](const std::function<void()>& work) {
             platform::linux_::testing::runWhereFiltersAreRefused(work);
         },
         true, ChildStartStep::lockDown, EINVAL},
        {"namespaces refused",
         [](const std::function<void()>& work) {
             platform::linux_::testing::runWhereNamespacesAreRefused(work);
         },
         true, ChildStartStep::isolate, EPERM},
        {"a /proc of its own refused",
         [](const std::function<void()>& work) { platform::linux_::testing::runWhereMountsAreRefused(work); },
         true, ChildStartStep::mountPrivately, EPERM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChildStartFixture fixture;
        ChildStartRequest request = fixture.request({"say", "ran"}, true);
        request.lockDown = row.lockDown;
        row.refusing([&] {
            try {
                (void)startChild(request);
                ADD_FAILURE() << "started although refused";
            } catch (const ChildStartError& error) {
                EXPECT_EQ(error.step(), row.step);
                EXPECT_EQ(error.errorNumber(), row.error);
            }
        });
        fixture.output.write.reset();
        EXPECT_EQ(childStartDrain(fixture.output.read), "");
        EXPECT_TRUE(childStartLeavesNoZombie());
    }
}

TEST(ChildStart, StartsFromSeveralThreadsAtOnceEachFollowOnlyTheirOwnChild) {
    // Every forking thread traces its own child while the others fork theirs (and inherit each
    // other's report channels until their exec).
    constexpr int threads = 4;
    std::vector<std::string> outputs(threads);
    std::vector<char> states(threads, '?');
    std::vector<std::thread> starters;
    for (int index = 0; index < threads; ++index) {
        starters.emplace_back([index, &outputs, &states] {
            for (int round = 0; round < 5; ++round) {
                ChildStartFixture fixture;
                const std::string word = std::to_string(index) + "-" + std::to_string(round);
                const StartedChild child = startChild(fixture.request({"say", word}, round % 2 == 0));
                fixture.output.write.reset();
                if (round % 2 == 0) {
                    states[index] = childStartProcessState(child.processIdentifier).state;
                    (void)childStartSignal(child, SIGCONT);
                }
                outputs[index] += childStartDrain(fixture.output.read);
                childStartReap(child);
            }
        });
    }
    for (auto& starter : starters)
        starter.join();
    for (int index = 0; index < threads; ++index) {
        std::string expected;
        for (int round = 0; round < 5; ++round)
            expected += std::to_string(index) + "-" + std::to_string(round) + "\n";
        EXPECT_EQ(outputs[index], expected);
        EXPECT_EQ(states[index], 'T');
    }
    EXPECT_TRUE(childStartLeavesNoZombie());
}

TEST(ChildStart, DiscardKillsAndReapsAStoppedChild) {
    ChildStartFixture fixture;
    const StartedChild child = startChild(fixture.request({"say", "ran"}, true));
    fixture.output.write.reset();
    platform::linux_::discardStartedChild(child);
    EXPECT_EQ(childStartDrain(fixture.output.read), "");
    siginfo_t info{};
    EXPECT_NE(::waitid(P_PID, static_cast<id_t>(child.processIdentifier), &info, WEXITED | WNOHANG), 0);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace
