#include "Ulmark/AccessibilityCommandLayer/SearchLogEntry.hpp"

#include <gtest/gtest.h>

#include "Ulmark/AccessibilityCommandLayer/DecodingFailure.hpp"

namespace ulmark {
namespace {

namespace json = platform::json;
using Key = SearchLogEntry::CodingKeys;

std::string encoded(const SearchLogEntry& entry) {
    return json::encode(entry, json::CoderOptions::plain());
}

TEST(SearchLogEntry, WritesTheAbbreviatedKeysInFieldOrder) {
    const SearchLogEntry full(2, "AXButton", "OK", "ok-button", 10,
                              std::map<std::string, std::string>{{"AXRole", "AXButton"}}, "matched", true);
    const std::string text =
        R"({"d":2,"eR":"AXButton","eT":"OK","eI":"ok-button","mD":10,"c":{"AXRole":"AXButton"},"s":"matched","iM":true})";
    EXPECT_EQ(encoded(full), text);

    const SearchLogEntry read = json::decode<SearchLogEntry>(text, json::CoderOptions::plain());
    EXPECT_EQ(read.depth(), 2);
    EXPECT_EQ(read.elementIdentifier(), "ok-button");
    EXPECT_EQ(read.criteria()->at("AXRole"), "AXButton");
    EXPECT_EQ(read.isMatch(), true);
    EXPECT_EQ(encoded(read), text);
}

TEST(SearchLogEntry, LeavesOutAbsentFieldsAndNeedsDepthMaxDepthAndStatus) {
    const SearchLogEntry bare(0, std::nullopt, std::nullopt, std::nullopt, 5, std::nullopt, "visited",
                              std::nullopt);
    EXPECT_EQ(encoded(bare), R"({"d":0,"mD":5,"s":"visited"})");

    const auto missing = [](std::string_view key) {
        return "keyNotFound at : No value associated with key CodingKeys(stringValue: \"" + std::string(key) +
               "\", intValue: nil) (\"" + std::string(key) + "\").";
    };
    EXPECT_EQ(testing::decodingFailure<SearchLogEntry>(R"({"mD":5,"s":"x"})"), missing("d"));
    EXPECT_EQ(testing::decodingFailure<SearchLogEntry>(R"({"d":0,"s":"x"})"), missing("mD"));
    EXPECT_EQ(testing::decodingFailure<SearchLogEntry>(R"({"d":0,"mD":5})"), missing("s"));
    // The full field names are not the keys.
    EXPECT_EQ(testing::decodingFailure<SearchLogEntry>(R"({"depth":0,"maxDepth":5,"status":"x"})"),
              missing("d"));
}

TEST(SearchLogEntry, KeysAreKnownOnlyByTheirAbbreviations) {
    const std::pair<Key, std::string_view> table[] = {
        {Key::depth, "d"},         {Key::elementRole, "eR"},
        {Key::elementTitle, "eT"}, {Key::elementIdentifier, "eI"},
        {Key::maxDepth, "mD"},     {Key::criteria, "c"},
        {Key::status, "s"},        {Key::isMatch, "iM"},
    };
    ASSERT_EQ(platform::allCases<Key>().size(), std::size(table));
    for (const auto& [key, raw] : table) {
        EXPECT_EQ(platform::rawValue(key), raw);
        EXPECT_EQ(platform::fromRawValue<Key>(raw), key);
    }
    EXPECT_EQ(platform::fromRawValue<Key>("depth"), std::nullopt);
    EXPECT_EQ(platform::fromRawValue<Key>("er"), std::nullopt);
}

} // namespace
} // namespace ulmark
