#include "TovikBridge/AgentExecution/TovikBridgeLiveAgentExecutionRunner.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Testing/SanitizerSymbolizer.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionEnvironment.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"

namespace tovik::bridge {
namespace {

using RunnerTestError = TovikBridgeAgentExecutionPreReleaseError;
using RunnerTestResponse = TovikBridgeAgentExecutionTraceResponse;

constexpr std::int64_t runnerTestNowMilliseconds = 1'750'000'000'000;
const std::string runnerTestSocketPath = "/tmp/tovik-runner-tests/bridge.sock";
const std::string runnerTestKeyMarker = "sk-runner-test-marker-0123456789";
// Every child of this process, whichever thread started it.
std::set<std::int32_t> runnerTestChildren() {
    std::set<std::int32_t> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        std::int32_t pid = 0;
        while (list >> pid)
            children.insert(pid);
    }
    return children;
}

std::set<std::string> runnerTestOpenDescriptors() {
    platform::testing::readSanitizerSymbolsBeforeCountingDescriptors();
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        names.insert(entry.path().filename().string());
    return names;
}

std::map<std::string, std::string> runnerTestEnvironmentOf(std::int32_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::map<std::string, std::string> environment;
    std::istringstream entries(text);
    for (std::string entry; std::getline(entries, entry, '\0');) {
        const auto equals = entry.find('=');
        if (equals != std::string::npos)
            environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return environment;
}

platform::fs::UniqueFd runnerTestDescriptorOf(const platform::fs::UniqueFd& process, std::int32_t number) {
    return platform::fs::UniqueFd(
        static_cast<std::int32_t>(::syscall(SYS_pidfd_getfd, process.get(), number, 0U)));
}

// Speaks for the agent before its attestation. The child the runner starts is the test program,
// which cannot run as an agent and ends as soon as it is resumed. The moment the runner first
// reads its clock (right after the spawn, the child still stopped) the script notes what the
// child was given and takes a copy of its readiness end, so the readiness channel stays open
// until the script, in the runner's first readiness poll, lets it go, cancels the caller or
// moves the clock past the start deadline.
struct RunnerTestAgent {
    struct Behaviour {
        bool cancelAtLockdown = false;
        bool timeOutAtLockdown = false;
        // When set, the child never attests: each readiness poll moves the clock this far.
        std::chrono::nanoseconds lockdownPollStep{0};
    };

    struct State {
        Behaviour behaviour;
        std::set<std::int32_t> childrenBefore;
        std::string runRoot;
        std::stop_source* caller = nullptr;
        platform::ContinuousClock::time_point instant{std::chrono::hours(10)};
        std::int32_t pid = 0;
        std::map<std::string, std::string> environment;
        std::set<std::int32_t> descriptorsInChild;
        platform::fs::UniqueFd readiness;
        bool acted = false;
        std::int64_t lockdownPolls = 0;
        std::vector<std::chrono::nanoseconds> sleeps;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    TovikBridgeAgentExecutionClock clock() const {
        TovikBridgeAgentExecutionClock result;
        result.now = [state = state] {
            if (state->pid == 0)
                takeChildEnds(*state);
            return state->instant;
        };
        result.sleep = [state = state](std::chrono::nanoseconds duration) {
            state->sleeps.push_back(duration);
            act(*state, duration);
            // Paces the polls of a child that needs no script; the outcome never depends on it.
            platform::taskSleep(std::min<std::chrono::nanoseconds>(duration, std::chrono::milliseconds(1)));
        };
        return result;
    }

    static void takeChildEnds(State& state) {
        for (const std::int32_t pid : runnerTestChildren())
            if (!state.childrenBefore.contains(pid))
                state.pid = pid;
        if (state.pid == 0)
            return;
        state.environment = runnerTestEnvironmentOf(state.pid);
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(state.pid) + "/fd"))
            state.descriptorsInChild.insert(std::stoi(entry.path().filename().string()));
        const platform::fs::UniqueFd process(
            static_cast<std::int32_t>(::syscall(SYS_pidfd_open, state.pid, 0U)));
        state.readiness = runnerTestDescriptorOf(
            process, std::stoi(state.environment["TOVIK_AGENT_EXECUTION_LOCKDOWN_FD"]));
    }

    static void act(State& state, std::chrono::nanoseconds duration) {
        if (duration == std::chrono::milliseconds(1) && state.behaviour.lockdownPollStep.count() > 0) {
            // The reaper's first delay is as long as a readiness poll, but it runs outside any
            // cancellation (on the run's thread too, once the child is killed): not a poll.
            if (!platform::detail::currentTaskContext().cancellation.stop_possible())
                return;
            state.instant += state.behaviour.lockdownPollStep;
            ++state.lockdownPolls;
            return;
        }
        if (state.acted || duration != std::chrono::milliseconds(1))
            return;
        state.acted = true;
        if (state.behaviour.cancelAtLockdown && state.caller)
            state.caller->request_stop();
        else if (state.behaviour.timeOutAtLockdown)
            state.instant += std::chrono::hours(1);
        else
            state.readiness.reset(); // only the child's own end is left: it closes when the child ends
    }
};

// A signed copy of the test program under the agent's bundle identifier, connected as the
// authenticated peer, and a private run root for it.
class TovikBridgeLiveAgentExecutionRunnerTests : public ::testing::Test {
protected:
    platform::testing::TempDir dir_;
    platform::testing::TestSigner signer_;
    std::string executable_ =
        signer_.signedCopy(platform::testing::testProgramPath(), dir_.path(), "tovik", "app.tovik.tovik");
    platform::ScopedBackends installed_{testing::peerBackends({signer_.anchorPublicKey()})};
    platform::testing::ScopedEnv environment_;
    std::string runRoot_;
    testing::ConnectedPeer connected_;
    TovikBridgePeer peer_;
    RunnerTestAgent agent_;

