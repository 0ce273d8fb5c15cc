// What the real demo host leaves in its runtime directory after a run of real client requests:
// the lanes it took are removed once nobody holds them, and the screenshot copies of its
// snapshots go with them, with its stop, or, when it was killed, with the next host.

#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

// The names in the directory at `path` (none when it cannot be opened).
std::set<std::string> keptEntries(const std::string& path) {
    const platform::fs::UniqueFd directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory)
        return {};
    const auto names = platform::fs::listDirectory(directory.get(), path);
    return {names.begin(), names.end()};
}

// The screenshot copies' directories in a runtime directory.
std::set<std::string> copyDirectories(const std::string& runtime) {
    std::set<std::string> copies;
    for (const std::string& name : keptEntries(runtime + "/tovik-see"))
        if (name.starts_with("host-snapshot-"))
            copies.insert(name);
    return copies;
}

// A demo host on the scene whose runtime directory is `runtime`, which several hosts may share.
class RunHost {
public:
    RunHost(const std::string& runtime, const std::string& socket) {
        platform::testing::ScopedEnv environment;
        environment.set("XDG_RUNTIME_DIR", runtime);
        environment.set("ZEF_PLATFORM_HELD_READS", "1");
        child_ = endToEndRunner().launch(platform::process::LaunchRequest{
            ZEF_DEMO_HOST,
            {"--scene", ZEF_DEMO_SCENE, "--socket", socket, "--client", ZEF_CLIENT_IDENTIFIER},
            false,
            true,
            true});
    }
    ~RunHost() { kill(); }
    RunHost(const RunHost&) = delete;
    RunHost& operator=(const RunHost&) = delete;

    bool awaitReady() const { return awaitOutputLine(*child_, "ready"); }
    std::string errors() const { return platform::stringOf(child_->standardError()); }
    // SIGTERM, then the host's end.
    std::optional<Termination> stop() const {
        child_->terminate();
        return child_->waitUntilExit(endToEndGuard());
    }
    // SIGKILL: the host ends wherever it is, removing nothing.
    void kill() const {
        if (!child_->isRunning())
            return;
        child_->kill();
        (void)child_->waitUntilExit(platform::Deadline::never());
    }

private:
    std::shared_ptr<platform::process::Child> child_;
};

class WhatARunKeepsEndToEndTest : public EndToEndTest {
protected:
    // One client run against the host at `socket` that must be answered with success.
    Value succeeded(const std::string& socket, std::vector<std::string> arguments, const std::string& input = {}) {
        arguments.insert(arguments.begin(), socket);
        const auto run = runProgram(ZEF_DESKTOP_CLIENT, std::move(arguments), input);
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        if (run.output.empty())
            return Value();
        const Value reply = replyDocument(run);
        EXPECT_EQ(documentMember(reply, "success"), Value(true)) << run.output;
        return reply;
    }
    void inspect(const std::string& socket) {
        succeeded(socket, {"inspect", "4194305", "101", directory.path("notes-" + std::to_string(++shots_) + ".png")});
    }

private:
    std::int64_t shots_ = 0;
};

// Twenty launches of Calculator, each quit again, and thirty inspections: while the host runs,
// its coordination root holds the global lanes and the mutation ledger, not one pair of lock
// files per process generation that took a lane, and its store keeps the copies of the 25
// snapshots it holds; once it stopped, no copy of a screenshot is left.
TEST_F(WhatARunKeepsEndToEndTest, LaunchAndQuitCyclesAndInspectionsLeaveOnlyTheGlobalLanesAndNoCopyAfterTheStop) {
    const platform::testing::TempDir runtime;
    const std::string socket = directory.path("bridge.sock");
    RunHost host(runtime.path(), socket);
    ASSERT_TRUE(host.awaitReady()) << host.errors();

    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        const Value launched =
            succeeded(socket, {"launch"}, R"({"op":"launch","application":{"bundle_id":"com.example.Calculator"}})");
        const Value& data = documentMember(launched, "data");
        ASSERT_EQ(stringMember(data, "outcome"), "completed") << platform::json::encode(launched, platform::json::CoderOptions::plain());
        const std::string target = platform::json::encode(documentMember(documentMember(data, "application"), "target"),
                                                          platform::json::CoderOptions::plain());
        const Value quit = succeeded(socket, {"management"}, R"({"op":"quit","target":)" + target + "}");
        ASSERT_EQ(stringMember(documentMember(quit, "data"), "outcome"), "completed") << platform::json::encode(quit, platform::json::CoderOptions::plain());
    }
    for (int shot = 0; shot < 30; ++shot)
        inspect(socket);

    EXPECT_EQ(keptEntries(runtime.path(".tovik")),
              (std::set<std::string>{"desktop-mutation-pending", "desktop-mutation-targets.json",
                                     "desktop-mutation-watermark.json", "desktop-mutation-watermark.lock",
                                     "global.lock", "global.turnstile.lock"}));
    EXPECT_EQ(copyDirectories(runtime.path()).size(), 25u) << "one copy per snapshot the host still holds";

    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
    EXPECT_EQ(keptEntries(runtime.path("tovik-see")), std::set<std::string>{})
        << "no screenshot copy, and no lock of the store's, outlives the host";
}

// Two hosts of one user side by side in one runtime directory, one of them killed: the next host
// removes the copies the killed one left and keeps its neighbour's, which goes with that
// neighbour's own stop.
TEST_F(WhatARunKeepsEndToEndTest, TheNextHostRemovesTheCopiesOfAKilledOneAndNeverThoseOfAHostBesideIt) {
    const platform::testing::TempDir runtime;
    const std::string killedSocket = directory.path("killed.sock");
    const std::string besideSocket = directory.path("beside.sock");
    const std::string nextSocket = directory.path("next.sock");

    RunHost killed(runtime.path(), killedSocket);
    ASSERT_TRUE(killed.awaitReady()) << killed.errors();
    inspect(killedSocket);
    const std::set<std::string> killedCopies = copyDirectories(runtime.path());
    ASSERT_EQ(killedCopies.size(), 1u);

    RunHost beside(runtime.path(), besideSocket);
    ASSERT_TRUE(beside.awaitReady()) << beside.errors();
    inspect(besideSocket);
    std::set<std::string> besideCopies = copyDirectories(runtime.path());
    for (const std::string& name : killedCopies)
        besideCopies.erase(name);
    ASSERT_EQ(besideCopies.size(), 1u);

    killed.kill();
    ASSERT_EQ(copyDirectories(runtime.path()).size(), 2u) << "a killed host removes nothing";

    RunHost next(runtime.path(), nextSocket);
    ASSERT_TRUE(next.awaitReady()) << next.errors();
    inspect(nextSocket);
    const std::set<std::string> kept = copyDirectories(runtime.path());
    for (const std::string& name : killedCopies)
        EXPECT_EQ(kept.count(name), 0u) << "the killed host's copy is removed";
    for (const std::string& name : besideCopies)
        EXPECT_EQ(kept.count(name), 1u) << "the living host's copy stays";
    EXPECT_EQ(kept.size(), 2u);

    EXPECT_EQ(beside.stop(), Termination::exited(0)) << beside.errors();
    EXPECT_EQ(copyDirectories(runtime.path()).size(), 1u) << "the neighbour took its own with its stop";
    EXPECT_EQ(next.stop(), Termination::exited(0)) << next.errors();
    EXPECT_EQ(keptEntries(runtime.path("tovik-see")), std::set<std::string>{});
}

} // namespace
} // namespace zef::e2e
