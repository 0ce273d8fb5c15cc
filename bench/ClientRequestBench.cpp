// What one request of the client program costs as a whole process, against its floor.
//
// The real request is the release client started as a process against the library's embedded
// host (the demo host on the demo scene): `apps`, `windows <pid>` and `inspect` of Notes' window
// 101. The floor is the least any request must do (bench/Programs/FloorClient.cpp): start as a
// process, two connections to a local peer that answers what it reads, a few hundred bytes each
// way, one Ed25519 signature made and verified; an inspect's floor adds the least its own work
// needs, one decode and one encode of the window's screenshot PNG. Both run side by side in the same
// benchmark, one after the other, so a load that comes and goes on the machine weighs on both alike; the
// counters are medians.
//
//   clientRequestAgainstFloor/<command>: one request at a time (inspect_modern: inspect with
//     the host capturing through ScreenCaptureKit alone); request_ms, floor_ms and
//     ratio (request over floor), and the processor time each spent: client_cpu_ms,
//     host_cpu_ms (the host's, for one request) and floor_cpu_ms (client and peer). An agent's
//     inspects come an action and a turn of its own apart, long after the 100 ms the host lets
//     ScreenCaptureKit settle after a capture, so the inspect rows leave the machine idle for
//     longer than that before each run (untimed, and before the floor's runs alike);
//     inspect_back_to_back runs them without a pause, each waiting out what the previous one
//     left of the settle.
//   concurrentClientsAgainstFloor/16: sixteen clients at once, each running requests back to
//     back; request_per_s, floor_per_s, floor_over_request, and host_cpu_ms (the host's
//     processor time for one request).
//   appsBesideLargeBody/<body>: `apps` alone, then `apps` started once a peer of the allowed
//     team has sent the host a 32 MiB request body (zeros: the array `[0,0,...]`; string: one
//     string member of that size) and while the host still reads or decodes it; apps_ms,
//     apps_beside_body_ms (however that run ended), apps_beside_body_failed (how many of those
//     runs failed), body_answer_ms (from the body's last byte to the host's answer) and
//     host_peak_mib (the host's peak resident memory once the bodies were answered, beside
//     host_start_peak_mib, its peak before the first body).
//
// The host and the peer are started once for each benchmark run and serve all its requests, as
// the host of a session does.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Linux/ChildRunner.hpp"

namespace {

using Clock = std::chrono::steady_clock;

platform::process::ChildRunner& requestBenchRunner() {
    static auto* const runner = new platform::linux_::ChildRunner();
    return *runner;
}

platform::Deadline requestBenchGuard() {
    return platform::Deadline::afterSeconds(60);
}

// Runs a program to its end; its standard output when it exited with 0.
std::optional<std::string> runToEnd(const std::string& executable, std::vector<std::string> arguments) {
    const auto child = requestBenchRunner().launch({executable, std::move(arguments), false, true, false});
    const auto termination = child->waitUntilExit(requestBenchGuard());
    if (!termination) {
        child->kill();
        (void)child->waitUntilExit(platform::Deadline::never());
        return std::nullopt;
    }
    if (*termination != platform::process::Termination::exited(0))
        return std::nullopt;
    return platform::stringOf(child->standardOutput());
}

// A program that serves on a socket of a private directory until the benchmark run ends.
class ServingProgram {
public:
    ServingProgram(const std::string& executable, const std::vector<std::string>& arguments)
        : child_(requestBenchRunner().launch({executable, arguments, false, true, true})) {
        const auto guard = requestBenchGuard();
        while (!printedReady()) {
            if (!child_->isRunning() || guard.hasPassed()) {
                throw std::runtime_error(executable +
                                         " did not start: " + platform::stringOf(child_->standardError()));
            }
            platform::taskSleep(std::chrono::milliseconds(10));
        }
    }
    ~ServingProgram() {
        child_->terminate();
        if (!child_->waitUntilExit(requestBenchGuard()))
            child_->kill();
        (void)child_->waitUntilExit(platform::Deadline::never());
    }
    ServingProgram(const ServingProgram&) = delete;
    ServingProgram& operator=(const ServingProgram&) = delete;

    // The processor time the program has spent so far, all its threads together.
    double cpuSeconds() const {
        clockid_t clock{};
        timespec spent{};
        if (::clock_getcpuclockid(child_->processIdentifier(), &clock) != 0 ||
            ::clock_gettime(clock, &spent) != 0) {
            return 0;
        }
        return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
    }

