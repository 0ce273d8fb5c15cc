/*
 * Turns a capture error into a readable sentence and an exit code. factsOf is the one table for
 * both: it visits the stored case and returns text and number together, and errorDescription and
 * exitCode each take one half. The helpers above it build the texts that need more than joining
 * strings, such as an attached underlying error, an index range or a duration. code does not use
 * the table but reports the position of the stored case.
 */
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

#include <cmath>
#include <limits>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace tovik {

namespace {

// A null underlying error leaves the sentence unchanged; otherwise its description follows after
// one space.
std::string withUnderlying(std::string sentence, const std::exception_ptr& underlying) {
    if (underlying) sentence += " " + platform::localizedDescriptionOf(underlying);
    return sentence;
}

// The last index of a range of `count` items. The subtraction is checked: the one count it
// cannot be done for in 64 bits still prints its exact value.
std::string lastIndexText(std::int64_t count) {
    // A count of 3 gives "2", which the callers print as "0-2".
    if (const auto last = platform::checkedSubtract<std::int64_t>(count, 1)) return platform::text::describe(*last);
    return "-9223372036854775809";
}

std::string detectionDurationText(double seconds) {
    // Written as !(seconds > 0) so that NaN, for which > is false, is caught here with zero and
    // negative values. Neither NaN nor infinity may reach the millisecond conversion below, whose
    // result is dereferenced unchecked.
    if (!(seconds > 0) || !std::isfinite(seconds)) return platform::text::describe(seconds) + "s";
    if (seconds < 1) {
        // Below one second: whole milliseconds, halves away from zero, never shown as 0ms.
        double milliseconds = std::round(seconds * 1000);
        // 0.0004 s rounds to 0 and is raised to 1, so it prints as "1ms"; 0.25 s prints as
        // "250ms".
        if (milliseconds < 1) milliseconds = 1;
        return platform::text::describe(*platform::exactInteger<std::int64_t>(milliseconds)) + "ms";
    }
    // Whole seconds print as an integer only while they fit one; 2^63 and above take the
    // fixed form instead of overflowing the conversion.
    if (const auto whole = platform::exactInteger<std::int64_t>(seconds)) return platform::text::describe(*whole) + "s";
    return platform::text::fixed(seconds, 1) + "s";
}

std::string windowTitleNotFoundText(const CaptureError::WindowTitleNotFound& c) {
    std::string text = "Window with title containing '" + c.title + "' not found in " + c.application + ".";
    if (!c.availableWindows.empty()) text += " Available windows: " + c.availableWindows + ".";
    text += " Note: For URLs, try without the protocol (e.g., 'example.com:8080' instead of "
            "'http://example.com:8080').";
    return text;
}

std::string fileWriteErrorText(const CaptureError::FileWriteError& c) {
    std::string text = "Failed to write capture file to path: " + c.path + ".";
    // Without an underlying error the cause is unknown, so the text lists possible ones instead of
    // naming one.
    if (!c.underlying) {
        return text + " This may be due to insufficient permissions, missing directory, or disk space issues.";
    }
    const std::string description = platform::localizedDescriptionOf(c.underlying);
    // The cause is recognised by searching the description, in lower case so that "Permission
    // denied" and "permission denied" both match. Only this English wording is found; other text
    // reaches the last return, which appends it as it is.
    const std::string lower = platform::text::lowercased(description);
    // The first match wins: a text that holds both "permission" and "no such file" is reported as
    // a permission problem, and the underlying description is left out.
    if (lower.find("permission") != std::string::npos) {
        return text + " Permission denied - check that the directory is writable and the application has necessary "
                      "permissions.";
    }
    if (lower.find("no such file") != std::string::npos) {
        return text + " Directory does not exist - ensure the parent directory exists.";
    }
    if (lower.find("no space") != std::string::npos) return text + " Insufficient disk space available.";
    return text + " " + description;
}

// Shared by two cases that differ in exit code, 11 and 24, so their wording cannot drift apart.
const char* const kScreenRecordingText =
    "Screen recording permission is required. Please grant it in System Settings > Privacy & Security > Screen "
    "Recording.";

// Message and exit code of one case, filled by position in the braced returns of factsOf, so the
// fields must keep this order.
struct Facts {
    std::string description;
    std::int32_t exitCode;
};

Facts factsOf(const CaptureError& error) {
    using E = CaptureError;
    using platform::text::describe;
    // Each lambda names Facts as its return type because a braced list gives the compiler nothing
    // to deduce one from.
    return error.visit(platform::Overloaded{
        [](const E::CaptureCreationFailed& c) -> Facts {
            return {withUnderlying("Failed to create the screen capture.", c.underlying), 14};
        },
        [](const E::WindowTitleNotFound& c) -> Facts {
            return {windowTitleNotFoundText(c), 21};
        },
        [](const E::WindowCaptureFailed& c) -> Facts {
            return {withUnderlying("Failed to capture the specified window.", c.underlying), 16};
        },
        [](const E::FileWriteError& c) -> Facts {
            return {fileWriteErrorText(c), 17};
        },
        [](const E::AppNotFound& c) -> Facts {
            return {"Application with identifier '" + c.identifier + "' not found or is not running.", 18};
        },
        [](const E::InvalidWindowIndexOld& c) -> Facts {
            return {"Invalid window index: " + describe(c.index) + ".", 19};
        },
        [](const E::InvalidArgument& c) -> Facts {
            return {"Invalid argument: " + c.text, 20};
        },
        [](const E::UnknownError& c) -> Facts {
            return {"An unexpected error occurred: " + c.text, 1};
        },
        [](const E::NoWindowsFound& c) -> Facts {
            return {"The '" + c.application + "' process is running, but no capturable windows were found.", 7};
        },
        [](const E::FileIOError& c) -> Facts {
            return {"File I/O error: " + c.text, 22};
        },
        [](const E::CaptureFailure& c) -> Facts {
            return {"Capture failed: " + c.text, 23};
        },
        [](const E::InvalidDisplayIndex& c) -> Facts {
            return {"Invalid display index " + describe(c.index) + ". Available displays: 0-" +
                        lastIndexText(c.availableCount) + ".",
                    27};
        },
        [](const E::AmbiguousAppIdentifier& c) -> Facts {
            return {"Multiple applications match '" + c.identifier + "': " + c.candidates + ".", 28};
        },
        [](const E::InvalidWindowIndex& c) -> Facts {
            // Exit code 29 and the range set this apart from InvalidWindowIndexOld, which prints
            // the index alone and gives 19.
            return {"Invalid window index " + describe(c.index) + ". Available windows: 0-" +
                        lastIndexText(c.availableCount) + ".",
                    29};
        },
        [](const E::CaptureFailed& c) -> Facts {
            // Same wording as CaptureFailure; only the exit code tells them apart, 30 here and 23
            // there.
            return {"Capture failed: " + c.text, 30};
        },
        [](const E::DetectionTimedOut& c) -> Facts {
            return {
                "Element detection timed out after " + detectionDurationText(c.seconds) +
                    ". The application may be busy: ask again once it answers, or inspect the window with "
                    "the mode pixels for its screenshot alone.",
                32};
        },
        [](const E::NoDisplaysAvailable&) -> Facts {
            return {"No displays available for capture.", 10};
        },
        [](const E::NoDisplaysFound&) -> Facts {
            return {"No displays found on the system.", 32};
        },
        [](const E::ScreenRecordingPermissionDenied&) -> Facts {
            return {kScreenRecordingText, 11};
        },
        [](const E::AccessibilityPermissionDenied&) -> Facts {
            return {"Accessibility permission is required for some operations. Please grant it in System Settings > "
                    "Privacy & Security > Accessibility.",
                    12};
        },
        [](const E::AppleScriptPermissionDenied&) -> Facts {
            return {"An older Tovik component requested AppleScript Automation permission. Use a current native "
                    "Tovik CLI and Bridge host; do not grant Automation access.",
                    33};
        },
        [](const E::InvalidDisplayID&) -> Facts {
            return {"Invalid display ID provided.", 13};
        },
        [](const E::WindowNotFound&) -> Facts {
            return {"The specified window could not be found.", 15};
        },
        [](const E::PermissionDeniedScreenRecording&) -> Facts {
            return {kScreenRecordingText, 24};
        },
        [](const E::NoFrontmostApplication&) -> Facts {
            return {"No frontmost application found.", 25};
        },
        [](const E::InvalidCaptureArea&) -> Facts {
            return {"Invalid capture area specified.", 26};
        },
        [](const E::ImageConversionFailed&) -> Facts {
            return {"Failed to convert captured image to desired format.", 31};
        },
    });
}

} // namespace

// The optional always holds a value, since factsOf has a text for each case.
std::optional<std::string> CaptureError::errorDescription() const { return factsOf(*this).description; }
std::int32_t CaptureError::exitCode() const { return factsOf(*this).exitCode; }
// Depends on the order of the alternatives in storage_, so inserting or reordering one changes the
// codes after it; unrelated to exitCode.
std::int64_t CaptureError::code() const { return static_cast<std::int64_t>(storage_.index()); }

} // namespace tovik
