// The real client's management command against the real demo host: each case starts its own
// host, takes its targets from the listings and lists again to see the effect.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

// Text, because it is passed as a command argument; the receipts are compared with the same number
// as an integer, so the two must change together.
const std::string kManagementViewer = "4194306";
constexpr std::int64_t kManagementScratch = 202;

// Serves both failure messages and requests: a target parsed from a listing is encoded again here
// and sent back whole.
std::string managementJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

// One `management` run that ended with exit status 0 and printed one reply.
struct ManagementAnswer {
    Value reply;
    std::string output;

    // This and receipt() return references into `reply`, so the answer must outlive what is read
    // from them.
    const Value& data() const { return documentMember(reply, "data"); }
    std::string outcome() const { return stringMember(data(), "outcome"); }
    const Value& receipt() const { return documentMember(reply, "target_receipt"); }
};

// The helpers split the work in two: viewerWindow() and application() read the present state
// through a new client run each time, and manage() sends one operation. Nothing is cached between
// calls, so a test decides how old a target is by when it takes it from a listing.
class ManagementEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        host.emplace(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }
    void TearDown() override {
        if (host) {
            EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
        }
    }

    Value listing(std::vector<std::string> arguments) const {
        const auto run = client(std::move(arguments));
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        return replyDocument(run);
    }
    // Viewer's window `id` as `windows` lists it now; null when it is not listed.
    Value viewerWindow(std::int64_t id) const {
        // The document stays in a local while the loop reads it, and the matching window is
        // returned as a copy, so the result does not depend on it.
        const Value document = listing({"windows", kManagementViewer});
        for (const auto& window : documentArray(documentMember(document, "data"), "windows"))
            if (documentInteger(window, "window_id") == id)
                return window;
        // Tests rely on this null: after a close, isNull() on the result is the proof that the
        // window is gone.
        return Value();
    }
    // The application `name` as `apps` lists it now; null when it is not listed.
    Value application(const std::string& name) const {
        const Value document = listing({"apps"});
        for (const auto& app : documentArray(documentMember(document, "data"), "apps"))
            if (stringMember(app, "name") == name)
                return app;
        // Plays the same part for applications, as the check after a quit shows.
        return Value();
    }
    // The target the listing printed for Scratch, as text for a request.
    std::string scratchTarget() const {
        // Lists anew on every call, because a window target carries the bounds and the minimized
        // flag, which the operations change. Call it again after each one instead of keeping the
        // text.
        const Value window = viewerWindow(kManagementScratch);
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
        // void.
        EXPECT_NE(window.find("target"), nullptr) << managementJson(window);
        return managementJson(documentMember(window, "target"));
    }

    ManagementAnswer manage(const std::string& op, const std::string& target,
                            const std::string& extra = "") const {
        // `target` is JSON already and goes in without quotes, and `extra` must bring its own
        // leading comma. With op move and extra `,"position":{"x":200,"y":150}` the request reads
        // `{"op":"move","target":{...},"position":{"x":200,"y":150}}`.
        const auto run = client({"management"}, R"({"op":")" + op + R"(","target":)" + target + extra + "}");
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        // With nothing printed, the reply stays null and no parsing is tried; the expectation
        // above prints the client's errors if the run failed.
        return ManagementAnswer{run.output.empty() ? Value() : replyDocument(run), run.output};
    }
    // A completed window operation whose receipt names Scratch.
    static void expectScratchCompleted(const ManagementAnswer& answer) {
        // The receipt is checked for both window and process, so a completed operation on some
        // other window does not pass.
        EXPECT_EQ(answer.outcome(), "completed") << answer.output;
        EXPECT_EQ(documentInteger(answer.receipt(), "window_id"), kManagementScratch) << answer.output;
        EXPECT_EQ(documentInteger(answer.receipt(), "pid"), 4194306) << answer.output;
    }

    std::optional<DemoHost> host;
};

