// The real client killed outright (SIGKILL) at a few moments of an inspect, a click and a
// clipboard write against the real demo host: the host stops waiting on the dead client's
// behalf, serves the next client run, and stops clean.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

const std::string kDepartingNotes = "4194305";
constexpr std::int64_t kDepartingUntitled = 101;

// How many descriptors the process `pid` holds that `accepts` (given what each names) is true of.
std::int64_t descriptorsHeld(std::int32_t pid, const std::function<bool(const std::string&)>& accepts) {
    std::int64_t count = 0;
    std::error_code ignored;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (auto entry = std::filesystem::directory_iterator(fds, ignored);
         entry != std::filesystem::directory_iterator(); entry.increment(ignored)) {
        std::error_code unreadable;
        if (accepts(std::filesystem::read_symlink(entry->path(), unreadable).string())) ++count;
    }
    return count;
}

bool holdsDescriptor(std::int32_t pid, const std::function<bool(const std::string&)>& accepts) {
    return descriptorsHeld(pid, accepts) > 0;
}

// A moment of a client run at which the client is killed: it has come when `reached` holds.
struct KillMoment {
    const char* name;
    std::function<bool(std::int32_t client)> reached;
};

class DepartingClientEndToEndTest : public EndToEndTest {
protected:
    void startHost() {
        host = std::make_unique<DemoHost>(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }

    std::string coordinationRoot() const { return host->runtimeDirectory() + "/.tovik"; }

    // Holds the lane file `name` of the host's coordination root in `mode`, as another host's call
    // would: a call of this host that needs it waits for it.
    platform::fs::UniqueFd holdLane(const std::string& name, int mode) const {
        std::filesystem::create_directories(coordinationRoot());
        std::filesystem::permissions(coordinationRoot(), std::filesystem::perms::owner_all);
        const std::string path = coordinationRoot() + "/" + name;
        platform::fs::UniqueFd lane(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        EXPECT_TRUE(lane) << path;
        EXPECT_EQ(::flock(lane.get(), mode | LOCK_NB), 0) << path;
        return lane;
    }

    // The host lets go of the lane file `name`, which it opens only to take the lane.
    void expectLaneLetGo(const std::string& name) const {
        const auto guard = endToEndGuard();
        while (hostHolds(name) && !guard.hasPassed()) platform::taskSleep(std::chrono::milliseconds(10));
        EXPECT_FALSE(hostHolds(name)) << name;
    }

    // Whether the host holds the file `name` of its coordination root open.
    bool hostHolds(const std::string& name) const {
        const std::string path = coordinationRoot() + "/" + name;
        return holdsDescriptor(host->processIdentifier(), [&](const std::string& named) { return named == path; });
    }

    // Starts the client with `arguments` and `input` and kills it (SIGKILL) at `moment`; true when
    // the moment came while it ran.
    bool killClientAt(std::vector<std::string> arguments, const std::string& input, const KillMoment& moment) const {
        arguments.insert(arguments.begin(), socket());
        const auto run = endToEndRunner().launch(
            platform::process::LaunchRequest{ZEF_DESKTOP_CLIENT, std::move(arguments), true, true, true});
        if (!input.empty()) run->writeStandardInput(platform::bytesOf(input));
        run->closeStandardInput();
        const auto guard = endToEndGuard();
        bool reached = false;
        while (run->isRunning() && !guard.hasPassed()) {
            if (moment.reached(run->processIdentifier())) {
                reached = ::kill(run->processIdentifier(), SIGKILL) == 0;
                break;
            }
            platform::taskSleep(std::chrono::milliseconds(5));
        }
        const auto ended = run->waitUntilExit(guard);
        if (!ended) {
            run->kill();
            (void)run->waitUntilExit(platform::Deadline::never());
        }
        EXPECT_TRUE(reached) << moment.name << ": " << platform::stringOf(run->standardOutput())
                             << platform::stringOf(run->standardError());
        return reached && ended == Termination::signalled(SIGKILL);
    }

    // Once the client holds a socket: the first it opens is its connection to the host, which it
    // may still be making or using for its handshake.
    static KillMoment connected() {
        return {"once it holds a socket", [](std::int32_t client) {
                    return holdsDescriptor(client,
                                           [](const std::string& named) { return named.starts_with("socket:"); });
                }};
    }
    // Once the host waits for the lane file `name` on the client's behalf.
    KillMoment waitingForLane(const std::string& name) const {
        return {"while the host waits for the lane", [this, name](std::int32_t) { return hostHolds(name); }};
    }

    // The window lane file of Notes' Untitled window.
    std::string untitledLane() const {
        const Value listing = answered({"windows", kDepartingNotes});
        for (const auto& window : documentArray(documentMember(listing, "data"), "windows"))
            if (documentInteger(window, "window_id") == kDepartingUntitled)
                return "window-" + kDepartingNotes + "-" +
                       stringMember(documentMember(window, "target"), "process_start_identity_decimal") + "-" +
                       std::to_string(kDepartingUntitled) + ".lock";
        ADD_FAILURE() << "no Untitled window";
        return {};
    }

    std::vector<std::string> inspectArguments() {
        return {"inspect", kDepartingNotes, std::to_string(kDepartingUntitled),
                directory.path("shot-" + std::to_string(++shots) + ".png")};
    }

    // A click on Notes' Save button by a fresh snapshot of the window.
    std::string saveClick() {
        const Value inspection = answered(inspectArguments());
        const Value& data = documentMember(inspection, "data");
        for (const auto& element : documentArray(data, "ui_elements"))
            if (stringMember(element, "label") == "Save")
                return R"({"op":"click","snapshot":")" + stringMember(data, "snapshot_id") + R"(","element":")" +
                       stringMember(element, "id") + R"("})";
        ADD_FAILURE() << "no Save button";
        return {};
    }

    std::unique_ptr<DemoHost> host;
    int shots = 0;
};

