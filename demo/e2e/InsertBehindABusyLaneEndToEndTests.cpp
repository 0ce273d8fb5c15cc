// The real client's insert against the real demo host while another process of the user holds the
// receiving application's lane: the host waits for the lane without holding the user's paste lock,
// so clipboard writes go on meanwhile; once the lane is free the insert pastes, and while it stays
// held the wait ends within its bounds, refused with nothing sent and safe to retry.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

const std::string kBusyLaneNotes = "4194305";
const std::string kBusyLaneUntitled = "101";

class InsertBehindABusyLaneEndToEndTest : public SceneHostEndToEndTest {
protected:
    std::string coordinationRoot() const { return host->runtimeDirectory() + "/.tovik"; }

    // The process lane file of Notes' running generation, as `apps` names it.
    std::string notesLane() const {
        const SceneHostAnswer apps = run("apps");
        for (const auto& application : documentArray(apps.data(), "apps"))
            if (stringMember(application, "name") == "Notes")
                return "process-" + kBusyLaneNotes + "-" +
                       stringMember(application, "process_start_identity_decimal") + ".lock";
        ADD_FAILURE() << "apps listed no Notes: " << apps.output;
        return {};
    }

    // Takes the lane file `name` exclusively, as another process of the user running an operation
    // on Notes would.
    platform::fs::UniqueFd holdLane(const std::string& name) const {
        std::filesystem::create_directories(coordinationRoot());
        std::filesystem::permissions(coordinationRoot(), std::filesystem::perms::owner_all);
        const std::string path = coordinationRoot() + "/" + name;
        platform::fs::UniqueFd lane(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        EXPECT_TRUE(lane) << path;
        EXPECT_EQ(::flock(lane.get(), LOCK_EX | LOCK_NB), 0) << path;
        return lane;
    }

    // Suspends until the host holds the lane file `name` open: it is waiting for that lane.
    bool hostAwaitsLane(const std::string& name) const {
        const std::string path = coordinationRoot() + "/" + name;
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

    // An insert of `text` into the greeting of a fresh inspection, started and not waited for.
    std::shared_ptr<platform::process::Child> startInsert(const std::string& text) {
        const SceneHostAnswer inspection = run(
            "inspect", {kBusyLaneNotes, kBusyLaneUntitled, directory.path("shot-" + std::to_string(++shots) + ".png")});
        const std::string request = R"({"op":"insert","snapshot":")" + stringMember(inspection.data(), "snapshot_id") +
                                    R"(","text":")" + text + R"("})";
        const auto child = endToEndRunner().launch(
            platform::process::LaunchRequest{ZEF_DESKTOP_CLIENT, {socket(), "action"}, true, true, true});
        child->writeStandardInput(platform::bytesOf(request));
        child->closeStandardInput();
        return child;
    }
    static SceneHostAnswer ended(const std::shared_ptr<platform::process::Child>& child) {
        const auto termination = child->waitUntilExit(endToEndGuard());
        const std::string output = platform::stringOf(child->standardOutput());
        EXPECT_EQ(termination, Termination::exited(0)) << output << platform::stringOf(child->standardError());
        return SceneHostAnswer{output.empty() ? Value() : replyDocument(ProgramRun{termination, output, {}}), output};
    }

    // The greeting's value as a fresh inspection shows it.
    std::string greeting() {
        const SceneHostAnswer inspection = run(
            "inspect", {kBusyLaneNotes, kBusyLaneUntitled, directory.path("shot-" + std::to_string(++shots) + ".png")});
        for (const auto& element : documentArray(inspection.data(), "ui_elements"))
            if (stringMember(element, "role") == "AXTextField")
                return stringMember(element, "value");
        ADD_FAILURE() << "no greeting: " << inspection.output;
        return {};
    }
    std::string clipboardText() const {
        return stringMember(run("clipboard", {}, R"({"op":"clipboard-read"})").data(), "text");
    }

    int shots = 0;
};

TEST_F(InsertBehindABusyLaneEndToEndTest, AnInsertWaitsForABusyLaneWithoutThePasteLockAndIsRefusedUnsentAtItsEnd) {
    start(ZEF_DEMO_SCENE);
    const std::string lane = notesLane();
    ASSERT_FALSE(lane.empty());

    // The lane let go once the clipboard was written meanwhile: the write went on, and the insert
    // then pasted, the clipboard back as the write left it.
    platform::fs::UniqueFd held = holdLane(lane);
    const auto pasting = startInsert(" again");
    ASSERT_TRUE(hostAwaitsLane(lane));
    const SceneHostAnswer written = run("clipboard", {}, R"({"op":"clipboard-write","text":"written meanwhile"})");
    EXPECT_EQ(written.word(), "completed") << written.output;
    held.reset();
    const SceneHostAnswer pasted = ended(pasting);
    EXPECT_EQ(pasted.word(), "completed") << pasted.output;
    EXPECT_EQ(stringMember(pasted.data(), "clipboard_cleanup"), "restored") << pasted.output;
    EXPECT_EQ(greeting(), "Hello world again");
    EXPECT_EQ(clipboardText(), "written meanwhile");

    // The lane held throughout: the wait ends by its bound, before anything was sent, safe to
    // retry; nothing pasted, the clipboard untouched.
    held = holdLane(lane);
    const auto refused = startInsert(" and again");
    const SceneHostAnswer answer = ended(refused);
    EXPECT_EQ(answer.word(), "refused") << answer.output;
    EXPECT_EQ(documentMember(answer.data(), "requires_fresh_observation"), Value(false)) << answer.output;
    const Value& error = documentMember(answer.data(), "error");
    EXPECT_EQ(stringMember(error, "message"),
              "Timed out waiting for the desktop operation lane lock at " + coordinationRoot() + "/" + lane + ".")
        << answer.output;
    held.reset();
    EXPECT_EQ(greeting(), "Hello world again");
    EXPECT_EQ(clipboardText(), "written meanwhile");
}

} // namespace
} // namespace zef::e2e
