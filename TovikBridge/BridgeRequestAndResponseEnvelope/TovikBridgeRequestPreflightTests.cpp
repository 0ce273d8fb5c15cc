#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/CombiningMarksTesting.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestPreflight.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {
namespace {

using Preflight = TovikBridgeRequestPreflight;

const std::string kCarriage = "Bridge request JSON must use UTF-8 without a byte-order mark";
const std::string kDepth = "Bridge request JSON exceeds the maximum nesting depth";
const std::string kKeyCount = "Bridge request JSON exceeds the maximum object-key count";
const std::string kElementCount = "Bridge request JSON exceeds the maximum array-element count";
const std::string kDuplicate = "Bridge request JSON contains a duplicate object key";
const std::string kNested = "Projected Bridge action requests cannot be nested";

// "é" as one scalar and as "e" with a combining acute accent.
const std::string kEAcuteNFC = "\xC3\xA9";
const std::string kEAcuteNFD = "e\xCC\x81";

// Both checks in the host's order; the refusal's message, or nothing when the bytes pass. A
// refusal must be a bare invalid-request envelope.
std::optional<std::string> refusal(const std::string& bytes) {
    try {
        Preflight::validateUTF8Carriage(bytes);
        Preflight::validate(bytes);
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_FALSE(envelope.details().has_value());
        EXPECT_FALSE(envelope.permission().has_value());
        EXPECT_FALSE(envelope.kind().has_value());
        EXPECT_FALSE(envelope.context().has_value());
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        EXPECT_FALSE(envelope.actionOutcome().has_value());
        EXPECT_FALSE(envelope.screenCaptureKitOwnershipDiagnostic().has_value());
        return envelope.message();
    }
    return std::nullopt;
}

std::string repeated(const std::string& piece, std::int64_t count) {
    std::string out;
    for (std::int64_t i = 0; i < count; ++i) out += piece;
    return out;
}

std::string nestedArrays(std::int64_t depth) { return repeated("[", depth) + repeated("]", depth); }
std::string nestedObjects(std::int64_t depth) {
    return repeated("{\"k\":", depth - 1) + "{}" + repeated("}", depth - 1);
}
// `count` objects, each with the one key "a", one after another at the top level (the decoder's
// to refuse), so that no array element is counted beside the keys: distinct per object.
std::string objectsWithOneKey(std::int64_t count) { return repeated("{\"a\":0}", count); }
// A top-level array of `count` zeros.
std::string zeros(std::int64_t count) {
    std::string out = "[";
    for (std::int64_t i = 0; i < count; ++i) out += i == 0 ? "0" : ",0";
    return out + "]";
}
std::string objectWithDistinctKeys(std::int64_t count) {
    std::string out = "{";
    for (std::int64_t i = 0; i < count; ++i) out += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\":0";
    return out + "}";
}

struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> expected;
};

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.bytes), c.expected);
    }
}

TEST(TovikBridgeRequestPreflight, CarriageMustBePlainUTF8) {
    expectCases({
        {"empty text passes both checks", "", std::nullopt},
        {"multibyte text passes", "{\"name\":\"caf" + kEAcuteNFC + " \xF0\x9F\x98\x80\"}", std::nullopt},
        {"a byte-order mark inside a string is only U+FEFF", "{\"a\":\"\xEF\xBB\xBF\"}", std::nullopt},
        {"leading byte-order mark", "\xEF\xBB\xBF{}", kCarriage},
        {"NUL byte inside a string", std::string("{\"a\":\"x\0y\"}", 11), kCarriage},
        {"NUL byte as the last byte", std::string("{}\0", 3), kCarriage},
        {"overlong slash", "{\"a\":\"\xC0\xAF\"}", kCarriage},
        {"encoded surrogate", "{\"a\":\"\xED\xA0\x80\"}", kCarriage},
        {"above U+10FFFF", "{\"a\":\"\xF4\x90\x80\x80\"}", kCarriage},
        {"truncated sequence at the end", "{\"a\":1}\xE2\x82", kCarriage},
        {"lone continuation byte", "\x80", kCarriage},
    });
}

