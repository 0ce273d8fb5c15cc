// A paste left standing by a host that has ended, its receiver alive and its key possibly pending:
// every clipboard request of the next host looks at it and is refused until it is settled. What
// such a request waits for its answer, with the user's clipboard kept beside the lock as a few
// bytes of text and as a 30 MB image.

#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/SimPasteboardServer.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGateTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace {

using Gate = tovik::automation::ClipboardPasteTransactionGate;
using Observation = platform::process::StartIdentityObservation;

constexpr std::int32_t kStandingReceiverPid = 4242;
constexpr std::uint64_t kStandingReceiverStart = 1'700'000'000'250'000;
constexpr std::int32_t kStandingHolderPid = 5150;

// The receiver lives; the host that left the paste ran at the holder's pid with another start.
class StandingPasteProcesses final : public platform::process::Backend {
public:
    std::map<std::int32_t, Observation> table{
        {kStandingReceiverPid, Observation::identity(kStandingReceiverStart)},
        {kStandingHolderPid, Observation::identity(1)}};
    std::int32_t currentProcessIdentifier() override { return kStandingHolderPid; }
    std::optional<std::uint64_t> startIdentity(std::int32_t) override { return std::nullopt; }
    Observation startIdentityObservation(std::int32_t pid) override {
        const auto found = table.find(pid);
        return found == table.end() ? Observation::absent() : found->second;
    }
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t) override { return std::nullopt; }
    bool isAlive(std::int32_t) override { return false; }
    std::optional<std::string> executablePath(std::int32_t) override { return std::nullopt; }
};

struct StandingPastePlace {
    StandingPastePlace() {
        std::string pattern = "/tmp/paste-standing-bench.XXXXXX";
        directory = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~StandingPastePlace() {
        if (!directory.empty()) platform::fs::removeTree(directory);
    }
    std::string directory;
};

void requestBesideAStandingPaste(benchmark::State& state, std::size_t keptBytes) {
    const tovik::automation::testing::HeldPendingPasteTiming timing;
    const auto processes = std::make_shared<StandingPasteProcesses>();
    const auto pasteboards = std::make_shared<platform::sim::SimPasteboardServer>();
    const platform::ScopedBackends backends(platform::Backends{.process = processes, .pasteboards = pasteboards});
    const StandingPastePlace place;
    if (place.directory.empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string lockPath = place.directory + "/clipboard-paste-transaction.lock";
    const auto now = [] { return Gate::Clock::now(); };
    const auto sleep = [] {};

    // The user's clipboard: some text, and an image of the size asked for.
    const auto board = pasteboards->general();
    auto prior = std::make_shared<Gate::PriorClipboard>();
    prior->push_back({{"public.utf8-plain-text", platform::bytesOf("user text")}});
    if (keptBytes > 0) prior->push_back({{"public.png", platform::Bytes(keptBytes, 0x5A)}});
    board->clearContents();
    const std::int64_t priorCount = board->changeCount();
    Gate::withExclusiveTransaction(lockPath, std::chrono::seconds(15), now, sleep, [&] {
        const auto kept = Gate::keepPriorClipboard(
            {kStandingReceiverPid, kStandingReceiverStart}, 7,
            Gate::KeptClipboard{prior, priorCount, {{"public.utf8-plain-text", platform::bytesOf("payload")}},
                                std::nullopt});
        const auto declared = Gate::declarePayload(kept);
        board->declareTypes({"public.utf8-plain-text"});
        board->setString("payload", "public.utf8-plain-text");
        const auto claim = Gate::recordPayloadClaim(declared, board->changeCount());
        Gate::markPasteKeyGoing(Gate::reservePaste({kStandingReceiverPid, kStandingReceiverStart}, 7,
                                                   [] { return false; }, Gate::PayloadTerms{claim, [] {}}));
    });
    // The host that made it ends: nothing of its memory stays.
    tovik::automation::testing::ClipboardPasteGateTesting::forgetPendingPaste();

    for (auto _ : state) {
        bool refused = false;
        try {
            Gate::withExclusiveTransaction(lockPath, std::chrono::seconds(15), now, sleep, [] {});
        } catch (const tovik::DesktopActionFailure&) {
            refused = true;
        }
        if (!refused) {
            state.SkipWithError("the standing paste was let go");
            return;
        }
        benchmark::DoNotOptimize(refused);
    }
}

void requestBesideAStandingPasteWithTextKept(benchmark::State& state) { requestBesideAStandingPaste(state, 0); }
BENCHMARK(requestBesideAStandingPasteWithTextKept)->Unit(benchmark::kMillisecond);

void requestBesideAStandingPasteWith30MBKept(benchmark::State& state) {
    requestBesideAStandingPaste(state, 30'000'000);
}
BENCHMARK(requestBesideAStandingPasteWith30MBKept)->Unit(benchmark::kMillisecond);

} // namespace
