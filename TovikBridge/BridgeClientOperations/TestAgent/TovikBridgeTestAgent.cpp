// A stand-in for the agent command-line program, for tests of supervised agent runs. Tests sign
// a copy of it as "app.tovik.tovik"; it is in neither deliverable. Two ways to run it:
//
//   peer SOCKET MINOR TEAM RUNROOT TASK START_MS RUN_MS ANSWER
//       As the requesting peer: negotiates protocol 1.MINOR with the host at SOCKET (a host whose
//       listener is trusted as team TEAM), asks for one run of TASK in the private run root RUNROOT
//       and writes one JSON document to the file ANSWER: {"bundle": <the signed receipt bundle>}
//       or {"error": <description>, "envelope": <error envelope, when the error was one>}.
//       With "--hang-up-on-stdin-end" after ANSWER it leaves abruptly, hanging up its request,
//       as soon as its standard input ends.
//
//   agent run TASK --no-cache --max-steps N --bridge-socket PATH --json
//       As the supervised agent the host starts: reads the gate variables, locks down its own
//       process creation, attests, acknowledges the coordination receipt, waits for its release
//       and prints a trace that names the descriptors and variable names it started with.
//
// The task text picks the agent's behaviour (each set up before it attests, so nothing races it):
//   "never attest"            never writes its lockdown attestation
//   "wrong challenge"         acknowledges with another challenge
//   "extra key"               acknowledges with one top-level key too many
//   "rewrite the receipt"     replaces the receipt file with other bytes before acknowledging it
//   "never acknowledge"       attests and reads the receipt, but writes no acknowledgement
//   "exit N"                  exits with status N once released
//   "ignore SIGTERM"          ignores SIGTERM and waits once released
//   "20 MiB to stderr"        writes 20 MiB to stderr once released
//   "report to PATH"          connects to the Unix socket PATH at the point named by the behaviour
//                             ("never acknowledge": once it has read the receipt; otherwise once
//                             released) and keeps the connection open while it waits
//   "wait"                    waits once released (until a signal ends it)
//   "escape to PATH"          first of all, before it locks anything down itself, connects to the
//                             Unix socket PATH and tries to leave the run behind: it starts a
//                             process of its own (which drops to the user N of "as user N" when
//                             the task says so, and waits) and runs a shell in its own place; it
//                             writes "fork ERRNO exec ERRNO" (0 for a start that worked) on its
//                             connection, then "released" once released
//   "reach from PATH into TARGETS"
//                             first of all connects to the Unix socket PATH and tries every road
//                             into each process of TARGETS ("PID:ADDRESS:SOCKET,…": its pid, the
//                             address of a marker in its memory in hexadecimal and a socket it
//                             listens on; Platform/Testing/ProcessReachTesting.hpp lists the roads),
//                             writing "ROAD ERRNO" for each on its connection, then "released"
//                             once released
// Any other task runs normally: released, it prints its trace and exits with 0.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Testing/ProcessReachTesting.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionAcknowledgement.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionCoordinationReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionTraceRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"

namespace {

using namespace tovik::bridge;

// Statuses of the agent side, distinct from any status a behaviour asks for.
constexpr int kTestAgentUsageStatus = 64;
constexpr int kTestAgentProtocolStatus = 65;

[[noreturn]] void testAgentFail(int status, const std::string& message) {
    const std::string line = "test-agent: " + message + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(status);
}

void testAgentWriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            testAgentFail(kTestAgentProtocolStatus, std::string("write: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::int64_t testAgentNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        testAgentFail(kTestAgentUsageStatus, "not a number: " + std::string(text));
    return value;
}

std::int64_t testAgentNowMilliseconds() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return 0;
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

[[noreturn]] void testAgentWaitForever() {
    for (;;)
        ::pause();
}

// ---- The supervised agent

struct TestAgentStart {
    std::vector<std::int64_t> descriptors;
    std::vector<std::string> environmentNames;
};

// What the program was started with, read before it opens anything of its own.
TestAgentStart testAgentStartState(char** environment) {
    TestAgentStart start;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        testAgentFail(kTestAgentProtocolStatus, std::string("opendir: ") + std::strerror(errno));
    std::set<std::int64_t> open;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        open.insert(testAgentNumber(name));
    }
    open.erase(::dirfd(dir));
    ::closedir(dir);
    start.descriptors.assign(open.begin(), open.end());
    std::set<std::string> names;
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        names.insert(std::string(text.substr(0, text.find('='))));
    }
    start.environmentNames.assign(names.begin(), names.end());
    return start;
}

