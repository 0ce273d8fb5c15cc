// A host whose reads of the scene are held (their budgets never pass) still answers a request
// that meets an application that never answers: the request's own deadline, in real time, ends
// the reads, and the host has its answer ready before the client stops waiting.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::process::Termination;

// The case takes the real time of the host's own request deadline, the product's as it is: no
// read budget of the held host ever passes, so nothing earlier ends the listing.
TEST_F(EndToEndTest, OnAHeldHostAHungApplicationsListingIsAnsweredWithARetrySafeTimeOut) {
    const std::string scene = directory.path("held-hung.json");
    std::ofstream(scene)
        << R"({"permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
        "apps": [{"pid": 4194305, "name": "Prompt", "bundleIdentifier": "com.example.Prompt"},
                 {"pid": 4194306, "name": "Frozen", "bundleIdentifier": "com.example.Frozen", "frontmost": true,
                  "faults": {"hung": true}}]})";
    DemoHost host(scene, socket(), ZEF_CLIENT_IDENTIFIER, ZEF_DEMO_HOST, DemoHost::Reads::held);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();

    const auto run = client({"apps"});
    EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
    const auto document = replyDocument(run);
    const auto* error = document.find("error");
    ASSERT_NE(error, nullptr) << run.output;
    // The host's answer, not the client's own time-out ("poll: ETIMEDOUT").
    EXPECT_EQ(stringMember(*error, "code"), "timeout") << run.output;
    EXPECT_EQ(
        stringMember(*error, "message"),
        "Operation timed out: Application inventory did not complete within its 1.00s observation budget; "
        "native inventory work may still be in progress")
        << run.output;
    const auto& outcome = documentMember(*error, "actionOutcome");
    EXPECT_EQ(documentMember(outcome, "retry_safe"), platform::json::Value(true)) << run.output;
    EXPECT_EQ(documentMember(outcome, "mutation_dispatched"), platform::json::Value(false)) << run.output;
    EXPECT_EQ(stringMember(outcome, "retry_safety"), "safe") << run.output;

    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
}

} // namespace
} // namespace zef::e2e
