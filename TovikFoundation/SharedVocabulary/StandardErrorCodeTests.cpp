/*
 * Checks the error code vocabulary against one hand-written table, then the defaults of
 * StandardizedError and the behaviour of ErrorContext. The table repeats the wire strings and
 * suggestions as literals instead of deriving them, so an accidental edit to either in the
 * production code makes a test fail. The first test ties the table to the enum's full case list;
 * the tests that loop over the table rely on that for their coverage. Parsing is tested both
 * directly and through JSON.
 */
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikFoundation/SharedVocabulary/ErrorContext.hpp"
#include "TovikFoundation/SharedVocabulary/StandardizedError.hpp"

namespace tovik {
namespace {

namespace json = platform::json;

// What is expected of one code; the pointers refer to string literals, so rows own nothing.
struct CodeRow {
    StandardErrorCode code;
    const char* wire;
    const char* suggestion; // null: no default suggestion
};

// Rows stand in the enum's declaration order, which the first test checks position by position.
const CodeRow kCodes[] = {
    {StandardErrorCode::screenRecordingPermissionDenied, "PERMISSION_DENIED_SCREEN_RECORDING",
     "Grant Screen Recording permission in System Settings"},
    {StandardErrorCode::accessibilityPermissionDenied, "PERMISSION_DENIED_ACCESSIBILITY",
     "Grant Accessibility permission in System Settings"},
    {StandardErrorCode::eventSynthesizingPermissionDenied, "PERMISSION_DENIED_EVENT_SYNTHESIZING",
     "Grant event-synthesizing access in System Settings > Privacy & Security > Accessibility"},
    {StandardErrorCode::applicationNotFound, "APP_NOT_FOUND", "Ensure the application is installed and running"},
    {StandardErrorCode::windowNotFound, "WINDOW_NOT_FOUND", "Check that the application has open windows"},
    {StandardErrorCode::elementNotFound, "ELEMENT_NOT_FOUND", nullptr},
    {StandardErrorCode::sessionNotFound, "SESSION_NOT_FOUND", nullptr},
    {StandardErrorCode::snapshotNotFound, "SNAPSHOT_NOT_FOUND", nullptr},
    {StandardErrorCode::snapshotStale, "SNAPSHOT_STALE", nullptr},
    {StandardErrorCode::fileNotFound, "FILE_NOT_FOUND", nullptr},
    {StandardErrorCode::menuNotFound, "MENU_NOT_FOUND", nullptr},
    {StandardErrorCode::captureFailed, "CAPTURE_FAILED", nullptr},
    {StandardErrorCode::interactionFailed, "INTERACTION_FAILED", nullptr},
    {StandardErrorCode::browserTargetLocked, "BROWSER_TARGET_LOCKED", nullptr},
    {StandardErrorCode::accessibilityIncomplete, "ACCESSIBILITY_INCOMPLETE",
     "Run one fresh exact-window Accessibility observation, then use screenshot/OCR if it remains incomplete"},
    {StandardErrorCode::timeout, "TIMEOUT", "Try the operation again or increase the timeout"},
    {StandardErrorCode::cancelled, "CANCELLED", nullptr},
    {StandardErrorCode::invalidInput, "INVALID_INPUT", nullptr},
    {StandardErrorCode::invalidCoordinates, "INVALID_COORDINATES", nullptr},
    {StandardErrorCode::invalidDisplayIndex, "INVALID_DISPLAY_INDEX", nullptr},
    {StandardErrorCode::invalidWindowIndex, "INVALID_WINDOW_INDEX", nullptr},
    {StandardErrorCode::ambiguousAppIdentifier, "AMBIGUOUS_APP_IDENTIFIER",
     "Use a more specific application name or bundle ID"},
    {StandardErrorCode::fileIOError, "FILE_IO_ERROR", nullptr},
    {StandardErrorCode::configurationError, "CONFIGURATION_ERROR", nullptr},
    {StandardErrorCode::unknownError, "UNKNOWN_ERROR", nullptr},
    {StandardErrorCode::aiProviderUnavailable, "AI_PROVIDER_UNAVAILABLE", nullptr},
    {StandardErrorCode::aiAnalysisFailed, "AI_ANALYSIS_FAILED", nullptr},
};

TEST(StandardErrorCode, TableCoversEveryCaseInDeclarationOrder) {
    const auto cases = platform::allCases<StandardErrorCode>();
    // This has to be an ASSERT: it ends the test on a size mismatch, before the loop could index
    // past the end of the shorter table.
    ASSERT_EQ(cases.size(), std::size(kCodes));
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i], kCodes[i].code) << i;
}

