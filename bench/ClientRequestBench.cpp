// What one request of the client program costs as a whole process, against its floor.
//
// The real request is the release client started as a process against the library's embedded
// host (the demo host on the demo scene): `apps` and `windows <pid>`. The floor is the least
// any request must do (bench/Programs/FloorClient.cpp): start as a process, two connections to
// a local peer that answers what it reads, a few hundred bytes each way, one Ed25519 signature
// made and verified. Both run side by side in the same benchmark, one after the other, so a
// load that comes and goes on the machine weighs on both alike; the counters are medians.
//
//   clientRequestAgainstFloor/<command>: one request at a time; request_ms, floor_ms and
//     ratio (request over floor).
//   concurrentClientsAgainstFloor/16: sixteen clients at once, each running requests back to
//     back; request_per_s, floor_per_s and floor_over_request.
//
// The host and the peer are started once for each benchmark run and serve all its requests, as
// the host of a session does.

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Linux/ChildRunner.hpp"

namespace {

using Clock = std::chrono::steady_clock;

platform::process::ChildRunner& requestBenchRunner() {
    static auto* const runner = new platform::linux_::ChildRunner();
    return *runner;
}

platform::Deadline requestBenchGuard() { return platform::Deadline::afterSeconds(60); }

// Runs a program to its end; its standard output when it exited with 0.
std::optional<std::string> runToEnd(const std::string& executable, std::vector<std::string> arguments) {
    const auto child = requestBenchRunner().launch({executable, std::move(arguments), false, true, false});
    const auto termination = child->waitUntilExit(requestBenchGuard());
    if (!termination) {
        child->kill();
        (void)child->waitUntilExit(platform::Deadline::never());
        return std::nullopt;
    }
    if (*termination != platform::process::Termination::exited(0)) return std::nullopt;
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
                throw std::runtime_error(executable + " did not start: " + platform::stringOf(child_->standardError()));
            }
            platform::taskSleep(std::chrono::milliseconds(10));
        }
    }
    ~ServingProgram() {
        child_->terminate();
        if (!child_->waitUntilExit(requestBenchGuard())) child_->kill();
        (void)child_->waitUntilExit(platform::Deadline::never());
    }
    ServingProgram(const ServingProgram&) = delete;
    ServingProgram& operator=(const ServingProgram&) = delete;

private:
    bool printedReady() const {
        std::istringstream lines(platform::stringOf(child_->standardOutput()));
        for (std::string line; std::getline(lines, line);)
            if (line == "ready") return true;
        return false;
    }

    std::shared_ptr<platform::process::Child> child_;
};

// The demo host and the floor's peer, each on its own socket, and the commands of both clients.
class RequestBenchServers {
public:
    RequestBenchServers() : directory_(makeDirectory()) {
        try {
            host_.emplace(ZEF_DEMO_HOST, std::vector<std::string>{"--scene", ZEF_DEMO_SCENE, "--socket",
                                                                  socket("host"), "--client", ZEF_CLIENT_IDENTIFIER});
            peer_.emplace(BENCH_FLOOR_PEER, std::vector<std::string>{socket("peer")});
            const auto apps = runToEnd(ZEF_DESKTOP_CLIENT, {socket("host"), "apps"});
            if (!apps) throw std::runtime_error("the client's apps request failed");
            windowsPid_ = firstApplicationPid(*apps);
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
        if (command == "windows") return {socket("host"), "windows", windowsPid_};
        return {socket("host"), command};
    }
    std::vector<std::string> floorArguments() const { return {socket("peer")}; }

private:
    static std::string makeDirectory() {
        std::string pattern = platform::fs::userTemporaryDirectory() + "/zef-bench.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no private directory for the sockets");
        return pattern;
    }