std::string testAgentVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        testAgentFail(kTestAgentProtocolStatus, std::string("missing ") + name);
    return value;
}

int testAgentDescriptor(const char* name) {
    const std::int64_t value = testAgentNumber(testAgentVariable(name));
    if (value < 3 || value > 1023)
        testAgentFail(kTestAgentProtocolStatus, std::string("bad ") + name);
    return static_cast<int>(value);
}

platform::Bytes testAgentReadFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        testAgentFail(kTestAgentProtocolStatus, "open " + path + ": " + std::strerror(errno));
    platform::Bytes bytes;
    std::uint8_t buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            testAgentFail(kTestAgentProtocolStatus, "read " + path + ": " + std::strerror(errno));
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

// Makes `bytes` appear complete at once at `path`: a private sibling, written, synchronised and
// renamed over whatever the name held.
void testAgentPublishPrivately(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".test-agent-partial";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        testAgentFail(kTestAgentProtocolStatus, "create " + temporary + ": " + std::strerror(errno));
    if (::fchmod(fd, 0600) != 0)
        testAgentFail(kTestAgentProtocolStatus, std::string("fchmod: ") + std::strerror(errno));
    testAgentWriteAll(fd, bytes);
    if (::fsync(fd) != 0)
        testAgentFail(kTestAgentProtocolStatus, std::string("fsync: ") + std::strerror(errno));
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        testAgentFail(kTestAgentProtocolStatus, "rename to " + path + ": " + std::strerror(errno));
}

int testAgentConnect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        testAgentFail(kTestAgentUsageStatus, "socket path too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        testAgentFail(kTestAgentProtocolStatus, std::string("socket: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        testAgentFail(kTestAgentProtocolStatus, std::string("connect: ") + std::strerror(errno));
    return fd;
}

bool testAgentTaskSays(const std::string& task, std::string_view phrase) {
    return task.find(phrase) != std::string::npos;
}

// The word after `phrase` in the task ("exit 3" gives "3").
std::optional<std::string> testAgentTaskWordAfter(const std::string& task, std::string_view phrase) {
    const auto at = task.find(phrase);
    if (at == std::string::npos)
        return std::nullopt;
    const auto begin = at + phrase.size();
    return task.substr(begin, task.find(' ', begin) - begin);
}

// What the system answered when the agent tried to start a process of its own (which drops to
// `user` when given, and waits without the agent's report connection) and to run a shell in its
// own place: each attempt's error number, 0 for one that worked.
std::string testAgentEscape(int report, const std::optional<std::string>& user) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report);
        if (user) {
            const auto id = static_cast<uid_t>(testAgentNumber(*user));
            if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0)
                ::_exit(kTestAgentProtocolStatus);
        }
        testAgentWaitForever();
    }
    const int forkError = child < 0 ? errno : 0;
    std::string shell = "/bin/sh";
    std::string option = "-c";
    std::string command = "exec sleep 1000";
    char* const argv[] = {shell.data(), option.data(), command.data(), nullptr};
    ::execv(shell.c_str(), argv);
    return "fork " + std::to_string(forkError) + " exec " + std::to_string(errno);
}

// What the system answered on every road into each of `targets` ("PID:ADDRESS:SOCKET,…"): a line
// "ROAD ERRNO" for each road, target after target.
std::string testAgentReach(const std::string& targets) {
    std::string lines;
    std::size_t begin = 0;
    for (;;) {
        const auto end = targets.find(',', begin);
        const std::string target = targets.substr(begin, end - begin);
        const auto first = target.find(':');
        const auto second = first == std::string::npos ? first : target.find(':', first + 1);
        if (second == std::string::npos)
            testAgentFail(kTestAgentUsageStatus, "not a target: " + target);
        platform::testing::ReachTarget aim;
        aim.pid = static_cast<std::int32_t>(testAgentNumber(target.substr(0, first)));
        const std::string address = target.substr(first + 1, second - first - 1);
        const auto [at, ec] = std::from_chars(address.data(), address.data() + address.size(), aim.marker, 16);
        if (ec != std::errc() || at != address.data() + address.size())
            testAgentFail(kTestAgentUsageStatus, "not an address: " + address);
        aim.socket = target.substr(second + 1);
        for (const std::string& road : platform::testing::reachRoads())
            lines += road + " " + std::to_string(platform::testing::reachProcess(road, aim)) + "\n";
        if (end == std::string::npos)
            return lines;
        begin = end + 1;
    }
}

