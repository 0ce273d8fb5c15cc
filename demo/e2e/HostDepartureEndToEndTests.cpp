// The real client and demo host where a request cannot be read, where a file that is no socket
// stands at the socket path, where the host goes away while it serves a request, and where a
// receipt cannot be kept: each is told for what it is, and says whether anything may have
// happened and whether to ask again.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

const std::string kDepartureNotes = "4194305";
constexpr std::int64_t kDepartureUntitled = 101;

std::string departureJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

class HostDepartureEndToEndTest : public EndToEndTest {
protected:
    void startHost() {
        host = std::make_unique<DemoHost>(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }

    // The target the listing prints for Notes' Untitled window.
    Value untitledTarget() const {
        const Value listing = answered({"windows", kDepartureNotes});
        for (const auto& window : documentArray(documentMember(listing, "data"), "windows"))
            if (documentInteger(window, "window_id") == kDepartureUntitled)
                return documentMember(window, "target");
        return Value();
    }

    // Holds the host's lane of that window, as another host's change of it would: a request that
    // needs the lane waits for it, having read its request.
    platform::fs::UniqueFd holdWindowLane(const Value& target) const {
        const std::string root = host->runtimeDirectory() + "/.tovik";
        std::filesystem::create_directories(root);
        std::filesystem::permissions(root, std::filesystem::perms::owner_all);
        lanePath = root + "/window-" + kDepartureNotes + "-" + stringMember(target, "process_start_identity_decimal") +
                   "-" + std::to_string(kDepartureUntitled) + ".lock";
        platform::fs::UniqueFd lane(::open(lanePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        EXPECT_TRUE(lane) << lanePath;
        EXPECT_EQ(::flock(lane.get(), LOCK_EX | LOCK_NB), 0) << lanePath;
        return lane;
    }

    // Whether the host has the held lane open, which it opens only to wait for it.
    bool hostWaitsForTheLane() const {
        std::error_code ignored;
        const std::string fds = "/proc/" + std::to_string(host->processIdentifier()) + "/fd";
        for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(entry.path(), unreadable) == lanePath)
                return true;
        }
        return false;
    }

    // Runs the client with `arguments` and `input`, and kills the host once it waits for the
    // lane while it serves the request: what the client then printed, as it ended.
    ProgramRun killHostWhileItServes(std::vector<std::string> arguments, const std::string& input = {}) {
        std::atomic<bool> ended = false;
        bool killed = false;
        std::thread killer([&] {
            const auto guard = endToEndGuard();
            while (!hostWaitsForTheLane() && !ended && !guard.hasPassed())
                platform::taskSleep(std::chrono::milliseconds(10));
            if (hostWaitsForTheLane()) {
                killed = ::kill(host->processIdentifier(), SIGKILL) == 0;
                (void)host->awaitExit();
            }
        });
        const ProgramRun run = client(std::move(arguments), input);
        ended = true;
        killer.join();
        EXPECT_TRUE(killed) << "the host was not seen to wait for the lane: " << run.output << run.errors;
        return run;
    }

    std::unique_ptr<DemoHost> host;
    mutable std::string lanePath;
};

TEST_F(HostDepartureEndToEndTest, AChangingCommandsRequestThatCannotBeReadFailsWithStatusOne) {
    startHost();
    const std::string stdin_ = " request read from standard input ";
    const std::vector<std::pair<std::vector<std::string>, std::string>> unreadable = {
        {{"management"},
         "The management" + stdin_ +
             "is not valid JSON: parse error at line 1, column 2: syntax "
             "error while parsing value - invalid literal; last read: 'no'."},
        {{"launch"},
         "The launch" + stdin_ +
             "is not valid JSON: parse error at line 1, column 2: syntax error "
             "while parsing value - invalid literal; last read: 'no'."},
        {{"open"},
         "The open" + stdin_ +
             "is not valid JSON: parse error at line 1, column 2: syntax error while "
             "parsing value - invalid literal; last read: 'no'."},
    };
    for (const auto& [arguments, message] : unreadable) {
        const auto run = client(arguments, "nope");
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
        const Value reply = replyDocument(run);
        EXPECT_EQ(documentMember(reply, "success"), Value(false)) << run.output;
        EXPECT_EQ(stringMember(documentMember(reply, "error"), "code"), "DESKTOP_ERROR") << run.output;
        EXPECT_EQ(stringMember(documentMember(reply, "error"), "message"), message) << run.output;
    }
    // A request read whole that asks for what the command cannot do is its refusal, as before.
    const Value target = untitledTarget();
    ASSERT_NE(target.find("window_id"), nullptr);
    const std::pair<std::vector<std::string>, std::string> refusals[] = {
        {{"launch", R"({"op":"launch"})"}, "Use exactly one application path or bundle_id."},
        {{"management", R"({"op":"focus","position":{"x":1,"y":1},"target":)" + departureJson(target) + "}"},
         "Only move or resize accepts requested window geometry."},
    };
    for (const auto& [command, message] : refusals) {
        const Value refused = answered({command[0]}, command[1]);
        EXPECT_EQ(documentMember(refused, "success"), Value(true)) << departureJson(refused);
        const Value& data = documentMember(refused, "data");
        EXPECT_EQ(stringMember(data, "outcome"), "refused") << departureJson(refused);
        EXPECT_EQ(stringMember(documentMember(data, "error"), "message"), message) << departureJson(refused);
    }
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
}

TEST_F(HostDepartureEndToEndTest, AFileOfTheUserAtTheSocketPathIsKeptAndTheHostsOwnPlaceholderIsReplaced) {
    // An empty file, as touch makes it: the user's, refused and left as it was.
    std::ofstream(socket()).flush();
    {
        DemoHost refused(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
        EXPECT_EQ(refused.awaitExit(), Termination::exited(1)) << refused.errors();
        const auto lines = refused.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Refusing to replace a non-socket bridge path: " + socket()),
                  lines.end())
            << testing::PrintToString(lines);
    }
    struct stat status {};
    ASSERT_EQ(::lstat(socket().c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 0);

    // What a host killed in the middle of its socket's removal leaves there is taken back.
    std::filesystem::remove(socket());
    {
        const platform::fs::UniqueFd placeholder(
            ::open(socket().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(placeholder);
        const std::string marker = "tovik-bridge-socket-placeholder-v1\n";
        ASSERT_EQ(::write(placeholder.get(), marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
        ASSERT_EQ(::fchmod(placeholder.get(), 0600), 0);
    }
    startHost();
    EXPECT_EQ(documentMember(answered({"apps"}), "success"), Value(true));
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
    EXPECT_FALSE(pathExists(socket()));
}

TEST_F(HostDepartureEndToEndTest, AReadWhoseHostIsKilledWhileServingItIsToldAsSafeToAskAgain) {
    startHost();
    const Value target = untitledTarget();
    ASSERT_NE(target.find("window_id"), nullptr);
    const auto lane = holdWindowLane(target);
    const std::string shot = directory.path("untitled.png");
    const auto run = killHostWhileItServes({"inspect", kDepartureNotes, std::to_string(kDepartureUntitled), shot});

    EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
    const Value reply = replyDocument(run);
    const Value& error = documentMember(reply, "error");
    EXPECT_EQ(stringMember(error, "code"), "internalError") << run.output;
    EXPECT_EQ(stringMember(error, "message"), "Bridge host returned no response") << run.output;
    EXPECT_EQ(stringMember(error, "details"),
              "EOF while reading response for desktopObservation.\n\nThe host at " + socket() +
                  " closed the connection without answering desktopObservation: it stopped, or was stopped, while "
                  "it served the request, or could not serve it. desktopObservation only reads, so nothing "
                  "changed; asking again is safe once a host listens at " + socket() + ".")
        << run.output;
    EXPECT_FALSE(pathExists(shot));

    // And so it is: a host started again at the path answers the same request.
    ASSERT_EQ(::flock(lane.get(), LOCK_UN), 0);
    startHost();
    const Value again = answered({"inspect", kDepartureNotes, std::to_string(kDepartureUntitled), shot});
    EXPECT_EQ(documentMember(again, "success"), Value(true)) << departureJson(again);
    EXPECT_TRUE(pathExists(shot));
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
}

TEST_F(HostDepartureEndToEndTest, AChangeWhoseHostIsKilledWhileServingItIsToldAsMaybeDone) {
    startHost();
    const Value target = untitledTarget();
    ASSERT_NE(target.find("window_id"), nullptr);
    const auto lane = holdWindowLane(target);
    // A minimize takes the window's lane; the inventory before it takes none of that window.
    const auto run =
        killHostWhileItServes({"management"}, R"({"op":"minimize","target":)" + departureJson(target) + "}");

    // The management reply tells the outcome itself.
    EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    const Value reply = replyDocument(run);
    const Value& data = documentMember(reply, "data");
    EXPECT_EQ(stringMember(data, "outcome"), "unknown") << run.output;
    EXPECT_EQ(documentMember(data, "requires_fresh_observation"), Value(true)) << run.output;
    const std::string message = stringMember(documentMember(data, "error"), "message");
    const std::string said = "Bridge host at " + socket() +
                             " closed the connection after minimizeWindow was dispatched, without answering; "
                             "minimizeWindow may have been carried out; outcome is indeterminate; do not retry; "
                             "request_id=";
    EXPECT_EQ(message.substr(0, said.size()), said) << run.output;
    EXPECT_EQ(run.output.find("ECONNRESET"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Tovik.app"), std::string::npos) << run.output;
}

TEST_F(HostDepartureEndToEndTest, AFolderOrAFileAtTheSocketPathAndAMistypedCommandAreNamedAsSuch) {
    const auto folder = runProgram(ZEF_DESKTOP_CLIENT, {directory.path(), "apps"});
    EXPECT_EQ(folder.termination, Termination::exited(1)) << folder.output;
    EXPECT_EQ(stringMember(documentMember(replyDocument(folder), "error"), "message"),
              "The socket path " + directory.path() +
                  " names a folder, not a socket: give the path of the host's socket itself, the one the host was "
                  "started with.");
    const std::string file = directory.path("notes.txt");
    std::ofstream(file) << "notes";
    const auto notSocket = runProgram(ZEF_DESKTOP_CLIENT, {file, "apps"});
    EXPECT_EQ(notSocket.termination, Termination::exited(1)) << notSocket.output;
    EXPECT_EQ(stringMember(documentMember(replyDocument(notSocket), "error"), "message"),
              "The socket path " + file +
                  " names a file that is no socket: give the path of the host's socket itself, the one the host "
                  "was started with.");
    const auto mistyped = client({"windws", kDepartureNotes});
    EXPECT_EQ(mistyped.termination, Termination::exited(1)) << mistyped.output;
    EXPECT_EQ(stringMember(documentMember(replyDocument(mistyped), "error"), "message"),
              "The command \"windws\" is not one of the client's: give apps, windows, inspect, action, clipboard, "
              "menus, management, launch or open, written exactly so.");
}

TEST_F(HostDepartureEndToEndTest, AReceiptThatCannotBeKeptIsNamedWithItsFolderAndWhy) {
    startHost();
    // A folder others may read is no place for receipts: refused, the reply kept as it is.
    const std::string folder = directory.path("receipts");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ProgramRun run;
    {
        platform::testing::ScopedEnv environment;
        environment.set("TOVIK_OPERATION_RECEIPT_DIRECTORY", folder);
        run = client({"apps"});
    }
    EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    EXPECT_EQ(documentMember(replyDocument(run), "success"), Value(true)) << run.output;
    const std::string said = "Bridge operation receipt export failed request_id=";
    const auto at = run.errors.find(said);
    ASSERT_NE(at, std::string::npos) << run.errors;
    const std::string line = run.errors.substr(at, run.errors.find('\n', at) - at);
    // The request id (36 characters), then the folder and the reason, neither hidden, and which
    // folder would do.
    EXPECT_EQ(
        line.substr(said.size() + 36),
        " folder=" + folder + " error=Bridge operation receipt archive is unsafe: " + folder +
            ". Name a folder private to you (yours, mode 0700) that stands below folders nobody else may "
            "write, such as one inside your home folder; a missing one is made there")
        << line;
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
}

} // namespace
} // namespace zef::e2e