    // The most resident memory the program has held so far, in mebibytes; 0 when unknown.
    double peakResidentMebibytes() const {
        std::ifstream status("/proc/" + std::to_string(child_->processIdentifier()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stod(line.substr(6)) / 1024;
        }
        return 0;
    }

private:
    bool printedReady() const {
        std::istringstream lines(platform::stringOf(child_->standardOutput()));
        for (std::string line; std::getline(lines, line);)
            if (line == "ready")
                return true;
        return false;
    }

    std::shared_ptr<platform::process::Child> child_;
};

// The demo host and the floor's peer, each on its own socket, and the commands of both clients.
class RequestBenchServers {
public:
    RequestBenchServers() : directory_(makeDirectory()) {
        try {
            host_.emplace(ZEF_DEMO_HOST,
                          std::vector<std::string>{"--scene", ZEF_DEMO_SCENE, "--socket", socket("host"),
                                                   "--client", ZEF_CLIENT_IDENTIFIER});
            peer_.emplace(BENCH_FLOOR_PEER, std::vector<std::string>{socket("peer")});
            const auto apps = runToEnd(ZEF_DESKTOP_CLIENT, {socket("host"), "apps"});
            if (!apps)
                throw std::runtime_error("the client's apps request failed");
            windowsPid_ = applicationPid(*apps, nullptr);
            notesPid_ = applicationPid(*apps, "Notes");
            // The screenshot an inspect writes is the picture the inspect floor decodes and encodes.
            if (!runToEnd(ZEF_DESKTOP_CLIENT, clientArguments("inspect")))
                throw std::runtime_error("the client's inspect request failed");
        } catch (...) {
            removeDirectory();
            throw;
        }
    }
    ~RequestBenchServers() {
        host_.reset();
        peer_.reset();
        removeDirectory();
    }
    RequestBenchServers(const RequestBenchServers&) = delete;
    RequestBenchServers& operator=(const RequestBenchServers&) = delete;

    std::vector<std::string> clientArguments(const std::string& command) const {
        if (command == "windows")
            return {socket("host"), "windows", windowsPid_};
        if (command == "inspect")
            return {socket("host"), "inspect", notesPid_, "101", directory_ + "/inspect.png"};
        return {socket("host"), command};
    }
    std::vector<std::string> floorArguments(const std::string& command) const {
        if (command == "inspect")
            return {socket("peer"), directory_ + "/inspect.png"};
        return {socket("peer")};
    }
    double hostCpuSeconds() const { return host_->cpuSeconds(); }
    double hostPeakResidentMebibytes() const { return host_->peakResidentMebibytes(); }
    std::string hostSocket() const { return socket("host"); }
    std::string file(const std::string& name) const { return directory_ + "/" + name; }
    double peerCpuSeconds() const { return peer_->cpuSeconds(); }

private:
    static std::string makeDirectory() {
        std::string pattern = platform::fs::userTemporaryDirectory() + "/zef-bench.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no private directory for the sockets");
        return pattern;
    }

    // The pid of the application the `apps` reply lists by `name`, or of its first one.
    static std::string applicationPid(const std::string& reply, const char* name) {
        const auto document = platform::json::parse(reply);
        const auto* data = document.find("data");
        const auto* apps = data != nullptr ? data->find("apps") : nullptr;
        const auto* list = apps != nullptr ? apps->asArray() : nullptr;
        if (list != nullptr) {
            for (const auto& app : *list) {
                const auto* appName = app.find("name");
                const auto* text = appName != nullptr ? appName->asString() : nullptr;
                if (name != nullptr && (text == nullptr || *text != name))
                    continue;
                const auto* pid = app.find("pid");
                if (const auto* number = pid != nullptr ? pid->asInteger() : nullptr)
                    return std::to_string(*number);
                if (const auto* number = pid != nullptr ? pid->asUnsignedInteger() : nullptr)
                    return std::to_string(*number);
            }
        }
        throw std::runtime_error(std::string("the apps reply lists no application") +
                                 (name ? std::string(" named ") + name : "") + ": " + reply);
    }

    std::string socket(const std::string& name) const { return directory_ + "/" + name + ".sock"; }

    void removeDirectory() noexcept {
        try {
            platform::fs::removeTree(directory_);
        } catch (...) {
            // Only sockets are left there; a directory that cannot be removed is no failure of the run.
        }
    }

