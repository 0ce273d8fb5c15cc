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
    StartIdentityObservation startIdentityObservation(std::int32_t pid) override {
        return asked(pid), StartIdentityObservation::permissionDenied();
    }
    std::optional<std::uint32_t> effectiveUserID(std::int32_t pid) override {
        return asked(pid), static_cast<std::uint32_t>(start_);
    }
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

// Names facts of this process and lists fixed ids.
class SelfBackend final : public Backend {
public:
    SelfBackend(std::int32_t self, std::vector<std::int32_t> pids, std::optional<Bundle> bundle)
        : self_(self), pids_(std::move(pids)), bundle_(std::move(bundle)) {}
    std::optional<std::uint64_t> startIdentity(std::int32_t) override { return std::nullopt; }
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t) override { return std::nullopt; }
    bool isAlive(std::int32_t) override { return false; }
    std::optional<std::string> executablePath(std::int32_t) override { return std::nullopt; }
    std::vector<std::int32_t> allProcessIdentifiers() override { return pids_; }
    std::int32_t currentProcessIdentifier() override { return self_; }
    std::vector<std::string> currentProcessArguments() override { return {"self", std::to_string(self_)}; }
    std::optional<Bundle> mainBundle() override { return bundle_; }

private:
    std::int32_t self_;
    std::vector<std::int32_t> pids_;
    std::optional<Bundle> bundle_;
};

TEST(ProcessRoutingBackend, FactsOfThisProcessComeFromTheSimulationWhenItNamesThem) {
    const Bundle real("/opt/real", "/opt/real/tool", std::nullopt);
    const Bundle renamed("/opt/real", "/opt/real/tool",
                         Value::dictionary({{Value::string("CFBundleIdentifier"), Value::string("app.tovik.mac")}}));
    auto host = std::make_shared<SelfBackend>(40, std::vector<std::int32_t>{1, 40, 300}, real);

    RoutingBackend named(std::make_shared<SelfBackend>(kFirstSimulatedPid + 1,
                                                       std::vector<std::int32_t>{kFirstSimulatedPid, kFirstSimulatedPid + 1},
                                                       renamed),
                         host);
    EXPECT_EQ(named.currentProcessIdentifier(), kFirstSimulatedPid + 1);
    EXPECT_EQ(named.mainBundle(), renamed);
    EXPECT_EQ(named.allProcessIdentifiers(),
              (std::vector<std::int32_t>{1, 40, 300, kFirstSimulatedPid, kFirstSimulatedPid + 1}));
    // The arguments are always the real process's.
    EXPECT_EQ(named.currentProcessArguments(), (std::vector<std::string>{"self", "40"}));

    RoutingBackend unnamed(std::make_shared<SelfBackend>(0, std::vector<std::int32_t>{}, std::nullopt), host);
    EXPECT_EQ(unnamed.currentProcessIdentifier(), 40);
    EXPECT_EQ(unnamed.mainBundle(), real);
    EXPECT_EQ(unnamed.allProcessIdentifiers(), (std::vector<std::int32_t>{1, 40, 300}));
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

    EXPECT_EQ(router.startIdentityObservation(kFirstSimulatedPid), StartIdentityObservation::permissionDenied());
    EXPECT_EQ(router.effectiveUserID(kFirstSimulatedPid), 100U);
    EXPECT_EQ(router.effectiveUserID(2), 200U);

    for (std::int32_t pid : {0, -1, -kFirstSimulatedPid}) {
        EXPECT_EQ(router.startIdentityObservation(pid), StartIdentityObservation::unavailable());
        EXPECT_EQ(router.effectiveUserID(pid), std::nullopt);
        EXPECT_EQ(router.startIdentity(pid), std::nullopt);
        EXPECT_EQ(router.uniqueIdentity(pid), std::nullopt);
        EXPECT_FALSE(router.isAlive(pid));
        EXPECT_EQ(router.executablePath(pid), std::nullopt);
    }
    EXPECT_EQ(simulated->asked_, (std::vector<std::int32_t>{kFirstSimulatedPid, kFirstSimulatedPid + 5, kFirstSimulatedPid,
                                                            kFirstSimulatedPid, kFirstSimulatedPid}));
    EXPECT_EQ(host->asked_, (std::vector<std::int32_t>{kFirstSimulatedPid - 1, 1, 2}));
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
    EXPECT_EQ(router.startIdentityObservation(pid), StartIdentityObservation::identity(*start));
    EXPECT_EQ(router.effectiveUserID(pid), ::geteuid());
    EXPECT_EQ(router.executablePath(pid), linux_::executablePath(static_cast<std::int32_t>(getpid())));

    close(hold[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(router.isAlive(pid));
    EXPECT_EQ(router.startIdentity(pid), std::nullopt);
    EXPECT_EQ(router.startIdentityObservation(pid), StartIdentityObservation::absent());
    EXPECT_TRUE(simulated->asked_.empty());
}

} // namespace
} // namespace platform::process