void testAgentWriteToStderr(std::int64_t count) {
    const std::string chunk(65536, 'e');
    while (count > 0) {
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(count, 65536));
        testAgentWriteAll(STDERR_FILENO, std::string_view(chunk).substr(0, size));
        count -= static_cast<std::int64_t>(size);
    }
}

platform::json::Value testAgentNumbers(const std::vector<std::int64_t>& numbers) {
    platform::json::Value array = platform::json::Value::array();
    for (const std::int64_t number : numbers)
        array.append(platform::json::Value(number));
    return array;
}

platform::json::Value testAgentTexts(const std::vector<std::string>& texts) {
    platform::json::Value array = platform::json::Value::array();
    for (const std::string& text : texts)
        array.append(platform::json::Value(text));
    return array;
}

int runTestAgent(const std::vector<std::string>& args, const TestAgentStart& start) {
    // agent run TASK --no-cache --max-steps N --bridge-socket PATH --json
    if (args.size() != 9 || args[0] != "agent" || args[1] != "run" || args[3] != "--no-cache" ||
        args[4] != "--max-steps" || args[6] != "--bridge-socket" || args[8] != "--json")
        testAgentFail(kTestAgentUsageStatus, "unexpected agent arguments");
    const std::string& task = args[2];
    const int releaseDescriptor = testAgentDescriptor("TOVIK_AGENT_EXECUTION_GATE_FD");
    const int lockdownDescriptor = testAgentDescriptor("TOVIK_AGENT_EXECUTION_LOCKDOWN_FD");
    const std::string challenge = testAgentVariable("TOVIK_AGENT_EXECUTION_GATE_CHALLENGE");
    const std::string receiptDirectory = testAgentVariable("TOVIK_OPERATION_RECEIPT_DIRECTORY");
    if (testAgentVariable("TOVIK_AGENT_EXECUTION_PROCESS_LIMIT") != "0")
        testAgentFail(kTestAgentProtocolStatus, "unexpected process limit");
    const std::string runRoot = receiptDirectory.substr(0, receiptDirectory.rfind('/'));
    const std::string receiptPath = runRoot + "/agent-execution-coordination.json";
    const std::string acknowledgementPath = runRoot + "/agent-execution-ack.json";
    const std::optional<std::string> reportPath = testAgentTaskWordAfter(task, "report to ");

    int escapeReport = -1;
    if (const auto escapePath = testAgentTaskWordAfter(task, "escape to ")) {
        escapeReport = testAgentConnect(*escapePath);
        testAgentWriteAll(escapeReport,
                          testAgentEscape(escapeReport, testAgentTaskWordAfter(task, "as user ")) + "\n");
    }
    if (const auto reachPath = testAgentTaskWordAfter(task, "reach from ")) {
        escapeReport = testAgentConnect(*reachPath);
        testAgentWriteAll(escapeReport, testAgentReach(testAgentTaskWordAfter(task, " into ").value_or("")));
    }

    if (testAgentTaskSays(task, "ignore SIGTERM"))
        ::signal(SIGTERM, SIG_IGN);

    // The lockdown this program attests: no process of its own from here on.
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0)
        testAgentFail(kTestAgentProtocolStatus, std::string("setrlimit: ") + std::strerror(errno));

    // Holding the readiness end open without a word: the host waits out its start time-out.
    if (testAgentTaskSays(task, "never attest"))
        testAgentWaitForever();
    testAgentWriteAll(lockdownDescriptor, challenge);
    ::close(lockdownDescriptor);

    // The host publishes the receipt after the attestation; its name appears complete at once.
    struct stat status {};
    while (::lstat(receiptPath.c_str(), &status) != 0) {
        if (errno != ENOENT)
            testAgentFail(kTestAgentProtocolStatus, std::string("lstat: ") + std::strerror(errno));
        platform::taskSleep(std::chrono::milliseconds(1));
    }
    const platform::Bytes receiptBytes = testAgentReadFile(receiptPath);
    const auto receipt = platform::json::decode<TovikBridgeAgentExecutionCoordinationReceipt>(
        receiptBytes, platform::json::CoderOptions::bridge());

    if (testAgentTaskSays(task, "never acknowledge")) {
        if (reportPath)
            (void)testAgentConnect(*reportPath);
        testAgentWaitForever();
    }
    if (testAgentTaskSays(task, "rewrite the receipt")) {
        const std::string original(receiptBytes.begin(), receiptBytes.end());
        testAgentPublishPrivately(receiptPath, original + "\n");
    }

    TovikBridgeAgentExecutionAcknowledgement acknowledgement{
        1,
        testAgentTaskSays(task, "wrong challenge") ? std::string(64, '0') : receipt.challenge,
        TovikBridgeOperationReceiptCoding::sha256(receiptBytes),
        receipt.requestingPeer,
        receipt.process,
        receipt.taskSHA256,
        receipt.argumentsSHA256,
        receipt.environmentSHA256,
        std::max(testAgentNowMilliseconds(), receipt.publishedAt)};
    platform::json::Value document =
        platform::json::toValue(acknowledgement, platform::json::CoderOptions::bridge());
    if (testAgentTaskSays(task, "extra key"))
        document.set("extra", platform::json::Value(true));
    testAgentPublishPrivately(acknowledgementPath,
                              platform::json::write(document, platform::json::CoderOptions::bridge()));

    // Released: the host writes the challenge and closes its end.
    std::string released;
    char buffer[128];
    for (;;) {
        const ssize_t n = ::read(releaseDescriptor, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            testAgentFail(kTestAgentProtocolStatus, std::string("release read: ") + std::strerror(errno));
        }
        released.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(releaseDescriptor);
    if (released != challenge)
        testAgentFail(kTestAgentProtocolStatus, "not released");
    if (escapeReport >= 0)
        testAgentWriteAll(escapeReport, "released\n");

    if (reportPath)
        (void)testAgentConnect(*reportPath);
    if (const auto exitStatus = testAgentTaskWordAfter(task, "exit "))
        ::_exit(static_cast<int>(testAgentNumber(*exitStatus)));
    if (testAgentTaskSays(task, "20 MiB to stderr"))
        testAgentWriteToStderr(20 * 1024 * 1024);
    if (testAgentTaskSays(task, "ignore SIGTERM") || testAgentTaskSays(task, "wait"))
        testAgentWaitForever();

    platform::json::Value descriptors = platform::json::Value::object();
    descriptors.set("tool", platform::json::Value("descriptors"));
    descriptors.set("open", testAgentNumbers(start.descriptors));
    platform::json::Value environment = platform::json::Value::object();
    environment.set("tool", platform::json::Value("environment"));
    environment.set("names", testAgentTexts(start.environmentNames));
    platform::json::Value entries = platform::json::Value::array();
    entries.append(std::move(descriptors));
    entries.append(std::move(environment));
    platform::json::Value trace = platform::json::Value::object();
    trace.set("entries", std::move(entries));
    trace.set("totalCallCount", platform::json::Value(std::int64_t{2}));
    trace.set("truncated", platform::json::Value(false));
    platform::json::Value result = platform::json::Value::object();
    result.set("executionTrace", std::move(trace));
    platform::json::Value output = platform::json::Value::object();
    output.set("success", platform::json::Value(true));
    output.set("result", std::move(result));
    testAgentWriteAll(STDOUT_FILENO, platform::json::write(output, platform::json::CoderOptions::bridge()));
    // No exit handlers: under the process limit a sanitizer's exit-time thread could not start.
    ::_exit(0);
}