    std::string directory_;
    std::optional<ServingProgram> host_;
    std::optional<ServingProgram> peer_;
    std::string windowsPid_;
    std::string notesPid_;
};

// The servers of the current benchmark run, or why they could not start.
struct RequestBenchRun {
    std::unique_ptr<RequestBenchServers> servers;
    std::string failure;
};

RequestBenchRun& requestBenchRun() {
    static RequestBenchRun run;
    return run;
}

void startRequestBenchServers(const benchmark::State&) {
    auto& run = requestBenchRun();
    run.failure.clear();
    try {
        run.servers = std::make_unique<RequestBenchServers>();
    } catch (const std::exception& error) {
        run.failure = error.what();
    }
}
// The host of the `inspect_modern` row captures with the in-process ScreenCaptureKit engine
// alone; every other row's host keeps `auto`, the engines in their own order (the window list
// first). Only the host is started with the setting: it reads its environment at its start.
void startRequestBenchServersCapturingModern(const benchmark::State& state) {
    ::setenv("TOVIK_CAPTURE_ENGINE", "modern", 1);
    startRequestBenchServers(state);
    ::unsetenv("TOVIK_CAPTURE_ENGINE");
}
void stopRequestBenchServers(const benchmark::State&) {
    requestBenchRun().servers.reset();
}

// The servers of the run; nothing (and the run skipped) when they did not start.
const RequestBenchServers* serversOrSkip(benchmark::State& state) {
    const auto& run = requestBenchRun();
    if (!run.servers)
        state.SkipWithError(run.failure.c_str());
    return run.servers.get();
}

double medianOf(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The processor time of every ended child of this process, reaped by any of its threads.
double reapedChildrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What one run of a program took: wall-clock seconds, its own processor time and that of the
// server it spoke to.
struct TimedRun {
    double seconds = 0;
    double cpuSeconds = 0;
    double serverCpuSeconds = 0;
};

// Runs the program while no other child ends; nothing when it failed.
std::optional<TimedRun> timedRun(const std::string& executable, const std::vector<std::string>& arguments,
                                 const std::function<double()>& serverCpuSeconds) {
    const double serverBefore = serverCpuSeconds();
    const double childrenBefore = reapedChildrenCpuSeconds();
    const auto start = Clock::now();
    if (!runToEnd(executable, arguments))
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return TimedRun{seconds, reapedChildrenCpuSeconds() - childrenBefore, serverCpuSeconds() - serverBefore};
}

// The runs of one program, read as medians in milliseconds.
struct TimedRuns {
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    std::vector<double> serverCpuSeconds;

    void add(const TimedRun& run) {
        seconds.push_back(run.seconds);
        cpuSeconds.push_back(run.cpuSeconds);
        serverCpuSeconds.push_back(run.serverCpuSeconds);
    }
    double milliseconds() const { return medianOf(seconds) * 1e3; }
    double cpuMilliseconds() const { return medianOf(cpuSeconds) * 1e3; }
    double serverCpuMilliseconds() const { return medianOf(serverCpuSeconds) * 1e3; }
};

// Longer than the settle the host keeps after a capture that used ScreenCaptureKit.
constexpr std::chrono::milliseconds kPastTheCaptureSettle{150};

void clientRequestAgainstFloor(benchmark::State& state, const std::string& command,
                               std::chrono::milliseconds idleBefore) {
    const auto* running = serversOrSkip(state);
    if (running == nullptr)
        return;
    const auto& servers = *running;
    const auto client = servers.clientArguments(command);
    const auto floor = servers.floorArguments(command);
    // The host's first sight of the client hashes its file; a session's later requests do not.
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        (void)runToEnd(ZEF_DESKTOP_CLIENT, client);
        (void)runToEnd(BENCH_FLOOR_CLIENT, floor);
    }
    TimedRuns requests;
    TimedRuns floors;
    for (auto _ : state) {
        std::this_thread::sleep_for(idleBefore);
        const auto request = timedRun(ZEF_DESKTOP_CLIENT, client, [&] { return servers.hostCpuSeconds(); });
        std::this_thread::sleep_for(idleBefore);
        const auto floorRun = timedRun(BENCH_FLOOR_CLIENT, floor, [&] { return servers.peerCpuSeconds(); });
        if (!request || !floorRun) {
            state.SkipWithError(request ? "the floor client failed" : "the client's request failed");
            break;
        }
        state.SetIterationTime(request->seconds);
        requests.add(*request);
        floors.add(*floorRun);
    }
    state.counters["request_ms"] = requests.milliseconds();
    state.counters["floor_ms"] = floors.milliseconds();
    state.counters["ratio"] = floors.milliseconds() > 0 ? requests.milliseconds() / floors.milliseconds() : 0;
    state.counters["client_cpu_ms"] = requests.cpuMilliseconds();
    state.counters["host_cpu_ms"] = requests.serverCpuMilliseconds();
    state.counters["floor_cpu_ms"] = floors.cpuMilliseconds() + floors.serverCpuMilliseconds();
}

// Requests per second of `clients` programs run at once, each `perClient` times in a row.
std::optional<double> concurrentRate(const std::string& executable, const std::vector<std::string>& arguments,
                                     int clients, int perClient) {
    std::vector<int> failures(static_cast<std::size_t>(clients), 0);
    std::vector<platform::Thread> threads;
    threads.reserve(static_cast<std::size_t>(clients));
    // The clients use this frame: joined on every way out, a failed start included.
    const platform::ScopeExit joinEveryClient([&threads] {
        for (auto& thread : threads)
            thread.join();
    });
    const auto start = Clock::now();
    for (int index = 0; index < clients; ++index) {
        threads.emplace_back([&, index] {
            for (int run = 0; run < perClient; ++run)
                if (!runToEnd(executable, arguments))
                    ++failures[static_cast<std::size_t>(index)];
        });
    }
    for (auto& thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (std::any_of(failures.begin(), failures.end(), [](int count) { return count > 0; }))
        return std::nullopt;
    return clients * perClient / seconds;
}

void concurrentClientsAgainstFloor(benchmark::State& state) {
    const auto* running = serversOrSkip(state);
    if (running == nullptr)
        return;
    const auto& servers = *running;
    const int clients = static_cast<int>(state.range(0));
    constexpr int kRequestsPerClient = 4;
    const auto client = servers.clientArguments("apps");
    const auto floor = servers.floorArguments("apps");
    (void)runToEnd(ZEF_DESKTOP_CLIENT, client);
    const int requestsPerIteration = clients * kRequestsPerClient;
    std::vector<double> requestRates;
    std::vector<double> floorRates;
    std::vector<double> hostCpuSeconds;
    for (auto _ : state) {
        const double hostBefore = servers.hostCpuSeconds();
        const auto requestRate = concurrentRate(ZEF_DESKTOP_CLIENT, client, clients, kRequestsPerClient);
        const double hostSpent = servers.hostCpuSeconds() - hostBefore;
        const auto floorRate = concurrentRate(BENCH_FLOOR_CLIENT, floor, clients, kRequestsPerClient);
        if (!requestRate || !floorRate) {
            state.SkipWithError(requestRate ? "a floor client failed" : "a client's request failed");
            break;
        }
        state.SetIterationTime(requestsPerIteration / *requestRate);
        requestRates.push_back(*requestRate);
        floorRates.push_back(*floorRate);
        hostCpuSeconds.push_back(hostSpent / requestsPerIteration);
    }
    const double request = medianOf(requestRates);
    const double floorMedian = medianOf(floorRates);
    state.counters["request_per_s"] = request;
    state.counters["floor_per_s"] = floorMedian;
    state.counters["floor_over_request"] = request > 0 ? floorMedian / request : 0;
    state.counters["host_cpu_ms"] = medianOf(hostCpuSeconds) * 1e3;
}

// A request body of 32 MiB, under the host's 64 MiB limit: the array `[0,0,...]`, or a request
// whose one string member fills it.
std::string largeBody(const std::string& kind) {
    constexpr std::size_t kBodyBytes = std::size_t{32} << 20;
    if (kind == "zeros") {
        std::string body = "[0";
        body.reserve(kBodyBytes);
        while (body.size() + 2 < kBodyBytes) body += ",0";
        return body + "]";
    }
    const std::string head = R"({"listApplications":{"_0":")";
    const std::string tail = R"("}})";
    return head + std::string(kBodyBytes - head.size() - tail.size(), 'x') + tail;
}

