// The host's check of raw request bytes. It may only refuse with an invalid-request envelope
// carrying one of its own messages. Whatever it lets through and the JSON reader then accepts
// must be within its limits: at most 128 nested containers, at most 65,536 object keys, and no
// object with two keys that read as the same text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestPreflight.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace {

namespace json = platform::json;
using tovik::bridge::TovikBridgeErrorCode;
using tovik::bridge::TovikBridgeErrorEnvelope;
using tovik::bridge::TovikBridgeRequestPreflight;

// Aborting is what makes a broken rule count as a crash, both under the fuzzer and in the corpus
// replay. The lengths are passed because a string_view need not end in a zero byte.
[[noreturn]] void fail(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Compares whole texts, so rewording a refusal in the preflight without changing it here turns a
// correct refusal into an abort.
bool isPreflightMessage(std::string_view message) {
    return message == "Bridge request JSON must use UTF-8 without a byte-order mark" ||
           message == "Bridge request JSON exceeds the maximum nesting depth" ||
           message == "Bridge request JSON exceeds the maximum object-key count" ||
           message == "Bridge request JSON contains a duplicate object key" ||
           message == "Projected Bridge action requests cannot be nested";
}

// One tally is shared by the whole recursion: the depth is a maximum over all branches, the keys a
// sum over all objects.
struct Tally {
    std::int64_t deepest = 0;
    std::int64_t keys = 0;
};

// The depth passed in is the number of containers around the value, so scalars add nothing. For
// [[1],{"a":2}] the outer array gives 1, both inner containers give 2, and one key is counted.
void measure(const json::Value& value, std::int64_t depth, Tally& tally) {
    if (const auto* array = value.asArray()) {
        tally.deepest = std::max(tally.deepest, depth + 1);
        for (const json::Value& element : *array) measure(element, depth + 1, tally);
    } else if (const auto* object = value.asObject()) {
        tally.deepest = std::max(tally.deepest, depth + 1);
        // A fresh set for each object lets siblings and nested objects reuse a key.
        std::unordered_set<std::string> seen;
        for (const json::Value::Member& member : *object) {
            ++tally.keys;
            // Keys are compared in canonical form, so two spellings of the same text collide even
            // when their bytes differ.
            if (!seen.insert(platform::text::canonicalForm(member.key)).second)
                fail("a repeated key passed", member.key);
            measure(member.value, depth + 1, tally);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        TovikBridgeRequestPreflight::validateUTF8Carriage(bytes);
        // Only the envelope is caught below; an exception of another type escapes and ends the
        // run.
        TovikBridgeRequestPreflight::validate(bytes);
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        if (envelope.errorCode() != TovikBridgeErrorCode::invalidRequest || !isPreflightMessage(envelope.message()))
            fail("unexpected refusal", envelope.message());
        return 0;
    }
    json::Value parsed;
    try {
        parsed = json::parse(bytes);
    } catch (const json::DecodingError&) {
        // Passing the preflight does not promise well-formed JSON, so a decoding error is an
        // accepted outcome.
        return 0;
    }
    Tally tally;
    measure(parsed, 0, tally);
    // A document exactly at the limit passes; only one beyond it fails.
    if (tally.deepest > TovikBridgeRequestPreflight::maximumNestingDepth)
        fail("too deep a document passed", std::to_string(tally.deepest));
    if (tally.keys > TovikBridgeRequestPreflight::maximumObjectKeyCount)
        fail("too many keys passed", std::to_string(tally.keys));
    return 0;
}
