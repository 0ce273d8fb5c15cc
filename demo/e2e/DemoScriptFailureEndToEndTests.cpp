// The demo script's install and build steps failing in two runs at once: each run takes its turn
// under the step's lock and shows the log of its own failure, not the other run's. The steps fail
// through programs of the case's own found first on the search path, so nothing is installed or
// built, and the logs and locks are the case's own.

#include <fcntl.h>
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
#include "Platform/Testing/ScopedEnv.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::process::Termination;

// A step of the script made to fail: the lock its runs take turns under, the programs that stand
// in for the real ones (name and shell text; `$DEMO_FAILURE_RUN` names the run), and the error
// line the stand-ins print for the run `run`.
struct FailingDemoStep {
    std::string step;
    std::string lock;
    std::vector<std::pair<std::string, std::string>> programs;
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
         [](const std::string& run) { return "E: apt-get update of run " + run + " failed"; }},
        {"build",
         ".demo-build.lock",
         {{"cmake", "echo \"CMake Error: the configure of run $DEMO_FAILURE_RUN failed\"\nexit 1"}},
         [](const std::string& run) { return "CMake Error: the configure of run " + run + " failed"; }},
    };
    return steps;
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
        for (const auto& [name, text] : failing.programs) {
            const std::string path = programs.path(name);
            std::ofstream(path) << "#!/bin/sh\n" << text << "\n";
            ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << std::strerror(errno);
        }

        // The test holds the step's lock, so both runs queue behind it; once it is free, one of
        // them fails while the other still waits, and then the other.
        const platform::fs::UniqueFd lock(
            ::open(logs.path(failing.lock).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        ASSERT_TRUE(lock) << std::strerror(errno);
        ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0) << std::strerror(errno);

        platform::testing::ScopedEnv environment;
        environment.set("PATH", programs.path() + ":" + platform::env::get("PATH").value_or("/usr/bin:/bin"));
        environment.set("ZEF_DEMO_PRESET", ZEF_BUILD_PRESET);
        environment.set("ZEF_DEMO_LOGS", logs.path());
        environment.unset("ZEF_DEMO_HOST");
        environment.unset("ZEF_DEMO_CLIENT");
        environment.unset("ZEF_DEMO_CLIENT_IDENTIFIER");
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

} // namespace
} // namespace zef::e2e
