// The real demo host with many copies of one application that never answer, or that are slow to
// say their names: every command about the other applications is still answered, a listing is
// answered naming what it leaves out, and the host still stops as asked. The host keeps the real
// budgets of its reads, since a read of a hung or slow copy ends only by its budget; so the cases
// assert only what no machine's speed changes. A copy that never answers, or answers long after
// its budget, is never listed and is named as what it is; an application that answers is listed
// or named as left out, and a refusal about it names its own read, never the copies nor a pool
// they filled; a listing is answered, unless it missed its own budget, and then says so.

#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

constexpr std::int64_t kNotes = 4194305;
constexpr std::int64_t kViewer = 4194306;
constexpr std::int64_t kFirstCopy = 4194307;

// Notes and one Viewer answer; each copy of Viewer after them has the faults given for it.
std::string viewerCopiesScene(const std::vector<std::string>& copyFaults) {
    const std::string bundles = std::string(ZEF_SOURCE_DIR) + "/demo/bundles/";
    std::string copies;
    for (std::size_t copy = 0; copy < copyFaults.size(); ++copy)
        copies += R"(,
    {"pid": )" + std::to_string(kFirstCopy + static_cast<std::int64_t>(copy)) +
                  R"(, "bundleIdentifier": "com.example.Viewer", "name": "Viewer",
     "bundlePath": "/Applications/Viewer.app", "executablePath": "/Applications/Viewer.app/Contents/MacOS/Viewer",
     "faults": )" + copyFaults[copy] +
                  R"(,
     "windows": [{"id": )" + std::to_string(300 + copy) +
                  R"(, "name": "copy", "title": "Copy", "frame": [[220, 180], [480, 300]]}]})";
    return R"({
  "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                "backingScaleFactor": 2, "builtIn": true}],
  "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
  "bundles": [{"path": ")" +
           bundles + R"(Notes.app", "bundleIdentifier": "com.example.Notes", "name": "Notes"},
              {"path": "/Applications/Viewer.app", "bundleIdentifier": "com.example.Viewer"}],
  "apps": [
    {"pid": 4194305, "bundleIdentifier": "com.example.Notes", "name": "Notes",
     "bundlePath": ")" +
           bundles + R"(Notes.app", "executablePath": ")" + bundles +
           R"(Notes.app/Contents/MacOS/Notes", "frontmost": true,
     "windows": [{"id": 101, "name": "untitled", "title": "Untitled", "frame": [[120, 90], [720, 520]]}]},
    {"pid": 4194306, "bundleIdentifier": "com.example.Viewer", "name": "Viewer",
     "bundlePath": "/Applications/Viewer.app", "executablePath": "/Applications/Viewer.app/Contents/MacOS/Viewer",
     "windows": [{"id": 201, "name": "slider", "title": "Slider", "frame": [[200, 160], [480, 300]]}]})" +
           copies + R"(
  ]
})";
}

std::string viewerCopiesJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

std::string omitted(std::int64_t pid) {
    return "Application PID " + std::to_string(pid) + " metadata was unavailable and was omitted.";
}

class ViewerCopiesEndToEndTest : public EndToEndTest {
protected:
    void serve(const std::vector<std::string>& copyFaults) {
        const std::string scene = directory.path("viewer-copies.json");
        std::ofstream(scene) << viewerCopiesScene(copyFaults);
        host.emplace(scene, socket(), ZEF_CLIENT_IDENTIFIER, ZEF_DEMO_HOST, DemoHost::Reads::realClock);
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }

    // A `windows` command about a copy that never answers is answered, naming it.
    void expectTheHungCopyNamed(std::int64_t pid) const {
        const std::string named = std::to_string(pid);
        const auto run = client({"windows", named});
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
        EXPECT_EQ(stringMember(documentMember(replyDocument(run), "error"), "message"),
                  "Operation timed out: Application PID " + named + " did not answer within 0.25s")
            << run.output;
    }

    // A `windows` command about `pid`, which answers, lists its window `window`; on a machine too
    // loaded for its read's 0.25 s it is refused naming that read, and never for anything the
    // copies did.
    void expectAnswered(std::int64_t pid, std::int64_t window) const {
        const std::string named = std::to_string(pid);
        const auto run = client({"windows", named});
        const Value reply = replyDocument(run);
        if (run.termination == Termination::exited(0)) {
            std::vector<std::optional<std::int64_t>> ids;
            for (const auto& listed : documentArray(documentMember(reply, "data"), "windows"))
                ids.push_back(documentInteger(listed, "window_id"));
            EXPECT_EQ(ids, std::vector<std::optional<std::int64_t>>{window}) << run.output;
            return;
        }
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
        EXPECT_EQ(stringMember(documentMember(reply, "error"), "message"),
                  "Operation timed out: Application PID " + named + " did not answer within 0.25s")
            << run.output;
    }

    void expectNotesAndTheViewerAnswered() const {
        expectAnswered(kNotes, 101);
        expectAnswered(kViewer, 201);
    }

    // `apps` is answered: what it lists by pid, and what it names as left out.
    struct Listing {
        std::set<std::int64_t> listed;
        std::set<std::string> warnings;
        std::string document;

