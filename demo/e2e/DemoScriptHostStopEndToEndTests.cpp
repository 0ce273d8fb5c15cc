// The demo script over a host that serves every command but does not stop cleanly: the run fails
// with the host's log, even though each command was answered.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Testing/ScopedEnv.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::process::Termination;

TEST_F(EndToEndTest, ADemoRunWhoseHostDoesNotStopCleanlyFailsAndShowsTheHostsLog) {
    struct Case {
        const char* ending; // what the stand-in does once the real host has stopped
        const char* status; // the status the script reports for it
    };
    const Case cases[] = {{"exit 3", "3"}, {"kill -ABRT $$", "134"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        const platform::testing::TempDir programs;
        // The real demo host, stopped as the script stops it, then ending its own way.
        const std::string host = programs.path("unclean-host");
        std::ofstream(host) << "#!/bin/sh\n"
                            << "\"" << ZEF_DEMO_HOST << "\" \"$@\" &\n"
                            << "child=$!\n"
                            << "trap 'kill -TERM $child; wait $child; " << c.ending << "' TERM\n"
                            << "wait $child\n";
        ASSERT_EQ(::chmod(host.c_str(), 0755), 0) << std::strerror(errno);
        platform::testing::ScopedEnv environment;
        useBuiltDemoPrograms(environment);
        environment.set("ZEF_DEMO_HOST", host);
        environment.unset("XDG_RUNTIME_DIR");
        environment.set("TMPDIR", directory.path());

        const auto run = runProgram(std::string(ZEF_SOURCE_DIR) + "/scripts/demo", {"apps"});
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
        // The command itself was answered, and printed.
        ASSERT_EQ(outputLines(run.output).size(), 1u) << run.output;
        EXPECT_NE(run.output.find("\"success\":true"), std::string::npos) << run.output;
        EXPECT_NE(run.errors.find(std::string("scripts/demo: the demo host did not stop cleanly (exit status ") +
                                  c.status + "); its log follows\n--- demo host log ---\n"),
                  std::string::npos)
            << run.errors;
        EXPECT_NE(run.errors.find("\nready\n"), std::string::npos) << run.errors;
        EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    }
}

} // namespace
} // namespace zef::e2e