    // The pid of the first application the `apps` reply lists.
    static std::string firstApplicationPid(const std::string& reply) {
        const auto document = platform::json::parse(reply);
        const auto* data = document.find("data");
        const auto* apps = data != nullptr ? data->find("apps") : nullptr;
        const auto* list = apps != nullptr ? apps->asArray() : nullptr;
        const auto* pid = list != nullptr && !list->empty() ? list->front().find("pid") : nullptr;
        if (const auto* number = pid != nullptr ? pid->asInteger() : nullptr) return std::to_string(*number);
        if (const auto* number = pid != nullptr ? pid->asUnsignedInteger() : nullptr) return std::to_string(*number);
        throw std::runtime_error("the apps reply lists no application: " + reply);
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
void stopRequestBenchServers(const benchmark::State&) { requestBenchRun().servers.reset(); }

// The servers of the run; nothing (and the run skipped) when they did not start.
const RequestBenchServers* serversOrSkip(benchmark::State& state) {
    const auto& run = requestBenchRun();
    if (!run.servers) state.SkipWithError(run.failure.c_str());
    return run.servers.get();
}

double medianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Seconds one run of the program took, or nothing when it failed.
std::optional<double> timedRun(const std::string& executable, const std::vector<std::string>& arguments) {
    const auto start = Clock::now();
    if (!runToEnd(executable, arguments)) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void clientRequestAgainstFloor(benchmark::State& state, const std::string& command) {
    const auto* running = serversOrSkip(state);
    if (running == nullptr) return;
    const auto& servers = *running;
    const auto client = servers.clientArguments(command);
    const auto floor = servers.floorArguments();
    // The host's first sight of the client hashes its file; a session's later requests do not.
    for (int warmUp = 0; warmUp < 2; ++warmUp) {
        (void)runToEnd(ZEF_DESKTOP_CLIENT, client);
        (void)runToEnd(BENCH_FLOOR_CLIENT, floor);
    }
    std::vector<double> requests;
    std::vector<double> floors;
    for (auto _ : state) {
        const auto request = timedRun(ZEF_DESKTOP_CLIENT, client);
        const auto floorRun = timedRun(BENCH_FLOOR_CLIENT, floor);
        if (!request || !floorRun) {
            state.SkipWithError(request ? "the floor client failed" : "the client's request failed");
            break;
        }
        state.SetIterationTime(*request);
        requests.push_back(*request);
        floors.push_back(*floorRun);
    }
    const double request = medianOf(requests);
    const double floorMedian = medianOf(floors);
    state.counters["request_ms"] = request * 1e3;
    state.counters["floor_ms"] = floorMedian * 1e3;
    state.counters["ratio"] = floorMedian > 0 ? request / floorMedian : 0;
}

// Requests per second of `clients` programs run at once, each `perClient` times in a row.
std::optional<double> concurrentRate(const std::string& executable, const std::vector<std::string>& arguments,
                                     int clients, int perClient) {
    std::vector<int> failures(static_cast<std::size_t>(clients), 0);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int index = 0; index < clients; ++index) {
        threads.emplace_back([&, index] {
            for (int run = 0; run < perClient; ++run)
                if (!runToEnd(executable, arguments)) ++failures[static_cast<std::size_t>(index)];
        });
    }
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (std::any_of(failures.begin(), failures.end(), [](int count) { return count > 0; })) return std::nullopt;
    return clients * perClient / seconds;
}

void concurrentClientsAgainstFloor(benchmark::State& state) {
    const auto* running = serversOrSkip(state);
    if (running == nullptr) return;
    const auto& servers = *running;
    const int clients = static_cast<int>(state.range(0));
    constexpr int kRequestsPerClient = 4;
    const auto client = servers.clientArguments("apps");
    const auto floor = servers.floorArguments();
    (void)runToEnd(ZEF_DESKTOP_CLIENT, client);
    std::vector<double> requestRates;
    std::vector<double> floorRates;
    for (auto _ : state) {
        const auto requestRate = concurrentRate(ZEF_DESKTOP_CLIENT, client, clients, kRequestsPerClient);
        const auto floorRate = concurrentRate(BENCH_FLOOR_CLIENT, floor, clients, kRequestsPerClient);
        if (!requestRate || !floorRate) {
            state.SkipWithError(requestRate ? "a floor client failed" : "a client's request failed");
            break;
        }
        state.SetIterationTime(clients * kRequestsPerClient / *requestRate);
        requestRates.push_back(*requestRate);
        floorRates.push_back(*floorRate);
    }
    const double request = medianOf(requestRates);
    const double floorMedian = medianOf(floorRates);
    state.counters["request_per_s"] = request;
    state.counters["floor_per_s"] = floorMedian;
    state.counters["floor_over_request"] = request > 0 ? floorMedian / request : 0;
}

BENCHMARK_CAPTURE(clientRequestAgainstFloor, apps, std::string("apps"))
    ->Setup(startRequestBenchServers)
    ->Teardown(stopRequestBenchServers)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(clientRequestAgainstFloor, windows, std::string("windows"))
    ->Setup(startRequestBenchServers)
    ->Teardown(stopRequestBenchServers)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(concurrentClientsAgainstFloor)
    ->Arg(16)
    ->Setup(startRequestBenchServers)
    ->Teardown(stopRequestBenchServers)
    ->UseManualTime()
    ->MinTime(4.0)
    ->Unit(benchmark::kMillisecond);

} // namespace
