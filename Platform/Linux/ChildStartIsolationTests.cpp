#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Core/Crypto/SecureRandom.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Linux/ChildStartTesting.hpp"
#include "Platform/Testing/ProcessReachTesting.hpp"

// A locked-down child reaches nothing outside itself: whether its host runs as root or as another
// user, the child reads and writes no memory of its host or of another process of that user,
// takes none of their descriptors, signals neither, becomes no other user (so the end of its host
// still ends it) and shares no memory by name.

namespace {

using platform::fs::UniqueFd;
using platform::linux_::testing::kernelHasPeerProcessDescriptors;
using platform::linux_::testing::lockedDownReachAnswers;
using platform::linux_::testing::reachLines;
using platform::linux_::testing::TestProgramProcess;
using platform::linux_::testing::uniqueAbstractSocketName;

std::vector<std::string> isolationAs(const std::optional<std::string>& user, std::vector<std::string> verbs) {
    if (user)
        verbs.insert(verbs.begin(), {"become-user", *user});
    return verbs;
}

// Another process, listening on a socket of its own, waiting with its marker intact: its pid and
// the marker's address, as `marker` writes them.
struct IsolationBystander {
    std::string socket = uniqueAbstractSocketName("bystander");
    TestProgramProcess process;
    std::string pid;
    std::string marker;

    explicit IsolationBystander(const std::optional<std::string>& user)
        : process(isolationAs(user, {"listen", socket, "marker", "wait", "show-marker"})) {
        std::istringstream line(process.line());
        line >> pid >> marker;
    }
};

// The child, locked down by a host running as root or as another user, tries every road into its
// host and into another process of that user; each road meets a refusal, the host's marker and the
// other process's are intact, and the other process was never stopped: it answers once let go.
// Free, every road gets into that other process.
TEST(ChildStartIsolation, ALockedDownProgramReachesNoMemoryDescriptorOrSignalOfAnotherProcessRootOrNot) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a host of another user needs root to be made";
    const std::string refused = reachLines(lockedDownReachAnswers());
    for (const std::optional<std::string>& user : {std::optional<std::string>(), std::optional<std::string>("65534")}) {
        SCOPED_TRACE(user ? "as user " + *user : "as root");
        IsolationBystander bystander(user);
        const std::string hostSocket = uniqueAbstractSocketName("host");
        TestProgramProcess host(isolationAs(user, {"listen", hostSocket, "start-child", "locked", "8", "reach", "host",
                                                   "host-marker", hostSocket, "reach", bystander.pid,
                                                   bystander.marker, bystander.socket, "show-marker"}));
        std::string hostOutput;
        const int hostStatus = host.finish(hostOutput);
        EXPECT_TRUE(WIFEXITED(hostStatus) && WEXITSTATUS(hostStatus) == 0) << hostStatus;
        EXPECT_EQ(hostOutput, refused + refused + "marker intact\n");
        std::string bystanderOutput;
        const int bystanderStatus = bystander.process.finish(bystanderOutput);
        EXPECT_TRUE(WIFEXITED(bystanderStatus) && WEXITSTATUS(bystanderStatus) == 0) << bystanderStatus;
        EXPECT_EQ(bystanderOutput, "marker intact\n");
    }

    SCOPED_TRACE("free");
    IsolationBystander bystander(std::nullopt);
    TestProgramProcess host(
        {"start-child", "free", "4", "reach", bystander.pid, bystander.marker, bystander.socket});
    std::string hostOutput;
    (void)host.finish(hostOutput);
    EXPECT_EQ(hostOutput, reachLines({{"peer-pidfd-signal", kernelHasPeerProcessDescriptors()
                                                                         ? 0
                                                                         : ENOPROTOOPT}}));
    // Stopped by the roads that signal it; the free child has ended, so nothing stops it again.
    ASSERT_EQ(::syscall(SYS_pidfd_send_signal, bystander.process.processDescriptor().get(), SIGCONT, nullptr, 0U),
              0);
    std::string bystanderOutput;
    (void)bystander.process.finish(bystanderOutput);
    EXPECT_EQ(bystanderOutput, std::string("marker ") + platform::testing::reachWritten + "\n");
}

// The pid of the one child of `parent`, from /proc.
std::int32_t isolationChildOf(std::int32_t parent) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        std::int32_t parentOfEntry = 0;
        fields >> state >> parentOfEntry;
        if (parentOfEntry == parent)
            return std::stoi(name);
    }
    return 0;
}

