// Supervised agent runs through a real host: a signed stand-in for the command-line program
// connects to a host of this process as its peer and asks for a run; the host starts the same
// executable as the agent, releases it and answers through the attested road.

#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SecureRandom.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Linux/ChildStartTesting.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SanitizerSymbolizer.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/AgentExecution/AgentExecutionDescriptorTesting.hpp"
#include "TovikBridge/AgentExecution/AgentExecutionRefusalHintsTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerRoutingTesting.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/CodeSignatureTrustTesting.hpp"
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
    std::ostringstream contents;
    contents << in.rdbuf();
    return std::move(contents).str();
}

// This process's descriptors, each with what it names, without the process descriptors of
// `ignoredProcesses`. An open regular file is named by its device and inode, not its path:
// another process may rename or remove a file this one inherited while the test runs (the test
// runner's log, when a second runner shares the build tree), and it is still the same file.
std::vector<std::string> hostDescriptorTable(const std::set<std::int32_t>& ignoredProcesses) {
    platform::testing::readSanitizerSymbolsBeforeCountingDescriptors();
    std::vector<std::string> table;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        const std::string number = entry.path().filename().string();
        std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
        if (target.empty())
            continue; // the listing's own descriptor, closed by now
        struct stat file {};
        if (::stat(entry.path().c_str(), &file) == 0 && S_ISREG(file.st_mode))
            target = "file " + std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino);
        if (target == "anon_inode:[pidfd]") {
            std::istringstream info(readWholeFile("/proc/self/fdinfo/" + number));
            std::string line;
            bool skip = false;
            while (std::getline(info, line))
                if (line.rfind("Pid:", 0) == 0)
                    skip = ignoredProcesses.contains(std::stoi(line.substr(4)));
            if (skip)
                continue;
        }
        table.push_back(number + " -> " + target);
    }
    std::sort(table.begin(), table.end());
    return table;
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

    using Alteration = std::function<void(TovikBridgeAgentExecutionTraceResponse&)>;

    // Rewrites the answers of the runs from here on (none: answers as they came).
    void setAlteration(Alteration alteration) {
        const std::lock_guard lock(mutex_);
        alter_ = std::move(alteration);
    }

    TovikBridgeAgentExecutionTraceResponse run(const TovikBridgeAgentExecutionTraceRequest& request,
                                               const TovikBridgePeer& peer,
                                               const std::string& servingSocketPath) override {
        try {
            auto response = inner_->run(request, peer, servingSocketPath);
            const Alteration alter = [&] {
                const std::lock_guard lock(mutex_);
                return alter_;
            }();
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

    // Whether `count` runs had ended by `deadline`: for a run whose end no answer reports (its
    // peer is gone).
    bool waitUntilEnded(std::size_t count, const platform::Deadline& deadline) {
        return endOf(count)->wait(deadline);
    }

private:
    void record(std::optional<TovikBridgeAgentExecutionPreReleaseError> error) {
        std::size_t count = 0;
        {
            const std::lock_guard lock(mutex_);
            ended_.push_back(std::move(error));
            count = ended_.size();
        }
        endOf(count)->set();
    }

    // The event set once the `count`th run has ended.
    std::shared_ptr<platform::Event> endOf(std::size_t count) {
        const std::lock_guard lock(mutex_);
        while (ends_.size() < count)
            ends_.push_back(std::make_shared<platform::Event>());
        return ends_[count - 1];
    }

    std::shared_ptr<TovikBridgeAgentExecutionRunning> inner_;
    mutable std::mutex mutex_;
    std::vector<std::optional<TovikBridgeAgentExecutionPreReleaseError>> ended_;
    std::vector<std::shared_ptr<platform::Event>> ends_;
    Alteration alter_;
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

    std::set<std::int32_t> peerProcesses;
    std::vector<std::string> descriptorsBeforeServing;
    bool stopped = false;

    void SetUp() override {
        std::tie(server, host) = serve(socketPath, socketPath, false);
        runner = std::make_shared<RecordingAgentRunner>(server->agentExecutionRunner());
        platform::MainActor::run([&] { server->setAgentExecutionRunner(runner); });
        descriptorsBeforeServing = hostDescriptorTable({});
        host->startChecked();
    }
    void TearDown() override {
        if (!stopped)
            host->stop();
    }

    // Once the host has stopped (every connection closed, every request over), its descriptor
    // table is what it was before it served: no run left a pipe, gate, process or run root
    // descriptor behind. The child runner's waiter lets go of a peer's process descriptor on
    // its own thread, so those are not the host's to answer for.
    void expectDescriptorTableAsBeforeServing() {
        TovikBridgeHostTesting::waitForIdleRequests(*host);
        host->stop();
        // A stop that found a run still going kept the socket and lease until it ended.
        host->waitUntilFullyStopped();
        stopped = true;
        EXPECT_EQ(hostDescriptorTable(peerProcesses), descriptorsBeforeServing);
    }

    // A server over fake services serving `socket`, told it serves `servingSocketPath` (none: a
    // host that cannot launch), behind a listener that admits the signer's team.
    std::pair<std::shared_ptr<TovikBridgeServer>, std::shared_ptr<TovikBridgeHost>>
    serve(const std::string& socket, std::optional<std::string> servingSocketPath, bool start = true) const {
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
            socket, built, 1 << 20, std::set<std::string>{signer.teamIdentifier()}, 900, 0, 32, dir.path());
        if (start)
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
        peerProcesses.insert(run.child->processIdentifier());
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

    // The agents this process runs for its peers (the peers run the same executable).
    std::vector<std::int32_t> agentRunChildren() const {
        std::vector<std::int32_t> runs = agentChildrenOfThisProcess(agent);
        std::erase_if(runs, [&](std::int32_t pid) { return peerProcesses.contains(pid); });
        return runs;
    }

    // Nothing of any run is left: no agent child of this process, reaped or not, and no request
    // of the host still in flight.
    void expectNothingLeftRunning() const {
        TovikBridgeHostTesting::waitForIdleRequests(*host);
        EXPECT_EQ(agentChildrenOfThisProcess(agent), std::vector<std::int32_t>{});
    }
};

// Refused with nothing dispatched, signed for no particular target.
void expectSignedRefusal(const TovikBridgeOperationReceiptBundle& bundle, RefusalReason reason) {
    const auto& outcome = bundle.receipt.payload.outcome();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome,
              DesktopActionOutcome::refused(DesktopActionOutcome::Route::bridge, reason).projection());
    EXPECT_EQ(bundle.receipt.payload.target(), std::nullopt);
    EXPECT_EQ(bundle.receipt.payload.targetAttributionFailure(), std::nullopt);
}

