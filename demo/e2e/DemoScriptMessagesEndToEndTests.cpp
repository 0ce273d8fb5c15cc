// What the demo script says when something goes wrong, and only that: the run's own mistakes that
// can be found before a host starts end it before anything is built or started, a mistake found
// later shows no host log, and a build that fails is built once more with few jobs, showing only
// what that second build met.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/ScopedEnv.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::process::Termination;

const std::string kHostLogHeading = "--- demo host log ---";

std::string demoScript() {
    return std::string(ZEF_SOURCE_DIR) + "/scripts/demo";
}

// A run of the programs this tree built, with its private directory in `directory`, where the case
// sees whether it left one.
void useBuiltDemoProgramsIn(platform::testing::ScopedEnv& environment,
                            const platform::testing::TempDir& directory) {
    useBuiltDemoPrograms(environment);
    environment.unset("XDG_RUNTIME_DIR");
    environment.set("TMPDIR", directory.path());
}

// Mistakes the script can see in its arguments alone: status 2, one line naming it, no reply, and
// no host, so the run leaves not even its private directory behind for a moment.
TEST_F(EndToEndTest, ADemoRunsOwnMistakeInItsArgumentsEndsItBeforeAnyHostStarts) {
    platform::testing::ScopedEnv environment;
    useBuiltDemoProgramsIn(environment, directory);
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const Case cases[] = {
        {{"windows", "{pid:Notes}"},
         "scripts/demo: no earlier reply fills {pid:Notes}: it stands in the first command, which no reply "
         "comes "
         "before"},
        {{"action", R"(--input={"op":"click","snapshot":"{snapshot_id}","element":"e1"})"},
         "scripts/demo: no earlier reply fills {snapshot_id}: it stands in the first command, which no reply "
         "comes "
         "before"},
        // The first command is never run when a later one can never be filled.
        {{"apps", "--then", "action", R"(--input={"op":"click","snapshot":"{snapshot_id}","element":"e1"})"},
         "scripts/demo: no earlier reply fills {snapshot_id}: only a reply of an earlier inspect or action "
         "command "
         "can"},
        {{"apps", "--then", "management", R"(--input={"target":{"bounds":{bounds}}})"},
         "scripts/demo: no earlier reply fills {bounds}: only a reply of an earlier inspect, action or "
         "management "
         "command can"},
        // Both a window's receipt and a windows listing of it are needed.
        {{"inspect", "4194306", "201", "/x.png", "--then", "management",
          R"(--input={"target":{"bounds":{bounds}}})"},
         "scripts/demo: no earlier reply fills {bounds}: only a reply of an earlier windows command can"},
        {{"apps", "--then", "windows", "{window:Scratch}"},
         "scripts/demo: no earlier reply fills {window:Scratch}: only a reply of an earlier windows command "
         "can"},
        {{"aps"},
         "scripts/demo: \"aps\" is not one of the client's commands: give apps, windows, inspect, action, "
         "clipboard, "
         "menus, management, launch or open, written exactly so"},
        {{"apps", "--then", "Windows", "4194306"},
         "scripts/demo: \"Windows\" is not one of the client's commands: give apps, windows, inspect, "
         "action, "
         "clipboard, menus, management, launch or open, written exactly so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const auto run = runProgram(demoScript(), c.arguments);
        EXPECT_EQ(run.termination, Termination::exited(2)) << run.output << run.errors;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, c.error + "\n");
        EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    }
}

