// The real client's insert against the real demo host while another process of the user holds the
// receiving application's lane: the host waits for that lane without holding the user's paste
// lock, so an insert into another application pastes and gives the clipboard back meanwhile, and
// the waiting insert has written nothing; once the holder lets go, the waiting insert pastes.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

const std::string kBusyLaneNotes = "4194305";
const std::string kBusyLaneNotesWindow = "101";
const std::string kBusyLaneMemo = "4194307";
const std::string kBusyLaneMemoWindow = "301";

// Two applications, each with a text field focused with the caret at its end, and the user's
// clipboard holding "before".
std::string busyLaneScene() {
    return R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "pasteboardAccessBehavior": 2,
      "pasteboards": {"Apple CFPasteboard general": {"items": [{"public.utf8-plain-text": "before"}]}},
      "apps": [
        {"pid": 4194305, "bundleIdentifier": "com.example.Notes", "name": "Notes", "frontmost": true,
         "focus": {"element": "greeting", "selection": [11, 0]},
         "windows": [{"id": 101, "name": "untitled", "title": "Untitled", "frame": [[120, 90], [720, 520]],
                      "fullScreen": false, "modal": false, "chromeAttributes": {"AXTitleUIElement": "present"},
                      "children": [{"name": "greeting", "role": "AXTextField", "frame": [[12, 40], [480, 28]],
                                    "text": "Hello world", "attributes": {"AXDescription": "Greeting"}}]}]},
        {"pid": 4194307, "bundleIdentifier": "com.example.Memo", "name": "Memo",
         "focus": {"element": "memo", "selection": [5, 0]},
         "windows": [{"id": 301, "name": "memoWindow", "title": "Memo", "frame": [[300, 200], [600, 400]],
                      "fullScreen": false, "modal": false, "chromeAttributes": {"AXTitleUIElement": "present"},
                      "children": [{"name": "memo", "role": "AXTextField", "frame": [[12, 40], [480, 28]],
                                    "text": "Draft", "attributes": {"AXDescription": "Memo"}}]}]}
      ]
    })";
}

class InsertBehindABusyLaneEndToEndTest : public SceneHostEndToEndTest {
protected:
    std::string coordinationRoot() const { return host->runtimeDirectory() + "/.tovik"; }

    // The process lane file of the running generation of `pid`, as `apps` names it.
    std::string processLane(const std::string& pid) const {
        const SceneHostAnswer apps = run("apps");
        for (const auto& application : documentArray(apps.data(), "apps"))
            if (documentInteger(application, "pid") == std::stoll(pid))
                return coordinationRoot() + "/process-" + pid + "-" +
                       stringMember(application, "process_start_identity_decimal") + ".lock";
        ADD_FAILURE() << "apps listed no " << pid << ": " << apps.output;
        return {};
    }

    // Suspends until the host holds the lane file at `path` open while its holder keeps it: the
    // host is waiting for that lane.
    bool hostAwaitsLane(const std::string& path) const {
        const std::string fds = "/proc/" + std::to_string(host->processIdentifier()) + "/fd";
        const auto guard = endToEndGuard();
        while (!guard.hasPassed()) {
            std::error_code ignored;
            for (auto entry = std::filesystem::directory_iterator(fds, ignored);
                 entry != std::filesystem::directory_iterator(); entry.increment(ignored)) {
                std::error_code unreadable;
                if (std::filesystem::read_symlink(entry->path(), unreadable).string() == path)
                    return true;
            }
            platform::taskSleep(std::chrono::milliseconds(10));
        }
        return false;
    }

    // An inspection of `window` of `pid`: its snapshot and the value of its one text field.
    struct Inspected {
        std::string snapshot;
        std::string field;
    };
    Inspected inspect(const std::string& pid, const std::string& window) {
        const SceneHostAnswer inspection =
            run("inspect", {pid, window, directory.path("shot-" + std::to_string(++shots_) + ".png")});
        Inspected inspected{stringMember(inspection.data(), "snapshot_id"), {}};
        for (const auto& element : documentArray(inspection.data(), "ui_elements"))
            if (stringMember(element, "role") == "textField")
                inspected.field = stringMember(element, "value");
        EXPECT_FALSE(inspected.snapshot.empty()) << inspection.output;
        EXPECT_FALSE(inspected.field.empty()) << inspection.output;
        return inspected;
    }