TEST_F(AgentRunFixture, ARealRunIsReleasedReapedAndAnsweredWithASignedTraceThatValidates) {
    const std::string marker = "sk-marker-" + platform::crypto::hexEncode(platform::crypto::randomBytes(16));
    platform::testing::ScopedEnv environment;
    environment.set("OPENAI_API_KEY", marker);
    environment.set("TOVIK_AGENT_HOST_ONLY_VARIABLE", "host");
    const platform::testing::LogCapture logs;
    const std::string root = runRoot("run");
    const std::string task = "Sum the quarterly report";

    std::int32_t peerProcess = 0;
    const PeerAnswer answer = [&] {
        // The peer's handle (its pidfd and pipes) ends here, before the table is compared.
        const auto run = startPeer(agent, root, task);
        peerProcess = run.child->processIdentifier();
        return finish(run);
    }();
    const auto trace = traceOf(answer);
    EXPECT_NO_THROW(trace.validate(
        requestFor(root, task, kNeverReachedStartTimeoutMilliseconds, kNeverReachedRunTimeoutMilliseconds)));
    EXPECT_EQ(trace.processDisposition, Disposition::exited);
    EXPECT_EQ(trace.exitCode, 0);
    EXPECT_EQ(trace.terminationSignal, std::nullopt);
    EXPECT_EQ(trace.outputDisposition, OutputDisposition::validatedExecutionTrace);
    EXPECT_EQ(trace.requestingPeer.processIdentifier, peerProcess);
    EXPECT_NE(trace.process.processIdentity.processIdentifier, peerProcess);
    EXPECT_EQ(trace.process.executablePath, std::filesystem::canonical(agent).string());
    EXPECT_EQ(trace.bridgeSocketPath, socketPath);

    using Delivery = DesktopActionOutcome::Delivery;
    EXPECT_EQ(answer.bundle->receipt.payload.outcome(),
              DesktopActionOutcome::dispatchedUnverified(
                  DesktopActionOutcome::Route::bridge,
                  Delivery{Delivery::Mechanism::nativeFramework, Delivery::Mode::background},
                  DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                  DesktopActionOutcome::DispatchUnitCount::one())
                  .projection());

    // What the agent saw at its first instruction: exactly the standard three and the two gate
    // descriptors, and exactly the variables the trace names.
    const auto output = platform::json::parse(platform::stringOf(trace.stdout.bytes()));
    const auto& entries = *output.find("result")->find("executionTrace")->find("entries")->asArray();
    ASSERT_EQ(entries.size(), 2U);
    std::vector<std::int64_t> open;
    for (const auto& number : *entries[0].find("open")->asArray()) {
        double value = -1;
        EXPECT_TRUE(number.numberAsReal(value));
        open.push_back(static_cast<std::int64_t>(value));
    }
    ASSERT_EQ(open.size(), 5U) << platform::json::write(entries[0], platform::json::CoderOptions::bridge());
    EXPECT_EQ((std::vector<std::int64_t>(open.begin(), open.begin() + 3)),
              (std::vector<std::int64_t>{0, 1, 2}));
    for (const std::int64_t gate : {open[3], open[4]}) {
        EXPECT_GE(gate, 198);
        EXPECT_LE(gate, 253);
    }
    std::vector<std::string> names;
    for (const auto& name : *entries[1].find("names")->asArray())
        names.push_back(*name.asString());
    EXPECT_EQ(names, trace.environmentKeys);
    EXPECT_NE(std::find(names.begin(), names.end(), "OPENAI_API_KEY"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "TOVIK_AGENT_HOST_ONLY_VARIABLE"), names.end());

    expectNothingLeftRunning();
    EXPECT_EQ(runner->ended(),
              (std::vector<std::optional<TovikBridgeAgentExecutionPreReleaseError>>{std::nullopt}));
    expectDescriptorTableAsBeforeServing();

    // The key reached the agent's environment alone: no file of the test's directory (run root,
    // answer, receipt archive) and no log line holds it.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path(), ignored)) {
        // The signed agent was written before any run and holds no run's values.
        if (!entry.is_regular_file() || std::filesystem::equivalent(entry.path(), agent, ignored))
            continue;
        EXPECT_EQ(readWholeFile(entry.path().string()).find(marker), std::string::npos) << entry.path();
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             answer.bundle->operationAttestation.receiptArchiveDirectory, ignored)) {
        if (!entry.is_regular_file())
            continue;
        EXPECT_EQ(readWholeFile(entry.path().string()).find(marker), std::string::npos) << entry.path();
    }
    for (const auto& line : logs.messages())
        EXPECT_EQ(line.find(marker), std::string::npos) << line;
}