TEST(StandardErrorCode, WireStringsParseAndRoundTripThroughJson) {
    for (const CodeRow& row : kCodes) {
        SCOPED_TRACE(row.wire);
        EXPECT_EQ(platform::rawValue(row.code), row.wire);
        EXPECT_EQ(platform::fromRawValue<StandardErrorCode>(row.wire), row.code);
        // Encoding must give the bare wire string in quotes, for example "TIMEOUT" with its
        // quotation marks, and no wrapping object. The same text is then decoded, which closes the
        // round trip.
        const std::string text = json::encode(row.code, json::CoderOptions::bridge());
        EXPECT_EQ(text, "\"" + std::string(row.wire) + "\"");
        EXPECT_EQ(json::decode<StandardErrorCode>(text, json::CoderOptions::bridge()), row.code);
    }
}

TEST(StandardErrorCode, DefaultRecoverySuggestions) {
    for (const CodeRow& row : kCodes) {
        SCOPED_TRACE(row.wire);
        if (row.suggestion) {
            // The expected literal is turned into a std::string so that the comparison is by
            // content with the optional's value.
            EXPECT_EQ(defaultRecoverySuggestion(row.code), std::string(row.suggestion));
        } else {
            EXPECT_EQ(defaultRecoverySuggestion(row.code), std::nullopt);
        }
    }
    // Pins the length of the one suggestion that the source splits over two literals, where a lost
    // or doubled space at the seam is easy to miss.
    EXPECT_EQ(defaultRecoverySuggestion(StandardErrorCode::accessibilityIncomplete)->size(), 102u);
}

TEST(StandardErrorCode, ParsingIsExactAndCaseSensitive) {
    EXPECT_EQ(platform::fromRawValue<StandardErrorCode>("TIMEOUT"), StandardErrorCode::timeout);
    // Near misses: wrong case, a space before or after, the empty string, a lower-case word that
    // is no code, and a valid code with a trailing newline. None may be trimmed or case-folded
    // into a match.
    for (const char* text : {"timeout", " TIMEOUT", "TIMEOUT ", "Timeout", "", "timeout_error", "APP_NOT_FOUND\n"}) {
        EXPECT_EQ(platform::fromRawValue<StandardErrorCode>(text), std::nullopt) << '"' << text << '"';
    }
}

TEST(StandardErrorCode, DecodingRefusesUnknownStringsAndNonStrings) {
    // The input is well-formed JSON holding a string, so the refusal comes from the value and not
    // from the parser: the kind is dataCorrupted and the message quotes the rejected text.
    try {
        (void)json::decode<StandardErrorCode>("\"timeout\"", json::CoderOptions::bridge());
        FAIL() << "decoded a lower-case code";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "Cannot initialize StandardErrorCode from invalid String value timeout");
    }
    // A number is refused for its type before any value is looked up, hence typeMismatch and not
    // dataCorrupted.
    try {
        (void)json::decode<StandardErrorCode>("15", json::CoderOptions::bridge());
        FAIL() << "decoded a number";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::typeMismatch);
    }
}

// A minimal implementer, to see the defaults every standardized error inherits.
class SampleStandardizedError final : public StandardizedError {
public:
    explicit SampleStandardizedError(StandardErrorCode code) : code_(code) {}
    StandardErrorCode standardCode() const override { return code_; }
    std::string userMessage() const override { return "sample message"; }
    // Pure virtual in the base, so it must be defined here although no test reads it.
    std::map<std::string, std::string> context() const override { return {}; }

private:
    StandardErrorCode code_;
};

TEST(StandardizedError, DefaultsDescribeByMessageAndSuggestByCode) {
    const SampleStandardizedError timeout(StandardErrorCode::timeout);
    EXPECT_EQ(timeout.errorDescription(), "sample message");
    EXPECT_EQ(timeout.localizedDescription(), "sample message");
    EXPECT_EQ(timeout.recoverySuggestion(), "Try the operation again or increase the timeout");
    // StandardizedError overrides neither failureReason() nor helpAnchor(), so these two show what
    // platform::Error itself answers.
    EXPECT_EQ(timeout.failureReason(), std::nullopt);
    EXPECT_EQ(timeout.helpAnchor(), std::nullopt);

    // A code without default advice must yield no suggestion at all, not an empty string.
    const SampleStandardizedError stale(StandardErrorCode::snapshotStale);
    EXPECT_EQ(stale.recoverySuggestion(), std::nullopt);
}

TEST(ErrorContext, LaterEntriesReplaceEarlierOnesAndValuesPrintAsText) {
    ErrorContext context;
    EXPECT_TRUE(context.build().empty());
    // The same key is added twice, once as a literal and once as a std::string; only "b" may
    // remain.
    context.add("k", "a");
    context.add("k", std::string("b"));
    context.add("n", std::int64_t{42});
    // A plain int, next to the 64-bit value above, must also print as a number and not be taken
    // for a bool or a double.
    context.add("count", 7);
    context.add("flag", true);
    // A whole double keeps its fraction digit, so 30.0 becomes "30.0" and stays distinguishable
    // from an integer.
    context.add("seconds", 30.0);
    const std::map<std::string, std::string> expected{
        {"k", "b"}, {"n", "42"}, {"count", "7"}, {"flag", "true"}, {"seconds", "30.0"}};
    EXPECT_EQ(context.build(), expected);
}

} // namespace
} // namespace tovik
