// Words that name what the user has to put a mistake right: the demo script names the argument a
// command lacks in its own usage, a pid that no application has sends the user to the listing of
// the applications that run, and a folder that is no place for receipts says which folder is.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/ScopedEnv.hpp"
#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

// A command given another number of arguments than it takes: status 2 before anything is built or
// started, one line naming what the command takes in the script's own words (the client's usage
// would name a socket the script's user never gives), so no host leaves its directory behind.
TEST_F(EndToEndTest, ADemoCommandWithoutItsArgumentsIsToldWhatItTakesBeforeAnyHostStarts) {
    platform::testing::ScopedEnv environment;
    useBuiltDemoPrograms(environment);
    environment.unset("XDG_RUNTIME_DIR");
    environment.set("TMPDIR", directory.path());
    const std::string inspect =
        "inspect takes three or four arguments, <pid> (a pid that apps prints), <window-id> (a window_id "
        "that windows prints), <absolute-output-path> and, optionally, accessibility or pixels, and ";
    const std::string inspectUsage =
        ": scripts/demo inspect <pid> <window-id> <absolute-output-path> [accessibility|pixels]";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"windows"},
         "windows takes one argument, <pid> (a pid that apps prints), and was given none: scripts/demo "
         "windows <pid>"},
        {{"apps", "--then", "windows", "4194306", "201"},
         "windows takes one argument, <pid> (a pid that apps prints), and was given 2: scripts/demo windows "
         "<pid>"},
        {{"inspect", "4194305", "101"}, inspect + "was given 2" + inspectUsage},
        {{"inspect", "4194305", "101", "/x.png", "pixels", "more"}, inspect + "was given 5" + inspectUsage},
        {{"apps", "4194305"}, "apps takes no argument, and was given 1: scripts/demo apps"},
        {{"action", R"({"op":"click"})"},
         "action takes no argument (its request goes on standard input, or in --input=<request>), and was "
         "given 1: scripts/demo action --input=<request>"},
    };
    for (const auto& [arguments, error] : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto run = runProgram(std::string(ZEF_SOURCE_DIR) + "/scripts/demo", arguments);
        EXPECT_EQ(run.termination, Termination::exited(2)) << run.output << run.errors;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "scripts/demo: " + error + "\n");
        EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    }
    // An --input= is no argument.
    const auto listed = runProgram(std::string(ZEF_SOURCE_DIR) + "/scripts/demo",
                                   {"clipboard", R"(--input={"op":"clipboard-read"})"});
    EXPECT_EQ(listed.termination, Termination::exited(0)) << listed.output << listed.errors;
}

class RemedyWordsEndToEndTest : public SceneHostEndToEndTest {
protected:
    void SetUp() override { start(ZEF_DEMO_SCENE); }
};

// The windows of a pid no application has, and the inspection of a window no application of that
// pid has: what is gone named, and the user sent to the listing that gives what there is, in the
// message and as the refusal's hint.
TEST_F(RemedyWordsEndToEndTest, APidOrWindowThatIsGoneIsToldWithTheListingThatGivesTheOnesThatAre) {
    const std::string applications =
        "List the running applications again (`apps`) and retry with the target it gives.";
    const std::string windows =
        "List the application's windows again (`windows`) and retry with the target it gives.";
    struct Case {
        std::vector<std::string> arguments;
        const char* kind;
        std::string message;
        std::string hint;
    };
    const Case cases[] = {
        {{"windows", "1234"},
         "appNotFound",
         "Application 'PID:1234' not found. " + applications,
         applications},
        {{"inspect", "1234", "101", directory.path("gone.png")},
         "windowNotFound",
         "Desktop observation target was not found: window id 101 owned by PID 1234. " + windows,
         windows},
        {{"inspect", "4194305", "999", directory.path("gone.png")},
         "windowNotFound",
         "Desktop observation target was not found: window id 999 owned by PID 4194305. " + windows,
         windows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const auto run = client(c.arguments);
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
        const Value reply = replyDocument(run);
        const Value& error = documentMember(reply, "error");
        EXPECT_EQ(stringMember(error, "code"), "notFound") << run.output;
        EXPECT_EQ(stringMember(error, "kind"), c.kind) << run.output;
        EXPECT_EQ(stringMember(error, "message"), c.message) << run.output;
        EXPECT_EQ(stringMember(error, "actionFailureHint"), c.hint) << run.output;
        // Still a refusal that sent nothing, safe to retry.
        EXPECT_EQ(stringMember(documentMember(error, "actionOutcome"), "dispatch_state"), "none")
            << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(directory.path("gone.png")));
}

// A receipt folder that is no place for receipts names the folder, why, and which folder is one.
TEST_F(RemedyWordsEndToEndTest, AReceiptFolderThatIsNoPlaceForReceiptsSaysWhichFolderIs) {
    const std::string remedy =
        ". Name a folder private to you (yours, mode 0700) that stands below folders nobody "
        "else may write, such as one inside your home folder; a missing one is made there";
    // A folder others may write, as /tmp is, in which the missing receipt folder would be made (a
    // receipt folder others may read says the same, in HostDepartureEndToEndTests).
    const std::string shared = directory.path("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0) << std::strerror(errno);
    const std::string folder = shared + "/receipts";
    ProgramRun run;
    {
        platform::testing::ScopedEnv environment;
        environment.set("TOVIK_OPERATION_RECEIPT_DIRECTORY", folder);
        run = client({"apps"});
    }
    EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    const std::string start = "Bridge operation receipt export failed request_id=";
    const auto at = run.errors.find(start);
    ASSERT_NE(at, std::string::npos) << run.errors;
    const std::string line = run.errors.substr(at, run.errors.find('\n', at) - at);
    // The request id (36 characters), then the folder, why and the remedy.
    EXPECT_EQ(line.substr(start.size() + 36),
              " folder=" + folder + " error=The folder " + shared +
                  ", in which the receipt folder would be made, may be written by others" + remedy)
        << line;
    EXPECT_FALSE(std::filesystem::exists(folder));
}

} // namespace
} // namespace zef::e2e