TEST_F(AgentRunFixture, EveryFailureBeforeReleaseIsASignedRefusalThatLeavesNoChildAndNoDescriptor) {
    struct Case {
        std::string task;
        std::int64_t startTimeoutMilliseconds;
        TovikBridgeAgentExecutionPreReleaseError error;
        TovikBridgeErrorCode code;
        RefusalReason reason;
        std::string hint = bridge::testing::kAgentInvalidAcknowledgementHint;
    };
    const std::vector<Case> cases = {
        {"never attest", 300, TovikBridgeAgentExecutionPreReleaseError::acknowledgementTimedOut(),
         TovikBridgeErrorCode::timeout, RefusalReason::transportSessionUnavailable,
         bridge::testing::kAgentTimedOutHint},
        {"answer with a wrong challenge", kNeverReachedStartTimeoutMilliseconds,
         TovikBridgeAgentExecutionPreReleaseError::invalidAcknowledgement(
             "challenge or launch commitments differ"),
         TovikBridgeErrorCode::invalidRequest, RefusalReason::invalidRequest},
        {"answer with an extra key", kNeverReachedStartTimeoutMilliseconds,
         TovikBridgeAgentExecutionPreReleaseError::invalidAcknowledgement(
             "top-level fields are not the protocol-1.31 acknowledgement schema"),
         TovikBridgeErrorCode::invalidRequest, RefusalReason::invalidRequest},
        {"rewrite the receipt", kNeverReachedStartTimeoutMilliseconds,
         TovikBridgeAgentExecutionPreReleaseError::invalidAcknowledgement(
             "coordination files changed before release"),
         TovikBridgeErrorCode::invalidRequest, RefusalReason::invalidRequest},
    };
    std::vector<std::optional<TovikBridgeAgentExecutionPreReleaseError>> expected;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task);
        const PeerAnswer answer =
            runToTheEnd(runRoot("run-" + std::to_string(++index)), c.task, c.startTimeoutMilliseconds);
        const auto envelope = signedErrorOf(answer);
        EXPECT_EQ(envelope.errorCode(), c.code);
        EXPECT_EQ(envelope.message(), c.error.localizedDescription());
        EXPECT_EQ(envelope.actionFailureHint(), c.hint);
        expectSignedRefusal(*answer.bundle, c.reason);
        expected.emplace_back(c.error);
        expectNothingLeftRunning();
    }
    EXPECT_EQ(runner->ended(), expected);
    expectDescriptorTableAsBeforeServing();
}

