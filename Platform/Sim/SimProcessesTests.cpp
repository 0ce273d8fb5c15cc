/*
 * Runs the process backend of a simulated desktop against both real and simulated pids. The
 * fixture applies a scene with three apps and quits the last, so `pids` holds a readable app,
 * another user's app and a pid that is gone. The tests then check readings, listing and the naming
 * of this process and its bundle.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Linux/ProcessInformation.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace platform::sim {
namespace {

using process::StartIdentityObservation;
using testing::ChildChannel;
using testing::ForkedChild;

constexpr std::uint32_t kNobody = 65534;

class SimProcessesTest : public ::testing::Test {
protected:
    // The scene's apps: one of this user, one of user 4242 that is this process, one that quits.
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        pids = Scene::parse(R"({"mainBundleIdentifier": "app.tovik.mac", "apps": [
            {"name": "Mine", "executablePath": "/Applications/Mine.app/Contents/MacOS/Mine"},
            {"name": "Theirs", "effectiveUserID": 4242, "executablePath": "/Applications/Theirs.app/Contents/MacOS/Theirs",
             "activationPolicy": "prohibited", "currentProcess": true},
            {"name": "Gone"}]})")
                   .apply(desktop);
        // Quitting keeps a pid that was valid once, which tests absence better than an invented
        // number.
        desktop.quit(pids[2]);
    }

    // Members are built in this order: the backends come from the desktop, and `processes` from
    // the backends.
    testing::ManualMainQueue queue;
    Desktop desktop;
    Backends backends = desktop.backends();
    std::shared_ptr<process::Backend> processes = backends.process;
    std::vector<std::int32_t> pids;
};

TEST_F(SimProcessesTest, ClassifiedReadingsOfRealAndSimulatedProcesses) {
    const auto self = static_cast<std::int32_t>(::getpid());
    const bool root = ::geteuid() == 0;
    // A child that, as root, runs as another user.
    ForkedChild other([root](ChildChannel& channel) {
        // The group is changed first, because after giving up root the process could no longer
        // change it. Without root the child keeps this user.
        if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) throw std::runtime_error("setuid");
        channel.send('1');
        // Waiting here keeps the child alive while the parent reads it.
        channel.receive();
    });
    // The child sends this after its user change, so the readings below cannot catch it halfway.
    ASSERT_EQ(other.receive(), '1');
    ForkedChild reaped([](ChildChannel&) {});
    // Once waited for, the child is no longer even a zombie, so its pid reads as absent.
    reaped.wait();

    struct Row {
        const char* what;
        std::int32_t pid;
        StartIdentityObservation reading;
        std::optional<std::uint32_t> user;
    };
    // Real and simulated pids go through the same backend. The simulated app of user 4242 reads as
    // denied, whereas the real child gives its identity even when it runs as another user.
    const Row rows[] = {
        {"own pid", self, StartIdentityObservation::identity(*linux_::processStartIdentity(self)), ::geteuid()},
        {"reaped child", reaped.pid(), StartIdentityObservation::absent(), std::nullopt},
        {"pid 0", 0, StartIdentityObservation::unavailable(), std::nullopt},
        {"pid -1", -1, StartIdentityObservation::unavailable(), std::nullopt},
        {"simulated app of uid 4242", pids[1], StartIdentityObservation::permissionDenied(), 4242},
        {"simulated app of this user", pids[0],
         StartIdentityObservation::identity(*processes->startIdentity(pids[0])), ::geteuid()},
        {"quit simulated app", pids[2], StartIdentityObservation::absent(), std::nullopt},
        {"child of another user", other.pid(),
         StartIdentityObservation::identity(*linux_::processStartIdentity(other.pid())), root ? kNobody : ::geteuid()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(processes->startIdentityObservation(row.pid), row.reading);
        EXPECT_EQ(processes->effectiveUserID(row.pid), row.user);
        const auto* identity = row.reading.as<StartIdentityObservation::Identity>();
        // The plain reading has a value only where the classified one is an identity; unavailable,
        // absent and denied all turn into nullopt.
        EXPECT_EQ(processes->startIdentity(row.pid), identity ? std::optional(identity->value) : std::nullopt);
    }
}

TEST_F(SimProcessesTest, AnotherUsersAppIsAliveAndListedButItsIdentityIsNotReadable) {
    const std::int32_t theirs = pids[1];
    EXPECT_TRUE(processes->isAlive(theirs));
    EXPECT_EQ(processes->uniqueIdentity(theirs), std::nullopt);
    EXPECT_EQ(processes->executablePath(theirs), std::nullopt);
    // The workspace still lists the app, so being unreadable does not hide it there.
    const auto entry = backends.workspace->runningApplication(theirs);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->activationPolicy(), workspace::ActivationPolicy::prohibited);

    // This user's app is read in full.
    EXPECT_TRUE(processes->uniqueIdentity(pids[0]).has_value());
    EXPECT_EQ(processes->executablePath(pids[0]), "/Applications/Mine.app/Contents/MacOS/Mine");
}

TEST_F(SimProcessesTest, TheProcessListMergesRealAndSimulatedIdsAscending) {
    const auto all = processes->allProcessIdentifiers();
    // Checked first, since the binary searches below rely on ascending order.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_TRUE(std::binary_search(all.begin(), all.end(), static_cast<std::int32_t>(::getpid())));
    EXPECT_TRUE(std::binary_search(all.begin(), all.end(), pids[0]));
    EXPECT_TRUE(std::binary_search(all.begin(), all.end(), pids[1]));
    // The quit app must have left the list, not just read as absent.
    EXPECT_FALSE(std::binary_search(all.begin(), all.end(), pids[2]));
}

TEST_F(SimProcessesTest, TheSceneNamesThisProcessAndItsMainBundle) {
    EXPECT_EQ(processes->currentProcessIdentifier(), pids[1]);
    // Naming another process as this one changes the pid but not the arguments, which stay the
    // real ones.
    EXPECT_EQ(processes->currentProcessArguments(), linux_::currentProcessArguments());

    const Bundle real = Bundle::mainOfCurrentExecutable();
    {
        // `Bundle::main` takes its answer from the installed backends. The block ends this
        // installation before the next one is made.
        ScopedBackends installed(backends);
        const Bundle main = Bundle::main();
        EXPECT_EQ(main.bundleIdentifier(), "app.tovik.mac");
        EXPECT_EQ(main.executablePath(), real.executablePath());
        EXPECT_EQ(main.bundlePath(), real.bundlePath());
    }

    // Pid 0 withdraws the naming, and the real pid is reported again.
    desktop.setCurrentProcess(0);
    desktop.setMainBundleIdentifier(std::nullopt);
    EXPECT_EQ(processes->currentProcessIdentifier(), static_cast<std::int32_t>(::getpid()));
    ScopedBackends installed(backends);
    // With no identifier set, the whole bundle must equal the real one, not only its paths.
    EXPECT_EQ(Bundle::main(), real);
}

TEST(SimProcessesScene, OneAppAtMostIsThisProcess) {
    // In turn: two apps claiming to be this process, a negative user ID, and a number where the
    // identifier must be text.
    const char* const invalid[] = {
        R"({"apps": [{"currentProcess": true}, {"currentProcess": true}]})",
        R"({"apps": [{"effectiveUserID": -1}]})",
        R"({"mainBundleIdentifier": 7})",
    };
    for (const char* text : invalid) EXPECT_THROW((void)Scene::parse(text), json::DecodingError) << text;
    // An explicit false does not count towards the limit of one.
    EXPECT_NO_THROW((void)Scene::parse(R"({"apps": [{"currentProcess": true}, {"currentProcess": false}]})"));
}

} // namespace
} // namespace platform::sim
