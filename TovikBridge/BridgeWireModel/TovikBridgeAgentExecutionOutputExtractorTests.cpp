/*
 * Exercises the output extractor through its public entry point with JSON assembled from text.
 * Small builders wrap a trace in a successful answer, so a case can spoil one detail and keep the
 * rest valid. The table covers the order of the rules and the edges of the shape check; the later
 * tests cover number conversion and the four size limits. Because several rules could reject the
 * same input, the sizes are chosen so that the intended limit is the one that decides.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionOutputExtractor.hpp"

namespace tovik::bridge {
namespace {

using Disposition = TovikBridgeAgentExecutionOutputDisposition;
using JSON = TovikBridgeJSONValue;

TovikBridgeAgentExecutionExtractedOutput agentExtracted(const std::string& text, bool overflow = false,
                                                        bool streamFailed = false) {
    return TovikBridgeAgentExecutionOutputExtractor::extract(platform::bytesOf(text), overflow, streamFailed);
}

// Standard output reporting success with `trace` as its execution trace.
std::string agentOutputWithTrace(const std::string& trace) {
    // The trace is spliced in as raw JSON text, which lets a case pass null, a bare number or an
    // array in its place.
    return R"({"success":true,"result":{"executionTrace":)" + trace + "}}";
}

// The three arguments are JSON source, not values: passing "false" with its quotes yields a
// string, without them a boolean.
std::string agentTraceShape(const std::string& entries, const std::string& total,
                            const std::string& truncated) {
    return R"({"entries":)" + entries + R"(,"totalCallCount":)" + total + R"(,"truncated":)" + truncated +
           "}";
}

// A value nested `levels` arrays below the trace's entries element.
std::string agentNestedEntry(int levels) {
    // Two levels give [[0]]. Inside a trace the entries list is at depth 1 and an entry at depth
    // 2, so the innermost 0 sits at depth 2 + levels: 62 levels reach 64, the deepest allowed, and
    // 63 reach 65.
    return std::string(static_cast<std::size_t>(levels), '[') + "0" +
           std::string(static_cast<std::size_t>(levels), ']');
}

TEST(TovikBridgeAgentExecutionOutputExtractor, TheFirstRuleThatAppliesDecides) {
    const std::string valid = agentOutputWithTrace(agentTraceShape("[]", "0", "false"));
    struct Row {
        std::string label;
        std::string output;
        bool overflow;
        bool streamFailed;
        Disposition expected;
    };
    // Rows follow the order of the rules, and many inputs sit next to a neighbour that gets a
    // different verdict. A total of 3 with no entries passes when truncated is true and fails when
    // it is false; 2.0 is a valid count and 2.5 is not. The first row sets both flags over valid
    // output, to show that overflow outranks a failed stream.
    const std::vector<Row> rows = {
        {"overflow wins over everything", valid, true, true, Disposition::outputOverflow},
        {"a failed stream wins over valid output", valid, false, true, Disposition::streamCaptureFailed},
        {"no bytes", "", false, false, Disposition::emptyOutput},
        {"not JSON", "done.", false, false, Disposition::malformedOrMultipleJSON},
        {"two documents", valid + valid, false, false, Disposition::malformedOrMultipleJSON},
        {"trailing text", valid + " x", false, false, Disposition::malformedOrMultipleJSON},
        {"a bare scalar", "true", false, false, Disposition::malformedOrMultipleJSON},
        {"an array", "[1]", false, false, Disposition::nonObjectJSON},
        {"no success", R"({"result":{}})", false, false, Disposition::reportedFailure},
        {"success as a number", R"({"success":1,"result":{"executionTrace":[]}})", false, false,
         Disposition::reportedFailure},
        {"success false", R"({"success":false})", false, false, Disposition::reportedFailure},
        {"no result", R"({"success":true})", false, false, Disposition::missingResult},
        {"null result", R"({"success":true,"result":null})", false, false, Disposition::missingResult},
        {"no trace", R"({"success":true,"result":{}})", false, false, Disposition::missingExecutionTrace},
        {"null trace", agentOutputWithTrace("null"), false, false, Disposition::invalidExecutionTrace},
        {"number trace", agentOutputWithTrace("5"), false, false, Disposition::invalidExecutionTrace},
        {"array trace fails its shape", agentOutputWithTrace("[]"), false, false,
         Disposition::invalidExecutionTrace},
        {"count above entries without truncation", agentOutputWithTrace(agentTraceShape("[]", "3", "false")),
         false, false, Disposition::invalidExecutionTrace},
        {"fractional count", agentOutputWithTrace(agentTraceShape("[]", "2.5", "true")), false, false,
         Disposition::invalidExecutionTrace},
        {"negative count", agentOutputWithTrace(agentTraceShape("[]", "-1", "true")), false, false,
         Disposition::invalidExecutionTrace},
        {"boolean count", agentOutputWithTrace(agentTraceShape("[]", "true", "true")), false, false,
         Disposition::invalidExecutionTrace},
        {"count of 2^63", agentOutputWithTrace(agentTraceShape("[]", "9223372036854775808", "true")), false,
         false, Disposition::invalidExecutionTrace},
        {"count below entries", agentOutputWithTrace(agentTraceShape("[1,2]", "1", "false")), false, false,
         Disposition::invalidExecutionTrace},
        {"truncated as text", agentOutputWithTrace(agentTraceShape("[]", "0", R"("false")")), false, false,
         Disposition::invalidExecutionTrace},
        {"an extra key", agentOutputWithTrace(R"({"entries":[],"totalCallCount":0,"truncated":false,"x":1})"),
         false, false, Disposition::invalidExecutionTrace},
        {"count above entries with truncation", agentOutputWithTrace(agentTraceShape("[]", "3", "true")),
         false, false, Disposition::validatedExecutionTrace},
        {"an integral real count", agentOutputWithTrace(agentTraceShape("[1,2]", "2.0", "false")), false,
         false, Disposition::validatedExecutionTrace},
        {"depth 64 below the trace",
         agentOutputWithTrace(agentTraceShape("[" + agentNestedEntry(62) + "]", "1", "false")), false, false,
         Disposition::validatedExecutionTrace},
        {"depth 65 below the trace",
         agentOutputWithTrace(agentTraceShape("[" + agentNestedEntry(63) + "]", "1", "false")), false, false,
         Disposition::invalidExecutionTrace},
    };
    for (const Row& row : rows) {
        const auto extracted = agentExtracted(row.output, row.overflow, row.streamFailed);
        EXPECT_EQ(extracted.disposition, row.expected) << row.label;
        // Checked for each row in both directions: a rejected output must carry no trace, and an
        // accepted one must carry it.
        EXPECT_EQ(extracted.executionTrace.has_value(), row.expected == Disposition::validatedExecutionTrace)
            << row.label;
    }
}

TEST(TovikBridgeAgentExecutionOutputExtractor, ConvertsTheTraceKeepingWholeNumbersApart) {
    const auto empty = agentExtracted(agentOutputWithTrace(agentTraceShape("[]", "0", "false")));
    // An assertion that stops the test, so that a wrong verdict is reported by itself and not as a
    // mismatch of the trace as well.
    ASSERT_EQ(empty.disposition, Disposition::validatedExecutionTrace);
    EXPECT_EQ(empty.executionTrace, JSON::object({{"entries", JSON::array({})},
                                                  {"totalCallCount", JSON::int_(0)},
                                                  {"truncated", JSON::bool_(false)}}));

    // One entry gathers the number edge cases: 1.5 stays real, -0.0 becomes integer 0, and 2^64 -
    // 1 is beyond the signed range and becomes a real. The non-ASCII letter checks that text comes
    // through unchanged.
    const auto full = agentExtracted(agentOutputWithTrace(agentTraceShape(
        R"([{"tool":"see/ü","ms":1.5,"n":-0.0,"big":18446744073709551615,"z":null}])", "1", "false")));
    // Must stop the test on failure, because the lines below dereference the optional trace.
    ASSERT_EQ(full.disposition, Disposition::validatedExecutionTrace);
    const JSON entry = JSON::object({{"tool", JSON::string("see/ü")},
                                     {"ms", JSON::double_(1.5)},
                                     {"n", JSON::int_(0)},
                                     {"big", JSON::double_(18446744073709551615.0)},
                                     {"z", JSON::null()}});
    EXPECT_EQ(full.executionTrace->as<JSON::Object>()->value.at("entries"), JSON::array({entry}));
    EXPECT_EQ(full.executionTrace->as<JSON::Object>()->value.at("totalCallCount"), JSON::int_(1));
}

TEST(TovikBridgeAgentExecutionOutputExtractor, BoundsTheTraceItCarries) {
    // 513 entries are one more than a trace may list.
    std::string entries = "[0";
    // Starts at 1 since the text already holds the first entry. The total of 513 agrees with the
    // list and truncated is false, so the entry limit is the one rule broken.
    for (int index = 1; index < 513; ++index)
        entries += ",0";
    entries += "]";
    EXPECT_EQ(agentExtracted(agentOutputWithTrace(agentTraceShape(entries, "513", "false"))).disposition,
              Disposition::invalidExecutionTrace);

    // More than 65,536 values in 512 entries.
    std::string row = "[";
    // Each row costs 131 values, its 130 numbers and the array itself. 512 rows make 67,072, and
    // the trace, its list, the count and the flag add 4, which is over the 65,536 allowed. With
    // 512 entries the list is exactly at its own limit, so the shape check passes and the
    // conversion is what fails.
    for (int index = 0; index < 130; ++index)
        row += index == 0 ? "0" : ",0";
    row += "]";
    std::string many = "[" + row;
    for (int index = 1; index < 512; ++index)
        many += "," + row;
    many += "]";
    EXPECT_EQ(agentExtracted(agentOutputWithTrace(agentTraceShape(many, "512", "false"))).disposition,
              Disposition::invalidExecutionTrace);

    // Strings over 4,194,304 bytes together, while the serialised trace stays below its limit.
    const std::string text(1'100'000, 'x');
    // Four texts make 4,400,000 bytes, above the string budget but well below the serialised
    // limit, so the size check lets them through and the conversion refuses them.
    const std::string strings = "[\"" + text + "\",\"" + text + "\",\"" + text + "\",\"" + text + "\"]";
    EXPECT_EQ(agentExtracted(agentOutputWithTrace(agentTraceShape(strings, "4", "false"))).disposition,
              Disposition::invalidExecutionTrace);
    // Three texts make 3,300,000 bytes, and the keys entries, totalCallCount and truncated add 7 +
    // 14 + 9 = 30, since keys draw on the same budget. That fits, which shows that the sum was
    // refused above and not the length of a single string.
    const std::string fewer = "[\"" + text + "\",\"" + text + "\",\"" + text + "\"]";
    EXPECT_EQ(agentExtracted(agentOutputWithTrace(agentTraceShape(fewer, "3", "false"))).disposition,
              Disposition::validatedExecutionTrace);

    // Serialised beyond 8,388,608 bytes.
    const std::string huge(4'200'000, 'y');
    // Two texts make 8,400,000 bytes before quotes and keys. They would also exceed the string
    // budget, so this verdict shows that the serialised size is checked before the conversion.
    const std::string large = "[\"" + huge + "\",\"" + huge + "\"]";
    EXPECT_EQ(agentExtracted(agentOutputWithTrace(agentTraceShape(large, "2", "false"))).disposition,
              Disposition::executionTraceTooLarge);
}

} // namespace
} // namespace tovik::bridge