TEST_F(ManagementEndToEndTest,
       ScratchIsMovedRefusedOnAStaleTargetThenResizedMinimizedRestoredFocusedAndClosed) {
    // Kept on purpose past the move, to serve as the outdated target below.
    const std::string listed = scratchTarget();
    const auto moved = manage("move", listed, R"(,"position":{"x":200,"y":150})");
    expectScratchCompleted(moved);
    EXPECT_EQ(documentMember(moved.data(), "requires_fresh_observation"), Value(true)) << moved.output;
    // Held in a local because `origin` refers to a part of it.
    const Value movedWindow = viewerWindow(kManagementScratch);
    const Value& origin = documentMember(movedWindow, "bounds");
    EXPECT_EQ(documentInteger(origin, "x"), 200) << managementJson(origin);
    EXPECT_EQ(documentInteger(origin, "y"), 150) << managementJson(origin);

    // The target from before the move no longer names the window where it is.
    const auto stale = manage("resize", listed, R"(,"size":{"width":600,"height":420})");
    EXPECT_EQ(stale.outcome(), "refused") << stale.output;
    const Value& native = documentMember(stale.data(), "native_outcome");
    EXPECT_EQ(stringMember(native, "state"), "refused") << stale.output;
    EXPECT_EQ(stringMember(native, "dispatch_state"), "none") << stale.output;
    const Value staleWindow = viewerWindow(kManagementScratch);
    const Value& size = documentMember(staleWindow, "bounds");
    // Still 560 by 400 and not the 600 by 420 asked for: the refused resize left the window alone,
    // and the move before it did not change its size.
    EXPECT_EQ(documentInteger(size, "width"), 560) << managementJson(size);
    EXPECT_EQ(documentInteger(size, "height"), 400) << managementJson(size);

    // The same size with a newly listed target succeeds, which shows that the refusal was due to
    // the target and not to the size.
    expectScratchCompleted(manage("resize", scratchTarget(), R"(,"size":{"width":600,"height":420})"));
    EXPECT_EQ(documentInteger(documentMember(viewerWindow(kManagementScratch), "bounds"), "width"), 600);

    // Minimizing changes `is_minimized`, a member of the target, so the restore below needs a new
    // listing. It can get one because a minimized window is still listed.
    expectScratchCompleted(manage("minimize", scratchTarget()));
    EXPECT_EQ(documentMember(viewerWindow(kManagementScratch), "is_minimized"), Value(true));
    expectScratchCompleted(manage("restore", scratchTarget()));
    EXPECT_EQ(documentMember(viewerWindow(kManagementScratch), "is_minimized"), Value(false));
    expectScratchCompleted(manage("focus", scratchTarget()));

    // Comes last, because no target for Scratch can be listed once it is closed.
    const auto closed = manage("close", scratchTarget());
    expectScratchCompleted(closed);
    // A completed close carries no message; find() gives a null pointer only when the member is
    // absent.
    EXPECT_EQ(closed.data().find("message"), nullptr) << closed.output;
    EXPECT_TRUE(viewerWindow(kManagementScratch).isNull());
}

TEST_F(ManagementEndToEndTest, ViewerIsActivatedThenQuitAndItsOldTargetIsRefused) {
    const Value viewer = application("Viewer");
    ASSERT_NE(viewer.find("target"), nullptr) << managementJson(viewer);
    // One target serves all three requests below. An application target names a pid and a process
    // start, not bounds, so activating Viewer does not outdate it; quitting does.
    const std::string target = managementJson(documentMember(viewer, "target"));

    const auto activated = manage("activate", target);
    EXPECT_EQ(activated.outcome(), "completed") << activated.output;
    EXPECT_EQ(documentInteger(activated.receipt(), "pid"), 4194306) << activated.output;
    // An operation on an application leaves the window out of its receipt, unlike the window
    // operations above.
    EXPECT_EQ(activated.receipt().find("window_id"), nullptr) << activated.output;
    // A pid can be used again by a later process, so the start identity is what ties the receipt
    // to the Viewer that was listed.
    EXPECT_EQ(stringMember(activated.receipt(), "process_start_identity_decimal"),
              stringMember(viewer, "process_start_identity_decimal"));

    const auto quit = manage("quit", target);
    EXPECT_EQ(quit.outcome(), "completed") << quit.output;
    EXPECT_EQ(documentMember(quit.data(), "terminated"), Value(true)) << quit.output;
    EXPECT_EQ(quit.receipt().find("window_id"), nullptr) << quit.output;
    EXPECT_TRUE(application("Viewer").isNull());

    // Exactly the text that was accepted before the quit; only the process behind it has gone.
    const auto again = manage("activate", target);
    EXPECT_EQ(again.outcome(), "refused") << again.output;
    EXPECT_EQ(documentMember(again.data(), "requires_fresh_observation"), Value(false)) << again.output;
    // Comparing the encoded error as a whole pins all its members: an added hint, for instance,
    // would fail here.
    EXPECT_EQ(
        managementJson(documentMember(again.data(), "error")),
        R"({"code":"DESKTOP_ACTION_FAILED","message":"The observed application generation could not be )"
        R"(verified. List the running applications again (`apps`) and retry with the target it gives."})");
}