// One released run's end as its trace must report it.
struct ReleasedRunEnd {
    std::string task;
    std::int64_t runTimeoutMilliseconds;
    Disposition disposition;
    std::optional<std::int32_t> exitCode;
    std::optional<std::int32_t> signal;
    OutputDisposition output;
    bool killFromOutside;
};

// Each case is a run of its own on a fresh run root; `reports` takes the connection of an agent
// that is killed from outside once it reports in.
void expectEachReleasedEndReported(AgentRunFixture& fixture, platform::testing::ListeningSocket& reports,
                                   const std::vector<ReleasedRunEnd>& cases) {
    int index = 0;
    for (const ReleasedRunEnd& c : cases) {
        SCOPED_TRACE(c.task);
        const std::string root = fixture.runRoot("run-" + std::to_string(++index));
        const auto run = fixture.startPeer(fixture.agent, root, c.task, kNeverReachedStartTimeoutMilliseconds,
                                           c.runTimeoutMilliseconds);
        if (c.killFromOutside) {
            // The released agent reports in; the kill goes to the process behind that connection.
            const auto connection = nextReport(reports);
            ucred credentials{};
            socklen_t length = sizeof credentials;
            ASSERT_EQ(::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length), 0);
            const platform::fs::UniqueFd process(
                static_cast<int>(::syscall(SYS_pidfd_open, credentials.pid, 0)));
            ASSERT_TRUE(process);
            ASSERT_EQ(::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0), 0);
        }
        const auto trace = fixture.traceOf(AgentRunFixture::finish(run));
        EXPECT_NO_THROW(trace.validate(fixture.requestFor(root, c.task, kNeverReachedStartTimeoutMilliseconds,
                                                          c.runTimeoutMilliseconds)));
        EXPECT_EQ(trace.processDisposition, c.disposition);
        if (c.disposition == Disposition::outputOverflow) {
            // Ended by the host after the overflow, or by itself once its writes failed (the first
            // process of its pid namespace takes no SIGPIPE): the agent's status for a failed
            // write, or whichever signal reaped it.
            EXPECT_TRUE(trace.exitCode == std::optional<std::int32_t>(65) ? !trace.terminationSignal.has_value()
                                                                         : trace.terminationSignal.has_value())
                << trace.exitCode.value_or(-1);
            EXPECT_TRUE(trace.stderr.truncated());
            EXPECT_EQ(trace.stdout.byteCount() + trace.stderr.byteCount(), 16'777'216);
        } else {
            EXPECT_EQ(trace.exitCode, c.exitCode);
            EXPECT_EQ(trace.terminationSignal, c.signal);
        }
        EXPECT_EQ(trace.outputDisposition, c.output);
        fixture.expectNothingLeftRunning();
    }
    EXPECT_EQ(fixture.runner->ended().size(), cases.size());
    reports.close();
    fixture.expectDescriptorTableAsBeforeServing();
}