TEST(TovikBridgeRequestPreflight, NestingStopsAfterOneHundredTwentyEightContainers) {
    expectCases({
        {"128 arrays", nestedArrays(128), std::nullopt},
        {"129 arrays", nestedArrays(129), kDepth},
        {"128 objects", nestedObjects(128), std::nullopt},
        {"129 objects", nestedObjects(129), kDepth},
        {"arrays and objects count alike", repeated("[{\"k\":", 64) + "[", kDepth},
        {"brackets inside strings do not count", "[\"" + repeated("[{", 200) + "\"]", std::nullopt},
        {"an escaped quote does not end the string", "[\"\\\"" + repeated("[", 200) + "\"]", std::nullopt},
        // A closing byte pops whatever is open, so depth is held, never grown, by mismatches.
        {"mismatched closers still pop", repeated("[", 128) + "}[" + repeated("]", 128), std::nullopt},
        {"closers with nothing open are ignored", "]]}}" + nestedArrays(128), std::nullopt},
        {"sequential containers do not add up", nestedArrays(128) + nestedArrays(128), std::nullopt},
    });
}

TEST(TovikBridgeRequestPreflight, ObjectKeysAreCountedOverTheWholeDocument) {
    expectCases({
        {"65,536 keys over many objects", objectsWithOneKey(65'536), std::nullopt},
        {"the 65,537th key, all distinct per object", objectsWithOneKey(65'537), kKeyCount},
        {"65,536 keys in one object", objectWithDistinctKeys(65'536), std::nullopt},
        {"65,537 keys in one object", objectWithDistinctKeys(65'537), kKeyCount},
        // Keyed strings directly in an array are the decoder's to refuse, not counted here.
        {"keys inside an array are not counted", "[" + objectWithDistinctKeys(65'536) + ",\"x\":1,\"y\":2]",
         std::nullopt},
        {"a key with no container open is not counted", "\"x\":" + objectsWithOneKey(65'536), std::nullopt},
    });
}

// A body of zeros under the message limit would otherwise cost the decoder a node per element:
// gibibytes for one request.
TEST(TovikBridgeRequestPreflight, ArrayElementsAreCountedOverTheWholeDocument) {
    const std::string half = zeros(32'768).substr(1);
    expectCases({
        {"65,536 elements in one array", zeros(65'536), std::nullopt},
        {"the 65,537th element", zeros(65'537), kElementCount},
        // The outer array's two elements count as well.
        {"65,536 elements over nested arrays", "[[" + half + ",[" + zeros(32'766).substr(1) + "]", std::nullopt},
        {"the 65,537th element over nested arrays", "[[" + half + ",[" + zeros(32'767).substr(1) + "]",
         kElementCount},
        {"elements of every kind count alike",
         "[" + repeated("{},[],\"s\",true,", 16'384) + "null]", kElementCount},
        {"empty arrays hold no element", "[" + repeated("[ ],", 65'535) + "[]]", std::nullopt},
        {"white space does not begin an element", "[ \n\t\r" + zeros(65'536).substr(1), std::nullopt},
        {"commas inside strings and objects are not elements",
         "[\"" + repeated(",", 70'000) + "\",{" + repeated("\"k\":0,", 1) + "\"z\":[" +
             zeros(65'534).substr(1) + "}]",
         std::nullopt},
        {"a 32 MiB body of zeros stops at the bound", zeros(std::int64_t{16} << 20), kElementCount},
    });
}

TEST(TovikBridgeRequestPreflight, KeysRepeatedInOneObjectAreRefusedAfterUnescaping) {
    expectCases({
        {"plain repeat", "{\"a\":1,\"a\":2}", kDuplicate},
        {"repeat with white space before the colon", "{\"a\" \t\r\n: 1, \"a\"\n:2}", kDuplicate},
        {"same key in nested objects", "{\"a\":{\"a\":1}}", std::nullopt},
        {"same key in sibling objects", "[{\"a\":1},{\"a\":1}]", std::nullopt},
        {"key again after its object closed", "{\"a\":{\"b\":1},\"b\":2}", std::nullopt},
        {"values equal to a key are not keys", "{\"a\":\"a\",\"b\":[\"a\",\"b\"]}", std::nullopt},
        {"escaped letter", "{\"\\u0061\":1,\"a\":2}", kDuplicate},
        {"escaped solidus", "{\"a/b\":1,\"a\\/b\":2}", kDuplicate},
        {"escaped backslash then the closing quote", "{\"a\\\\\":1,\"a\\\\\":2}", kDuplicate},
        {"escaped backslash key differs from plain", "{\"a\\\\\":1,\"a\":2}", std::nullopt},
        {"canonically equivalent raw spellings", "{\"" + kEAcuteNFC + "\":1,\"" + kEAcuteNFD + "\":2}", kDuplicate},
        {"canonically equivalent escaped spellings", "{\"e\\u0301\":1,\"\\u00e9\":2}", kDuplicate},
        {"escaped pair and raw scalar", "{\"\\ud83d\\ude00\":1,\"\xF0\x9F\x98\x80\":2}", kDuplicate},
        {"compatibility forms stay distinct", "{\"\xEF\xAC\x81\":1,\"fi\":2}", std::nullopt},
        // A lone surrogate cannot be read as text: it skips the duplicate test (the decoder
        // refuses it) but still counts as a key.
        {"lone surrogate keys are not compared", "{\"\\ud800\":1,\"\\ud800\":2}", std::nullopt},
        {"lone surrogate keys are counted", "{\"\\ud800\":0}" + objectsWithOneKey(65'536), kKeyCount},
    });
}

// Past the canonical key length a key is compared by its exact text and never normalised: a
// repeat is still refused, a canonically equivalent spelling is not, and a key of reversed
// combining marks (seconds of normalisation) is scanned at once.
TEST(TovikBridgeRequestPreflight, KeysPastTheCanonicalLengthCompareByTheirExactText) {
    // `count` letters k followed by `tail`.
    const auto keyOf = [](std::int64_t count, const std::string& tail) {
        return std::string(static_cast<std::size_t>(count), 'k') + tail;
    };
    const auto twoKeys = [](const std::string& first, const std::string& second) {
        return "{\"" + first + "\":1,\"" + second + "\":2}";
    };
    const std::int64_t limit = Preflight::maximumCanonicalKeyBytes;
    const std::string marks = platform::testing::combiningMarksInReverseOrder(100'000);
    // "é" is 2 bytes composed and 3 decomposed.
    expectCases({
        {"equivalent spellings within the length", twoKeys(keyOf(limit - 3, kEAcuteNFC), keyOf(limit - 3, kEAcuteNFD)),
         kDuplicate},
        {"equivalent spellings, one a byte past it",
         twoKeys(keyOf(limit - 2, kEAcuteNFC), keyOf(limit - 2, kEAcuteNFD)), std::nullopt},
        {"equivalent spellings both past it", twoKeys(keyOf(limit - 1, kEAcuteNFC), keyOf(limit - 1, kEAcuteNFD)),
         std::nullopt},
        {"an exact repeat past it", twoKeys(keyOf(limit + 1, ""), keyOf(limit + 1, "")), kDuplicate},
        {"an escaped repeat past it", twoKeys(keyOf(limit, "a"), keyOf(limit, "\\u0061")), kDuplicate},
        {"reversed combining marks", twoKeys(marks, "b"), std::nullopt},
        {"reversed combining marks repeated", twoKeys(marks, marks), kDuplicate},
    });
}

TEST(TovikBridgeRequestPreflight, UnterminatedStringsEndTheScanWithoutError) {
    expectCases({
        {"text ends inside a key", "{\"a\":1,\"a", std::nullopt},
        {"text ends on a backslash", "{\"a\":1,\"a\\", std::nullopt},
        {"text ends on an escaped quote", "{\"a\":1,\"a\\\"", std::nullopt},
        {"a refusal before the open string still stands", "{\"a\":1,\"a\":2,\"b", kDuplicate},
        {"nothing after the open string is scanned", "{\"" + nestedArrays(200), std::nullopt},
        {"a final string with no colon", "{\"a\":1,\"a\"", std::nullopt},
    });
}

TEST(TovikBridgeRequestPreflight, ProjectedActionIsRefusedOnlyAtTheEnvelopesNestingSpot) {
    expectCases({
        {"nested projected action", R"({"projectedAction":{"_0":{"request":{"projectedAction":{}}}}})", kNested},
        {"inner key with an escaped letter",
         R"({"projectedAction":{"_0":{"request":{"projected\u0041ction":{}}}}})", kNested},
        {"outer key with an escaped letter",
         R"({"\u0070rojectedAction":{"_0":{"request":{"projectedAction":{}}}}})", kNested},
        {"a single projected action", R"({"projectedAction":{"_0":{"request":{"click":{}}}}})", std::nullopt},
        {"an attested operation wrapping projected actions",
         R"({"attestedOperation":{"_0":{"request":{"projectedAction":{"_0":{"request":{"projectedAction":{}}}}}}}})",
         std::nullopt},
        {"depth 4 without a top-level projected action", R"({"click":{"_0":{"request":{"projectedAction":{}}}}})",
         std::nullopt},
        {"depth 3 under a projected action", R"({"projectedAction":{"_0":{"projectedAction":{}}}})", std::nullopt},
        {"depth 5 under a projected action",
         R"({"projectedAction":{"_0":{"request":{"x":{"projectedAction":{}}}}}})", std::nullopt},
        // The case's box alias is not spelled projectedAction; the request validation refuses it.
        {"box alias at depth 4", R"({"projectedAction":{"_0":{"request":{"projected_action":{}}}}})", std::nullopt},
        // A keyed string directly in a top-level array is tested, though not counted.
        {"keyed string in a top-level array", R"(["projectedAction":{"_0":{"request":{"projectedAction":1}}}])",
         kNested},
        {"the flag set by an earlier sibling",
         R"({"projectedAction":1,"x":{"_0":{"request":{"projectedAction":2}}}})", kNested},
    });
}

TEST(TovikBridgeRequestPreflight, AnAliasedNestedProjectedActionIsLeftToTheRequestValidation) {
    // The box alias is not the key the scan looks for, yet the decoder reads it as a projected
    // action inside a projected action: only the request's own validation can refuse this one.
    const std::string inner = R"({"click":{"_0":{"clickType":"single","target":{"kind":"elementId","value":"e1"}}}})";
    const std::string bytes =
        R"({"projectedAction":{"_0":{"request":{"projected_action":{"_0":{"request":)" + inner + "}}}}}}";
    ASSERT_EQ(refusal(bytes), std::nullopt);
    const auto request = platform::json::decode<TovikBridgeRequest>(bytes, platform::json::CoderOptions::bridge());
    const auto* outer = request.as<TovikBridgeRequest::ProjectedAction>();
    ASSERT_NE(outer, nullptr);
    EXPECT_TRUE(outer->value->request.is<TovikBridgeRequest::ProjectedAction>());
}

TEST(TovikBridgeRequestPreflight, FirstRefusalEndsTheScan) {
    // The duplicate comes first in the bytes, the excess depth after it.
    EXPECT_EQ(refusal("{\"a\":1,\"a\":" + nestedArrays(129) + "}"), kDuplicate);
    EXPECT_EQ(refusal("{\"a\":" + nestedArrays(129) + ",\"a\":1}"), kDepth);
    // The carriage check runs before the scan.
    EXPECT_EQ(refusal("\xEF\xBB\xBF{\"a\":1,\"a\":2}"), kCarriage);
}

TEST(TovikBridgeRequestPreflight, KeyTextIsReadRawOrThroughTheJSONReader) {
    const auto decoded = [](const std::string& quoted) {
        return Preflight::decodedJSONString(quoted, 0, static_cast<std::int64_t>(quoted.size()) - 1);
    };
    EXPECT_EQ(decoded("\"plain\""), "plain");
    EXPECT_EQ(decoded("\"tab\\t\\u00e9\""), "tab\t" + kEAcuteNFC);
    EXPECT_EQ(decoded("\"\\ud83d\\ude00\""), "\xF0\x9F\x98\x80");
    EXPECT_EQ(decoded("\"bad \xC0\xAF\""), std::nullopt);
    EXPECT_EQ(decoded("\"\\ud800\""), std::nullopt);
    EXPECT_EQ(decoded("\"\\x\""), std::nullopt);

    const auto projected = [](const std::string& quoted) {
        return Preflight::isProjectedActionKey(quoted, 0, static_cast<std::int64_t>(quoted.size()) - 1);
    };
    std::string everyLetterEscaped = "\"";
    for (const char letter : Preflight::projectedActionKeyBytes) {
        char escape[7];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(letter));
        everyLetterEscaped += escape;
    }
    everyLetterEscaped += "\"";
    ASSERT_EQ(everyLetterEscaped.size(), 92U);
    EXPECT_TRUE(projected("\"projectedAction\""));
    EXPECT_TRUE(projected(everyLetterEscaped));
    EXPECT_FALSE(projected("\"projected_action\""));
    EXPECT_FALSE(projected("\"projectedActions\""));
    EXPECT_FALSE(projected("\"projected\\u0041ction\\ud800\""));
}

} // namespace
} // namespace tovik::bridge