// The demo script's management example: one host, the listings first, then the move filled from
// what they printed.
TEST_F(EndToEndTest, TheDemoRunMovesScratchWithTheTargetItsListingsPrinted) {
    // The environment has to be ready before the script starts. TMPDIR points at the test's own
    // directory, so that temporary files made there can be looked for at the end.
    platform::testing::ScopedEnv environment;
    useBuiltDemoPrograms(environment);
    environment.unset("XDG_RUNTIME_DIR");
    environment.set("TMPDIR", directory.path());
    // Each `--then` begins another command, and the braces with a name are filled from what the
    // earlier commands printed. `{start:Viewer}` stands inside quotes because the identity is a
    // string in the request, while the pid, window id and bounds are placed bare as numbers and an
    // object.
    const auto run = runProgram(
        std::string(ZEF_SOURCE_DIR) + "/scripts/demo",
        {"apps", "--then", "windows", "{pid:Viewer}", "--then", "management",
         R"(--input={"op":"move","target":{"pid":{pid:Viewer},"process_start_identity_decimal":"{start:Viewer}",)"
         R"("window_id":{window:Scratch},"bounds":{bounds:Scratch},"is_minimized":false},)"
         R"("position":{"x":200,"y":150}})"});
    ASSERT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    const auto lines = outputLines(run.output);
    // One reply line for each of the three commands. This must be fatal, since lines[2], the
    // move's reply, is read next.
    ASSERT_EQ(lines.size(), 3u) << run.output;
    const Value moved = platform::json::parse(lines[2]);
    EXPECT_EQ(stringMember(documentMember(moved, "data"), "outcome"), "completed") << lines[2];
    EXPECT_EQ(documentInteger(documentMember(moved, "target_receipt"), "window_id"), kManagementScratch)
        << lines[2];
    // The script must leave nothing behind in the directory it was given for temporary files.
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

// A host that holds its reads still keeps real time for the waits that pause for the desktop to
// change: an application that takes every activation request and never comes to the front is
// answered, once the verified activation's wait has passed, as an activation still running (the
// requests it took may yet bring it forward, so it is not safe to send again), as on the real
// clock, and never left unanswered for the client to report a lost response.
TEST_F(EndToEndTest, OnAHeldHostAnActivationThatNeverSucceedsIsStillRunning) {
    // Prompt starts in front, so activating Stubborn calls for a real change, and the `never`
    // fault keeps that change from happening.
    const std::string scene = directory.path("stubborn.json");
    std::ofstream(scene)
        << R"({"permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
        "apps": [{"pid": 4194305, "name": "Prompt", "bundleIdentifier": "com.example.Prompt", "frontmost": true},
                 {"pid": 4194306, "name": "Stubborn", "bundleIdentifier": "com.example.Stubborn",
                  "faults": {"activation": {"kind": "never"}}}]})";
    // A local host, because this case needs its own scene and held reads. The plain fixture starts
    // none, so the test also stops it itself at the end.
    DemoHost host(scene, socket(), ZEF_CLIENT_IDENTIFIER, ZEF_DEMO_HOST, DemoHost::Reads::held);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();

    const auto listed = client({"apps"});
    ASSERT_EQ(listed.termination, Termination::exited(0)) << listed.output << listed.errors;
    std::string target;
    const Value apps = replyDocument(listed);
    for (const auto& app : documentArray(documentMember(apps, "data"), "apps"))
        if (stringMember(app, "name") == "Stubborn")
            target = managementJson(documentMember(app, "target"));
    // An empty target means that Stubborn was not listed; stopping here avoids sending a malformed
    // request.
    ASSERT_FALSE(target.empty()) << listed.output;

    const auto run = client({"management"}, R"({"op":"activate","target":)" + target + "}");
    EXPECT_EQ(run.output.find("do not retry"), std::string::npos) << run.output;
    const Value reply = replyDocument(run);
    const Value& data = documentMember(reply, "data");
    const Value& native = documentMember(data, "native_outcome");
    // The request went out, so it is not refused, and Stubborn never came to the front, so it is
    // not completed. The native fields below spell this out: dispatched, still running, and unsafe
    // to retry.
    EXPECT_EQ(stringMember(data, "outcome"), "unknown") << run.output;
    EXPECT_EQ(stringMember(native, "state"), "dispatched_unverified") << run.output;
    EXPECT_EQ(stringMember(native, "evidence"), "operation_still_running") << run.output;
    EXPECT_EQ(stringMember(native, "dispatch_state"), "dispatched") << run.output;
    EXPECT_EQ(stringMember(native, "retry_safety"), "unsafe") << run.output;
    EXPECT_EQ(stringMember(documentMember(data, "error"), "message"),
              "Application did not become active and frontmost: Stubborn; the activation it accepted may still "
              "bring it forward.")
        << run.output;
    // Also shows that the host can stop in good order after answering for an activation that never
    // finished.
    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
}

} // namespace
} // namespace zef::e2e
