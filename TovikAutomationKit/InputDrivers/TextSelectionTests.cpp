/*
 * Pins down how a text selection is found, checked and carried as JSON. A request names a text
 * with optional context on either side; resolving it against a target gives a result with the
 * matched range and the range to select, which the selection type derives from the match. Ranges
 * count UTF-16 units and share one invariant, whether they come from numbers, a boxed platform
 * value or JSON. Most tests are tables in which each row isolates one rule.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRange.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionResult.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::json::CoderOptions;
using platform::json::DecodingError;
using Type = TextSelectionType;

// Not accepted as a location or as a length, though a range may end exactly here.
constexpr auto kLargest = std::numeric_limits<std::int64_t>::max();

// Dereferences without a check, so it may only be given pairs that make() accepts.
TextSelectionRange range(std::int64_t location, std::int64_t length) {
    return *TextSelectionRange::make(location, length);
}

TEST(TextSelectionRange, ConstructorsKeepTheInvariant) {
    struct Row {
        std::int64_t location;
        std::int64_t length;
        bool valid;
    };
    // Neither number may be negative or kLargest, and their sum must not overflow. From kLargest -
    // 1 a length of 1 ends at kLargest and passes, while a length of 2 would exceed the type.
    const Row rows[] = {
        {0, 0, true},          {6, 5, true},           {-1, 2, false},       {0, -1, false},
        {kLargest, 0, false},  {0, kLargest, false},   {kLargest - 1, 0, true}, {kLargest - 1, 1, true},
        {kLargest - 1, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.location) + ", " + std::to_string(row.length));
        EXPECT_EQ(TextSelectionRange::make(row.location, row.length).has_value(), row.valid);
        // The box itself takes any pair, so the invalid rows show that unboxing applies the same
        // check as the numbers do.
        const std::optional<platform::Value> boxed =
            platform::Value::box(platform::ValueBox::range({row.location, row.length}));
        EXPECT_EQ(TextSelectionRange::make(boxed), TextSelectionRange::make(row.location, row.length));
    }
    // Only a boxed range is read as a selection.
    EXPECT_EQ(TextSelectionRange::make(std::optional<platform::Value>()), std::nullopt);
    EXPECT_EQ(TextSelectionRange::make(std::optional<platform::Value>(platform::Value::null())), std::nullopt);
    EXPECT_EQ(TextSelectionRange::make(std::optional<platform::Value>(platform::Value::integer(3))), std::nullopt);
    EXPECT_EQ(TextSelectionRange::make(std::optional<platform::Value>(
                  platform::Value::box(platform::ValueBox::point({3, 4})))),
              std::nullopt);
}

TEST(TextSelectionRange, DecodingRefusesRangesThatBreakTheInvariant) {
    EXPECT_EQ(platform::json::decode<TextSelectionRange>(R"({"location": 0, "length": 0})", CoderOptions::bridge()),
              range(0, 0));
    // One input per way to fail: a negative location, a location at the limit and an end that
    // overflows.
    for (const char* json : {R"({"location": -1, "length": 2})", R"({"location": 9223372036854775807, "length": 0})",
                             R"({"location": 9223372036854775806, "length": 2})"}) {
        SCOPED_TRACE(json);
        try {
            platform::json::decode<TextSelectionRange>(json, CoderOptions::bridge());
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.debugDescription(), "Invalid UTF-16 selection range");
            // Asserted rather than expected, because back() on an empty path is undefined.
            ASSERT_FALSE(error.codingPath().empty());
            // The path names the location even in the third input, where the location alone would
            // be valid and only the sum is too large.
            EXPECT_EQ(error.codingPath().back().stringValue, "location");
        }
    }
    EXPECT_THROW(platform::json::decode<TextSelectionRange>(R"({"location": 1})", CoderOptions::bridge()),
                 DecodingError);
}

// Turns a failed resolve into its user-facing text. Success gives "resolved", which equals none of
// the expected messages, so a row that should fail but resolves is reported.
std::string resolutionFailure(const TextSelectionRequest& request, const std::string& target) {
    try {
        request.resolve(target);
    } catch (const TovikError& error) {
        // Rebuilding the error from its own message and comparing shows that it is an
        // invalid-input error and carries nothing else.
        EXPECT_EQ(error, TovikError::invalidInput(error.as<TovikError::InvalidInput>()->message));
        return error.localizedDescription();
    }
    return "resolved";
}

TEST(TextSelectionRequest, ResolvesTheOneOccurrenceTheContextAdmits) {
    const auto notFound = "Invalid input: Selection text and context were not found in the target";
    const auto ambiguous = "Invalid input: Selection text is ambiguous; provide a unique prefix or suffix";
    struct Row {
        const char* name;
        std::string target;
        TextSelectionRequest request;
        std::optional<TextSelectionRange> matched;  // nothing: fails with `failure`
        const char* failure;
    };
    // In "foo bar foo baz" the text stands at 0 and 8. The suffix " baz" starts at 11 = 8 + 3, and
    // the prefix "bar " fills 4 to 7, so either one leaves only the match at 8. In "aaa" the
    // matches at 0 and 1 overlap and both count, hence ambiguous. In "ab c" the unit right before
    // c is a space, so the prefix "b" does not touch it. The emoji takes two units, which puts x
    // at 2.
    const Row rows[] = {
        {"two occurrences", "foo bar foo baz", {"foo", {}, {}, Type::text}, {}, ambiguous},
        {"suffix picks the second", "foo bar foo baz", {"foo", {}, " baz", Type::text}, range(8, 3), ""},
        {"prefix picks the second", "foo bar foo baz", {"foo", "bar ", {}, Type::text}, range(8, 3), ""},
        {"suffix nowhere", "foo bar foo baz", {"foo", {}, "x", Type::text}, {}, notFound},
        {"empty context pins nothing", "foo bar", {"bar", "", "", Type::text}, range(4, 3), ""},
        {"overlapping occurrences", "aaa", {"aa", {}, {}, Type::text}, {}, ambiguous},
        {"the prefix must touch", "ab c", {"c", "b", {}, Type::text}, {}, notFound},
        {"touching prefix", "ab c", {"c", "b ", {}, Type::text}, range(3, 1), ""},
        {"no room for the prefix", "xab", {"a", "yx", {}, Type::text}, {}, notFound},
        {"no room for the suffix", "ab", {"b", {}, "c", Type::text}, {}, notFound},
        {"offsets count UTF-16 units", "😀x", {"x", {}, {}, Type::text}, range(2, 1), ""},
        {"lengths count UTF-16 units", "a😀b", {"😀", "a", {}, Type::text}, range(1, 2), ""},
        {"no case folding", "Foo", {"foo", {}, {}, Type::text}, {}, notFound},
        {"no normalisation", "e\xCC\x81", {"\xC3\xA9", {}, {}, Type::text}, {}, notFound},
        {"empty target", "", {"a", {}, {}, Type::text}, {}, notFound},
        {"empty text", "abc", {"", "a", "c", Type::text}, {}, "Invalid input: Selection text must not be empty"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.matched) {
            EXPECT_EQ(resolutionFailure(row.request, row.target), row.failure);
            continue;
        }
        const TextSelectionResult result = row.request.resolve(row.target);
        EXPECT_EQ(result.matchedRange, *row.matched);
        // For the text type the selection is the match itself; the caret types are covered
        // separately.
        EXPECT_EQ(result.selectedRange, *row.matched);
        EXPECT_EQ(result.selectionType, Type::text);
        EXPECT_TRUE(result.matches(row.request));
    }
}

TEST(TextSelectionResult, SelectionTypesDeriveTheSelectedRange) {
    const TextSelectionRequest base{"world", {}, {}, Type::text};
    const struct {
        Type type;
        // "world" starts at 6 and has 5 units: the caret before it is at 6, the caret after it at
        // 6 + 5 = 11, both with length 0.
        TextSelectionRange selected;
    } rows[] = {{Type::text, range(6, 5)}, {Type::cursorBefore, range(6, 0)}, {Type::cursorAfter, range(11, 0)}};
    for (const auto& row : rows) {
        TextSelectionRequest request = base;
        request.selectionType = row.type;
        const TextSelectionResult result = request.resolve("hello world");
        EXPECT_EQ(result.matchedRange, range(6, 5));
        EXPECT_EQ(result.selectedRange, row.selected);
        EXPECT_EQ(result.selectionType, row.type);
        EXPECT_EQ(TextSelectionResult::make(range(6, 5), row.type), result);
        EXPECT_EQ(TextSelectionResult::make(range(6, 0), row.type), std::nullopt);  // an empty match selects nothing
    }
    // A caret after a match that ends at the not-found marker is not a range.
    EXPECT_EQ(TextSelectionResult::make(range(kLargest - 1, 1), Type::cursorAfter), std::nullopt);
    // The caret before the same match stays at kLargest - 1, which is still a valid location.
    EXPECT_TRUE(TextSelectionResult::make(range(kLargest - 1, 1), Type::cursorBefore).has_value());
}

TEST(TextSelectionResult, MatchesOnlyAConsistentAnswer) {
    const TextSelectionRequest request{"😀", {}, {}, Type::cursorAfter};
    // Built directly, not through make(), which is what allows the inconsistent results below. The
    // emoji at 4 has two units, so the caret after it is at 6. matches() is given no target, so it
    // cannot tell whether the text really stands at 4.
    const TextSelectionResult good{range(4, 2), range(6, 0), Type::cursorAfter};
    EXPECT_TRUE(good.matches(request));
    // The context is not carried by the result, so it plays no part.
    TextSelectionRequest withContext = request;
    withContext.prefix = "zzz";
    EXPECT_TRUE(good.matches(withContext));

    // The last two rows are consistent in themselves and fail only because the request asks for
    // cursorAfter.
    const TextSelectionResult bad[] = {
        {range(4, 1), range(5, 0), Type::cursorAfter},  // one unit, the text has two
        {range(4, 2), range(4, 0), Type::cursorAfter},  // not the caret the type derives
        {range(4, 2), range(4, 0), Type::cursorBefore}, // another type
        {range(4, 2), range(4, 2), Type::text},
    };
    for (const auto& result : bad) EXPECT_FALSE(result.matches(request));
    // The lengths agree here, 0 and 0, yet an empty text is still no match.
    EXPECT_FALSE((TextSelectionResult{range(0, 0), range(0, 0), Type::text}.matches({"", {}, {}, Type::text})));
}

TEST(TextSelectionRequest, JsonKeepsAbsentContextOut) {
    const auto request = platform::json::decode<TextSelectionRequest>(
        R"({"text": "a", "selectionType": "cursor_before"})", CoderOptions::bridge());
    EXPECT_EQ(request, (TextSelectionRequest{"a", {}, {}, Type::cursorBefore}));
    // Absent context is omitted rather than written as null, and the canonical form puts
    // selectionType before text although the input had them the other way round.
    EXPECT_EQ(platform::json::encode(request, CoderOptions::canonical()), R"({"selectionType":"cursor_before","text":"a"})");

    const TextSelectionRequest full{"a", "p", "s", Type::cursorAfter};
    EXPECT_EQ(platform::json::decode<TextSelectionRequest>(platform::json::encode(full, CoderOptions::bridge()),
                                                           CoderOptions::bridge()),
              full);
    // Type names are matched with their case, so "Text" is refused where "text" would be read. The
    // text key itself may not be left out.
    EXPECT_THROW(platform::json::decode<TextSelectionRequest>(R"({"text": "a", "selectionType": "Text"})",
                                                              CoderOptions::bridge()),
                 DecodingError);
    EXPECT_THROW(platform::json::decode<TextSelectionRequest>(R"({"selectionType": "text"})", CoderOptions::bridge()),
                 DecodingError);
}

} // namespace
} // namespace tovik::automation