// Sends one body to the host from the test program, which the build signs, as every program
// of its own, with the team the host allows, and reads the answer; tells when its last byte was
// sent.
class LargeBodySender {
public:
    LargeBodySender(const std::string& socketPath, const std::string& bodyFile)
        : child_(requestBenchRunner().launch({TOVIK_TEST_PROGRAM, {"request-file", socketPath, bodyFile}, false, true, true})) {}
    ~LargeBodySender() {
        if (child_->isRunning())
            child_->kill();
        (void)child_->waitUntilExit(platform::Deadline::never());
    }
    LargeBodySender(const LargeBodySender&) = delete;
    LargeBodySender& operator=(const LargeBodySender&) = delete;

    // Suspends until the whole body is with the host; false when sending failed.
    bool awaitSent() {
        const auto guard = requestBenchGuard();
        while (platform::stringOf(child_->standardError()).find("sent\n") == std::string::npos) {
            if (!child_->isRunning() || guard.hasPassed()) return false;
            platform::taskSleep(std::chrono::milliseconds(1));
        }
        sent_ = Clock::now();
        return true;
    }
    // Milliseconds from the body's last byte to the end of the host's answer; nothing when no
    // answer came.
    std::optional<double> answerMilliseconds() {
        const auto termination = child_->waitUntilExit(requestBenchGuard());
        if (termination != platform::process::Termination::exited(0) || child_->standardOutput().empty())
            return std::nullopt;
        return std::chrono::duration<double, std::milli>(Clock::now() - sent_).count();
    }

private:
    std::shared_ptr<platform::process::Child> child_;
    Clock::time_point sent_{};
};

