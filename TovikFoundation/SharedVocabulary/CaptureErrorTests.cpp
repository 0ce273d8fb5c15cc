#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "Platform/Testing/JsonTesting.hpp"
#include "TovikFoundation/SharedVocabulary/CommandResult.hpp"

namespace tovik {
namespace {

namespace json = platform::json;

const std::string kScreenRecording =
    "Screen recording permission is required. Please grant it in System Settings > Privacy & Security > Screen "
    "Recording.";
const std::string kTimeoutTail = ". The application may be busy: ask again once it answers, or inspect the "
                                 "window with the mode pixels for its screenshot alone.";

std::exception_ptr described(const std::string& text) {
    return std::make_exception_ptr(platform::ErrorObject(
        "Test", 1, platform::UserInfo{{std::string(platform::NSLocalizedDescriptionKey), text}}));
}

TEST(CaptureError, DescriptionsAndExitCodes) {
    struct Row {
        CaptureError error;
        std::string description;
        std::int32_t exitCode;
    };
    const Row rows[] = {
        {CaptureError::captureCreationFailed(), "Failed to create the screen capture.", 14},
        {CaptureError::captureCreationFailed(described("Stream refused.")),
         "Failed to create the screen capture. Stream refused.", 14},
        {CaptureError::windowTitleNotFound("Inbox", "Mail", "Drafts, Sent"),
         "Window with title containing 'Inbox' not found in Mail. Available windows: Drafts, Sent. Note: For URLs, "
         "try without the protocol (e.g., 'example.com:8080' instead of 'http://example.com:8080').",
         21},
        {CaptureError::windowCaptureFailed(), "Failed to capture the specified window.", 16},
        {CaptureError::windowCaptureFailed(described("Gone.")), "Failed to capture the specified window. Gone.", 16},
        {CaptureError::fileWriteError("/tmp/a.png"),
         "Failed to write capture file to path: /tmp/a.png. This may be due to insufficient permissions, missing "
         "directory, or disk space issues.",
         17},
        {CaptureError::appNotFound("com.apple.Safari"),
         "Application with identifier 'com.apple.Safari' not found or is not running.", 18},
        {CaptureError::invalidWindowIndexOld(4), "Invalid window index: 4.", 19},
        {CaptureError::invalidArgument("--mode"), "Invalid argument: --mode", 20},
        {CaptureError::unknownError("x"), "An unexpected error occurred: x", 1},
        {CaptureError::noWindowsFound("Dock"), "The 'Dock' process is running, but no capturable windows were found.", 7},
        {CaptureError::fileIOError("x"), "File I/O error: x", 22},
        {CaptureError::captureFailure("x"), "Capture failed: x", 23},
        {CaptureError::invalidDisplayIndex(3, 2), "Invalid display index 3. Available displays: 0-1.", 27},
        {CaptureError::invalidDisplayIndex(0, 0), "Invalid display index 0. Available displays: 0--1.", 27},
        {CaptureError::invalidDisplayIndex(0, std::numeric_limits<std::int64_t>::min()),
         "Invalid display index 0. Available displays: 0--9223372036854775809.", 27},
        {CaptureError::ambiguousAppIdentifier("Sa", "Safari, Safari Preview"),
         "Multiple applications match 'Sa': Safari, Safari Preview.", 28},
        {CaptureError::invalidWindowIndex(5, 3), "Invalid window index 5. Available windows: 0-2.", 29},
        {CaptureError::captureFailed("x"), "Capture failed: x", 30},
        {CaptureError::detectionTimedOut(0.5), "Element detection timed out after 500ms" + kTimeoutTail, 32},
        {CaptureError::noDisplaysAvailable(), "No displays available for capture.", 10},
        {CaptureError::noDisplaysFound(), "No displays found on the system.", 32},
        {CaptureError::screenRecordingPermissionDenied(), kScreenRecording, 11},
        {CaptureError::accessibilityPermissionDenied(),
         "Accessibility permission is required for some operations. Please grant it in System Settings > Privacy & "
         "Security > Accessibility.",
         12},
        {CaptureError::appleScriptPermissionDenied(),
         "An older Tovik component requested AppleScript Automation permission. Use a current native Tovik CLI and "
         "Bridge host; do not grant Automation access.",
         33},
        {CaptureError::invalidDisplayID(), "Invalid display ID provided.", 13},
        {CaptureError::windowNotFound(), "The specified window could not be found.", 15},
        {CaptureError::permissionDeniedScreenRecording(), kScreenRecording, 24},
        {CaptureError::noFrontmostApplication(), "No frontmost application found.", 25},
        {CaptureError::invalidCaptureArea(), "Invalid capture area specified.", 26},
        {CaptureError::imageConversionFailed(), "Failed to convert captured image to desired format.", 31},
    };
    std::set<std::size_t> casesSeen;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        casesSeen.insert(row.error.storage().index());
        EXPECT_EQ(row.error.errorDescription(), row.description);
        EXPECT_EQ(row.error.localizedDescription(), row.description);
        EXPECT_EQ(row.error.exitCode(), row.exitCode);
        EXPECT_EQ(row.error.recoverySuggestion(), std::nullopt);
        EXPECT_EQ(row.error.failureReason(), std::nullopt);
    }
    EXPECT_EQ(casesSeen.size(), std::variant_size_v<CaptureError::Storage>);
    EXPECT_EQ(CaptureError::captureCreationFailed().errorDescription()->size(), 36u);
}

TEST(CaptureError, WindowTitleNotFoundWithoutAvailableWindowsStillEndsWithTheNote) {
    EXPECT_EQ(CaptureError::windowTitleNotFound("x", "App", "").localizedDescription(),
              "Window with title containing 'x' not found in App. Note: For URLs, try without the protocol (e.g., "
              "'example.com:8080' instead of 'http://example.com:8080').");
}

TEST(CaptureError, FileWriteErrorExplainsTheUnderlyingError) {
    const std::string head = "Failed to write capture file to path: /p.";
    struct Row {
        std::string underlying;
        std::string tail;
    };
    const Row rows[] = {
        {"Operation not permitted", " Operation not permitted"},
        {"PERMISSION was refused", " Permission denied - check that the directory is writable and the application "
                                   "has necessary permissions."},
        {"You don\u2019t have permission.", " Permission denied - check that the directory is writable and the "
                                            "application has necessary permissions."},
        {"No such file or directory", " Directory does not exist - ensure the parent directory exists."},
        {"No space left on device", " Insufficient disk space available."},
        // The first matching rule wins.
        {"no such file, and no space", " Directory does not exist - ensure the parent directory exists."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CaptureError::fileWriteError("/p", described(row.underlying)).localizedDescription(), head + row.tail);
    }
    const std::exception_ptr posix = std::make_exception_ptr(platform::PosixError(ENOSPC, "write", "/p"));
    const std::string posixText = CaptureError::fileWriteError("/p", posix).localizedDescription();
    EXPECT_EQ(posixText.substr(0, head.size()), head);
}

TEST(CaptureError, DetectionDurationText) {
    struct Row {
        double seconds;
        const char* text;
    };
    const Row rows[] = {
        {0.5, "500ms"},
        {0.25, "250ms"},
        {0.0004, "1ms"},
        {0.0005, "1ms"},
        {0.0015, "2ms"},
        {0.9999, "1000ms"},
        {1, "1s"},
        {30, "30s"},
        {1.5, "1.5s"},
        {2.75, "2.8s"},
        {2.25, "2.2s"},
        {0, "0.0s"},
        {-0.0, "-0.0s"},
        {-2, "-2.0s"},
        {std::numeric_limits<double>::infinity(), "infs"},
        {-std::numeric_limits<double>::infinity(), "-infs"},
        {std::nan(""), "nans"},
        {9007199254740992.0, "9007199254740992s"},
        {9223372036854774784.0, "9223372036854774784s"},
        // 2^63 no longer fits a 64-bit integer: the fixed form, not an overflowing conversion.
        {9223372036854775808.0, "9223372036854775808.0s"},
        {1e300, ""},
    };
    for (const Row& row : rows) {
        const std::string description = CaptureError::detectionTimedOut(row.seconds).localizedDescription();
        const std::string prefix = "Element detection timed out after ";
        ASSERT_EQ(description.substr(0, prefix.size()), prefix);
        ASSERT_GE(description.size(), prefix.size() + kTimeoutTail.size());
        const std::string duration =
            description.substr(prefix.size(), description.size() - prefix.size() - kTimeoutTail.size());
        if (std::string(row.text).empty()) {
            EXPECT_EQ(duration.substr(0, 4), "1000");
            EXPECT_EQ(duration.substr(duration.size() - 3), ".0s");
        } else {
            EXPECT_EQ(duration, row.text) << row.seconds;
        }
    }
}

TEST(CommandResult, Json) {
    const auto options = json::CoderOptions::shared();
    EXPECT_EQ(json::encode(CommandResult{true, std::nullopt, std::nullopt}, json::CoderOptions::bridge()),
              R"({"success":true})");
    platform::testing::expectJsonEquals(json::encode(CommandResult{false, "out", "err"}, options),
                                        R"({"success":false,"output":"out","error":"err"})");
    const auto decoded = json::decode<CommandResult>(R"({"success": false, "error": "x"})", options);
    EXPECT_EQ(decoded, (CommandResult{false, std::nullopt, "x"}));
    EXPECT_EQ(json::decode<CommandResult>(R"({"success": true, "output": null, "extra": 1})", options),
              (CommandResult{true, std::nullopt, std::nullopt}));
    try {
        (void)json::decode<CommandResult>(R"({"output": "x"})", options);
        FAIL() << "decoded without success";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.key()->stringValue, "success");
    }
}

} // namespace
} // namespace tovik