// An inspect and a click killed once they hold a socket, and killed while the host waits on their behalf
// for a lane the test holds (the window's for the inspect; the desktop's global lane, which every
// call takes, for the click), held in both cases so the client cannot end first: the host gives up
// any wait while the lane is still held, serves the same command once the lane is free, and stops
// clean.
TEST_F(DepartingClientEndToEndTest, AnInspectOrAClickWhoseClientIsKilledLeavesTheHostServingAndStoppingClean) {
    startHost();
    const std::string window = untitledLane();
    ASSERT_FALSE(window.empty());
    for (const bool click : {false, true}) {
        const std::string command = click ? "click" : "inspect";
        const std::string lane = click ? "global.lock" : window;
        for (const bool atTheLane : {false, true}) {
            const auto arguments = click ? std::vector<std::string>{"action"} : inspectArguments();
            const std::string input = click ? saveClick() : std::string();
            platform::fs::UniqueFd held = holdLane(lane, LOCK_EX);
            const KillMoment moment = atTheLane ? waitingForLane(lane) : connected();
            SCOPED_TRACE(command + " killed " + moment.name);
            EXPECT_TRUE(killClientAt(arguments, input, moment));
            // The dead client's request no longer waits: the host lets go of the lane's file while
            // the lane is still held.
            expectLaneLetGo(lane);
            held.reset();
            const Value again = click ? answered({"action"}, saveClick()) : answered(inspectArguments());
            EXPECT_EQ(documentMember(again, "success"), Value(true))
                << platform::json::encode(again, platform::json::CoderOptions::plain());
        }
    }
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
}