void appsBesideLargeBody(benchmark::State& state, const std::string& kind) {
    const auto* running = serversOrSkip(state);
    if (running == nullptr)
        return;
    const auto& servers = *running;
    const auto client = servers.clientArguments("apps");
    const std::string bodyFile = servers.file("body-" + kind);
    {
        std::ofstream(bodyFile, std::ios::binary) << largeBody(kind);
    }
    for (int warmUp = 0; warmUp < 2; ++warmUp) (void)runToEnd(ZEF_DESKTOP_CLIENT, client);
    const double startPeak = servers.hostPeakResidentMebibytes();
    TimedRuns alone;
    std::vector<double> beside;
    std::vector<double> answers;
    int failedBeside = 0;
    for (auto _ : state) {
        const auto aloneRun = timedRun(ZEF_DESKTOP_CLIENT, client, [&] { return servers.hostCpuSeconds(); });
        LargeBodySender sender(servers.hostSocket(), bodyFile);
        if (!aloneRun || !sender.awaitSent()) {
            state.SkipWithError(aloneRun ? "the body could not be sent" : "the client's request failed");
            break;
        }
        // Timed however it ends: a request the body held up may fail.
        const auto start = Clock::now();
        if (!runToEnd(ZEF_DESKTOP_CLIENT, client)) ++failedBeside;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto answer = sender.answerMilliseconds();
        if (!answer) {
            state.SkipWithError("the body got no answer");
            break;
        }
        state.SetIterationTime(seconds);
        alone.add(*aloneRun);
        beside.push_back(seconds * 1e3);
        answers.push_back(*answer);
    }
    state.counters["apps_ms"] = alone.milliseconds();
    state.counters["apps_beside_body_ms"] = medianOf(beside);
    state.counters["apps_beside_body_failed"] = failedBeside;
    state.counters["body_answer_ms"] = medianOf(answers);
    state.counters["host_start_peak_mib"] = startPeak;
    state.counters["host_peak_mib"] = servers.hostPeakResidentMebibytes();
}

BENCHMARK_CAPTURE(clientRequestAgainstFloor, apps, std::string("apps"), std::chrono::milliseconds(0))
    ->Setup(startRequestBenchServers)
    ->Teardown(stopRequestBenchServers)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(clientRequestAgainstFloor, windows, std::string("windows"), std::chrono::milliseconds(0))
    ->Setup(startRequestBenchServers)
    ->Teardown(stopRequestBenchServers)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(clientRequestAgainstFloor, inspect, std::string("inspect"), kPastTheCaptureSettle)
    ->Setup(startRequestBenchServers)
    ->Teardown(stopRequestBenchServers)
    ->UseManualTime()
    ->MinTime(4.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(clientRequestAgainstFloor, inspect_back_to_back, std::string("inspect"),
                  std::chrono::milliseconds(0))
    ->Setup(startRequestBenchServers)
    ->Teardown(stopRequestBenchServers)
    ->UseManualTime()
    ->MinTime(4.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(clientRequestAgainstFloor, inspect_modern, std::string("inspect"), kPastTheCaptureSettle)
    ->Setup(startRequestBenchServersCapturingModern)
    ->Teardown(stopRequestBenchServers)
    ->UseManualTime()
    ->MinTime(4.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(appsBesideLargeBody, zeros, std::string("zeros"))
    ->Setup(startRequestBenchServers)
    ->Teardown(stopRequestBenchServers)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(appsBesideLargeBody, string, std::string("string"))
    ->Setup(startRequestBenchServers)
    ->Teardown(stopRequestBenchServers)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(concurrentClientsAgainstFloor)
    ->Arg(16)
    ->Setup(startRequestBenchServers)
    ->Teardown(stopRequestBenchServers)
    ->UseManualTime()
    ->MinTime(4.0)
    ->Unit(benchmark::kMillisecond);

} // namespace
