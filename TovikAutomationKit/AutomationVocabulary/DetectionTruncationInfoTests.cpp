/*
 * Checks the truncation record from three sides: how flags combine, how they travel as JSON, and
 * the exact wording of the advice. The records are built through one small helper that sets the
 * five flags by position. The wording test is a table of flags, budget, fallback and caller kind
 * against the full message, so a change to a sentence has to be made in the table as well.
 */
#include "TovikAutomationKit/AutomationVocabulary/DetectionTruncationInfo.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using Kind = json::DecodingError::Kind;

// The parameter names give the five positions a meaning, in the order of the struct's fields. A
// reordering there would still compile and silently change what each call sets.
DetectionTruncationInfo flags(bool depth, bool count, bool children, bool deadline, bool incomplete) {
    return DetectionTruncationInfo{depth, count, children, deadline, incomplete};
}

TEST(DetectionTruncationInfo, AnyFlagTruncates) {
    EXPECT_FALSE(DetectionTruncationInfo{}.isTruncated());
    // Sets exactly one flag on each pass, so a flag left out of the check fails on its own pass. A
    // sixth flag would need a higher bound and another argument here.
    for (int flag = 0; flag < 5; ++flag) {
        SCOPED_TRACE(flag);
        EXPECT_TRUE(flags(flag == 0, flag == 1, flag == 2, flag == 3, flag == 4).isTruncated());
    }
}

