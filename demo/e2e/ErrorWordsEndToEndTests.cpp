// The real client against the real demo host, for the words of the host's errors: a reply says
// what went wrong as a user reads it, never with the name of the library's error type or the
// number of its case.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

struct ErrorWordsRow {
    std::vector<std::string> arguments;
    std::string code;
    std::string message;
};

class ErrorWordsEndToEndTest : public EndToEndTest {
protected:
    void TearDown() override {
        if (host) {
            EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
        }
    }

    // Each command fails (status 1) with the host's code and message, no details beyond them,
    // and nothing in the reply names a type of the library.
    void expectWords(const std::vector<ErrorWordsRow>& rows) const {
        for (const ErrorWordsRow& row : rows) {
            const std::string command = testing::PrintToString(row.arguments);
            SCOPED_TRACE(command);
            const auto run = client(row.arguments);
            EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
            const Value reply = replyDocument(run);
            const Value& error = documentMember(reply, "error");
            EXPECT_EQ(stringMember(error, "code"), row.code) << run.output;
            EXPECT_EQ(stringMember(error, "message"), row.message) << run.output;
            EXPECT_EQ(error.find("details"), nullptr) << run.output;
            for (const char* name : {"tovik.", "TovikError", "DesktopObservationError", " error 0", " error 1"})
                EXPECT_EQ(run.output.find(name), std::string::npos) << name << " in " << run.output;
        }
    }

    std::optional<DemoHost> host;
};

TEST_F(ErrorWordsEndToEndTest, ATargetThatIsNotThereIsToldInWords) {
    host.emplace(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
    ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    // Each with the listing that gives the targets there are.
    const std::string apps =
        ". List the running applications again (`apps`) and retry with the target it gives.";
    const std::string windows =
        ". List the application's windows again (`windows`) and retry with the target it gives.";
    expectWords({
        {{"windows", "4194399"}, "notFound", "Application 'PID:4194399' not found" + apps},
        {{"inspect", "4194305", "999", directory.path("missing.png")},
         "notFound",
         "Desktop observation target was not found: window id 999 owned by PID 4194305" + windows},
        {{"inspect", "4194399", "1", directory.path("nobody.png")},
         "notFound",
         "Desktop observation target was not found: pid 4194399" + apps},
    });
}

} // namespace
} // namespace zef::e2e
