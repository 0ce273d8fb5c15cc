#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/CaptureDiagnosticSanitizer.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureNoValidFramesError.hpp"

namespace tovik::automation {
namespace {

struct SanitizeRow {
    std::optional<std::string> text;
    std::int64_t bound;
    std::optional<std::string> expected;
};

TEST(CaptureDiagnosticSanitizerTest, CollapsesSeparatorsAndCutsBetweenScalarsWithinTheBound) {
    const std::string word600(600, 'x');
    const SanitizeRow rows[] = {
        {std::nullopt, 512, std::nullopt},
        {"disk", 0, std::nullopt},
        {"disk", -5, std::nullopt},
        {"  disk\n\tfull \r\n", 512, "disk full"},
        {" \n \n ", 512, std::nullopt},
        // Format characters (Cf) and other controls (Cc) separate words too; NEL and NBSP are white space.
        {"a\u200Bb\u0085c\u00A0d\x01"
         "e",
         512, "a b c d e"},
        {word600, 512, std::string(509, 'x') + "\u2026"},
        {word600, 3, std::nullopt},
        {word600, 2, std::nullopt},
        {word600, 1, std::nullopt},
        {"\u00E9\u00E9\u00E9", 5, "\u00E9\u2026"},
        {"abcd efgh", 8, "abcd\u2026"},
        {"abcd efgh", 9, "abcd e\u2026"},
        {"abcd efgh", 12, "abcd efgh"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.value_or("<absent>") + " / " + std::to_string(row.bound));
        const auto sanitized = CaptureDiagnosticSanitizer::sanitize(row.text, row.bound);
        EXPECT_EQ(sanitized, row.expected);
        if (sanitized) {
            EXPECT_LE(static_cast<std::int64_t>(sanitized->size()), row.bound);
        }
    }
}

TEST(CaptureNoValidFramesErrorTest, MessagesNormaliseTheirInputs) {
    using Source = CaptureSessionResult::Source;
    const CaptureNoValidFramesError repeated(Source::video, 4, 3, "bad\nframe", "bad frame", "ignored");
    EXPECT_EQ(repeated.localizedDescription(), "Video capture produced no decodable frames after 3 decode "
                                               "failure(s). First decode error: bad frame");
    const CaptureNoValidFramesError both(Source::video, 0, 2, std::nullopt, "late", std::nullopt);
    EXPECT_EQ(
        both.localizedDescription(),
        "Video capture produced no decodable frames after 2 decode failure(s). Last decode error: late");
    EXPECT_EQ(CaptureNoValidFramesError(Source::video, 9, 0, std::nullopt, std::nullopt, "x")
                  .localizedDescription(),
              "Video capture produced no decodable frames.");

    const CaptureNoValidFramesError live(Source::live, -2, 7, "d", "d", " \n ");
    EXPECT_EQ(live.framesDropped(), 0);
    EXPECT_FALSE(live.lastCaptureError());
    EXPECT_EQ(live.localizedDescription(), "Live capture produced no valid frames after 0 dropped frame(s).");
    EXPECT_EQ(
        CaptureNoValidFramesError(Source::live, 5, 0, std::nullopt, std::nullopt, "timed\tout")
            .localizedDescription(),
        "Live capture produced no valid frames after 5 dropped frame(s). Last capture error: timed out");

    const std::string longText(2000, 'y');
    const CaptureNoValidFramesError longest(Source::video, 0, 1, longText, std::nullopt, std::nullopt);
    EXPECT_EQ(longest.firstDecodeError()->size(), 512u);
    EXPECT_EQ(longest.localizedDescription().size(), 512u);
    EXPECT_TRUE(longest.retrySafe());
    EXPECT_TRUE(live.retrySafe());
    EXPECT_FALSE(longest.failureReason());
    EXPECT_EQ(live, CaptureNoValidFramesError(Source::live, 0, 7, "d", "d", std::nullopt));
}

} // namespace
} // namespace tovik::automation
