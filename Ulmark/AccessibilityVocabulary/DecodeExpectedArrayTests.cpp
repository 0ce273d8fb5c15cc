/*
 * Checks the list reader in two parts: a table of inputs with their exact results, and the log
 * entry left when bracketed text is not JSON. The second part uses the process-wide logger, so it
 * clears the entries before and after and switches logging off at the end.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Ulmark/AccessibilityVocabulary/DecodeExpectedArray.hpp"
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"

namespace ulmark {
namespace {

using Texts = std::vector<std::string>;

TEST(DecodeExpectedArray, ReadsJsonArraysAndCommaSeparatedLists) {
    struct Case {
        std::string input;
        std::optional<Texts> expected;
    };
    // No list and an empty list are kept apart: blank input expects the first, "[]" and lone
    // commas the second. A bracket at one end alone is ordinary text, so "[a, b" gives "[a" and
    // "b".
    const std::vector<Case> cases = {
        {R"(["AXButton", "AXLink"])", Texts{"AXButton", "AXLink"}},
        {"  \n[\"a/b\"]\t ", Texts{"a/b"}},
        {"[]", Texts{}},
        {"[   ]", Texts{}},
        {"[1, 2.5, true, null, \"x\"]", Texts{"1", "2.5", "true", "null", "x"}},
        {R"([[1,2],{"k":"a/b"}])", Texts{"[1,2]", R"({"k":"a/b"})"}},
        {"[\" padded \"]", Texts{" padded "}},
        // Not JSON: the brackets go, the inside is split, quotation marks stay.
        {"[a, b]", Texts{"a", "b"}},
        {"[\"a\", b]", Texts{"\"a\"", "b"}},
        {"[,]", Texts{}},
        {"[", Texts{"["}},
        {"[a", Texts{"[a"}},
        {"[a, b", Texts{"[a", "b"}},
        {"a]", Texts{"a]"}},
        {"AXButton, AXLink ,AXRow", Texts{"AXButton", "AXLink", "AXRow"}},
        {"single", Texts{"single"}},
        {"a,,b, ,", Texts{"a", "b"}},
        {", ,\n,", Texts{}},
        {"\u00A0x\u2003", Texts{"x"}},
        {"", std::nullopt},
        {" \t\n ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeExpectedArray(c.input), c.expected) << c.input;
}

TEST(DecodeExpectedArray, LogsTheFailedJsonReadAtDebugLevel) {
    GlobalAXLogger& logger = GlobalAXLogger::shared();
    logger.setLoggingEnabled(true);
    logger.setDetailLevel(AXLogDetailLevel::verbose);
    // Entries left by earlier code would break the count of one below.
    logger.clearEntries();
    EXPECT_EQ(decodeExpectedArray(" [a, b] "), (Texts{"a", "b"}));
    const std::vector<AXLogEntry> entries = logger.getEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, AXLogLevel::debug);
    // The input had spaces around it, but the message shows the trimmed text.
    EXPECT_TRUE(entries[0].message.starts_with("JSON decoding failed for string: [a, b]. Error: ")) << entries[0].message;
    // Some error description must follow the prefix; its wording is left open.
    EXPECT_GT(entries[0].message.size(), std::string("JSON decoding failed for string: [a, b]. Error: ").size());
    EXPECT_EQ(entries[0].file, "DecodeExpectedArray.cpp");
    logger.clearEntries();
    logger.setLoggingEnabled(false);
}

} // namespace
} // namespace ulmark