    static std::string insertRequest(const std::string& snapshot, const std::string& text) {
        return R"({"op":"insert","snapshot":")" + snapshot + R"(","text":")" + text + R"("})";
    }
    // An insert started and not waited for.
    std::shared_ptr<platform::process::Child> startInsert(const std::string& snapshot, const std::string& text) const {
        const auto child = endToEndRunner().launch(
            platform::process::LaunchRequest{ZEF_DESKTOP_CLIENT, {socket(), "action"}, true, true, true});
        child->writeStandardInput(platform::bytesOf(insertRequest(snapshot, text)));
        child->closeStandardInput();
        return child;
    }
    static SceneHostAnswer ended(const std::shared_ptr<platform::process::Child>& child) {
        const auto termination = child->waitUntilExit(endToEndGuard());
        const std::string output = platform::stringOf(child->standardOutput());
        EXPECT_EQ(termination, Termination::exited(0)) << output << platform::stringOf(child->standardError());
        return SceneHostAnswer{output.empty() ? Value() : replyDocument(ProgramRun{termination, output, {}}), output};
    }

    std::string clipboardText() const {
        return stringMember(run("clipboard", {}, R"({"op":"clipboard-read"})").data(), "text");
    }

    static void expectPastedAndGivenBack(const SceneHostAnswer& answer) {
        EXPECT_EQ(answer.word(), "completed") << answer.output;
        EXPECT_EQ(answer.state(), "confirmed_change") << answer.output;
        EXPECT_EQ(stringMember(answer.data(), "clipboard_cleanup"), "restored") << answer.output;
        EXPECT_EQ(stringMember(answer.data(), "clipboard_ownership"), "released") << answer.output;
    }

private:
    int shots_ = 0;
};

TEST_F(InsertBehindABusyLaneEndToEndTest, AnInsertAwaitsABusyLaneWithoutThePasteLockAndPastesOnceItIsFree) {
    const std::string scene = directory.path("scene.json");
    std::ofstream(scene) << busyLaneScene();
    start(scene);

    // Both fields are read, and their snapshots taken, while every lane is free: an inspection
    // reads a window under its application's lane.
    const Inspected notes = inspect(kBusyLaneNotes, kBusyLaneNotesWindow);
    const Inspected memo = inspect(kBusyLaneMemo, kBusyLaneMemoWindow);
    ASSERT_EQ(notes.field, "Hello world");
    ASSERT_EQ(memo.field, "Draft");
    const std::string lane = processLane(kBusyLaneNotes);
    ASSERT_FALSE(lane.empty());

    // Another process of the user holds Notes' lane until the test lets it go.
    platform::testing::ForkedChild holder([&](platform::testing::ChildChannel& channel) {
        const platform::fs::UniqueFd held(::open(lane.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        channel.send(held && ::flock(held.get(), LOCK_EX | LOCK_NB) == 0 ? 'H' : 'F');
        channel.receive();
    });
    ASSERT_EQ(holder.receive(), 'H') << lane;

    const auto waiting = startInsert(notes.snapshot, " again");
    ASSERT_TRUE(hostAwaitsLane(lane));

    // Meanwhile an insert into Memo takes the user's paste lock, pastes and gives the clipboard
    // back: the waiting insert holds no paste lock, and has written nothing to the clipboard.
    const ProgramRun other = client({"action"}, insertRequest(memo.snapshot, " more"));
    ASSERT_EQ(other.termination, Termination::exited(0)) << other.output << other.errors;
    expectPastedAndGivenBack(SceneHostAnswer{replyDocument(other), other.output});
    EXPECT_TRUE(waiting->isRunning()) << "the insert into Notes ended before the one into Memo";
    EXPECT_EQ(inspect(kBusyLaneMemo, kBusyLaneMemoWindow).field, "Draft more");
    EXPECT_EQ(clipboardText(), "before");
    EXPECT_TRUE(waiting->isRunning()) << "the insert into Notes ended while the lane was held";

    // The holder lets go: the waiting insert takes the lane, then the paste lock, and pastes once.
    holder.send('R');
    EXPECT_EQ(holder.wait(), 0);
    expectPastedAndGivenBack(ended(waiting));
    EXPECT_EQ(inspect(kBusyLaneNotes, kBusyLaneNotesWindow).field, "Hello world again");
    EXPECT_EQ(inspect(kBusyLaneMemo, kBusyLaneMemoWindow).field, "Draft more");
    EXPECT_EQ(clipboardText(), "before");
}

} // namespace
} // namespace zef::e2e