// More clients killed while their inspects wait for the window's lane than the host keeps
// operation sessions (each client opens one and dies with its request in flight): the sessions of
// the dead clients keep none from the next client, which is served once the lane is free, and the
// host stops clean.
TEST_F(DepartingClientEndToEndTest, MoreKilledClientsThanTheHostKeepsSessionsLeaveTheNextClientServed) {
    startHost();
    const std::string window = untitledLane();
    ASSERT_FALSE(window.empty());
    const auto held = holdLane(window, LOCK_EX);
    for (int killed = 1; killed <= 34; ++killed) {
        SCOPED_TRACE("client " + std::to_string(killed));
        ASSERT_TRUE(killClientAt(inspectArguments(), {}, waitingForLane(window)));
        expectLaneLetGo(window);
    }
    ASSERT_EQ(::flock(held.get(), LOCK_UN), 0);
    const Value again = answered(inspectArguments());
    EXPECT_EQ(documentMember(again, "success"), Value(true))
        << platform::json::encode(again, platform::json::CoderOptions::plain());
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
}

// A clipboard write killed once it holds a socket, and killed while the host waits on its behalf for the
// paste transaction's lock, which the test holds in both cases so the client cannot end first (the
// host keeps one descriptor of that file open for as long as its desktop lives once it has written,
// and opens another only for a transaction): the host gives up any wait while the lock is still
// held, the next write is served and read back, and the host stops clean.
TEST_F(DepartingClientEndToEndTest, AClipboardWriteWhoseClientIsKilledLeavesTheHostServingAndStoppingClean) {
    startHost();
    const auto write = [](const std::string& text) { return R"({"op":"clipboard-write","text":")" + text + R"("})"; };
    EXPECT_EQ(documentMember(answered({"clipboard"}, write("first")), "success"), Value(true));
    const auto pasteLock = [](const std::string& named) {
        return named.find("/clipboard-paste-transaction") != std::string::npos && named.ends_with(".lock");
    };
    std::string lockPath;
    {
        std::error_code ignored;
        const std::string fds = "/proc/" + std::to_string(host->processIdentifier()) + "/fd";
        for (auto entry = std::filesystem::directory_iterator(fds, ignored);
             entry != std::filesystem::directory_iterator(); entry.increment(ignored)) {
            std::error_code unreadable;
            const std::string named = std::filesystem::read_symlink(entry->path(), unreadable).string();
            if (pasteLock(named)) lockPath = named;
        }
    }
    ASSERT_FALSE(lockPath.empty()) << "the host keeps no paste transaction lock open";
    const auto locksHeld = [&] {
        return descriptorsHeld(host->processIdentifier(), [&](const std::string& named) { return named == lockPath; });
    };
    const std::int64_t kept = locksHeld();
    for (const bool atTheLock : {false, true}) {
        const std::string text = atTheLock ? "after the lock" : "after the socket";
        platform::fs::UniqueFd held(::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        ASSERT_TRUE(held) << lockPath;
        ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0) << lockPath;
        const KillMoment moment =
            atTheLock ? KillMoment{"while the host waits for the paste lock", [&](std::int32_t) { return locksHeld() > kept; }}
                      : connected();
        SCOPED_TRACE(std::string("clipboard write killed ") + moment.name);
        EXPECT_TRUE(killClientAt({"clipboard"}, write("killed"), moment));
        {
            const auto guard = endToEndGuard();
            while (locksHeld() > kept && !guard.hasPassed()) platform::taskSleep(std::chrono::milliseconds(10));
            EXPECT_EQ(locksHeld(), kept);
        }
        held.reset();
        const Value again = answered({"clipboard"}, write(text));
        EXPECT_EQ(documentMember(again, "success"), Value(true))
            << platform::json::encode(again, platform::json::CoderOptions::plain());
        const Value read = answered({"clipboard"}, R"({"op":"clipboard-read"})");
        EXPECT_EQ(stringMember(documentMember(read, "data"), "text"), text)
            << platform::json::encode(read, platform::json::CoderOptions::plain());
    }
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
}

} // namespace
} // namespace zef::e2e
