// The lookup a key aimed at a snapshot's focused element makes before its first key, with N
// snapshots of one window in the on-disk store: inferred (the store listed, newest first, each
// record read until one recorded the key's receipt) against named (one read of the snapshot the
// key names). Every other snapshot recorded another focused element, so the inferred lookup reads
// the store through.

#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Files/RemoveTree.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikFoundation/SharedVocabulary/SnapshotReference.hpp"
#include "TovikAutomationKit/UIAutomationService/SnapshotKeyReceiver.hpp"

namespace {

using namespace tovik::automation;

constexpr std::int32_t kLookupPid = 4194305;
constexpr std::uint32_t kLookupWindow = 101;
const platform::Rect kLookupWindowFrame(120, 90, 720, 520);

struct SnapshotLookupPlace {
    SnapshotLookupPlace() {
        std::string pattern = "/tmp/snapshot-key-lookup-bench.XXXXXX";
        directory = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~SnapshotLookupPlace() {
        if (!directory.empty()) platform::fs::removeTree(directory);
    }
    SnapshotLookupPlace(const SnapshotLookupPlace&) = delete;
    SnapshotLookupPlace& operator=(const SnapshotLookupPlace&) = delete;
    std::string directory;
};

FocusedElementIdentity lookupReceipt(const std::string& title, double y) {
    return FocusedElementIdentity{kLookupPid, kLookupWindow, "AXTextField", title, std::nullopt,
                                  platform::Rect(132, y, 400, 24)};
}

// A snapshot of the window with one focused text field of `receipt`, as an inspection stores it.
std::string storeLookupSnapshot(SnapshotManager& store, const FocusedElementIdentity& receipt) {
    const std::string id = store.createSnapshot();
    WindowContext context;
    context.applicationName = "Form";
    context.applicationBundleId = "com.example.Form";
    context.applicationProcessId = kLookupPid;
    context.windowTitle = "Form";
    context.windowID = kLookupWindow;
    context.windowBounds = kLookupWindowFrame;
    context.focusedElement = receipt;
    ElementDetectionResult result{id, "", DetectedElements{}, DetectionMetadata(0.1, 1, "Ulmark", {}, context, false)};
    DetectedElement field;
    field.id = "text_field_1";
    field.type = tovik::ElementType::textField;
    field.label = receipt.title;
    field.bounds = receipt.frame;
    field.isEnabled = true;
    field.attributes = {{"role", receipt.role}, {"isFocused", "true"}, {"title", *receipt.title}};
    result.elements.textFields.push_back(field);
    store.storeDetectionResult(id, result);
    return id;
}

// The store of `count` snapshots, the key's own the first made; the key's target.
struct SnapshotLookupStore {
    explicit SnapshotLookupStore(std::int64_t count)
        : store(nullptr, &tovik::SnapshotReference::generate, place.directory) {
        WindowMutationIdentity identity;
        identity.windowID = kLookupWindow;
        identity.ownerProcessIdentifier = kLookupPid;
        identity.ownerProcessStartIdentity = 1;
        const FocusedElementIdentity receipt = lookupReceipt("Name", 130);
        target = ExactWindowKeyboardTarget{identity, kLookupWindowFrame, receipt};
        named = storeLookupSnapshot(store, receipt);
        for (std::int64_t other = 1; other < count; ++other)
            (void)storeLookupSnapshot(store, lookupReceipt("Field " + std::to_string(other), 160));
    }
    SnapshotLookupPlace place;
    SnapshotManager store;
    ExactWindowKeyboardTarget target;
    std::string named;
};

void BM_KeyReceiverInferredFromTheStore(benchmark::State& state) {
    SnapshotLookupStore fixture(state.range(0));
    for (auto _ : state) {
        const auto receiver = SnapshotKeyReceiver::recordedFor(fixture.store, fixture.target);
        if (!receiver)
            state.SkipWithError("the key's snapshot was not found");
        benchmark::DoNotOptimize(receiver);
    }
}
BENCHMARK(BM_KeyReceiverInferredFromTheStore)->Arg(1)->Arg(10)->Arg(50)->Arg(200);

void BM_KeyReceiverOfTheNamedSnapshot(benchmark::State& state) {
    SnapshotLookupStore fixture(state.range(0));
    for (auto _ : state) {
        const auto receiver = SnapshotKeyReceiver::named(fixture.store, fixture.named, fixture.target);
        if (!receiver)
            state.SkipWithError("the named snapshot held no receiver");
        benchmark::DoNotOptimize(receiver);
    }
}
BENCHMARK(BM_KeyReceiverOfTheNamedSnapshot)->Arg(1)->Arg(10)->Arg(50)->Arg(200);

} // namespace
