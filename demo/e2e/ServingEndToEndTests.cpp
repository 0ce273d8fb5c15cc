// The real client's listings and refusals against the real demo host serving the demo scene,
// and the demo script that runs both.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

constexpr std::int32_t kNotesPid = 4194305;
constexpr std::int32_t kViewerPid = 4194306;

const std::string kHostTrustRecovery =
    "Relaunch the released signed host at this socket; if its executable was replaced, stop the old host process "
    "and restart it from the current signed app or CLI. Chrome approval and browser receipts have not been checked.";

// The content of a successful reply.
const Value& replyData(const Value& document) {
    static const Value none;
    const auto* data = document.find("data");
    return data != nullptr ? *data : none;
}

const Value::Array& arrayMember(const Value& object, std::string_view key) {
    static const Value::Array none;
    const auto* member = object.find(key);
    const auto* array = member != nullptr ? member->asArray() : nullptr;
    return array != nullptr ? *array : none;
}

std::set<std::string> memberKeys(const Value& object) {
    std::set<std::string> keys;
    if (const auto* members = object.asObject())
        for (const auto& member : *members) keys.insert(member.key);
    return keys;
}

// A canonical unsigned decimal: digits only, no leading zero, within 64 bits.
bool isCanonicalDecimal(const std::string& text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Signs a copy of `executable` in the test's directory with a key and certificate of this
// build's signing set, under `identifier`; returns the copy's path.
std::string resignedCopy(const std::string& executable, const std::string& directory, const std::string& name,
                         const std::string& key, const std::string& certificate, const std::string& identifier) {
    const std::string copy = directory + "/" + name;
    platform::testing::copyFile(executable, copy, 0755);
    const auto run = runProgram(ZEF_SIGNER, {"sign", key, certificate, identifier, copy, "--info",
                                             "CFBundleIdentifier=" + identifier});
    EXPECT_EQ(run.termination, Termination::exited(0)) << run.errors;
    return copy;
}

// The case's host on the demo scene, already serving.
class ServingEndToEndTest : public EndToEndTest {
protected:
    void startHost(const std::string& executable = ZEF_DEMO_HOST) {
        host.emplace(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER, executable);
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }
    void TearDown() override {
        if (host) {
            EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
        }
    }

    // A refusal: status 1 and the envelope's code and exact text.
    static void expectRefusal(const ProgramRun& run, const std::string& message) {
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.errors;
        const auto document = replyDocument(run);
        ASSERT_NE(document.find("error"), nullptr) << run.output;
        EXPECT_EQ(stringMember(*document.find("error"), "code"), "unauthorizedClient") << run.output;
        EXPECT_EQ(stringMember(*document.find("error"), "message"), message) << run.output;
    }

    std::optional<DemoHost> host;
};

TEST_F(ServingEndToEndTest, AppsListsTheRunningApplicationsOfTheScene) {
    startHost();
    const auto run = client({"apps"});
    ASSERT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    const auto document = replyDocument(run);
    const Value& data = replyData(document);
    EXPECT_EQ(stringMember(data, "inventory_completeness"), "complete") << run.output;

    std::map<std::string, const Value*> byName;
    for (const auto& application : arrayMember(data, "apps"))
        byName[stringMember(application, "name")] = &application;
    ASSERT_TRUE(byName.contains("Notes")) << run.output;
    ASSERT_TRUE(byName.contains("Viewer")) << run.output;
    ASSERT_NE(byName["Notes"]->find("pid"), nullptr);
    EXPECT_EQ(*byName["Notes"]->find("pid"), Value(std::int64_t{kNotesPid})) << run.output;
    EXPECT_FALSE(byName.contains("Calculator")) << run.output;

    for (const auto& [name, application] : byName) {
        EXPECT_EQ(stringMember(*application, "bundle_id"), "com.example." + name);
        EXPECT_TRUE(isCanonicalDecimal(stringMember(*application, "process_start_identity_decimal"))) << run.output;
        ASSERT_NE(application->find("target"), nullptr) << run.output;
        EXPECT_EQ(memberKeys(*application->find("target")).size(), 2u) << run.output;
        const auto* active = application->find("is_active");
        ASSERT_NE(active, nullptr);
        ASSERT_NE(active->asBool(), nullptr);
        EXPECT_EQ(*active->asBool(), name == "Notes") << run.output;
    }
}

TEST_F(ServingEndToEndTest, WindowsListsTheViewersTwoWindowsWithIntegerBounds) {
    startHost();
    const auto run = client({"windows", std::to_string(kViewerPid)});
    ASSERT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    // Bounds are written in their shortest form: whole numbers without a fraction.
    EXPECT_EQ(run.output.find(".0,"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(".0}"), std::string::npos) << run.output;
    const auto document = replyDocument(run);

    std::vector<std::string> titles;
    for (const auto& window : arrayMember(replyData(document), "windows")) {
        titles.push_back(stringMember(window, "window_title"));
        const auto* bounds = window.find("bounds");
        ASSERT_NE(bounds, nullptr) << run.output;
        for (const auto* key : {"x", "y", "width", "height"}) {
            ASSERT_NE(bounds->find(key), nullptr) << run.output;
            const auto* coordinate = bounds->find(key);
            EXPECT_TRUE(coordinate->asInteger() != nullptr || coordinate->asUnsignedInteger() != nullptr)
                << run.output;
        }
        EXPECT_EQ(stringMember(window, "observation_capability"), "combined_eligible") << run.output;
        ASSERT_NE(window.find("target"), nullptr) << run.output;
        EXPECT_EQ(memberKeys(*window.find("target")).size(), 5u) << run.output;
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Scratch", "Slider"}));
}

TEST_F(ServingEndToEndTest, WindowsOfProcessZeroIsNamedAsAMistakenArgument) {
    startHost();
    const auto run = client({"windows", "0"});
    EXPECT_EQ(run.termination, Termination::exited(1)) << run.errors;
    const auto document = replyDocument(run);
    ASSERT_NE(document.find("error"), nullptr) << run.output;
    EXPECT_EQ(stringMember(*document.find("error"), "code"), "DESKTOP_ERROR");
    EXPECT_EQ(stringMember(*document.find("error"), "message"),
              "The process id \"0\" of windows is not one: give a whole number from 1 to 2147483647, the pid that "
              "apps prints.");
}

TEST_F(ServingEndToEndTest, AHostSignedByAnotherTeamFailsTheClientsHostCheck) {
    const auto team = platform::testing::developmentTestTeam();
    ASSERT_TRUE(team) << "the build has no second development team";
    startHost(resignedCopy(ZEF_DEMO_HOST, directory.path(), "other-team-host", team->keyPath, team->certificatePath,
                           "app.tovik.zef-demo-host"));
    expectRefusal(client({"apps"}), "Bridge host authentication failed at '" + socket() + "' (PID " +
                                        std::to_string(host->processIdentifier()) +
                                        "): signing Team ID is missing or not trusted. " + kHostTrustRecovery);
}

TEST_F(ServingEndToEndTest, AClientSignedByAnotherTeamTrustsOnlyThatTeamAndRefusesTheHost) {
    const auto team = platform::testing::developmentTestTeam();
    ASSERT_TRUE(team) << "the build has no second development team";
    const std::string copy = resignedCopy(ZEF_DESKTOP_CLIENT, directory.path(), "other-team-client", team->keyPath,
                                          team->certificatePath, ZEF_CLIENT_IDENTIFIER);
    startHost();
    expectRefusal(clientAt(copy, {"apps"}), "Bridge host authentication failed at '" + socket() + "' (PID " +
                                                std::to_string(host->processIdentifier()) +
                                                "): signing Team ID is missing or not trusted. " + kHostTrustRecovery);
}

TEST_F(ServingEndToEndTest, AClientOfTheRightTeamUnderAnotherIdentifierIsRefusedByTheHost) {
    const std::string identifier = "app.tovik.another-client";
    const std::string copy = resignedCopy(ZEF_DESKTOP_CLIENT, directory.path(), "another-client", ZEF_SIGNING_KEY,
                                          ZEF_SIGNING_CERTIFICATE, identifier);
    startHost();
    expectRefusal(clientAt(copy, {"apps"}), "Bundle " + identifier + " is not authorized");
}

// The cases that run the script as a newcomer does, building this build's preset first (a no-op
// on a built tree, but it reconfigures and may relink): ctest runs them alone, so no program of the
// tree they build is running meanwhile, and their runs get the time a reconfigure takes on a
// loaded machine. Every other case runs the script with the programs already built.
class DemoScriptBuildEndToEndTest : public EndToEndTest {
protected:
    static platform::Deadline buildGuard() { return platform::Deadline::afterSeconds(540); }

    // The script builds this build's preset and makes its private directory in ours; its host
    // holds its reads.
    void useTheScriptsOwnBuild(platform::testing::ScopedEnv& environment) const {
        environment.set("ZEF_DEMO_PRESET", ZEF_BUILD_PRESET);
        environment.unset("ZEF_DEMO_HOST");
        environment.unset("ZEF_DEMO_CLIENT");
        environment.unset("ZEF_DEMO_CLIENT_IDENTIFIER");
        environment.unset("ZEF_DEMO_LOGS");
        environment.unset("XDG_RUNTIME_DIR");
        environment.set("TMPDIR", directory.path());
        holdDemoScriptHostReads(environment);
    }
};

// The newcomer's run, with the tree's own logs and locks.
TEST_F(DemoScriptBuildEndToEndTest,
       ScriptedDemoBuildsThenPrintsTheAppsAndInspectRepliesAndLeavesNoHostBehind) {
    // Made before the script's temporary directory becomes the case's.
    const platform::testing::TempDir screenshots;
    platform::testing::ScopedEnv environment;
    useTheScriptsOwnBuild(environment);
    const auto run = runProgram(std::string(ZEF_SOURCE_DIR) + "/scripts/demo", {"apps"}, {}, buildGuard());
    ASSERT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    const auto document = replyDocument(run);
    EXPECT_EQ(stringMember(replyData(document), "inventory_completeness"), "complete") << run.output;
    EXPECT_EQ(arrayMember(replyData(document), "apps").size(), 2u) << run.output;
    // Its directory, socket and host log included, is gone, and the host's log was not shown.
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    EXPECT_EQ(run.errors.find("demo host log"), std::string::npos) << run.errors;

    // Notes' window, with its screenshot the one thing left, where the command line asked.
    const std::string shot = screenshots.path("notes.png");
    const auto inspected = runProgram(std::string(ZEF_SOURCE_DIR) + "/scripts/demo",
                                      {"inspect", "4194305", "101", shot}, {}, buildGuard());
    ASSERT_EQ(inspected.termination, Termination::exited(0)) << inspected.output << inspected.errors;
    EXPECT_EQ(stringMember(replyData(replyDocument(inspected)), "inspection_mode"), "accessibility")
        << inspected.output;
    EXPECT_TRUE(pathExists(shot));
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

// A second run started while the first one builds waits for the build lock before it opens the
// build's log, so the log the first run writes (here: the test, holding the lock) stays whole. The
// log and the lock are the case's own, so the tree's are never touched.
TEST_F(DemoScriptBuildEndToEndTest, ARunWaitingForTheBuildLockLeavesTheBuildLogAlone) {
    const platform::testing::TempDir logs;
    const platform::fs::UniqueFd lock(
        ::open(logs.path(".demo-build.lock").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    ASSERT_TRUE(lock) << std::strerror(errno);
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0) << std::strerror(errno);
    const std::string buildLog = logs.path("demo-build.log");
    const std::string written = "the build output of a run that holds the lock\n";
    {
        const platform::fs::UniqueFd log(
            ::open(buildLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_TRUE(log);
        ASSERT_EQ(::write(log.get(), written.data(), written.size()), static_cast<ssize_t>(written.size()));
    }

    platform::testing::ScopedEnv environment;
    useTheScriptsOwnBuild(environment);
    environment.set("ZEF_DEMO_LOGS", logs.path());
    const auto run = endToEndRunner().launch(platform::process::LaunchRequest{
        std::string(ZEF_SOURCE_DIR) + "/scripts/demo", {"apps"}, true, true, true});
    run->closeStandardInput();

    const auto guard = buildGuard();
    while (flockWaiters(lock.get()) == 0 && run->isRunning() && !guard.hasPassed())
        platform::taskSleep(std::chrono::milliseconds(20));
    const bool sawWaiter = flockWaiters(lock.get()) > 0;
    std::ifstream kept(buildLog);
    const std::string logText((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    ASSERT_EQ(::flock(lock.get(), LOCK_UN), 0);
    const auto termination = run->waitUntilExit(guard);
    if (!termination) {
        run->kill();
        (void)run->waitUntilExit(platform::Deadline::never());
    }
    EXPECT_TRUE(sawWaiter) << platform::stringOf(run->standardError());
    EXPECT_EQ(logText, written);
    ASSERT_EQ(termination, Termination::exited(0)) << platform::stringOf(run->standardError());
    EXPECT_EQ(stringMember(replyData(platform::json::parse(platform::stringOf(run->standardOutput()))),
                           "inventory_completeness"),
              "complete");
    // The build it ran once the lock was free wrote its output to the case's log.
    std::ifstream rewritten(buildLog);
    const std::string buildText((std::istreambuf_iterator<char>(rewritten)), std::istreambuf_iterator<char>());
    EXPECT_NE(buildText, written);
}

} // namespace
} // namespace zef::e2e