// A root host starts the child (locked down or free), which tries one road to another user and
// then waits; the host is killed outright; what the child wrote, including "outlived" if it ran on
// once let go. A child that outlived its host leaves with its output; one that ended with it is
// gone by then, as its process descriptor shows.
std::string isolationAfterItsHostIsKilled(const std::string& mode, const std::string& road) {
    TestProgramProcess host({"start-child", mode, "5", "change", road, "wait", "say", "outlived"});
    std::string output = host.line() + "\n";
    const std::int32_t child = isolationChildOf(host.pid());
    EXPECT_GT(child, 0);
    const UniqueFd childProcess(static_cast<int>(::syscall(SYS_pidfd_open, child, 0U)));
    EXPECT_TRUE(childProcess.valid());
    EXPECT_EQ(::syscall(SYS_pidfd_send_signal, host.processDescriptor().get(), SIGKILL, nullptr, 0U), 0);
    const int status = host.reap();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    if (mode == "locked") {
        // Only a broken lock-down meets the guard.
        pollfd ended{childProcess.get(), POLLIN, 0};
        EXPECT_EQ(::poll(&ended, 1, 200'000), 1) << "the child outlived its host";
    }
    host.letGo();
    return output + host.rest();
}

// Every call that changes a user, a group, the group list or the capabilities (those of the 32-bit
// ABI and an x32 one among them), and handing the session keyring to the parent, is refused to a
// locked-down child as root, so the signal its host's end sends it stays, and a host killed outright
// takes it along. Free, a root child that changes its file system group loses that signal and
// outlives its host.
TEST(ChildStartIsolation, ALockedDownProgramChangesNoCredentialAndEndsWithAHostKilledOutright) {
    for (const std::string& road : platform::testing::credentialRoads()) {
        SCOPED_TRACE(road);
        EXPECT_EQ(isolationAfterItsHostIsKilled("locked", road),
                  road + " " + std::to_string(EPERM) + " pdeathsig " + std::to_string(SIGKILL) + "\n");
    }
    if (::geteuid() != 0)
        return;
    EXPECT_EQ(isolationAfterItsHostIsKilled("free", "setfsgid"), "setfsgid 0 pdeathsig 0\noutlived\n");
}

// The first cgroup hierarchy this process has mounted, from its mounts.
std::string isolationCgroupMount() {
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        std::string word;
        while (fields >> word)
            words.push_back(word);
        const auto separator = std::find(words.begin(), words.end(), "-");
        if (words.size() > 4 && separator != words.end() && separator + 1 != words.end() &&
            (*(separator + 1) == "cgroup" || *(separator + 1) == "cgroup2"))
            return words[4];
    }
    return {};
}

// As root, a child locked down sees the kernel's settings read-only, those through which it could
// have the system start or end processes (the core dump helper, a cgroup's processes), and meets
// neither the /dev/shm nor the System V shared memory of anyone else: free, it opens all four for
// writing (and writes nothing).
TEST(ChildStartIsolation, ALockedDownProgramSeesTheKernelsSettingsReadOnlyAndSharesNoMemoryByName) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may write the kernel's settings";
    const std::string cgroups = isolationCgroupMount();
    ASSERT_FALSE(cgroups.empty());
    const std::string sharedName = "/tovik-isolation-" + std::to_string(::getpid());
    const UniqueFd shared(::shm_open(sharedName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
    ASSERT_TRUE(shared.valid());
    const platform::ScopeExit unlinkShared([&] { ::shm_unlink(sharedName.c_str()); });
    key_t key = 0;
    int segment = -1;
    while (segment < 0) {
        const auto bytes = platform::crypto::randomBytes(sizeof key);
        std::memcpy(&key, bytes.data(), sizeof key);
        segment = key == IPC_PRIVATE ? -1 : ::shmget(key, 4096, IPC_CREAT | IPC_EXCL | 0600);
        ASSERT_TRUE(segment >= 0 || errno == EEXIST || key == IPC_PRIVATE);
    }
    const platform::ScopeExit removeSegment([&] { ::shmctl(segment, IPC_RMID, nullptr); });

    const std::vector<std::string> verbs = {"open-write", "/proc/sys/kernel/core_pattern", "open-write",
                                            cgroups + "/cgroup.procs",  "open-write",
                                            "/dev/shm" + sharedName,    "sysv-shm",
                                            std::to_string(key)};
    const auto answers = [](int settings, int sharedMemory) {
        return "open-write " + std::to_string(settings) + "\nopen-write " + std::to_string(settings) +
               "\nopen-write " + std::to_string(sharedMemory) + "\nsysv-shm " + std::to_string(sharedMemory) + "\n";
    };
    struct Row {
        const char* mode;
        std::string output;
    };
    for (const Row& row : {Row{"free", answers(0, 0)}, Row{"locked", answers(EROFS, ENOENT)}}) {
        SCOPED_TRACE(row.mode);
        std::vector<std::string> hostVerbs = {"start-child", row.mode, std::to_string(verbs.size())};
        hostVerbs.insert(hostVerbs.end(), verbs.begin(), verbs.end());
        TestProgramProcess host(hostVerbs);
        std::string output;
        const int status = host.finish(output);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(output, row.output);
    }
}

} // namespace
