// Every owned ScreenCaptureKit call claims the owner lease twice, and a claim takes the census of
// the user's processes, so a repeated claim by the owner is what each call pays for ownership.
// Measured on a lock and a marker directory of the benchmark's own: the owner's claim with the
// census over every process of this machine (whose inspections the registry caches), and with an
// empty census (the lease's file checks alone).

#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitProcessCapabilityRegistry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace {

using tovik::automation::ScreenCaptureKitOwnerLease;
using tovik::automation::ScreenCaptureKitProcessCapabilityRegistry;

// A private directory of the benchmark's own, removed afterwards.
struct ClaimBenchPlaces {
    ClaimBenchPlaces() {
        std::string pattern = "/tmp/sck-claim-bench.XXXXXX";
        directory = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ClaimBenchPlaces() {
        if (!directory.empty()) platform::fs::removeTree(directory);
    }
    std::string directory;
};

void claimByTheOwner(benchmark::State& state, bool wholeCensus) {
    const platform::ScopedBackends backends(platform::Backends{
        .process = std::make_shared<platform::linux_::ProcessBackend>(),
        .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{}),
    });
    const ClaimBenchPlaces places;
    if (places.directory.empty()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string markers = places.directory + "/app.tovik.sckit-aware";
    const auto identity = ScreenCaptureKitOwnerLease::currentOwnerIdentity();
    const ScreenCaptureKitOwnerLease lease(
        platform::Url::fileURL(places.directory + "/app.tovik.sckit-owner.lock"), identity,
        tovik::automation::SystemIdentityResolver::processStartIdentity,
        [identity, markers] {
            ScreenCaptureKitProcessCapabilityRegistry::register_(
                identity, platform::Url::fileURL(markers, true),
                ScreenCaptureKitProcessCapabilityRegistry::currentCodeSignatureIdentity());
        },
        [identity, markers, wholeCensus] {
            return ScreenCaptureKitProcessCapabilityRegistry::liveUncoordinatedProcesses(
                identity, markers, [wholeCensus] {
                    return wholeCensus ? ScreenCaptureKitProcessCapabilityRegistry::allProcessIdentifiers()
                                       : std::vector<std::int32_t>{};
                });
        },
        [] { return std::vector<ScreenCaptureKitOwnerLease::UncoordinatedHost>{}; });
    try {
        (void)lease.claim();
    } catch (const platform::Error& error) {
        // A potential host running uncoordinated on this machine refuses every claim.
        state.SkipWithError(error.localizedDescription().c_str());
        return;
    }
    for (auto _ : state) {
        auto receipt = lease.claim();
        benchmark::DoNotOptimize(receipt);
    }
}

void ownerClaimWithTheWholeCensus(benchmark::State& state) { claimByTheOwner(state, true); }
BENCHMARK(ownerClaimWithTheWholeCensus)->Unit(benchmark::kMillisecond);

void ownerClaimWithoutCensus(benchmark::State& state) { claimByTheOwner(state, false); }
BENCHMARK(ownerClaimWithoutCensus)->Unit(benchmark::kMicrosecond);

} // namespace