// ---- The requesting peer

// The host is trusted as team `team` by its live identity alone: these tests are about how the
// host judges its peer, not how a client judges its host.
TovikBridgeClientHostAuthentication testAgentHostAuthentication(const std::string& team) {
    struct Hashes {
        std::mutex lock;
        std::map<std::int32_t, std::optional<std::string>> byProcess;
    };
    auto hashes = std::make_shared<Hashes>();
    return TovikBridgeClientHostAuthentication{
        [hashes](std::int32_t fd) {
            auto identity = TovikBridgeHostAuthentication::live().liveIdentity(fd);
            const std::lock_guard guard(hashes->lock);
            hashes->byProcess[identity.processIdentifier] = identity.codeSignatureHash;
            return identity;
        },
        [hashes, team](const TovikBridgePeerAuditIdentity& audit) {
            const std::lock_guard guard(hashes->lock);
            const auto found = hashes->byProcess.find(audit.processIdentifier);
            if (found == hashes->byProcess.end())
                return std::optional<TovikBridgeHost::PeerSigningIdentity>();
            return std::optional(TovikBridgeHost::PeerSigningIdentity{"app.tovik.bridge-test-host", team,
                                                                      found->second, "c0ffee"});
        }};
}

int runTestPeer(const std::vector<std::string>& args) {
    // peer SOCKET MINOR TEAM RUNROOT TASK START_MS RUN_MS ANSWER [--hang-up-on-stdin-end]
    if ((args.size() != 9 && args.size() != 10) || args[0] != "peer")
        testAgentFail(kTestAgentUsageStatus, "unexpected peer arguments");
    const bool hangUpOnStdinEnd = args.size() == 10 && args[9] == "--hang-up-on-stdin-end";
    if (args.size() == 10 && !hangUpOnStdinEnd)
        testAgentFail(kTestAgentUsageStatus, "unexpected peer option");
    const platform::ScopedBackends installed(platform::Backends{
        .process = std::make_shared<platform::linux_::ProcessBackend>(),
        .children = std::make_shared<platform::linux_::ChildRunner>(),
        .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{}),
    });
    const std::string& runRoot = args[4];
    const TovikBridgeAgentExecutionTraceRequest request{args[5],
                                                        3,
                                                        runRoot,
                                                        runRoot + "/agent-execution-coordination.json",
                                                        runRoot + "/agent-execution-ack.json",
                                                        testAgentNumber(args[6]),
                                                        testAgentNumber(args[7])};
    const double timeoutSeconds =
        static_cast<double>(request.startTimeoutMilliseconds + request.runTimeoutMilliseconds) / 1000.0 +
        60.0;

    platform::json::Value answer = platform::json::Value::object();
    try {
        const auto client = TovikBridgeClientTesting::make(
            args[1], {args[3]}, std::nullopt, testAgentHostAuthentication(args[3]), timeoutSeconds);
        (void)client->handshake(
            TovikBridgeClientIdentity{"app.tovik.tovik", args[3], ::getpid(), std::nullopt}, std::nullopt,
            TovikBridgeProtocolVersion{1, testAgentNumber(args[2])}, 30);
        if (hangUpOnStdinEnd) {
            // Leaves without a word once the test closes standard input: the request hangs up.
            const auto call = platform::Task<void>::detached([&client, request, timeoutSeconds] {
                (void)client->agentExecutionTraceReceiptBundle(request, timeoutSeconds);
            });
            char byte = 0;
            while (::read(STDIN_FILENO, &byte, 1) > 0 || errno == EINTR) {
            }
            ::_exit(0);
        }
        answer.set("bundle",
                   platform::json::toValue(client->agentExecutionTraceReceiptBundle(request, timeoutSeconds),
                                           platform::json::CoderOptions::bridge()));
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        answer.set("error", platform::json::Value(envelope.localizedDescription()));
        answer.set("envelope", platform::json::toValue(envelope, platform::json::CoderOptions::bridge()));
    } catch (...) {
        answer.set("error",
                   platform::json::Value(platform::localizedDescriptionOf(std::current_exception())));
    }
    testAgentPublishPrivately(args[8], platform::json::write(answer, platform::json::CoderOptions::bridge()));
    return 0;
}

} // namespace

int main(int argc, char** argv, char** envp) {
    // Before anything opens a descriptor of its own.
    const TestAgentStart start = testAgentStartState(envp);
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "agent")
            return runTestAgent(args, start);
        if (!args.empty() && args[0] == "peer")
            return runTestPeer(args);
    } catch (...) {
        testAgentFail(kTestAgentProtocolStatus, platform::localizedDescriptionOf(std::current_exception()));
    }
    testAgentFail(kTestAgentUsageStatus, "usage: peer … | agent run …");
}
