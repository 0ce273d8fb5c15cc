// The real zef-desktop-client program, started as the agent's tools start it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "ZefDesktopClient/Client/ClientError.hpp"
#include "ZefDesktopClient/Client/Failure.hpp"

namespace zef::client {
namespace {

struct ProgramRun {
    platform::process::Termination termination;
    std::string output;
    std::string errors;
};

ProgramRun runClient(std::vector<std::string> arguments) {
    const auto child = platform::linux_::ChildRunner().launch(
        {ZEF_DESKTOP_CLIENT, std::move(arguments), false, true, true});
    const auto termination = child->waitUntilExit(platform::Deadline::afterSeconds(60));
    EXPECT_TRUE(termination.has_value());
    return {termination.value_or(platform::process::Termination::signalled(0)),
            platform::stringOf(child->standardOutput()), platform::stringOf(child->standardError())};
}

TEST(ClientProgram, AMalformedCommandLinePrintsTheUsageDocumentAloneAndExitsWithOne) {
    const std::string expected = failureDocument(std::make_exception_ptr(ClientError::usage())) + "\n";
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"/tmp/zef.sock"}, {"/tmp/zef.sock", "Apps"}}) {
        const ProgramRun run = runClient(arguments);
        EXPECT_EQ(run.termination, platform::process::Termination::exited(1));
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(run.errors, "");
    }
}

TEST(ClientProgram, AWellFormedCommandEndsWithOneFailureLineWhileNoHostAnswers) {
    // The signature check passes (the build signs the program), so the run gets as far as the
    // socket and reports what stopped it there.
    const platform::testing::TempDir directory;
    const std::string socket = directory.path() + "/zef.sock";
    const ProgramRun run = runClient({socket, "apps"});
    EXPECT_EQ(run.termination, platform::process::Termination::exited(1));
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1);
    EXPECT_EQ(run.errors, "");
    const platform::json::Value document = platform::json::parse(run.output);
    EXPECT_EQ(*document.find("success")->asBool(), false);
    EXPECT_EQ(*document.find("error")->find("code")->asString(), "DESKTOP_ERROR");
    EXPECT_EQ(*document.find("error")->find("message")->asString(),
              "connect " + socket + ": ENOENT (No such file or directory)");
}

} // namespace
} // namespace zef::client