TEST_F(AgentRunFixture, AfterReleaseEveryEndOfTheChildIsReportedInTheValidatedTrace) {
    platform::testing::ListeningSocket reports(dir.path("reports.sock"));
    expectEachReleasedEndReported(
        *this, reports,
        {
            {"exit 3", kNeverReachedRunTimeoutMilliseconds, Disposition::exited, 3, std::nullopt,
             OutputDisposition::emptyOutput, false},
            {"ignore SIGTERM", 100, Disposition::timedOut, std::nullopt, SIGKILL, OutputDisposition::emptyOutput,
             false},
            {"wait, report to " + reports.path(), kNeverReachedRunTimeoutMilliseconds, Disposition::signaled,
             std::nullopt, SIGKILL, OutputDisposition::emptyOutput, true},
        });
}

// A case of its own: the 16 MiB the trace carries back make it the slowest run by far.
TEST_F(AgentRunFixture, AfterReleaseAnOutputOverflowIsReportedInTheValidatedTrace) {
    platform::testing::ListeningSocket reports(dir.path("reports.sock"));
    expectEachReleasedEndReported(*this, reports,
                                  {
                                      {"20 MiB to stderr", kNeverReachedRunTimeoutMilliseconds,
                                       Disposition::outputOverflow, std::nullopt, std::nullopt,
                                       OutputDisposition::outputOverflow, false},
                                  });
}

// An agent that tries to leave its run behind, as root, which no process limit of its own
// holds, or through a process that drops to another user: the kernel refuses it a process and a
// shell from its first instruction, and however its released run ends (its time-out, its peer
// hanging up, the host's stop) its generation is gone afterwards and nothing of it is left.
TEST_F(AgentRunFixture, AnAgentGetsNoProcessOrShellAndNothingOfItOutlivesItsRun) {
    enum class End { timeOut, hangUp, hostStop };
    struct Case {
        std::string name;
        std::optional<std::string> user;
        End end;
    };
    // The host's stop comes last: it ends the serving.
    const std::vector<Case> cases = {
        {"as root, timed out", std::nullopt, End::timeOut},
        {"as another user, timed out", "65534", End::timeOut},
        {"as root, its peer hangs up", std::nullopt, End::hangUp},
        {"as another user, its peer hangs up", "65534", End::hangUp},
        {"as root, the host stops", std::nullopt, End::hostStop},
    };
    const std::string refused = "fork " + std::to_string(EPERM) + " exec " + std::to_string(ENOSYS);
    std::size_t index = 0;
    {
        platform::testing::ListeningSocket reports(dir.path("reports.sock"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string root = runRoot("run-" + std::to_string(++index));
            const std::string task = "escape to " + reports.path() +
                                     (c.user ? " as user " + *c.user : std::string()) + " and wait";
            const std::int64_t runTimeout = c.end == End::timeOut ? 100 : kNeverReachedRunTimeoutMilliseconds;
            const auto run = startPeer(agent, root, task, kNeverReachedStartTimeoutMilliseconds, runTimeout,
                                       31, std::nullopt, c.end == End::hangUp);
            // The agent's generation, held while it reports in: it names that process and no
            // later one given its id.
            platform::fs::UniqueFd agentProcess;
            {
                const auto connection = nextReport(reports);
                ucred credentials{};
                socklen_t length = sizeof credentials;
                ASSERT_EQ(::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length), 0);
                agentProcess =
                    platform::fs::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, credentials.pid, 0)));
                ASSERT_TRUE(agentProcess);
                // An agent that got away, or became something else, would not report on: the
                // case ends here, and the fixture's stop cancels its run.
                ASSERT_EQ(testing::agentExecutionLine(connection.get()), refused);
                ASSERT_EQ(testing::agentExecutionLine(connection.get()), "released");
            }
            switch (c.end) {
            case End::timeOut:
                break;
            case End::hangUp:
                run.child->closeStandardInput();
                EXPECT_EQ(run.child->waitUntilExit(agentRunGuard()),
                          platform::process::Termination::exited(0));
                break;
            case End::hostStop:
                host->stop();
                break;
            }
            ASSERT_TRUE(runner->waitUntilEnded(index, agentRunGuard()));
            // Released, the run answers whatever ends it.
            EXPECT_EQ(runner->ended().back(), std::nullopt);
            if (c.end == End::timeOut) {
                const auto trace = traceOf(finish(run));
                EXPECT_NO_THROW(trace.validate(
                    requestFor(root, task, kNeverReachedStartTimeoutMilliseconds, runTimeout)));
                EXPECT_EQ(trace.processDisposition, Disposition::timedOut);
                EXPECT_EQ(trace.processCreationLimit, 0);
                EXPECT_FALSE(trace.shellAvailable);
            } else if (c.end == End::hostStop) {
                (void)finish(run);
            }
            // Reaped, the generation takes no signal any more.
            EXPECT_EQ(::syscall(SYS_pidfd_send_signal, agentProcess.get(), 0, nullptr, 0), -1);
            EXPECT_EQ(errno, ESRCH);
            agentProcess.reset();
            expectNothingLeftRunning();
        }
    }
    expectDescriptorTableAsBeforeServing();
}