TEST(DetectionTruncationInfo, MergeOrsFlagsAndKeepsTheOnlyPresentRecord) {
    // The two records share no set flag, so the merged result is right only if both sides
    // contribute. Taking either record whole would lose one of them.
    const auto depth = flags(true, false, false, false, false);
    const auto deadline = flags(false, false, false, true, false);
    EXPECT_EQ(DetectionTruncationInfo::merge(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(DetectionTruncationInfo::merge(deadline, std::nullopt), deadline);
    EXPECT_EQ(DetectionTruncationInfo::merge(std::nullopt, deadline), deadline);
    EXPECT_EQ(DetectionTruncationInfo::merge(depth, deadline), flags(true, false, false, true, false));
    // A present record with no flag is still present.
    EXPECT_EQ(DetectionTruncationInfo::merge(DetectionTruncationInfo{}, std::nullopt),
              DetectionTruncationInfo{});
}

TEST(DetectionTruncationInfo, JsonWritesTheIncompleteReadOnlyWhenSetAndReadsBothLateFlagsAsOptional) {
    const auto options = json::CoderOptions::plain();
    // A false deadline is still written, while a false incomplete read leaves no key.
    platform::testing::expectJsonEquals(
        json::encode(flags(true, false, true, false, false), options),
        R"({"maxDepthReached":true,"maxElementCountReached":false,"maxChildrenPerNodeReached":true,"deadlineReached":false})");
    const auto all = flags(true, true, true, true, true);
    // With every flag set the fifth key appears, and the round trip below starts from this fullest
    // form.
    platform::testing::expectJsonEquals(
        json::encode(all, options),
        R"({"maxDepthReached":true,"maxElementCountReached":true,"maxChildrenPerNodeReached":true,)"
        R"("deadlineReached":true,"incompleteAccessibilityRead":true})");
    EXPECT_EQ(json::decode<DetectionTruncationInfo>(json::encode(all, options), options), all);

    // Both late keys are missing and read as false.
    EXPECT_EQ(
        json::decode<DetectionTruncationInfo>(
            R"({"maxDepthReached":false,"maxElementCountReached":true,"maxChildrenPerNodeReached":false})",
            options),
        flags(false, true, false, false, false));
    // A null deadline counts as missing, and does not stop the next key from being read as true.
    EXPECT_EQ(
        json::decode<DetectionTruncationInfo>(R"({"maxDepthReached":false,"maxElementCountReached":false,)"
                                              R"("maxChildrenPerNodeReached":false,"deadlineReached":null,)"
                                              R"("incompleteAccessibilityRead":true})",
                                              options),
        flags(false, false, false, false, true));

    // Two of the three structural flags are not enough: the third has no default.
    testing::expectRefused<DetectionTruncationInfo>(
        {R"({"maxDepthReached":false,"maxElementCountReached":false})", Kind::keyNotFound,
         "maxChildrenPerNodeReached"});
    // Optional does not mean lenient: the number 1 is not taken for true, even on a key that may
    // be left out or null.
    testing::expectRefused<DetectionTruncationInfo>(
        {R"({"maxDepthReached":false,"maxElementCountReached":false,)"
         R"("maxChildrenPerNodeReached":false,"deadlineReached":1})",
         Kind::typeMismatch, "deadlineReached"});
}

// One call and its full expected text. The budget may be absent, in which case the message quotes
// the default limits.
struct MessageRow {
    DetectionTruncationInfo info;
    std::optional<AXTraversalBudget> budget;
    bool fallback;
    bool automationTool;
    std::string expected;
};

TEST(DetectionTruncationInfo, RemediationWordings) {
    // These limits differ from the defaults, so a message shows which were used: an element count
    // of 500 comes from here and 1000 from the default budget, just as depth 8 stands against 12.
    // Changing the defaults changes the rows that give no budget.
    const AXTraversalBudget small{8, 500, 100};
    // The rows run through the order of precedence: structural limits alone, the deadline with and
    // without limits, no flag, then incomplete reads. Some of the earlier rows set the fallback
    // flag without any effect on the text, which shows that it counts only for an incomplete read.
    // Adjacent literals are joined by the compiler, so the line breaks inside a message mean
    // nothing.
    const MessageRow rows[] = {
        {flags(true, false, true, false, false), small, false, false,
         "Warning: AX tree truncated at depth 8, children per node 100. An inspection reads no more than that: "
         "act on the elements it lists, or use the screenshot (inspect in pixels mode) for the rest."},
        {flags(true, false, true, false, false), small, false, true,
         "Warning: AX tree truncated at depth 8, children per node 100. Retry with larger max_depth, "
         "max_children tool "
         "arguments."},
        {flags(false, true, false, true, false), std::nullopt, false, true,
         "Warning: AX tree truncated at element count 1000, time deadline. Retry with an exact app_target "
         "and "
         "window_id; this tool does not expose a timeout argument. The result also reached max_elements; use "
         "larger AX "
         "traversal limits only for those reported caps."},
        {flags(true, true, true, true, false), small, true, false,
         "Warning: AX tree truncated at depth 8, element count 500, children per node 100, time deadline. "
         "Inspect the window again: an application slow to answer may answer within the limit then. The result "
         "also reached the depth limit, the element limit, the children-per-element limit; the elements it lists "
         "are all an inspection reads there."},
        {flags(false, false, false, true, false), std::nullopt, false, false,
         "Warning: AX tree truncated at time deadline. Inspect the window again: an application slow to answer "
         "may answer within the limit then."},
        {DetectionTruncationInfo{}, std::nullopt, false, true,
         "Warning: AX tree truncated at the AX traversal budget. Retry with larger max_depth, max_elements, "
         "or "
         "max_children tool arguments."},
        {DetectionTruncationInfo{}, std::nullopt, true, false,
         "Warning: AX tree truncated at the AX traversal budget. An inspection reads no more than that: act on "
         "the elements it lists, or use the screenshot (inspect in pixels mode) for the rest."},
        // The incomplete read wins over the deadline and the structural limits, and only then
        // does the fallback flag choose the wording.
        {flags(true, false, false, false, true), std::nullopt, true, false,
         "Warning: AX tree incomplete at depth 12, incomplete accessibility read. The exact-window fallback "
         "already read the owning application's tree; do not repeat it. Partial application-tree evidence gives "
         "no reusable snapshot and no authority to act; use the screenshot (inspect in pixels mode) instead."},
        {flags(false, false, false, true, true), std::nullopt, true, true,
         "Warning: AX tree incomplete at time deadline, incomplete accessibility read. The exact-window "
         "fallback "
         "already inspected the owning app_target without window_id. Do not repeat that fallback. Partial "
         "app-tree "
         "evidence does not provide a reusable snapshot or mutation authority; use screenshot/OCR evidence "
         "instead."},
        {flags(false, false, false, false, true), std::nullopt, false, false,
         "Warning: AX tree incomplete at incomplete accessibility read. Inspect the window again once for a "
         "fresh observation. A transient sheet without an accessibility window of its own cannot be inspected by "
         "itself. For a failure that persists use the screenshot (inspect in pixels mode); an application slow "
         "to answer may answer a later inspection."},
        {flags(false, true, false, false, true), small, false, true,
         "Warning: AX tree incomplete at element count 500, incomplete accessibility read. Retry once with "
         "the same "
         "exact app_target and window_id. If the exact target is a transient sheet without an independent "
         "AX-window "
         "identity, inspect the owning app_target without window_id for read-only dialog elements. Partial "
         "app-tree "
         "evidence does not provide a reusable snapshot or mutation authority. Use screenshot/OCR evidence "
         "for other "
         "persistent failures."},
    };
    for (const MessageRow& row : rows) {
        // The expected text doubles as the row's label, since the table gives its rows no names.
        SCOPED_TRACE(row.expected);
        // The style is a private type, so the test chooses it through the two public methods, as
        // any caller must.
        const std::string message = row.automationTool
                                        ? row.info.automationToolRemediationMessage(row.budget, row.fallback)
                                        : row.info.remediationMessage(row.budget, row.fallback);
        // Compares the whole message, so spaces and full stops at the joints between appended
        // pieces are checked along with the words.
        EXPECT_EQ(message, row.expected);
    }
}

} // namespace
} // namespace tovik::automation
