// The real client's launch and open commands against the real demo host: each case starts its
// own host, opens something and, where it matters, lists the applications afterwards.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

// Each test talks to a host of its own, so an application launched in one case cannot show up in
// the listing another case compares. A request goes as JSON on the client's standard input, the
// printed reply is parsed, and the checks read two levels of it: `success` says the command was
// answered, `outcome` says what became of the request. A refused launch therefore has `success`
// true and `outcome` refused. Where an effect or its absence matters, a second client run lists
// the applications again.
class LaunchEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        host.emplace(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
        // No client may run before this line appears. A failure here skips the test body, but
        // TearDown still runs and stops the host.
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }
    void TearDown() override {
        // The exit status is part of the test: a host that fails while stopping fails the case
        // even if its replies were right.
        if (host) {
            EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
        }
    }

    // One run of `command` with `request` on its standard input; every reply exits 0.
    Value opening(const std::string& command, const std::string& request, std::string& output) const {
        // The raw text goes back through `output` so that the caller's later checks can print it
        // when they fail.
        const auto run = client({command}, request);
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        output = run.output;
        return replyDocument(run);
    }

    // Names keep the order of the reply, so a test comparing the whole vector also pins that
    // order.
    std::vector<std::string> listedNames() const {
        const auto run = client({"apps"});
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        // Held in a local because the loop below walks inside it; a temporary within the loop's
        // range expression could be gone before the first element is read.
        const Value document = replyDocument(run);
        std::vector<std::string> names;
        for (const auto& application : documentArray(documentMember(document, "data"), "apps"))
            names.push_back(stringMember(application, "name"));
        return names;
    }

    // Empty until SetUp builds it, which is why TearDown asks before stopping it.
    std::optional<DemoHost> host;
};

TEST_F(LaunchEndToEndTest, LaunchingCalculatorByBundleIdConfirmsItsNewProcessWhichAppsThenLists) {
    // Shows that Calculator is not running yet, so finding it at the end is the effect of this
    // launch.
    ASSERT_EQ(listedNames(), (std::vector<std::string>{"Notes", "Viewer"}));
    std::string output;
    const Value reply =
        opening("launch", R"({"op":"launch","application":{"bundle_id":"com.example.Calculator"}})", output);
    const Value& data = documentMember(reply, "data");
    EXPECT_EQ(documentMember(reply, "success"), Value(true)) << output;
    EXPECT_EQ(stringMember(data, "action"), "launch") << output;
    EXPECT_EQ(stringMember(data, "outcome"), "completed") << output;
    EXPECT_EQ(stringMember(documentMember(data, "native_outcome"), "state"), "confirmed_change") << output;
    const Value& application = documentMember(data, "application");
    EXPECT_EQ(stringMember(application, "name"), "Calculator") << output;
    EXPECT_EQ(stringMember(application, "bundle_id"), "com.example.Calculator") << output;
    // The two are compared as whole values, so the receipt names the very process that the
    // application entry describes.
    EXPECT_EQ(documentMember(application, "target"), documentMember(reply, "target_receipt")) << output;
    EXPECT_EQ(data.find("error"), nullptr) << output;

    const auto names = listedNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "Calculator"), names.end());
}

TEST_F(LaunchEndToEndTest, ABundleIdWithASpaceIsRefusedBeforeAnythingIsSent) {
    std::string output;
    const Value reply =
        opening("launch", R"({"op":"launch","application":{"bundle_id":"com example"}})", output);
    const Value& data = documentMember(reply, "data");
    EXPECT_EQ(documentMember(reply, "success"), Value(true)) << output;
    EXPECT_EQ(stringMember(data, "outcome"), "refused") << output;
    EXPECT_EQ(documentMember(data, "requires_fresh_observation"), Value(false)) << output;
    EXPECT_EQ(stringMember(documentMember(data, "error"), "message"),
              "Use an exact application bundle ID for launch.")
        << output;
    // The same two names as in a fresh host: the refusal started nothing.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Notes", "Viewer"}));
}

TEST_F(LaunchEndToEndTest, OpeningATextFileIsAcceptedByNotesWithItsEffectUnverified) {
    const std::string path = directory.path("notes.txt");
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // client runs.
    std::ofstream(path) << "Shopping list\n";
    std::string output;
    // The path is pasted into the JSON as it is, so it must hold no quote or backslash.
    const Value reply = opening("open", R"({"op":"open","item":{"path":")" + path + R"("}})", output);
    const Value& data = documentMember(reply, "data");
    EXPECT_EQ(stringMember(data, "action"), "open") << output;
    // Neither completed nor refused: the request was delivered, but nothing has shown that the
    // file opened.
    EXPECT_EQ(stringMember(data, "outcome"), "unknown") << output;
    const Value& native = documentMember(data, "native_outcome");
    EXPECT_EQ(stringMember(native, "state"), "dispatched_unverified") << output;
    EXPECT_EQ(stringMember(native, "evidence"), "delivery_accepted") << output;
    EXPECT_EQ(stringMember(data, "message"),
              "The request to open the item in Notes was accepted; whether the item opened is "
              "unverified: inspect Notes before any further action.")
        << output;
    EXPECT_EQ(stringMember(documentMember(data, "application"), "name"), "Notes") << output;
    EXPECT_EQ(documentInteger(documentMember(reply, "target_receipt"), "pid"), 4194305) << output;
}

TEST_F(LaunchEndToEndTest, OpeningAPathThatDoesNotExistIsRefused) {
    std::string output;
    // The path lies in the test's own directory, where this case creates no such file.
    const Value reply = opening(
        "open", R"({"op":"open","item":{"path":")" + directory.path("missing.txt") + R"("}})", output);
    const Value& data = documentMember(reply, "data");
    EXPECT_EQ(stringMember(data, "outcome"), "refused") << output;
    EXPECT_EQ(stringMember(documentMember(data, "error"), "message"), "Use an existing absolute item path.")
        << output;
    // Unlike the accepted open, which names Notes, a refused one names no application at all.
    EXPECT_EQ(data.find("application"), nullptr) << output;
}

} // namespace
} // namespace zef::e2e