    void SetUp() override {
        environment_.set("OPENAI_API_KEY", runnerTestKeyMarker);
        runRoot_ = platform::fs::resolvingSymlinksInPath(dir_.path()) + "/run";
        ASSERT_EQ(::mkdir(runRoot_.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(runRoot_.c_str(), 0700), 0);
        connected_ = testing::connectPeer(dir_, executable_);
        const auto live = TovikBridgeHostAuthentication::live().liveIdentity(connected_.connection.get());
        const auto peer = TovikBridgeHost::peerInfoIfAllowed(live, {signer_.teamIdentifier()});
        ASSERT_TRUE(peer);
        peer_ = *peer;
        agent_.state->childrenBefore = runnerTestChildren();
        agent_.state->runRoot = runRoot_;
    }

    TovikBridgeAgentExecutionTraceRequest request() const {
        return TovikBridgeAgentExecutionTraceRequest{"say hello",
                                                     3,
                                                     runRoot_,
                                                     runRoot_ + "/agent-execution-coordination.json",
                                                     runRoot_ + "/agent-execution-ack.json",
                                                     30'000,
                                                     60'000};
    }

    TovikBridgeLiveAgentExecutionRunner runner() const {
        return TovikBridgeLiveAgentExecutionRunner(
            agent_.clock(), std::make_shared<platform::FixedWallClock>(platform::Date::fromSecondsSince1970(
                                static_cast<double>(runnerTestNowMilliseconds) / 1000.0)));
    }

    RunnerTestResponse run() { return runner().run(request(), peer_, runnerTestSocketPath); }

    // The run's pre-release error; fails the test when it answered.
    std::optional<RunnerTestError> refusal(const std::function<RunnerTestResponse()>& body) {
        try {
            (void)body();
        } catch (const RunnerTestError& error) {
            return error;
        }
        ADD_FAILURE() << "the run was released";
        return std::nullopt;
    }
    std::optional<RunnerTestError> refusal() {
        return refusal([this] { return run(); });
    }

    void expectChildGone(const std::set<std::string>& descriptorsBefore) {
        // The script's copy of the child's end is the test's own.
        agent_.state->readiness.reset();
        EXPECT_NE(agent_.state->pid, 0) << "no child was started";
        EXPECT_EQ(runnerTestChildren(), agent_.state->childrenBefore);
        EXPECT_EQ(runnerTestOpenDescriptors(), descriptorsBefore);
    }
};

TEST_F(TovikBridgeLiveAgentExecutionRunnerTests, AnInvalidSocketPathIsRefusedBeforeThePeerIsExamined) {
    TovikBridgeLiveAgentExecutionRunner plain;
    for (const std::string& path :
         {std::string(), std::string("relative/bridge.sock"), std::string("/tmp/bridge\0.sock", 17)}) {
        EXPECT_EQ(refusal([&] { return plain.run(request(), TovikBridgePeer{}, path); }),
                  RunnerTestError::invalidRequest("Bridge socket path is invalid"));
    }
    EXPECT_EQ(refusal([&] { return plain.run(request(), TovikBridgePeer{}, runnerTestSocketPath); }),
              RunnerTestError::unauthenticatedPeer());
}

TEST_F(TovikBridgeLiveAgentExecutionRunnerTests, ARunRootHeldByAnotherRunIsRefusedAtOnceWithoutAChild) {
    const platform::fs::UniqueFd held(::open(runRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
    const auto descriptorsBefore = runnerTestOpenDescriptors();
    EXPECT_EQ(refusal(), RunnerTestError::unsafeRunRoot(runRoot_));
    EXPECT_EQ(agent_.state->pid, 0);
    EXPECT_TRUE(agent_.state->sleeps.empty());
    EXPECT_EQ(runnerTestOpenDescriptors(), descriptorsBefore);
}

TEST_F(TovikBridgeLiveAgentExecutionRunnerTests, ALaunchTooLargeToStartLeavesNoChildAndNoDescriptor) {
    environment_.set("LANG", std::string(600'000, 'x'));
    const auto descriptorsBefore = runnerTestOpenDescriptors();
    EXPECT_EQ(refusal(), RunnerTestError::invalidRequest(
                             "Agent launch arguments and environment exceed the 512 KiB preflight budget"));
    EXPECT_EQ(agent_.state->pid, 0);
    EXPECT_EQ(runnerTestChildren(), agent_.state->childrenBefore);
    EXPECT_EQ(runnerTestOpenDescriptors(), descriptorsBefore);
}

TEST_F(TovikBridgeLiveAgentExecutionRunnerTests, AFailureBeforeTheAttestationKillsAndReapsTheChild) {
    struct Case {
        std::string name;
        RunnerTestAgent::Behaviour behaviour;
        RunnerTestError expected;
    };
    const std::vector<Case> cases = {
        // The test program ends when it is resumed, without attesting.
        {"never attests",
         {},
         RunnerTestError::invalidAcknowledgement("Agent child did not attest process creation lockdown")},
        {"start deadline passes", {.timeOutAtLockdown = true}, RunnerTestError::acknowledgementTimedOut()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto descriptorsBefore = runnerTestOpenDescriptors();
        *agent_.state = RunnerTestAgent::State{};
        agent_.state->behaviour = c.behaviour;
        agent_.state->childrenBefore = runnerTestChildren();
        EXPECT_EQ(refusal(), c.expected);
        expectChildGone(descriptorsBefore);
        // Nothing was published or provisioned.
        EXPECT_TRUE(std::filesystem::is_empty(runRoot_));
    }
}

// The wait for the child's lockdown ends by the earlier of the run's 30 s start time-out and the
// deadline of the request the run serves, which the run's detached task carries over from its
// caller: with that deadline 1.5 s ahead, the run gives up there, refused with nothing released
// (the child killed and reaped, nothing published), safe to start again; with it far, or unbound,
// the start time-out holds; with it passed, nothing is waited for. The clock moves 100 ms at each
// readiness poll.
TEST_F(TovikBridgeLiveAgentExecutionRunnerTests, TheWaitForTheLockdownEndsByTheRequestsDeadline) {
    const platform::ContinuousClock::time_point start{std::chrono::hours(10)};
    struct Row {
        std::string name;
        std::optional<platform::Deadline> request;
        std::int64_t polls;
    };
    const std::vector<Row> rows{
        {"the request's deadline 1.5 s ahead", platform::Deadline::at(start + std::chrono::milliseconds(1500)), 15},
        {"the request's deadline past the start time-out", platform::Deadline::at(start + std::chrono::seconds(60)),
         300},
        {"no request deadline", std::nullopt, 300},
        {"the request's deadline passed", platform::Deadline::at(start - std::chrono::seconds(1)), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto descriptorsBefore = runnerTestOpenDescriptors();
        *agent_.state = RunnerTestAgent::State{};
        agent_.state->behaviour.lockdownPollStep = std::chrono::milliseconds(100);
        agent_.state->childrenBefore = runnerTestChildren();
        std::optional<RunnerTestError> error;
        if (row.request)
            error = automation::desktopOperationDeadline().withValue(*row.request, [&] { return refusal(); });
        else
            error = refusal();
        EXPECT_EQ(error, RunnerTestError::acknowledgementTimedOut());
        EXPECT_EQ(agent_.state->lockdownPolls, row.polls);
        expectChildGone(descriptorsBefore);
        EXPECT_TRUE(std::filesystem::is_empty(runRoot_));
    }
}

TEST_F(TovikBridgeLiveAgentExecutionRunnerTests,
       TheChildStartsStoppedWithOnlyItsDescriptorsAndAllowedEnvironment) {
    const auto descriptorsBefore = runnerTestOpenDescriptors();
    (void)refusal();
    expectChildGone(descriptorsBefore);
    const RunnerTestAgent::State& agent = *agent_.state;
    ASSERT_NE(agent.pid, 0);
    EXPECT_EQ(
        agent.descriptorsInChild,
        (std::set<std::int32_t>{0, 1, 2, std::stoi(agent.environment.at("TOVIK_AGENT_EXECUTION_GATE_FD")),
                                std::stoi(agent.environment.at("TOVIK_AGENT_EXECUTION_LOCKDOWN_FD"))}));
    std::set<std::string> allowed(TovikBridgeAgentExecutionEnvironment::copiedNames.begin(),
                                  TovikBridgeAgentExecutionEnvironment::copiedNames.end());
    allowed.insert(TovikBridgeAgentExecutionEnvironment::runNames.begin(),
                   TovikBridgeAgentExecutionEnvironment::runNames.end());
    allowed.insert("PATH");
    for (const auto& [name, value] : agent.environment)
        EXPECT_TRUE(allowed.contains(name)) << name;
    EXPECT_EQ(agent.environment.at("PATH"), TovikBridgeAgentExecutionEnvironment::fixedPath);
    EXPECT_EQ(agent.environment.at("TOVIK_AGENT_EXECUTION_PROCESS_LIMIT"), "0");
    EXPECT_EQ(agent.environment.at("TOVIK_OPERATION_RECEIPT_DIRECTORY"),
              runRoot_ + "/agent-operation-receipts");
    EXPECT_EQ(agent.environment.at("TOVIK_AGENT_EXECUTION_GATE_CHALLENGE").size(), 64U);
    // The host's model-provider key reaches the child's environment, and only there.
    EXPECT_EQ(agent.environment.at("OPENAI_API_KEY"), runnerTestKeyMarker);
}

TEST_F(TovikBridgeLiveAgentExecutionRunnerTests, CancellingTheCallerBeforeReleaseEndsTheRunWithoutAChild) {
    agent_.state->behaviour.cancelAtLockdown = true;
    std::stop_source caller;
    agent_.state->caller = &caller;
    const auto descriptorsBefore = runnerTestOpenDescriptors();
    std::optional<RunnerTestError> error;
    {
        const platform::detail::ScopedTaskContext callerTask({caller.get_token(), nullptr});
        error = refusal();
    }
    EXPECT_EQ(error, RunnerTestError::cancelledBeforeRelease());
    expectChildGone(descriptorsBefore);
}

} // namespace
} // namespace tovik::bridge
