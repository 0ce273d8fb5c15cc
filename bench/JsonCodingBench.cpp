// Encoding and decoding of a record shaped like the system's wire records (nested records,
// optionals, arrays, rectangles, dates, bytes and enumerations), with each preset.

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"

namespace {

using namespace platform;
using namespace platform::json;

// Each X pairs an enumerator with its string, and the two may differ, as textField and
// "text_field" do. makeSnapshot casts i % 3 to this type, so a change in the number of cases needs
// a new divisor there.
#define BENCH_KIND_CASES(X) X(button, "button") X(textField, "text_field") X(link, "link")
PLATFORM_ENUM(BenchKind, BENCH_KIND_CASES)
#undef BENCH_KIND_CASES

struct BenchElement {
    std::string id;
    BenchKind type = BenchKind::button;
    Rect bounds;
    std::optional<std::string> label;
    std::optional<std::string> value;
    bool isEnabled = true;

    // The keys and their types must match those decode reads. The two optionals go through
    // encodeIfPresent here and decodeIfPresent there, while the other four are required on both
    // sides.
    void encode(Encoder& encoder) const {
        ObjectWriter object = encoder.object();
        object.encode("id", id);
        object.encode("type", type);
        object.encode("bounds", bounds);
        object.encodeIfPresent("label", label);
        object.encodeIfPresent("value", value);
        object.encode("isEnabled", isEnabled);
    }
    static BenchElement decode(const Decoder& decoder) {
        const ObjectReader object = decoder.object();
        // The braces fill the members by position, so these reads follow the declaration order.
        // Swapping label and value would still compile, since both are optional strings.
        return BenchElement{object.decode<std::string>("id"),           object.decode<BenchKind>("type"),
                            object.decode<Rect>("bounds"),              object.decodeIfPresent<std::string>("label"),
                            object.decodeIfPresent<std::string>("value"), object.decode<bool>("isEnabled")};
    }
};

struct BenchSnapshot {
    std::string snapshotId;
    Date createdAt;
    std::int32_t processIdentifier = 0;
    std::uint64_t processStartIdentity = 0;
    std::vector<BenchElement> elements;
    std::map<std::string, std::string> metadata;
    Bytes signature;

    void encode(Encoder& encoder) const {
        ObjectWriter object = encoder.object();
        object.encode("snapshotId", snapshotId);
        object.encode("createdAt", createdAt);
        object.encode("processIdentifier", processIdentifier);
        object.encode("processStartIdentity", processStartIdentity);
        object.encode("elements", elements);
        object.encode("metadata", metadata);
        object.encode("signature", signature);
    }
    static BenchSnapshot decode(const Decoder& decoder) {
        const ObjectReader object = decoder.object();
        // Filled by position as well: a member added or moved above must be added or moved here
        // too, and its key written in encode.
        return BenchSnapshot{object.decode<std::string>("snapshotId"),
                             object.decode<Date>("createdAt"),
                             object.decode<std::int32_t>("processIdentifier"),
                             object.decode<std::uint64_t>("processStartIdentity"),
                             object.decode<std::vector<BenchElement>>("elements"),
                             object.decode<std::map<std::string, std::string>>("metadata"),
                             object.decode<Bytes>("signature")};
    }
};

// Every value is fixed or derived from the index, so equal counts give equal records and runs can
// be compared.
BenchSnapshot makeSnapshot(std::size_t elementCount) {
    BenchSnapshot snapshot{"ps1_0123456789abcdef0123456789abcdef", Date::fromSecondsSince1970(1709294400), 812,
                           1700000000123456, {}, {{"app", "com.example.Mail"}, {"window", "Inbox / Drafts"}},
                           Bytes(64, 0xA5)};
    for (std::size_t i = 0; i < elementCount; ++i) {
        // x wraps after 40 elements, running from 0 to 955.5, while y keeps growing. Element 41
        // gets x 24.5 and y 51.25, so whole and fractional coordinates are both present.
        const double x = static_cast<double>(i % 40) * 24.5;
        BenchElement element{"elem_" + std::to_string(i), static_cast<BenchKind>(i % 3),
                             Rect(x, static_cast<double>(i) * 1.25, 120, 28), std::nullopt, std::nullopt, i % 7 != 0};
        // Labels go to even indices and values to multiples of 5: element 10 has both, 5 only a
        // value, 2 only a label and 1 neither. The quotes inside the label make the coder handle
        // escapes.
        if (i % 2 == 0) element.label = "Button \"" + std::to_string(i) + "\"";
        if (i % 5 == 0) element.value = "https://example.com/path/" + std::to_string(i);
        snapshot.elements.push_back(std::move(element));
    }
    return snapshot;
}

// Maps the benchmarks' second argument to a preset. Index 3 lands in the default, as would any
// other number, so a fifth preset needs its own case as well as a new entry in both argument
// lists.
CoderOptions presetFor(std::int64_t index) {
    switch (index) {
    case 0:
        return CoderOptions::shared();
    case 1:
        return CoderOptions::bridge();
    case 2:
        return CoderOptions::canonical();
    default:
        return CoderOptions::plain();
    }
}

void BM_JsonEncode(benchmark::State& state) {
    // Built before the timed loop, so only encoding is measured.
    const BenchSnapshot snapshot = makeSnapshot(static_cast<std::size_t>(state.range(0)));
    const CoderOptions options = presetFor(state.range(1));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = encode(snapshot, options);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
// Two element counts times four presets make eight runs; the one with arguments 1000 and 2 encodes
// 1000 elements with the canonical preset.
BENCHMARK(BM_JsonEncode)->ArgsProduct({{10, 1000}, {0, 1, 2, 3}});

void BM_JsonDecode(benchmark::State& state) {
    const CoderOptions options = presetFor(state.range(1));
    // The text is written with the same options that later read it, so each preset decodes its own
    // output.
    const std::string text = encode(makeSnapshot(static_cast<std::size_t>(state.range(0))), options);
    for (auto _ : state) {
        BenchSnapshot decoded = decode<BenchSnapshot>(text, options);
        benchmark::DoNotOptimize(decoded);
    }
    // The input never changes, so iterations times its length gives the total, without a running
    // sum as in BM_JsonEncode.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonDecode)->ArgsProduct({{10, 1000}, {0, 1, 2, 3}});

void BM_JsonCanonicalRoundTrip(benchmark::State& state) {
    const std::string text = encode(makeSnapshot(static_cast<std::size_t>(state.range(0))), CoderOptions::canonical());
    for (auto _ : state) {
        // Goes through the parsed tree alone, so no time is spent building or reading a
        // BenchSnapshot.
        std::string again = write(parse(text), CoderOptions::canonical());
        benchmark::DoNotOptimize(again);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonCanonicalRoundTrip)->Arg(1000);

} // namespace
