// The demo script's install and build steps failing: two runs at once each take their turn under
// the step's lock and show the log of their own failure, not the other run's; a run that finds the
// lock held waits only as long as it is told and then names the lock; and no program a step starts
// holds the step's lock, so none that a run leaves behind holds up a later run. The steps fail
// through programs of the case's own found first on the search path, so nothing is installed or
// built, and the logs and locks are the case's own.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::process::Termination;

// A step of the script made to fail: the lock its runs take turns under, the programs that stand
// in for the real ones (name and shell text; `$DEMO_FAILURE_RUN` names the run), the one among
// them whose failure ends the step, and the error line the stand-ins print for the run `run`.
struct FailingDemoStep {
    std::string step;
    std::string lock;
    std::vector<std::pair<std::string, std::string>> programs;
    std::string failing;
    std::string (*error)(const std::string& run);
};

const std::vector<FailingDemoStep>& failingDemoSteps() {
    static const std::vector<FailingDemoStep> steps = {
        {"install",
         ".demo-setup.lock",
         {// Every package reads as missing, and the package lists cannot be fetched.
          {"dpkg-query", "exit 1"},
          {"apt-get", "echo \"E: apt-get $1 of run $DEMO_FAILURE_RUN failed\"\nexit 100"},
          {"sudo", "exec \"$@\""}},
         "apt-get",
         [](const std::string& run) { return "E: apt-get update of run " + run + " failed"; }},
        {"build",
         ".demo-build.lock",
         {{"cmake", "echo \"CMake Error: the configure of run $DEMO_FAILURE_RUN failed\"\nexit 1"}},
         "cmake",
         [](const std::string& run) { return "CMake Error: the configure of run " + run + " failed"; }},
    };
    return steps;
}

// Writes the step's stand-ins into `programs`; `prefix` goes before the failing one's text.
void writeDemoStandIns(const platform::testing::TempDir& programs, const FailingDemoStep& failing,
                       const std::string& prefix = {}) {
    for (const auto& [name, text] : failing.programs) {
        const std::string path = programs.path(name);
        std::ofstream(path) << "#!/bin/sh\n" << (name == failing.failing ? prefix : "") << text << "\n";
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << std::strerror(errno);
    }
}

// A descriptor of the lock file `path` of its own, as another run or a program left behind has it.
platform::fs::UniqueFd openDemoLock(const std::string& path) {
    return platform::fs::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
}

// The lock file `path`, held as another run or a program left behind holds it.
platform::fs::UniqueFd heldDemoLock(const std::string& path) {
    platform::fs::UniqueFd lock = openDemoLock(path);
    EXPECT_TRUE(lock) << std::strerror(errno);
    EXPECT_EQ(::flock(lock.get(), LOCK_EX), 0) << std::strerror(errno);
    return lock;
}

