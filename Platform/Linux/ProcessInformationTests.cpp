#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Linux/BootInstant.hpp"
#include "Platform/Linux/ProcessInformation.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/PrivateMounts.hpp"

namespace {

namespace proc = platform::linux_;

// Now as start identities count: this process's boot instant plus the time since boot, on the
// clock the kernel stamps process starts with.
double nowMicrosecondsSince1970() {
    timespec sinceBoot{};
    if (clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
        throw std::runtime_error("clock_gettime failed");
    const auto boot = proc::bootSeconds();
    if (!boot)
        throw std::runtime_error("no boot instant");
    return static_cast<double>(*boot) * 1e6 + static_cast<double>(sinceBoot.tv_sec) * 1e6 +
           static_cast<double>(sinceBoot.tv_nsec) / 1e3;
}

// A forked child that names itself, reports that it runs and then blocks until released. It
// dies with the test process, and is reaped at the latest when the fixture goes.
class Child {
public:
    explicit Child(const std::string& name) {
        int ready[2];
        int hold[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        forkedAfterMicros_ = nowMicrosecondsSince1970();
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // Only async-signal-safe calls from here on.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            prctl(PR_SET_NAME, name.c_str());
            char byte = 1;
            if (write(ready[1], &byte, 1) != 1)
                _exit(2);
            while (read(hold[0], &byte, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        holdWrite_ = hold[1];
        char byte = 0;
        ssize_t n;
        while ((n = read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        close(ready[0]);
        if (n != 1)
            throw std::runtime_error("child did not start");
        runningByMicros_ = nowMicrosecondsSince1970();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { reap(); }

    pid_t pid() const { return pid_; }
    double forkedAfterMicros() const { return forkedAfterMicros_; }
    double runningByMicros() const { return runningByMicros_; }

    // Releases the child and waits for it to end; its id is free for reuse afterwards.
    void reap() {
        if (holdWrite_ < 0)
            return;
        const char byte = 0;
        (void)!write(holdWrite_, &byte, 1);
        close(holdWrite_);
        holdWrite_ = -1;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }

private:
    pid_t pid_ = -1;
    int holdWrite_ = -1;
    double forkedAfterMicros_ = 0;
    double runningByMicros_ = 0;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ProcessInformation, LiveChildrenHaveStableDistinctIdentitiesWhateverTheirNames) {
    // Names that defeat a parser which splits the stat line at the first ")" or at spaces, or a
    // reader that takes the first line break for the end of the line.
    const std::vector<std::string> names = {"plain", "a) b (c", ") 1 2 3 4 5", "((", "x y", ")", "a)\n) 1\n2", "\n"};
    std::set<std::uint64_t> uniqueIdentities;
    std::optional<std::uint64_t> previousStart;
    std::vector<std::unique_ptr<Child>> children;
    for (const auto& name : names) {
        SCOPED_TRACE("child named \"" + name + "\"");
        auto& child = *children.emplace_back(std::make_unique<Child>(name));
        ASSERT_EQ(readFile("/proc/" + std::to_string(child.pid()) + "/comm"), name + "\n");

        const auto start = proc::processStartIdentity(child.pid());
        ASSERT_TRUE(start.has_value());
        EXPECT_EQ(proc::processStartIdentity(child.pid()), start);
        // The start is reported in whole clock ticks, so it may read up to a tick earlier than
        // the fork, but never later.
        EXPECT_GE(static_cast<double>(*start), child.forkedAfterMicros() - 20'000);
        EXPECT_LE(static_cast<double>(*start), child.runningByMicros() + 1'000);
        if (previousStart) {
            EXPECT_GE(*start, *previousStart);
        }
        previousStart = start;

        const auto unique = proc::kernelUniqueIdentity(child.pid());
        ASSERT_TRUE(unique.has_value());
        EXPECT_EQ(proc::kernelUniqueIdentity(child.pid()), unique);
        EXPECT_EQ(*unique & ((1U << 22) - 1), static_cast<std::uint64_t>(child.pid()));
        EXPECT_TRUE(uniqueIdentities.insert(*unique).second);

        EXPECT_TRUE(proc::isAlive(child.pid()));
        EXPECT_EQ(proc::executablePath(child.pid()), proc::executablePath(getpid()));
    }
}

TEST(ProcessInformation, AReapedChildIsGone) {
    Child child("short-lived");
    const pid_t pid = child.pid();
    ASSERT_TRUE(proc::processStartIdentity(pid).has_value());
    ASSERT_TRUE(proc::isAlive(pid));
    child.reap();
    EXPECT_FALSE(proc::isAlive(pid));
    EXPECT_EQ(proc::processStartIdentity(pid), std::nullopt);
    EXPECT_EQ(proc::kernelUniqueIdentity(pid), std::nullopt);
    EXPECT_EQ(proc::executablePath(pid), std::nullopt);
}

TEST(ProcessInformation, IdsThatNameNoSingleProcessAreRefused) {
    // 0 and negative ids would make signal 0 probe process groups; the largest id exceeds
    // every possible process id.
    for (const std::int32_t pid :
         {0, -1, -2, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(proc::isAlive(pid));
        EXPECT_EQ(proc::processStartIdentity(pid), std::nullopt);
        EXPECT_EQ(proc::kernelUniqueIdentity(pid), std::nullopt);
        EXPECT_EQ(proc::executablePath(pid), std::nullopt);
    }
}

// Presence is three-way: a running process is present, a reaped one absent, and whatever has no
// firm answer (an ended child not yet reaped, a thread id, an id naming no single process) is
// unknown.
TEST(ProcessInformation, PresenceTellsRunningZombieReapedAndThreadApart) {
    EXPECT_EQ(proc::presence(getpid()), true);

    platform::testing::ForkedChild ended([](platform::testing::ChildChannel&) {});
    const std::int32_t pid = ended.pid();
    // Waits for the child's end without reaping it: until it is reaped it is a zombie.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(proc::isAlive(pid));
    EXPECT_EQ(proc::presence(pid), std::nullopt);
    ended.wait();
    EXPECT_EQ(proc::presence(pid), false);

    // A second thread of this process: its id answers in /proc and to signal 0, but it is no
    // process of its own.
    int toThread[2];
    int fromThread[2];
    ASSERT_EQ(pipe2(toThread, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(fromThread, O_CLOEXEC), 0);
    std::thread thread([&] {
        const std::int32_t tid = static_cast<std::int32_t>(gettid());
        (void)!write(fromThread[1], &tid, sizeof tid);
        char byte = 0;
        (void)!read(toThread[0], &byte, 1);
    });
    std::int32_t tid = 0;
    ASSERT_EQ(read(fromThread[0], &tid, sizeof tid), static_cast<ssize_t>(sizeof tid));
    EXPECT_NE(tid, getpid());
    EXPECT_EQ(proc::presence(tid), std::nullopt);
    const char release = 1;
    (void)!write(toThread[1], &release, 1);
    thread.join();
    for (const int fd : {toThread[0], toThread[1], fromThread[0], fromThread[1]})
        close(fd);

    for (const std::int32_t id : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(proc::presence(id), std::nullopt);
    }
}

TEST(ProcessInformation, StrictProbeAcceptsOnlyProcessesThatTakeTheSignal) {
    EXPECT_TRUE(proc::acceptsSignals(getpid()));
    for (const std::int32_t id : {0, -1, std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(proc::acceptsSignals(id));
    }
}

TEST(ProcessInformation, AProcessThatMayNotBeSignalledIsAlive) {
    if (geteuid() != 0) {
        // Process 1 belongs to another user.
        ASSERT_NE(kill(1, 0), 0);
        ASSERT_EQ(errno, EPERM);
        EXPECT_TRUE(proc::isAlive(1));
        // The strict probe asks whether the signal itself goes through.
        EXPECT_FALSE(proc::acceptsSignals(1));
        return;
    }
    // As root, a child gives up its privileges and probes its root-owned parent.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        if (kill(parent, 0) == 0 || errno != EPERM)
            _exit(4);
        if (proc::acceptsSignals(parent))
            _exit(5);
        _exit(proc::isAlive(parent) ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProcessInformation, OwnExecutablePathAndStart) {
    char target[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", target, PATH_MAX);
    ASSERT_GT(n, 0);
    EXPECT_EQ(proc::executablePath(getpid()), std::string(target, static_cast<std::size_t>(n)));

    const auto start = proc::processStartIdentity(getpid());
    ASSERT_TRUE(start.has_value());
    EXPECT_LE(static_cast<double>(*start), nowMicrosecondsSince1970());
}

using platform::process::StartIdentityObservation;
using platform::testing::ChildChannel;
using platform::testing::ForkedChild;

constexpr std::uint32_t kNobody = 65534;

TEST(ProcessInformation, ClassifiedStartIdentityReadings) {
    const auto self = static_cast<std::int32_t>(getpid());
    const auto own = proc::processStartIdentityObservation(self);
    ASSERT_TRUE(own.is<StartIdentityObservation::Identity>());
    EXPECT_EQ(own.as<StartIdentityObservation::Identity>()->value, proc::processStartIdentity(self));

    // Ids that name no process are unavailable, not absent: nothing was asked.
    for (const std::int32_t pid : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_EQ(proc::processStartIdentityObservation(pid), StartIdentityObservation::unavailable()) << pid;
    }

    Child child("reaped");
    const auto pid = static_cast<std::int32_t>(child.pid());
    EXPECT_TRUE(proc::processStartIdentityObservation(pid).is<StartIdentityObservation::Identity>());
    child.reap();
    EXPECT_EQ(proc::processStartIdentityObservation(pid), StartIdentityObservation::absent());
    EXPECT_EQ(proc::effectiveUserID(pid), std::nullopt);
}

TEST(ProcessInformation, AChildReadsTheSameStartIdentityOfItselfAsItsParent) {
    // As root a second child also gives up its privileges first: another user's process is read
    // alike, and its user is the one it runs as. Each user keeps a boot instant of its own, so
    // that child is read from the instant it counts from.
    const bool root = geteuid() == 0;
    std::vector<std::optional<std::uint32_t>> users = {std::nullopt};
    if (root)
        users.emplace_back(kNobody);
    for (const auto& user : users) {
        SCOPED_TRACE(user ? "another user" : "this user");
        ForkedChild child([user](ChildChannel& channel) {
            if (user && (setgid(*user) != 0 || setuid(*user) != 0))
                throw std::runtime_error("setuid");
            const auto reading = proc::processStartIdentityObservation(static_cast<std::int32_t>(getpid()));
            const auto* identity = reading.as<StartIdentityObservation::Identity>();
            const auto boot = proc::bootSeconds();
            if (identity == nullptr || !boot)
                throw std::runtime_error("no identity");
            channel.sendNumber(identity->value);
            channel.sendNumber(*boot);
            channel.receive(); // stays alive until the parent has read it
        });
        const std::uint64_t childsOwn = child.receiveNumber();
        const std::uint64_t childsBoot = child.receiveNumber();
        if (!user) {
            EXPECT_EQ(childsBoot, proc::bootSeconds());
            EXPECT_EQ(proc::processStartIdentityObservation(child.pid()),
                      StartIdentityObservation::identity(childsOwn));
        }
        const auto fromChildsInstant = [&] { return std::optional(childsBoot); };
        EXPECT_EQ(proc::processStartIdentityObservation(child.pid(), fromChildsInstant),
                  StartIdentityObservation::identity(childsOwn));
        EXPECT_EQ(proc::effectiveUserID(child.pid()), user ? *user : geteuid());
        EXPECT_EQ(child.wait(), 0);
    }
}

TEST(ProcessInformation, AProcessHiddenFromThisUserIsDeniedNotAbsent) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting /proc with hidepid needs root";
    // The child mounts its own /proc that keeps other users' processes from it, then reads its
    // root-owned parent as another user.
    const auto parent = static_cast<std::int32_t>(getpid());
    const std::string holder = platform::testing::mountPointHolding("/proc");
    ForkedChild child([parent, &holder](ChildChannel& channel) {
        if (!platform::testing::enterPrivateMountNamespace(holder) ||
            mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=1") != 0) {
            channel.send('s');
            return;
        }
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            throw std::runtime_error("setuid");
        const auto reading = proc::processStartIdentityObservation(parent);
        channel.send(reading == StartIdentityObservation::permissionDenied() ? 'd'
                     : reading == StartIdentityObservation::absent()         ? 'a'
                                                                             : 'o');
        // Its own process stays readable.
        channel.send(proc::processStartIdentity(static_cast<std::int32_t>(getpid())) ? 'y' : 'n');
    });
    const char verdict = child.receive();
    if (verdict == 's')
        GTEST_SKIP() << "no private /proc mount here";
    EXPECT_EQ(verdict, 'd');
    EXPECT_EQ(child.receive(), 'y');
    EXPECT_EQ(child.wait(), 0);
}

TEST(ProcessInformation, OwnUserListAndArguments) {
    const auto self = static_cast<std::int32_t>(getpid());
    EXPECT_EQ(proc::effectiveUserID(self), geteuid());

    Child child("listed");
    const auto pids = proc::allProcessIdentifiers();
    EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));
    EXPECT_EQ(std::adjacent_find(pids.begin(), pids.end()), pids.end());
    EXPECT_TRUE(std::binary_search(pids.begin(), pids.end(), self));
    EXPECT_TRUE(std::binary_search(pids.begin(), pids.end(), static_cast<std::int32_t>(child.pid())));
    EXPECT_GT(pids.front(), 0);

    // The arguments as the test program received them (before the test framework took its own
    // options out).
    EXPECT_EQ(proc::currentProcessArguments(), ::testing::internal::GetArgvs());
    EXPECT_EQ(proc::currentExecutablePath(), proc::executablePath(self));
}

} // namespace
