// Supervised agent runs through a real host: a signed stand-in for the command-line program
// connects to a host of this process as its peer and asks for a run; the host starts the same
// executable as the agent, releases it and answers through the attested road.

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SecureRandom.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikBridge/AgentExecution/AgentExecutionDescriptorTesting.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPreReleaseError.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptBundle.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerRoutingTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/CodeSignatureTrustTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/PeerProcessTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"

namespace tovik::bridge {
namespace agent_run_end_to_end {

using Disposition = TovikBridgeAgentExecutionProcessDisposition;
using OutputDisposition = TovikBridgeAgentExecutionOutputDisposition;
using RefusalReason = DesktopActionOutcome::RefusalReason;

// Generous bounds for what must not time out (the host's and the client's own limits); no
// case depends on how soon anything happens within them.
constexpr std::int64_t kNeverReachedStartTimeoutMilliseconds = 120'000;
constexpr std::int64_t kNeverReachedRunTimeoutMilliseconds = 600'000;
// Only a broken run meets this: it turns a hang into a failure inside the test's own time limit.
platform::Deadline agentRunGuard() {
    return platform::Deadline::afterSeconds(200);
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The next agent to report in, through the listening socket's own deadline-bounded wait.
platform::fs::UniqueFd nextReport(platform::testing::ListeningSocket& reports) {
    platform::fs::UniqueFd (platform::testing::ListeningSocket::*const takeConnection)(
        const platform::Deadline&) = &platform::testing::ListeningSocket::accept;
    return (reports.*takeConnection)(agentRunGuard());
}

// The pids of this process's children that run the agent executable (zombies included).
std::vector<std::int32_t> agentChildrenOfThisProcess(const std::string& executable) {
    std::vector<std::int32_t> children;
    const std::string self = std::to_string(::getpid());
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string stat = readWholeFile(entry.path().string() + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // After the command's closing parenthesis: state, then the parent's pid.
        std::istringstream fields(stat.substr(close + 2));
        std::string state, parent;
        fields >> state >> parent;
        if (parent != self)
            continue;
        const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", ignored).string();
        if (state == "Z" || exe.rfind(executable, 0) == 0)
            children.push_back(std::stoi(name));
    }
    return children;
}

// The live runner, with every run's end recorded and, when asked, its answer rewritten.
class RecordingAgentRunner final : public TovikBridgeAgentExecutionRunning {
public:
    explicit RecordingAgentRunner(std::shared_ptr<TovikBridgeAgentExecutionRunning> inner)
        : inner_(std::move(inner)) {}

    std::function<void(TovikBridgeAgentExecutionTraceResponse&)> alter;

    TovikBridgeAgentExecutionTraceResponse run(const TovikBridgeAgentExecutionTraceRequest& request,
                                               const TovikBridgePeer& peer,
                                               const std::string& servingSocketPath) override {
        try {
            auto response = inner_->run(request, peer, servingSocketPath);
            if (alter)
                alter(response);
            record(std::nullopt);
            return response;
        } catch (const TovikBridgeAgentExecutionPreReleaseError& error) {
            record(error);
            throw;
        } catch (...) {
            record(std::nullopt);
            throw;
        }
    }

    // The pre-release failures of the runs that ended so far, in order (none for a run that
    // answered or failed otherwise).
    std::vector<std::optional<TovikBridgeAgentExecutionPreReleaseError>> ended() const {
        const std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    void record(std::optional<TovikBridgeAgentExecutionPreReleaseError> error) {
        const std::lock_guard lock(mutex_);
        ended_.push_back(std::move(error));
    }

    std::shared_ptr<TovikBridgeAgentExecutionRunning> inner_;
    mutable std::mutex mutex_;
    std::vector<std::optional<TovikBridgeAgentExecutionPreReleaseError>> ended_;
};

struct PeerAnswer {
    std::optional<TovikBridgeOperationReceiptBundle> bundle;
    std::optional<std::string> error;
    std::optional<TovikBridgeErrorEnvelope> envelope;
};

struct AgentRunFixture : ::testing::Test {
    platform::testing::TempDir dir;
    platform::testing::TestSigner signer;
    std::string agent = signer.signedCopy(TOVIK_TEST_AGENT, dir.path(), "tovik", "app.tovik.tovik");
    const platform::ScopedBackends installed{testing::peerBackends({signer.anchorPublicKey()})};
    std::string socketPath = dir.path("bridge.sock");
    std::shared_ptr<RecordingAgentRunner> runner;
    std::shared_ptr<TovikBridgeServer> server;
    std::shared_ptr<TovikBridgeHost> host;
    int answers = 0;

    void SetUp() override {
        std::tie(server, host) = serve(socketPath, socketPath);
        runner = std::make_shared<RecordingAgentRunner>(server->agentExecutionRunner());
        platform::MainActor::run([&] { server->setAgentExecutionRunner(runner); });
    }
    void TearDown() override { host->stop(); }

    // A server over fake services serving `socket`, told it serves `servingSocketPath` (none: a
    // host that cannot launch), behind a listener that admits the signer's team.
    std::pair<std::shared_ptr<TovikBridgeServer>, std::shared_ptr<TovikBridgeHost>>
    serve(const std::string& socket, std::optional<std::string> servingSocketPath) const {
        auto parameters = fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), dir);
        parameters.allowedOperations = fakes::everyOperation();
        parameters.processStartIdentityProvider = automation::SystemIdentityResolver::processStartIdentity;
        parameters.permissionStatusEvaluator = [](bool) {
            return automation::PermissionsStatus{true, true, true, true};
        };
        parameters.hostIdentity = TovikBridgeHostIdentity::current(platform::Bundle::main());
        parameters.servingSocketPath = std::move(servingSocketPath);
        auto built = fakes::makeServer(std::move(parameters));
        auto listener = std::make_shared<TovikBridgeHost>(
            socket, built, 1 << 20, std::set<std::string>{signer.teamIdentifier()}, 900, 0, 32);
        listener->startChecked();
        return {built, listener};
    }

    std::string runRoot(const std::string& name) const {
        const std::string path = dir.path(name);
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
        return std::filesystem::canonical(path).string();
    }

    struct PeerRun {
        std::shared_ptr<platform::process::Child> child;
        std::string answerPath;
    };

    PeerRun startPeer(const std::string& executable, const std::string& root, const std::string& task,
                      std::int64_t startTimeoutMilliseconds = kNeverReachedStartTimeoutMilliseconds,
                      std::int64_t runTimeoutMilliseconds = kNeverReachedRunTimeoutMilliseconds,
                      std::int64_t minor = 31, const std::optional<std::string>& socket = std::nullopt,
                      bool hangUpOnStdinEnd = false) {
        PeerRun run{nullptr, dir.path("answer-" + std::to_string(++answers) + ".json")};
        std::vector<std::string> arguments = {"peer",
                                              socket.value_or(socketPath),
                                              std::to_string(minor),
                                              signer.teamIdentifier(),
                                              root,
                                              task,
                                              std::to_string(startTimeoutMilliseconds),
                                              std::to_string(runTimeoutMilliseconds),
                                              run.answerPath};
        if (hangUpOnStdinEnd)
            arguments.emplace_back("--hang-up-on-stdin-end");
        run.child =
            platform::process::childRunner()->launch({executable, std::move(arguments), true, true, true});
        return run;
    }

    static PeerAnswer finish(const PeerRun& run) {
        const auto termination = run.child->waitUntilExit(agentRunGuard());
        EXPECT_EQ(termination, platform::process::Termination::exited(0))
            << platform::stringOf(run.child->standardError());
        const auto document = platform::json::parse(readWholeFile(run.answerPath));
        PeerAnswer answer;
        const auto options = platform::json::CoderOptions::bridge();
        if (const auto* bundle = document.find("bundle"))
            answer.bundle = platform::json::fromValue<TovikBridgeOperationReceiptBundle>(*bundle, options);
        if (const auto* error = document.find("error"))
            answer.error = *error->asString();
        if (const auto* envelope = document.find("envelope"))
            answer.envelope = platform::json::fromValue<TovikBridgeErrorEnvelope>(*envelope, options);
        return answer;
    }

    PeerAnswer runToTheEnd(const std::string& root, const std::string& task,
                           std::int64_t startTimeoutMilliseconds = kNeverReachedStartTimeoutMilliseconds,
                           std::int64_t runTimeoutMilliseconds = kNeverReachedRunTimeoutMilliseconds) {
        return finish(startPeer(agent, root, task, startTimeoutMilliseconds, runTimeoutMilliseconds));
    }

    // The request the peer sent for `task` in `root`.
    static TovikBridgeAgentExecutionTraceRequest requestFor(const std::string& root, const std::string& task,
                                                            std::int64_t startTimeoutMilliseconds,
                                                            std::int64_t runTimeoutMilliseconds) {
        return TovikBridgeAgentExecutionTraceRequest{task,
                                                     3,
                                                     root,
                                                     root + "/agent-execution-coordination.json",
                                                     root + "/agent-execution-ack.json",
                                                     startTimeoutMilliseconds,
                                                     runTimeoutMilliseconds};
    }

    // The signed answer's response, after the bundle proved itself signed by this host.
    static TovikBridgeResponse signedResponse(const PeerAnswer& answer) {
        if (!answer.bundle)
            throw std::runtime_error("no signed answer: " + answer.error.value_or("?"));
        answer.bundle->validateIntegrity();
        EXPECT_EQ(answer.bundle->operationAttestation.host.processIdentifier, ::getpid());
        EXPECT_EQ(answer.bundle->receipt.payload.operation(), TovikBridgeOperation::agentExecutionTrace);
        auto response = platform::json::decode<TovikBridgeResponse>(answer.bundle->canonicalResponse,
                                                                    platform::json::CoderOptions::bridge());
        // The client asks for actions to come back projected: the answer itself is inside.
        if (const auto* projected = response.as<TovikBridgeResponse::ProjectedAction>())
            return projected->value->response;
        return response;
    }

    static TovikBridgeAgentExecutionTraceResponse traceOf(const PeerAnswer& answer) {
        const auto response = signedResponse(answer);
        const auto* trace = response.as<TovikBridgeResponse::AgentExecutionTrace>();
        if (trace == nullptr)
            throw std::runtime_error(
                "not a trace: " + platform::json::encode(response, platform::json::CoderOptions::bridge()));
        return trace->value;
    }

    static TovikBridgeErrorEnvelope signedErrorOf(const PeerAnswer& answer) {
        const auto response = signedResponse(answer);
        const auto* error = response.as<TovikBridgeResponse::Error>();
        if (error == nullptr)
            throw std::runtime_error(
                "not an error answer: " +
                platform::json::encode(response, platform::json::CoderOptions::bridge()));
        return error->value;
    }

    // Nothing of any run is left: no agent child of this process, reaped or not, and no request
    // of the host still in flight.
    void expectNothingLeftRunning() const {
        TovikBridgeHostTesting::waitForIdleRequests(*host);
        EXPECT_EQ(agentChildrenOfThisProcess(agent), std::vector<std::int32_t>{});
    }
};

void expectSignedRefusal(const TovikBridgeOperationReceiptBundle& bundle, RefusalReason reason) {
    const auto& outcome = bundle.receipt.payload.outcome();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome,
              DesktopActionOutcome::refused(DesktopActionOutcome::Route::bridge, reason).projection());
}

TEST_F(AgentRunFixture, RefusalsOfTheAttestedRoadStartNothing) {
    const std::string root = runRoot("run");
    const std::string task = "Sum the quarterly report";
    const std::string unavailable = "Bridge protocol 1.31 signed Agent execution is unavailable";

    // Negotiated at 1.30, the call never leaves the client.
    const PeerAnswer old = finish(startPeer(agent, root, task, kNeverReachedStartTimeoutMilliseconds,
                                            kNeverReachedRunTimeoutMilliseconds, 30));
    ASSERT_TRUE(old.envelope.has_value()) << old.error.value_or("");
    EXPECT_EQ(old.envelope->errorCode(), TovikBridgeErrorCode::operationNotSupported);
    EXPECT_EQ(old.envelope->message(), unavailable);

    // A program whose identifier differs only in letter case is admitted by the listener and
    // refused by the handler, signed.
    const std::string otherCase =
        signer.signedCopy(TOVIK_TEST_AGENT, dir.path(), "tovik-case", "app.tovik.Tovik");
    const PeerAnswer refused = finish(startPeer(otherCase, root, task));
    const auto envelope = signedErrorOf(refused);
    EXPECT_EQ(envelope.message(), "Bridge Agent execution requires the exact authenticated Tovik CLI peer.");
    EXPECT_EQ(envelope.actionFailureHint(),
              "Use the signed installed Tovik CLI that authenticated this Bridge session.");
    expectSignedRefusal(*refused.bundle, RefusalReason::transportSessionUnavailable);

    // A host that serves no socket of its own cannot launch and does not offer the operation.
    const std::string otherSocket = dir.path("socketless.sock");
    const auto [socketless, socketlessHost] = serve(otherSocket, std::nullopt);
    EXPECT_EQ(socketless->agentExecutionRunner(), nullptr);
    const PeerAnswer cannot = finish(startPeer(agent, root, task, kNeverReachedStartTimeoutMilliseconds,
                                               kNeverReachedRunTimeoutMilliseconds, 31, otherSocket));
    socketlessHost->stop();
    ASSERT_TRUE(cannot.envelope.has_value()) << cannot.error.value_or("");
    EXPECT_EQ(cannot.envelope->message(), unavailable);

    EXPECT_TRUE(runner->ended().empty());
    EXPECT_TRUE(std::filesystem::is_empty(root));
    expectNothingLeftRunning();
}

} // namespace agent_run_end_to_end
} // namespace tovik::bridge