// A mistake only a reply or the client can find ends the run with the client's word for it, and
// the host, which did nothing wrong, shows no log; its stop is clean.
TEST_F(EndToEndTest, ADemoRunsMistakeFoundOnceAHostServesShowsNoHostLog) {
    platform::testing::ScopedEnv environment;
    useBuiltDemoProgramsIn(environment, directory);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string said; // on standard output (the client's reply) or standard error (the script's)
    };
    const Case cases[] = {
        // The client reads the script's standard input, which is empty.
        {{"action"},
         1,
         R"({"success":false,"error":{"code":"DESKTOP_ERROR","message":"The action request read from standard )"
         R"(input is empty: give the request as one JSON object."}})"},
        {{"apps", "--then", "windows", "{pid:Nowhere}"},
         2,
         "scripts/demo: no earlier reply fills {pid:Nowhere}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const auto run = runProgram(demoScript(), c.arguments);
        EXPECT_EQ(run.termination, Termination::exited(c.status)) << run.output << run.errors;
        EXPECT_NE((run.output + run.errors).find(c.said), std::string::npos) << run.output << run.errors;
        EXPECT_EQ(run.errors.find(kHostLogHeading), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("did not stop cleanly"), std::string::npos) << run.errors;
        EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    }
}

// The script's own build, through a stand-in for CMake that configures and then fails the first
// build as a compiler stopped for want of memory does: the script says so, builds once more with 4
// jobs, and shows only what that build printed. A second build that succeeds goes on to the
// programs this tree built; one that fails too is the run's failure, with its own error alone.
TEST_F(EndToEndTest, ADemoBuildThatFailsIsBuiltOnceMoreWithFewJobsShowingOnlyWhatThatBuildMet) {
    const std::string killed = "g++: fatal error: Killed signal terminated program cc1plus";
    struct Case {
        const char* name;
        bool secondFails;
    };
    for (const Case& c : {Case{"retried build succeeds", false}, Case{"retried build fails", true}}) {
        SCOPED_TRACE(c.name);
        const platform::testing::TempDir programs;
        const platform::testing::TempDir logs;
        const std::string calls = programs.path("calls");
        const std::string cmake = programs.path("cmake");
        std::ofstream(cmake) << "#!/bin/sh\n"
                             << "echo \"$*\" >>\"$DEMO_CMAKE_CALLS\"\n"
                             << "if [ \"$1\" != --build ]; then exit 0; fi\n"
                             << "case \"$*\" in\n"
                             << "*'--parallel 4'*) echo 'error: what the second build met'; exit "
                             << (c.secondFails ? 1 : 0) << " ;;\n"
                             << "*) echo 'a line of the first build'; echo '" << killed << "'; exit 1 ;;\n"
                             << "esac\n";
        ASSERT_EQ(::chmod(cmake.c_str(), 0755), 0) << std::strerror(errno);
        platform::testing::ScopedEnv environment;
        useDemoStandIns(environment, programs, logs);
        environment.set("DEMO_CMAKE_CALLS", calls);
        environment.unset("XDG_RUNTIME_DIR");
        environment.set("TMPDIR", directory.path());
        holdDemoScriptHostReads(environment);

        const auto run = runProgram(demoScript(), {"apps"});
        const std::string retrying =
            "scripts/demo: the kernel stopped a compiler for want of memory; building again with 4 jobs\n";
        EXPECT_NE(run.errors.find(retrying), std::string::npos) << run.errors;
        // Nothing of the first build is shown, and the second build ran with few jobs.
        EXPECT_EQ(run.errors.find(killed), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("a line of the first build"), std::string::npos) << run.errors;
        std::ifstream listed(calls);
        std::vector<std::string> made;
        for (std::string line; std::getline(listed, line);)
            made.push_back(line);
        ASSERT_EQ(made.size(), 3u) << testing::PrintToString(made);
        EXPECT_EQ(made[0], std::string("--preset ") + ZEF_BUILD_PRESET);
        EXPECT_EQ(made[2], std::string("--build --preset ") + ZEF_BUILD_PRESET +
                               " --parallel 4 --target zef-demo-host zef-desktop-client ZefDesktopShared");
        if (c.secondFails) {
            EXPECT_EQ(run.termination, Termination::exited(1)) << run.errors;
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.errors, retrying +
                                      "error: what the second build met\nscripts/demo: the build failed (the "
                                      "first attempt's output is in " +
                                      logs.path("demo-build.log") + " too)\n");
            continue;
        }
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        EXPECT_NE(run.output.find("\"success\":true"), std::string::npos) << run.output;
        EXPECT_EQ(run.errors, retrying);
    }
}

} // namespace
} // namespace zef::e2e