std::int64_t occurrences(const std::string& text, const std::string& part) {
    std::int64_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST_F(EndToEndTest, TwoDemoRunsWhoseInstallOrBuildFailsEachShowTheirOwnLog) {
    for (const auto& failing : failingDemoSteps()) {
        SCOPED_TRACE(failing.step);
        const platform::testing::TempDir logs;
        const platform::testing::TempDir programs;
        writeDemoStandIns(programs, failing);

        // The test holds the step's lock, so both runs queue behind it; once it is free, one of
        // them fails while the other still waits, and then the other.
        const platform::fs::UniqueFd lock = heldDemoLock(logs.path(failing.lock));

        platform::testing::ScopedEnv environment;
        useDemoStandIns(environment, programs, logs);
        const std::vector<std::string> names = {"one", "two"};
        std::vector<std::shared_ptr<platform::process::Child>> runs;
        for (const auto& name : names) {
            environment.set("DEMO_FAILURE_RUN", name);
            runs.push_back(endToEndRunner().launch(platform::process::LaunchRequest{
                std::string(ZEF_SOURCE_DIR) + "/scripts/demo", {"apps"}, true, true, true}));
            runs.back()->closeStandardInput();
        }

        const auto guard = endToEndGuard();
        const auto bothRunning = [&runs] { return runs[0]->isRunning() && runs[1]->isRunning(); };
        while (flockWaiters(lock.get()) < 2 && bothRunning() && !guard.hasPassed())
            platform::taskSleep(std::chrono::milliseconds(20));
        const std::int64_t waiters = flockWaiters(lock.get());
        ASSERT_EQ(::flock(lock.get(), LOCK_UN), 0);
        std::vector<std::optional<Termination>> ends;
        for (const auto& run : runs) {
            ends.push_back(run->waitUntilExit(guard));
            if (!ends.back()) {
                run->kill();
                (void)run->waitUntilExit(platform::Deadline::never());
            }
        }

        EXPECT_EQ(waiters, 2);
        for (std::size_t index = 0; index < runs.size(); ++index) {
            const std::string errors = platform::stringOf(runs[index]->standardError());
            EXPECT_EQ(ends[index], Termination::exited(1)) << errors;
            EXPECT_EQ(platform::stringOf(runs[index]->standardOutput()), "");
            EXPECT_EQ(occurrences(errors, failing.error(names[index])), 1) << errors;
            EXPECT_EQ(occurrences(errors, failing.error(names[1 - index])), 0) << errors;
        }
    }
}

// A lock that stays held (here by the test, as by a program an earlier run left behind) ends a
// run within the wait it was given, with a message naming the lock, before the step's programs run.
TEST_F(EndToEndTest, ADemoRunThatFindsAStepsLockHeldGivesUpNamingTheLock) {
    for (const auto& failing : failingDemoSteps()) {
        SCOPED_TRACE(failing.step);
        const platform::testing::TempDir logs;
        const platform::testing::TempDir programs;
        writeDemoStandIns(programs, failing);
        const std::string path = logs.path(failing.lock);
        const platform::fs::UniqueFd lock = heldDemoLock(path);

        platform::testing::ScopedEnv environment;
        useDemoStandIns(environment, programs, logs);
        environment.set("DEMO_FAILURE_RUN", "held");
        environment.set("ZEF_DEMO_LOCK_WAIT", "0");
        const auto run = runProgram(std::string(ZEF_SOURCE_DIR) + "/scripts/demo", {"apps"});

        EXPECT_EQ(run.termination, Termination::exited(1)) << run.errors;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "scripts/demo: waited 0 s for the lock " + path +
                                  ", which another run holds, or a program that a run left behind (fuser -v " +
                                  path + " names it)\n");
    }

    // A wait that is not a whole number of seconds is refused before anything runs.
    for (const std::string wait : {"-1", "1.5", "soon"}) {
        platform::testing::ScopedEnv environment;
        environment.set("ZEF_DEMO_LOCK_WAIT", wait);
        const auto run = runProgram(std::string(ZEF_SOURCE_DIR) + "/scripts/demo", {"apps"});
        EXPECT_EQ(run.termination, Termination::exited(2)) << wait << run.errors;
        EXPECT_EQ(run.errors, "scripts/demo: ZEF_DEMO_LOCK_WAIT=" + wait + " is not a whole number of seconds\n");
    }
}

// The program whose failure ends the step leaves a process of its own behind, as a stuck compiler
// or package manager would: the lock is free once the run has ended, while that process lives on.
TEST_F(EndToEndTest, NoProgramADemoRunLeavesBehindHoldsTheStepsLock) {
    for (const auto& failing : failingDemoSteps()) {
        SCOPED_TRACE(failing.step);
        const platform::testing::TempDir logs;
        const platform::testing::TempDir programs;
        const std::string leftovers = programs.path("leftovers");
        writeDemoStandIns(programs, failing,
                          "sleep 600 </dev/null >/dev/null 2>&1 &\necho $! >>\"$DEMO_LEFTOVERS\"\n");
        std::vector<pid_t> left;
        const platform::ScopeExit endLeftovers([&left] {
            for (const pid_t pid : left) ::kill(pid, SIGKILL);
        });

        platform::testing::ScopedEnv environment;
        useDemoStandIns(environment, programs, logs);
        environment.set("DEMO_FAILURE_RUN", "leaving");
        environment.set("DEMO_LEFTOVERS", leftovers);
        const auto run = runProgram(std::string(ZEF_SOURCE_DIR) + "/scripts/demo", {"apps"});
        std::ifstream listed(leftovers);
        for (pid_t pid = 0; listed >> pid;) left.push_back(pid);

        EXPECT_EQ(run.termination, Termination::exited(1)) << run.errors;
        EXPECT_EQ(occurrences(run.errors, failing.error("leaving")), 1) << run.errors;
        ASSERT_FALSE(left.empty());
        for (const pid_t pid : left) ASSERT_EQ(::kill(pid, 0), 0) << "a process the step left behind has ended";
        const platform::fs::UniqueFd lock = openDemoLock(logs.path(failing.lock));
        ASSERT_TRUE(lock) << std::strerror(errno);
        EXPECT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    }
}

} // namespace
} // namespace zef::e2e
