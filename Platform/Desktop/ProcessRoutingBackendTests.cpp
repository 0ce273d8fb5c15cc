#include <gtest/gtest.h>

#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Desktop/ProcessRoutingBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Linux/ProcessInformation.hpp"

namespace platform::process {
namespace {

// Answers every id and records which ids it was asked about.
class RecordingBackend final : public Backend {
public:
    explicit RecordingBackend(std::uint64_t start) : start_(start) {}
    std::optional<std::uint64_t> startIdentity(std::int32_t pid) override { return asked(pid), start_; }
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t pid) override { return asked(pid), start_ + 1; }
    bool isAlive(std::int32_t pid) override { return asked(pid), true; }
    std::optional<std::string> executablePath(std::int32_t pid) override { return asked(pid), "/bin/x"; }
    std::vector<std::int32_t> asked_;

private:
    void asked(std::int32_t pid) { asked_.push_back(pid); }
    std::uint64_t start_;
};

// Names a parent of the current process and nothing else.
class ParentBackend final : public Backend {
public:
    explicit ParentBackend(std::int32_t parent) : parent_(parent) {}
    std::optional<std::uint64_t> startIdentity(std::int32_t) override { return std::nullopt; }
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t) override { return std::nullopt; }
    bool isAlive(std::int32_t) override { return false; }
    std::optional<std::string> executablePath(std::int32_t) override { return std::nullopt; }
    std::int32_t parentOfCurrentProcess() override { return parent_; }

private:
    std::int32_t parent_;
};

TEST(ProcessRoutingBackend, ParentComesFromTheSimulationWhenItNamesOne) {
    auto host = std::make_shared<ParentBackend>(77);
    EXPECT_EQ(RoutingBackend(std::make_shared<ParentBackend>(kFirstSimulatedPid), host).parentOfCurrentProcess(),
              kFirstSimulatedPid);
    EXPECT_EQ(RoutingBackend(std::make_shared<ParentBackend>(0), host).parentOfCurrentProcess(), 77);
    EXPECT_EQ(linux_::ProcessBackend().parentOfCurrentProcess(), static_cast<std::int32_t>(::getppid()));
}

TEST(ProcessRoutingBackend, SimulatedIdsNeverReachTheHost) {
    auto simulated = std::make_shared<RecordingBackend>(100);
    auto host = std::make_shared<RecordingBackend>(200);
    RoutingBackend router(simulated, host);

    EXPECT_EQ(router.startIdentity(kFirstSimulatedPid), 100U);
    EXPECT_EQ(router.startIdentity(kFirstSimulatedPid - 1), 200U);
    EXPECT_EQ(router.uniqueIdentity(kFirstSimulatedPid + 5), 101U);
    EXPECT_TRUE(router.isAlive(1));
    EXPECT_EQ(router.executablePath(kFirstSimulatedPid), "/bin/x");

    for (std::int32_t pid : {0, -1, -kFirstSimulatedPid}) {
        EXPECT_EQ(router.startIdentity(pid), std::nullopt);
        EXPECT_EQ(router.uniqueIdentity(pid), std::nullopt);
        EXPECT_FALSE(router.isAlive(pid));
        EXPECT_EQ(router.executablePath(pid), std::nullopt);
    }
    EXPECT_EQ(simulated->asked_, (std::vector<std::int32_t>{kFirstSimulatedPid, kFirstSimulatedPid + 5, kFirstSimulatedPid}));
    EXPECT_EQ(host->asked_, (std::vector<std::int32_t>{kFirstSimulatedPid - 1, 1}));
}

TEST(ProcessRoutingBackend, RealProcessesAreAnsweredByLinux) {
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(hold[1]);
        char byte = 0;
        (void)read(hold[0], &byte, 1); // until the parent closes its end
        _exit(0);
    }
    close(hold[0]);
    // The simulated side must never be asked about a real process.
    auto simulated = std::make_shared<RecordingBackend>(100);
    RoutingBackend router(simulated, std::make_shared<linux_::ProcessBackend>());
    const auto pid = static_cast<std::int32_t>(child);

    EXPECT_TRUE(router.isAlive(pid));
    const auto start = router.startIdentity(pid);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start, linux_::processStartIdentity(pid));
    EXPECT_EQ(router.uniqueIdentity(pid), linux_::kernelUniqueIdentity(pid));
    EXPECT_EQ(router.executablePath(pid), linux_::executablePath(static_cast<std::int32_t>(getpid())));

    close(hold[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(router.isAlive(pid));
    EXPECT_EQ(router.startIdentity(pid), std::nullopt);
    EXPECT_TRUE(simulated->asked_.empty());
}

} // namespace
} // namespace platform::process