// What an agent's roads aim at in its host: nine bytes of this process's memory.
char agentRunHostMarker[16] = "intact";

// An agent, as root, tries every road into its host before it attests (this process: its memory,
// its descriptors, through the socket it serves too, and its signals, SIGSTOP among them) and
// into another process of the host's user: each meets a refusal, neither marker changed, the
// other process was never stopped, and the host keeps serving: the run ends at its time-out and
// is answered, and so is the next.
TEST_F(AgentRunFixture, AnAgentReachesNoMemoryDescriptorOrSignalOfItsHostOrAnotherProcess) {
    std::ostringstream hostMarker;
    hostMarker << std::hex << reinterpret_cast<std::uintptr_t>(agentRunHostMarker);
    const std::string refused =
        platform::linux_::testing::reachLines(platform::linux_::testing::lockedDownReachAnswers());
    const std::int64_t runTimeout = 100;
    {
        const std::string bystanderSocket = platform::linux_::testing::uniqueAbstractSocketName("bystander");
        platform::linux_::testing::TestProgramProcess bystander(
            {"listen", bystanderSocket, "marker", "wait", "show-marker"});
        std::istringstream bystanderLine(bystander.line());
        std::string bystanderPid;
        std::string bystanderMarker;
        bystanderLine >> bystanderPid >> bystanderMarker;

        const std::string root = runRoot("run");
        platform::testing::ListeningSocket reports(dir.path("reports.sock"));
        const std::string task = "reach from " + reports.path() + " into " + std::to_string(::getpid()) + ":" +
                                 hostMarker.str() + ":" + socketPath + "," + bystanderPid + ":" + bystanderMarker +
                                 ":" + bystanderSocket + " and wait";
        const auto run = startPeer(agent, root, task, kNeverReachedStartTimeoutMilliseconds, runTimeout);
        {
            const auto connection = nextReport(reports);
            std::string lines;
            for (std::size_t index = 0; index < 2 * platform::testing::reachRoads().size(); ++index)
                lines += testing::agentExecutionLine(connection.get()) + "\n";
            EXPECT_EQ(lines, refused + refused);
            EXPECT_EQ(testing::agentExecutionLine(connection.get()), "released");
        }
        const auto trace = traceOf(finish(run));
        EXPECT_NO_THROW(trace.validate(requestFor(root, task, kNeverReachedStartTimeoutMilliseconds, runTimeout)));
        EXPECT_EQ(trace.processDisposition, Disposition::timedOut);

        EXPECT_STREQ(agentRunHostMarker, "intact");
        std::string bystanderOutput;
        const int bystanderStatus = bystander.finish(bystanderOutput);
        EXPECT_TRUE(WIFEXITED(bystanderStatus) && WEXITSTATUS(bystanderStatus) == 0) << bystanderStatus;
        EXPECT_EQ(bystanderOutput, "marker intact\n");
    }

    const auto next = traceOf(runToTheEnd(runRoot("next"), "Sum the quarterly report"));
    EXPECT_EQ(next.processDisposition, Disposition::exited);
    EXPECT_EQ(next.outputDisposition, OutputDisposition::validatedExecutionTrace);
    expectNothingLeftRunning();
    expectDescriptorTableAsBeforeServing();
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

// The first run waits for an acknowledgement its agent never writes, holding its run root; the
// agent reports in once it has read the receipt, so the second request comes while the root is
// held.
TEST_F(AgentRunFixture, ASecondRunOnALockedRunRootIsRefusedAtOnceWithASignedRefusalAndStartsNoChild) {
    const std::string root = runRoot("run");
    {
        platform::testing::ListeningSocket reports(dir.path("reports.sock"));
        const auto holder = startPeer(agent, root, "never acknowledge, report to " + reports.path(),
                                      kNeverReachedStartTimeoutMilliseconds,
                                      kNeverReachedRunTimeoutMilliseconds, 31, std::nullopt, true);
        const auto holding = nextReport(reports);
        const auto childrenWhileHeld = agentRunChildren();
        ASSERT_EQ(childrenWhileHeld.size(), 1U);

        const auto refusal = TovikBridgeAgentExecutionPreReleaseError::unsafeRunRoot(root);
        const PeerAnswer second = runToTheEnd(root, "Sum the quarterly report");
        const auto envelope = signedErrorOf(second);
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(envelope.message(), refusal.localizedDescription());
        // The hint names the run that holds it as a cause, and when it is free again.
        EXPECT_EQ(envelope.actionFailureHint(), bridge::testing::kAgentUnsafeRunRootHint);
        expectSignedRefusal(*second.bundle, RefusalReason::invalidRequest);
        // Refused while the first run still waits: the second never queued behind its lock, and
        // started no agent of its own.
        EXPECT_EQ(runner->ended(),
                  (std::vector<std::optional<TovikBridgeAgentExecutionPreReleaseError>>{refusal}));
        EXPECT_EQ(agentRunChildren(), childrenWhileHeld);

        // The holder hangs up, which ends its run before release.
        holder.child->closeStandardInput();
        EXPECT_EQ(holder.child->waitUntilExit(agentRunGuard()), platform::process::Termination::exited(0));
        ASSERT_TRUE(runner->waitUntilEnded(2, agentRunGuard()));
        EXPECT_EQ(runner->ended().back(), TovikBridgeAgentExecutionPreReleaseError::cancelledBeforeRelease());
    }
    expectNothingLeftRunning();
    expectDescriptorTableAsBeforeServing();
}

// A run waiting for its acknowledgement is cancelled the two ways a real host ends a request it
// serves: its peer hangs up, or the host stops. The agent reports in once it has read the
// receipt, so the cancellation comes while the host waits for the acknowledgement.
TEST_F(AgentRunFixture, CancellationBeforeReleaseEndsTheRunWithoutAChildOrADescriptor) {
    struct Case {
        std::string name;
        bool hangUp;
    };
    // The host's stop comes last: it ends the serving.
    const std::vector<Case> cases = {{"the peer hangs up", true}, {"the host stops", false}};
    std::size_t index = 0;
    {
        platform::testing::ListeningSocket reports(dir.path("reports.sock"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string root = runRoot("run-" + std::to_string(++index));
            const auto run = startPeer(agent, root, "never acknowledge, report to " + reports.path(),
                                       kNeverReachedStartTimeoutMilliseconds,
                                       kNeverReachedRunTimeoutMilliseconds, 31, std::nullopt, c.hangUp);
            {
                const auto waiting = nextReport(reports);
                if (c.hangUp) {
                    run.child->closeStandardInput();
                    EXPECT_EQ(run.child->waitUntilExit(agentRunGuard()),
                              platform::process::Termination::exited(0));
                } else {
                    host->stop();
                }
                ASSERT_TRUE(runner->waitUntilEnded(index, agentRunGuard()));
            }
            EXPECT_EQ(runner->ended().back(),
                      TovikBridgeAgentExecutionPreReleaseError::cancelledBeforeRelease());
            if (!c.hangUp) {
                // The stop shut the peer's connection; if the cancelled run's refusal was written
                // before that, it is the signed cancellation and nothing else.
                const PeerAnswer answer = finish(run);
                if (answer.bundle)
                    expectSignedRefusal(*answer.bundle, RefusalReason::requestCancelled);
            }
            expectNothingLeftRunning();
            // The run's files stay for inspection; no acknowledgement was written.
            EXPECT_TRUE(std::filesystem::exists(root + "/agent-execution-coordination.json"));
            EXPECT_FALSE(std::filesystem::exists(root + "/agent-execution-ack.json"));
        }
    }
    expectDescriptorTableAsBeforeServing();
}

// A completed run whose answer speaks for another peer generation or another socket is not
// delivered. The run may have acted and its target cannot be vouched for, so the road signs an
// unattributed run after execution whose cause carries the handler's contradiction; the run's
// files stay for inspection.
TEST_F(AgentRunFixture,
       ARunAnsweringForAnotherPeerGenerationOrSocketIsSignedUnattributedWithTheContradiction) {
    struct Case {
        std::string name;
        RecordingAgentRunner::Alteration alteration;
    };
    const std::vector<Case> cases = {
        {"another start identity of the peer",
         [](TovikBridgeAgentExecutionTraceResponse& response) {
             ++response.requestingPeer.processStartIdentity;
         }},
        {"another socket",
         [](TovikBridgeAgentExecutionTraceResponse& response) { response.bridgeSocketPath += ".elsewhere"; }},
    };
    using Delivery = DesktopActionOutcome::Delivery;
    const auto unattributed = DesktopActionOutcome::indeterminate(
                                  DesktopActionOutcome::Route::bridge,
                                  Delivery{Delivery::Mechanism::nativeFramework, Delivery::Mode::background},
                                  DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                  DesktopActionOutcome::DispatchUnitCount::one())
                                  .projection();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner->setAlteration(c.alteration);
        const std::string root = runRoot("run-" + std::to_string(++index));
        const PeerAnswer answer = runToTheEnd(root, "Sum the quarterly report");
        const auto envelope = signedErrorOf(answer);
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::internalError);
        EXPECT_EQ(envelope.message(),
                  "Bridge operation completed without a trustworthy exact target receipt.");
        EXPECT_TRUE(envelope.operationMayHaveCompleted());
        EXPECT_EQ(envelope.actionOutcome(), unattributed);
        const auto& receipt = answer.bundle->receipt.payload;
        EXPECT_EQ(receipt.outcome(), unattributed);
        EXPECT_EQ(receipt.target(), std::nullopt);
        const auto& failure = receipt.targetAttributionFailure();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->stage, TovikBridgeTargetAttributionFailure::Stage::postExecution);
        EXPECT_EQ(envelope.actionFailureHint(), "Observe the intended target before any retry.");
        EXPECT_EQ(
            envelope.actionFailureCauseDescription(),
            failure->message +
                "\nOriginal operation failure: Bridge Agent execution returned contradictory peer or host "
                "authority.");
        expectNothingLeftRunning();
        EXPECT_TRUE(std::filesystem::exists(root + "/agent-execution-coordination.json"));
        EXPECT_TRUE(std::filesystem::exists(root + "/agent-execution-ack.json"));
    }
    EXPECT_EQ(runner->ended(), (std::vector<std::optional<TovikBridgeAgentExecutionPreReleaseError>>(
                                   cases.size(), std::nullopt)));
    expectDescriptorTableAsBeforeServing();
}

} // namespace agent_run_end_to_end
} // namespace tovik::bridge
