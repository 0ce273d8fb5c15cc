#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "TovikFoundation/SharedVocabulary/ErrorContextBuilder.hpp"

namespace tovik {
namespace {

using Code = StandardErrorCode;
using Category = ErrorCategory;
using Context = TovikError::Context;

struct Row {
    TovikError error;
    std::string description;
    Code code;
    Category category;
    Context context;
    std::optional<std::string> suggestedAction;
};

std::vector<Row> rows() {
    return {
        {TovikError::appNotFound("Safari"),
         "Application 'Safari' not found",
         Code::applicationNotFound,
         Category::automation,
         {{"app", "Safari"}},
         std::nullopt},
        {TovikError::ambiguousAppIdentifier("Sa", {"Safari", "Safari Technology Preview"}),
         "Multiple apps match 'Sa'. Did you mean: Safari, Safari Technology Preview",
         Code::ambiguousAppIdentifier,
         Category::automation,
         {{"identifier", "Sa"}, {"suggestions", "Safari, Safari Technology Preview"}},
         "Try one of: Safari, Safari Technology Preview"},
        {TovikError::ambiguousAppIdentifier("x", {}),
         "Multiple apps match 'x'. Did you mean: ",
         Code::ambiguousAppIdentifier,
         Category::automation,
         {{"identifier", "x"}, {"suggestions", ""}},
         "Try one of: "},
        {TovikError::windowNotFound(),
         "Window not found",
         Code::windowNotFound,
         Category::automation,
         {},
         std::nullopt},
        {TovikError::windowNotFound("title=Inbox"),
         "Window not found: title=Inbox",
         Code::windowNotFound,
         Category::automation,
         {{"criteria", "title=Inbox"}},
         std::nullopt},
        {TovikError::elementNotFound("B7"),
         "Element not found: B7",
         Code::elementNotFound,
         Category::automation,
         {{"element", "B7"}},
         std::nullopt},
        {TovikError::ambiguousElement("OK"),
         "Multiple elements match: OK",
         Code::elementNotFound,
         Category::automation,
         {{"element", "OK"}},
         std::nullopt},
        {TovikError::menuNotFound("Finder"),
         "Menu not found for application: Finder",
         Code::menuNotFound,
         Category::automation,
         {{"application", "Finder"}},
         std::nullopt},
        {TovikError::menuItemNotFound("File > Save"),
         "Menu item not found: File > Save",
         Code::menuNotFound,
         Category::automation,
         {{"item", "File > Save"}},
         std::nullopt},
        {TovikError::sessionNotFound("s1"),
         "Session not found or expired: s1",
         Code::sessionNotFound,
         Category::session,
         {{"session_id", "s1"}},
         std::nullopt},
        {TovikError::snapshotNotFound("snap"),
         "Snapshot not found or expired: snap",
         Code::snapshotNotFound,
         Category::session,
         {{"snapshot_id", "snap"}},
         std::nullopt},
        {TovikError::snapshotNotAvailable("No snapshot yet."),
         "No snapshot yet.",
         Code::snapshotNotFound,
         Category::session,
         {{"message", "No snapshot yet."}},
         "Inspect the window again with desktop_inspect for a fresh snapshot."},
        {TovikError::snapshotStale("window moved"),
         "Snapshot is stale: window moved. Inspect the window again with desktop_inspect for a fresh "
         "snapshot.",
         Code::snapshotNotFound,
         Category::session,
         {},
         std::nullopt},
        // A text that ends its own sentence keeps one full stop.
        {TovikError::snapshotStale("Window moved."),
         "Snapshot is stale: Window moved. Inspect the window again with desktop_inspect for a fresh "
         "snapshot.",
         Code::snapshotNotFound,
         Category::session,
         {},
         std::nullopt},
        {TovikError::snapshotLeaseSpent("ps1_0123"),
         "Snapshot is stale: Snapshot 'ps1_0123' already drove a mutation whose result requires a fresh "
         "observation. Inspect the window again with desktop_inspect for a fresh snapshot.",
         Code::snapshotNotFound,
         Category::session,
         {},
         std::nullopt},
        {TovikError::captureFailed("no image"),
         "Capture failed: no image",
         Code::captureFailed,
         Category::automation,
         {{"reason", "no image"}},
         std::nullopt},
        {TovikError::clickFailed("r"),
         "Click failed: r",
         Code::interactionFailed,
         Category::automation,
         {{"reason", "r"}},
         std::nullopt},
        {TovikError::typeFailed("r"),
         "Type failed: r",
         Code::interactionFailed,
         Category::automation,
         {{"reason", "r"}},
         std::nullopt},
        {TovikError::fileIOError("disk"),
         "File I/O error: disk",
         Code::fileIOError,
         Category::io,
         {{"reason", "disk"}},
         std::nullopt},
        {TovikError::commandFailed("r"),
         "Command failed: r",
         Code::interactionFailed,
         Category::automation,
         {{"reason", "r"}},
         std::nullopt},
        {TovikError::accessibilityIncomplete("Tree cut short."),
         "Tree cut short.",
         Code::accessibilityIncomplete,
         Category::automation,
         {{"message", "Tree cut short."}},
         "Run one fresh exact-window Accessibility observation, then use screenshot/OCR if it remains "
         "incomplete"},
        {TovikError::timeout("r"),
         "Operation timed out: r",
         Code::timeout,
         Category::automation,
         {{"reason", "r"}},
         std::nullopt},
        {TovikError::invalidInput("m"),
         "Invalid input: m",
         Code::invalidInput,
         Category::validation,
         {{"message", "m"}},
         std::nullopt},
        {TovikError::encodingError("m"),
         "Encoding error: m",
         Code::unknownError,
         Category::validation,
         {{"message", "m"}},
         std::nullopt},
        {TovikError::aiProviderError("m"),
         "AI provider error: m",
         Code::aiAnalysisFailed,
         Category::ai,
         {{"message", "m"}},
         "Check your API key and network connection"},
        {TovikError::serviceUnavailable("m"),
         "Service unavailable: m",
         Code::unknownError,
         Category::configuration,
         {{"message", "m"}},
         "Ensure all required services are running"},
        {TovikError::networkError("m"),
         "Network error: m",
         Code::unknownError,
         Category::network,
         {{"message", "m"}},
         std::nullopt},
        {TovikError::apiError(-503, "m"),
         "API error (-503): m",
         Code::unknownError,
         Category::network,
         {{"code", "-503"}, {"message", "m"}},
         std::nullopt},
        {TovikError::authenticationFailed("m"),
         "Authentication failed: m",
         Code::unknownError,
         Category::network,
         {{"message", "m"}},
         std::nullopt},
        {TovikError::rateLimited(std::nullopt, "m"),
         "Rate limited: m",
         Code::unknownError,
         Category::network,
         {{"message", "m"}},
         std::nullopt},
        {TovikError::rateLimited(2.9, "m"),
         "Rate limited (retry after 2s): m",
         Code::unknownError,
         Category::network,
         {{"message", "m"}, {"retryAfter", "2.9"}},
         std::nullopt},
        {TovikError::rateLimited(30, "m"),
         "Rate limited (retry after 30s): m",
         Code::unknownError,
         Category::network,
         {{"message", "m"}, {"retryAfter", "30.0"}},
         std::nullopt},
        {TovikError::serverError("m"),
         "Server error: m",
         Code::unknownError,
         Category::network,
         {{"message", "m"}},
         std::nullopt},
        {TovikError::notFound("m"),
         "Not found: m",
         Code::unknownError,
         Category::unknown,
         {{"message", "m"}},
         std::nullopt},
        {TovikError::permissionDenied("m"),
         "Permission denied: m",
         Code::unknownError,
         Category::permissions,
         {{"message", "m"}},
         std::nullopt},
        {TovikError::notImplemented("m"),
         "Not implemented: m",
         Code::unknownError,
         Category::unknown,
         {{"message", "m"}},
         std::nullopt},
        {TovikError::operationError("m"),
         "m",
         Code::unknownError,
         Category::unknown,
         {{"message", "m"}},
         std::nullopt},
        {TovikError::permissionDeniedScreenRecording(),
         "Screen Recording permission is required",
         Code::screenRecordingPermissionDenied,
         Category::permissions,
         {},
         "Grant Screen Recording permission in System Settings \u2192 Privacy & Security \u2192 Screen "
         "Recording"},
        {TovikError::permissionDeniedAccessibility(),
         "Accessibility permission is required",
         Code::accessibilityPermissionDenied,
         Category::permissions,
         {},
         "Grant Accessibility permission in System Settings \u2192 Privacy & Security \u2192 Accessibility"},
        {TovikError::permissionDeniedEventSynthesizing(),
         "Event-synthesizing permission is required",
         Code::eventSynthesizingPermissionDenied,
         Category::permissions,
         {},
         "Grant event-synthesizing access in System Settings \u2192 Privacy & Security \u2192 Accessibility"},
        {TovikError::displayNotFound(),
         "Display not found",
         Code::invalidDisplayIndex,
         Category::automation,
         {},
         std::nullopt},
        {TovikError::captureTimeout(),
         "Screen capture timed out",
         Code::timeout,
         Category::automation,
         {},
         std::nullopt},
        {TovikError::invalidCoordinates(),
         "Invalid coordinates provided",
         Code::invalidCoordinates,
         Category::automation,
         {},
         std::nullopt},
        {TovikError::noAIProviderAvailable(),
         "No AI provider available",
         Code::aiProviderUnavailable,
         Category::ai,
         {},
         "Configure an AI provider and API key in settings"},
    };
}

TEST(TovikError, EveryCaseDescribesCodesAndCategorizesItself) {
    std::set<std::size_t> casesSeen;
    for (const Row& row : rows()) {
        const TovikError& error = row.error;
        SCOPED_TRACE(row.description);
        casesSeen.insert(error.storage().index());
        EXPECT_EQ(error.errorDescription(), row.description);
        EXPECT_EQ(error.userMessage(), row.description);
        EXPECT_EQ(error.localizedDescription(), row.description);
        EXPECT_EQ(error.standardCode(), row.code);
        EXPECT_EQ(error.errorCode(), platform::rawValue(row.code));
        EXPECT_EQ(error.category(), row.category);
        EXPECT_EQ(error.context(), row.context);
        EXPECT_EQ(error.suggestedAction(), row.suggestedAction);
        // The localized recovery suggestion follows the code, not the case's suggested action.
        EXPECT_EQ(error.recoverySuggestion(), defaultRecoverySuggestion(row.code));
        EXPECT_EQ(error.isRecoverable(), row.category == Category::permissions ||
                                             row.category == Category::configuration ||
                                             row.category == Category::network);
        EXPECT_EQ(error.failureReason(), std::nullopt);
        EXPECT_EQ(error.helpAnchor(), std::nullopt);
        EXPECT_EQ(error.code(), static_cast<std::int64_t>(error.storage().index()));
    }
    EXPECT_EQ(casesSeen.size(), std::variant_size_v<TovikError::Storage>);
}

TEST(TovikError, KeptAsSpecifiedQuirks) {
    // Stale snapshots report the not-found code, and a generic permission denial the unknown code.
    EXPECT_EQ(TovikError::snapshotStale("x").standardCode(), Code::snapshotNotFound);
    const TovikError denied = TovikError::permissionDenied("m");
    EXPECT_EQ(denied.standardCode(), Code::unknownError);
    EXPECT_TRUE(denied.isRecoverable());
    EXPECT_EQ(denied.suggestedAction(), std::nullopt);
    EXPECT_FALSE(TovikError::encodingError("m").isRecoverable());
    EXPECT_TRUE(TovikError::serviceUnavailable("m").isRecoverable());
    // The permission suggestion differs from the standard code's recovery suggestion.
    EXPECT_EQ(TovikError::permissionDeniedAccessibility().recoverySuggestion(),
              "Grant Accessibility permission in System Settings");
}

TEST(TovikError, ComposingFactories) {
    EXPECT_EQ(TovikError::interactionFailed("click", "no target"),
              TovikError::operationError("Failed to perform click: no target"));
    EXPECT_EQ(TovikError::invalidInput("amount", "must be positive").localizedDescription(),
              "Invalid input: Invalid amount: must be positive");
    EXPECT_EQ(TovikError::invalidCoordinates(1.5, -2), TovikError::invalidCoordinates());
    EXPECT_EQ(TovikError::ambiguousAppIdentifier("Sa", {"A", "B"}).context().at("suggestions"), "A, B");

    struct TimeoutRow {
        double duration;
        const char* expected;
    };
    const TimeoutRow timeouts[] = {
        {5, "Operation timed out: Operation 'scroll' timed out after 5 seconds"},
        {5.99, "Operation timed out: Operation 'scroll' timed out after 5 seconds"},
        {-0.5, "Operation timed out: Operation 'scroll' timed out after 0 seconds"},
        {-2.5, "Operation timed out: Operation 'scroll' timed out after -2 seconds"},
        // Outside the 64-bit range the whole seconds are still shown exactly, never wrapped.
        {9223372036854775808.0, "Operation timed out: Operation 'scroll' timed out after 9223372036854775808 seconds"},
        {1e20, "Operation timed out: Operation 'scroll' timed out after 100000000000000000000 seconds"},
        {std::numeric_limits<double>::infinity(), "Operation timed out: Operation 'scroll' timed out after inf seconds"},
        {std::nan(""), "Operation timed out: Operation 'scroll' timed out after nan seconds"},
    };
    for (const TimeoutRow& row : timeouts) {
        const TovikError error = TovikError::timeout("scroll", row.duration);
        EXPECT_EQ(error.localizedDescription(), row.expected);
        ASSERT_TRUE(error.is<TovikError::Timeout>());
    }
}

TEST(TovikError, RateLimitTextsStayDefinedForAnyRetryAfter) {
    struct RateRow {
        double retryAfter;
        const char* description;
        const char* contextText;
    };
    const RateRow rates[] = {
        {2.9, "Rate limited (retry after 2s): m", "2.9"},
        {2.5, "Rate limited (retry after 2s): m", "2.5"},
        {0.25, "Rate limited (retry after 0s): m", "0.25"},
        {-1.5, "Rate limited (retry after -1s): m", "-1.5"},
        {1e19, "Rate limited (retry after 10000000000000000000s): m", "1e+19"},
        {std::numeric_limits<double>::infinity(), "Rate limited (retry after infs): m", "inf"},
        {-std::numeric_limits<double>::infinity(), "Rate limited (retry after -infs): m", "-inf"},
        {std::nan(""), "Rate limited (retry after nans): m", "nan"},
    };
    for (const RateRow& row : rates) {
        const TovikError error = TovikError::rateLimited(row.retryAfter, "m");
        EXPECT_EQ(error.localizedDescription(), row.description);
        EXPECT_EQ(error.context().at("retryAfter"), row.contextText);
    }
}

TEST(TovikError, EqualityIsByCaseAndValues) {
    EXPECT_EQ(TovikError::appNotFound("a"), TovikError::appNotFound("a"));
    EXPECT_NE(TovikError::appNotFound("a"), TovikError::appNotFound("b"));
    EXPECT_NE(TovikError::elementNotFound("a"), TovikError::ambiguousElement("a"));
    EXPECT_NE(TovikError::windowNotFound(), TovikError::windowNotFound(""));
}

TEST(ErrorCategory, RawStringsAndDefaults) {
    struct CategoryRow {
        Category category;
        const char* raw;
        const char* suggestion;
    };
    const CategoryRow table[] = {
        {Category::permissions, "permissions", "Please grant the required permissions in System Settings"},
        {Category::automation, "automation", nullptr},
        {Category::configuration, "configuration", "Please check your configuration settings"},
        {Category::ai, "ai", "Please verify your API key and model settings"},
        {Category::io, "io", nullptr},
        {Category::network, "network", "Please check your internet connection and try again"},
        {Category::session, "session", nullptr},
        {Category::validation, "validation", nullptr},
        {Category::unknown, "unknown", nullptr},
    };
    ASSERT_EQ(platform::allCases<Category>().size(), std::size(table));
    for (const CategoryRow& row : table) {
        EXPECT_EQ(platform::rawValue(row.category), row.raw);
        EXPECT_EQ(platform::fromRawValue<Category>(row.raw), row.category);
        EXPECT_EQ(defaultSuggestedAction(row.category),
                  row.suggestion ? std::optional<std::string>(row.suggestion) : std::nullopt);
    }
    EXPECT_EQ(platform::fromRawValue<Category>("Network"), std::nullopt);
}

TEST(ErrorContextBuilder, IsAValueAndSkipsAbsentValues) {
    const ErrorContextBuilder empty;
    const ErrorContextBuilder one = empty.with("app", std::string("Safari"));
    const ErrorContextBuilder two = one.with("pid", std::int32_t{42}).with("ok", true).with("missing", std::optional<std::string>());
    EXPECT_TRUE(empty.build().empty());
    EXPECT_EQ(one.build(), (Context{{"app", "Safari"}}));
    EXPECT_EQ(two.build(), (Context{{"app", "Safari"}, {"pid", "42"}, {"ok", "true"}}));
    EXPECT_EQ(two.with("app", "Finder").with("pid", std::optional<double>()).build(),
              (Context{{"app", "Finder"}, {"pid", "42"}, {"ok", "true"}}));
    EXPECT_EQ(empty.with("delay", std::optional<double>(0.5)).build(), (Context{{"delay", "0.5"}}));
}

} // namespace
} // namespace tovik