        bool named(std::int64_t pid) const { return warnings.contains(omitted(pid)); }
        // Listed or named, never both and never neither.
        void expectAccountedFor(std::int64_t pid) const {
            EXPECT_NE(listed.contains(pid), named(pid)) << pid << " " << document;
        }
        // Never listed, and named as left out.
        void expectLeftOut(std::int64_t pid) const {
            EXPECT_FALSE(listed.contains(pid)) << pid << " " << document;
            EXPECT_TRUE(named(pid)) << pid << " " << document;
        }
    };
    // Nothing when the listing missed its own budget: only a machine too loaded for it does that,
    // and the host then says so in these words and no others.
    std::optional<Listing> listing() const {
        const auto run = client({"apps"});
        const Value reply = replyDocument(run);
        if (run.termination != Termination::exited(0)) {
            EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
            EXPECT_EQ(stringMember(documentMember(reply, "error"), "message"),
                      "Operation timed out: Application inventory did not complete within its 1.00s observation "
                      "budget; native inventory work may still be in progress")
                << run.output;
            return std::nullopt;
        }
        Listing result;
        result.document = viewerCopiesJson(reply);
        const Value& data = documentMember(reply, "data");
        for (const auto& application : documentArray(data, "apps"))
            if (const auto pid = documentInteger(application, "pid"))
                result.listed.insert(*pid);
        for (const auto& warning : documentArray(data, "inventory_warnings"))
            if (const auto* text = warning.asString())
                result.warnings.insert(*text);
        return result;
    }

    // `apps` accounts for Notes and the answering Viewer, and leaves out each of the first `hung`
    // copies, naming it.
    void expectTheListingBeside(std::int64_t hung) const {
        const auto apps = listing();
        if (!apps)
            return;
        apps->expectAccountedFor(kNotes);
        apps->expectAccountedFor(kViewer);
        for (std::int64_t copy = 0; copy < hung; ++copy)
            apps->expectLeftOut(kFirstCopy + copy);
    }

    std::optional<DemoHost> host;
};

std::vector<std::string> hungCopies(std::int64_t count) {
    return std::vector<std::string>(static_cast<std::size_t>(count), R"({"hung": true})");
}

// As many hung copies as the metadata pool has places, each asked for its windows: each costs
// the pool one read, which holds no place once its time-out has passed.
TEST_F(ViewerCopiesEndToEndTest, EightHungCopiesAskedForTheirWindowsLeaveEveryOtherApplicationAnswered) {
    ASSERT_NO_FATAL_FAILURE(serve(hungCopies(8)));
    for (std::int64_t copy = 0; copy < 8; ++copy)
        expectTheHungCopyNamed(kFirstCopy + copy);
    expectNotesAndTheViewerAnswered();
    expectTheListingBeside(8);
    // After a whole listing, which asked every copy again by its generation.
    expectNotesAndTheViewerAnswered();
    expectTheListingBeside(8);
    for (std::int64_t copy = 0; copy < 8; ++copy)
        expectTheHungCopyNamed(kFirstCopy + copy);
    expectNotesAndTheViewerAnswered();
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
}

// A listing asks each copy by the generation it read and a `windows` command by its pid: they ask
// one application all the same, so half as many hung copies never fill the pool between them.
TEST_F(ViewerCopiesEndToEndTest, FourHungCopiesAskedByAListingAndThenForTheirWindowsLeaveNotesAnswered) {
    ASSERT_NO_FATAL_FAILURE(serve(hungCopies(4)));
    expectTheListingBeside(4);
    for (std::int64_t copy = 0; copy < 4; ++copy) {
        expectTheHungCopyNamed(kFirstCopy + copy);
        expectAnswered(kNotes, 101);
    }
    expectNotesAndTheViewerAnswered();
    expectTheListingBeside(4);
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
}

// Copies slow to say their names: together they cost the listing the longest read, not the sum.
// A copy that answers within its 0.25 s budget is listed, one that misses it is named as left out,
// and one far slower than any budget is never listed.
TEST_F(ViewerCopiesEndToEndTest, FourAndEightSlowCopiesAreEachListedOrNamedAsLeftOut) {
    struct Case {
        std::int64_t late;   // copies far slower than their budget
        std::int64_t prompt; // copies slow, but within it on an idle machine
    };
    for (const Case c : {Case{4, 0}, Case{4, 4}}) {
        SCOPED_TRACE(c.late + c.prompt);
        std::vector<std::string> faults(static_cast<std::size_t>(c.late), R"({"nameLatencyMs": 30000})");
        faults.resize(static_cast<std::size_t>(c.late + c.prompt), R"({"nameLatencyMs": 100})");
        ASSERT_NO_FATAL_FAILURE(serve(faults));

        for (std::int64_t run = 0; run < 2; ++run) {
            const auto apps = listing();
            if (!apps)
                continue;
            apps->expectAccountedFor(kNotes);
            apps->expectAccountedFor(kViewer);
            for (std::int64_t copy = 0; copy < c.late + c.prompt; ++copy) {
                const std::int64_t pid = kFirstCopy + copy;
                if (copy < c.late)
                    apps->expectLeftOut(pid);
                else
                    apps->expectAccountedFor(pid);
            }
        }
        expectAnswered(kNotes, 101);
        EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
        host.reset();
    }
}

// Three times as many copies slow to say their names as the reads a listing has in flight, and one
// more that never answers: the copies wait their turns, and those whose turn comes too late for
// the listing's budget are named as left out beside those that did not answer.
TEST_F(ViewerCopiesEndToEndTest, ManySlowCopiesAndAHungOneAreEachNamedAsLeftOut) {
    std::vector<std::string> faults(24, R"({"nameLatencyMs": 30000})");
    faults.emplace_back(R"({"hung": true})");
    ASSERT_NO_FATAL_FAILURE(serve(faults));
    if (const auto apps = listing()) {
        apps->expectAccountedFor(kNotes);
        apps->expectAccountedFor(kViewer);
        for (std::int64_t copy = 0; copy < 25; ++copy)
            apps->expectLeftOut(kFirstCopy + copy);
    }
    expectNotesAndTheViewerAnswered();
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
}

} // namespace
} // namespace zef::e2e
