/*
 * Turns each case of TovikError into the message, code, category, context and advice that its
 * public methods return. Those methods all go through factsOf(), which visits the stored case and
 * builds one Facts record; each method then picks a single field from it. Nothing is cached, so
 * the answers depend only on the payload the error was made with. The factories defined here
 * merely compose a text and pass it to a simpler factory, which means the prefix added by
 * factsOf() still goes in front of it. Numbers are put into words by the helpers at the top.
 */
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"

namespace tovik {

namespace {

using Code = StandardErrorCode;
using Category = ErrorCategory;

// Puts ", " before every item but the first, so {"A", "B"} gives "A, B", one item stands alone and
// an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += items[i];
    }
    return text;
}

// Whole seconds, rounded toward zero. A value outside the 64-bit range is still shown exactly
// (every double that large is whole), and a value that is not a number shows as such, instead
// of converting with undefined results.
std::string wholeSeconds(double seconds) {
    // The conversion yields no value when the result does not fit, which sends the number on to
    // the lines below. Within range 30.9 becomes "30".
    if (const auto whole = platform::truncatingInteger<std::int64_t>(seconds)) return platform::text::describe(*whole);
    // For example 1e19 is beyond the signed 64-bit maximum of about 9.22e18 and prints as
    // "10000000000000000000", without an exponent. Infinities and NaN fail this test and are
    // described as they are.
    if (std::isfinite(seconds)) return fmt::format("{:.0f}", std::trunc(seconds));
    return platform::text::describe(seconds);
}

// What one case says about itself; every aspect of the error reads from here, so each case is
// described in one place.
struct Facts {
    // factsOf() fills these fields by position, so their order here must match every braced return
    // there.
    std::string description;
    Code code;
    Category category;
    TovikError::Context context;
    // Advice specific to the case. It is separate from the code's default suggestion:
    // WindowNotFound leaves this empty although defaultRecoverySuggestion() has a text for
    // windowNotFound.
    std::optional<std::string> suggestedAction;
};

Facts factsOf(const TovikError& error) {
    using E = TovikError;
    // One lambda per case and no catch-all, so a case added to the class needs its own lambda
    // here. Each lambda spells out its return type because a braced list alone gives the compiler
    // nothing to deduce from.
    return error.visit(platform::Overloaded{
        [](const E::AppNotFound& c) -> Facts {
            // Without near matches the message stays short, and neither a "nearest" entry nor
            // advice is given.
            if (c.nearest.empty())
                return {"Application '" + c.name + "' not found",
                        Code::applicationNotFound,
                        Category::automation,
                        {{"app", c.name}},
                        std::nullopt};
            // For "Notes" with the one near match "Sticky Notes (PID:812)" the message ends in
            // "nearest: Sticky Notes (PID:812)". The advice asks for an exact name and does not
            // offer the near match as a replacement.
            const std::string list = joined(c.nearest);
            return {"Application '" + c.name +
                        "' not found: no running application has that name; nearest: " + list,
                    Code::applicationNotFound,
                    Category::automation,
                    {{"app", c.name}, {"nearest", list}},
                    "Name the application by its whole name, its bundle identifier or its PID"};
        },
        [](const E::AmbiguousAppIdentifier& c) -> Facts {
            // Joined once and used three times, so the message, the context and the advice show
            // the same candidates in the same order.
            const std::string list = joined(c.suggestions);
            return {"Multiple apps match '" + c.identifier + "'. Did you mean: " + list, Code::ambiguousAppIdentifier,
                    Category::automation, {{"identifier", c.identifier}, {"suggestions", list}},
                    "Try one of: " + list};
        },
        [](const E::WindowNotFound& c) -> Facts {
            // Only a missing value takes this branch; criteria that are present but empty still go
            // to the longer form and into the context.
            if (!c.criteria)
                return {"Window not found", Code::windowNotFound, Category::automation, {}, std::nullopt};
            return {"Window not found: " + *c.criteria, Code::windowNotFound, Category::automation,
                    {{"criteria", *c.criteria}}, std::nullopt};
        },
        [](const E::ElementNotFound& c) -> Facts {
            return {"Element not found: " + c.text, Code::elementNotFound, Category::automation, {{"element", c.text}},
                    std::nullopt};
        },
        [](const E::AmbiguousElement& c) -> Facts {
            // Shares its code and context key with ElementNotFound. A caller that looks only at
            // standardCode() cannot tell no match from several; the message and code() can.
            return {"Multiple elements match: " + c.text, Code::elementNotFound, Category::automation,
                    {{"element", c.text}}, std::nullopt};
        },
        [](const E::MenuNotFound& c) -> Facts {
            return {"Menu not found for application: " + c.application, Code::menuNotFound, Category::automation,
                    {{"application", c.application}}, std::nullopt};
        },
        [](const E::MenuItemNotFound& c) -> Facts {
            // Shares the code of MenuNotFound; the context key tells them apart, "item" here and
            // "application" there.
            return {"Menu item not found: " + c.item, Code::menuNotFound, Category::automation, {{"item", c.item}},
                    std::nullopt};
        },
        [](const E::SessionNotFound& c) -> Facts {
            return {"Session not found or expired: " + c.id, Code::sessionNotFound, Category::session,
                    {{"session_id", c.id}}, std::nullopt};
        },
        [](const E::SnapshotNotFound& c) -> Facts {
            return {"Snapshot not found or expired: " + c.id, Code::snapshotNotFound, Category::session,
                    {{"snapshot_id", c.id}}, std::nullopt};
        },
        [](const E::SnapshotNotAvailable& c) -> Facts {
            // The caller's message is used as it is, without a prefix, and the request to observe
            // again goes into the advice. SnapshotStale below does the reverse and puts it into
            // the message.
            return {c.message,
                    Code::snapshotNotFound,
                    Category::session,
                    {{"message", c.message}},
                    std::string(FreshObservationHint::refresh)};
        },
        // Reported as not found, like the other snapshot cases: callers recover from both by
        // observing again. A text that ends its own sentence is not given a second full stop.
        [](const E::SnapshotStale& c) -> Facts {
            // Both branches are views into the payload, which outlives this call; the copy is made
            // when the message is built. "Window moved." becomes "Window moved" and gets its full
            // stop back below. An empty text does not end with a full stop, so the subtraction is
            // never made on size zero. At most one full stop is removed, so a text ending in three
            // still shows three.
            const std::string_view text = std::string_view(c.text).ends_with('.')
                                              ? std::string_view(c.text).substr(0, c.text.size() - 1)
                                              : std::string_view(c.text);
            // The hint is already part of this message, so the suggested action is left empty; the
            // context is empty too.
            return {"Snapshot is stale: " + std::string(text) + ". " +
                        std::string(FreshObservationHint::refresh),
                    Code::snapshotNotFound,
                    Category::session,
                    {},
                    std::nullopt};
        },
        [](const E::CaptureFailed& c) -> Facts {
            return {"Capture failed: " + c.reason, Code::captureFailed, Category::automation, {{"reason", c.reason}},
                    std::nullopt};
        },
        [](const E::ClickFailed& c) -> Facts {
            return {"Click failed: " + c.reason, Code::interactionFailed, Category::automation, {{"reason", c.reason}},
                    std::nullopt};
        },
        [](const E::TypeFailed& c) -> Facts {
            return {"Type failed: " + c.reason, Code::interactionFailed, Category::automation, {{"reason", c.reason}},
                    std::nullopt};
        },
        [](const E::FileIOError& c) -> Facts {
            return {"File I/O error: " + c.reason, Code::fileIOError, Category::io, {{"reason", c.reason}},
                    std::nullopt};
        },
        [](const E::CommandFailed& c) -> Facts {
            return {"Command failed: " + c.reason, Code::interactionFailed, Category::automation,
                    {{"reason", c.reason}}, std::nullopt};
        },
        [](const E::AccessibilityIncomplete& c) -> Facts {
            // The advice has the same wording as this code's entry in defaultRecoverySuggestion()
            // but is a separate literal, so a change to one has to be made in the other to keep
            // them alike.
            return {c.message, Code::accessibilityIncomplete, Category::automation, {{"message", c.message}},
                    "Run one fresh exact-window Accessibility observation, then use screenshot/OCR if it remains "
                    "incomplete"};
        },
        [](const E::Timeout& c) -> Facts {
            return {"Operation timed out: " + c.reason, Code::timeout, Category::automation, {{"reason", c.reason}},
                    std::nullopt};
        },
        [](const E::InvalidInput& c) -> Facts {
            return {"Invalid input: " + c.message, Code::invalidInput, Category::validation, {{"message", c.message}},
                    std::nullopt};
        },
        [](const E::EncodingError& c) -> Facts {
            // No standard code exists for encoding trouble, so the code is unknownError and the
            // category carries the finer distinction.
            return {"Encoding error: " + c.message, Code::unknownError, Category::validation,
                    {{"message", c.message}}, std::nullopt};
        },
        [](const E::AiProviderError& c) -> Facts {
            // Reported as a failed analysis, whereas NoAIProviderAvailable, where there was no
            // provider to ask, has the code aiProviderUnavailable.
            return {"AI provider error: " + c.message, Code::aiAnalysisFailed, Category::ai, {{"message", c.message}},
                    "Check your API key and network connection"};
        },
        [](const E::ServiceUnavailable& c) -> Facts {
            return {"Service unavailable: " + c.message, Code::unknownError, Category::configuration,
                    {{"message", c.message}}, "Ensure all required services are running"};
        },
        [](const E::NetworkError& c) -> Facts {
            return {"Network error: " + c.message, Code::unknownError, Category::network, {{"message", c.message}},
                    std::nullopt};
        },
        [](const E::ApiError& c) -> Facts {
            // The number is the payload's own and appears only in the message and under the "code"
            // key. With 503 and "busy" the message is "API error (503): busy". It is neither the
            // standard code nor what TovikError::code() returns.
            return {"API error (" + platform::text::describe(c.code) + "): " + c.message, Code::unknownError,
                    Category::network, {{"code", platform::text::describe(c.code)}, {"message", c.message}},
                    std::nullopt};
        },
        [](const E::AuthenticationFailed& c) -> Facts {
            return {"Authentication failed: " + c.message, Code::unknownError, Category::network,
                    {{"message", c.message}}, std::nullopt};
        },
        [](const E::RateLimited& c) -> Facts {
            // A missing delay is left out entirely, so a reader of the context must treat
            // "retryAfter" as optional.
            if (!c.retryAfter) {
                return {"Rate limited: " + c.message, Code::unknownError, Category::network, {{"message", c.message}},
                        std::nullopt};
            }
            // The message shows whole seconds while the context describes the value before
            // truncation: a delay of 12.7 reads "retry after 12s" in the message.
            return {"Rate limited (retry after " + wholeSeconds(*c.retryAfter) + "s): " + c.message,
                    Code::unknownError, Category::network,
                    {{"message", c.message}, {"retryAfter", platform::text::describe(*c.retryAfter)}}, std::nullopt};
        },
        [](const E::ServerError& c) -> Facts {
            return {"Server error: " + c.message, Code::unknownError, Category::network, {{"message", c.message}},
                    std::nullopt};
        },
        [](const E::NotFound& c) -> Facts {
            return {"Not found: " + c.message, Code::unknownError, Category::unknown, {{"message", c.message}},
                    std::nullopt};
        },
        // The permission category without one of the three permission codes: nothing tells
        // which permission is missing.
        [](const E::PermissionDenied& c) -> Facts {
            return {"Permission denied: " + c.message, Code::unknownError, Category::permissions,
                    {{"message", c.message}}, std::nullopt};
        },
        [](const E::NotImplemented& c) -> Facts {
            return {"Not implemented: " + c.message, Code::unknownError, Category::unknown, {{"message", c.message}},
                    std::nullopt};
        },
        [](const E::OperationError& c) -> Facts {
            // The message stands without a prefix, since a factory such as interactionFailed() has
            // already made it a full sentence.
            return {c.message, Code::unknownError, Category::unknown, {{"message", c.message}}, std::nullopt};
        },
        [](const E::PermissionDeniedScreenRecording&) -> Facts {
            return {"Screen Recording permission is required", Code::screenRecordingPermissionDenied,
                    Category::permissions, {},
                    "Grant Screen Recording permission in System Settings \u2192 Privacy & Security \u2192 Screen "
                    "Recording"};
        },
        [](const E::PermissionDeniedAccessibility&) -> Facts {
            return {"Accessibility permission is required", Code::accessibilityPermissionDenied,
                    Category::permissions, {},
                    "Grant Accessibility permission in System Settings \u2192 Privacy & Security \u2192 Accessibility"};
        },
        [](const E::PermissionDeniedEventSynthesizing&) -> Facts {
            return {"Event-synthesizing permission is required", Code::eventSynthesizingPermissionDenied,
                    Category::permissions, {},
                    "Grant event-synthesizing access in System Settings \u2192 Privacy & Security \u2192 "
                    "Accessibility"};
        },
        [](const E::DisplayNotFound&) -> Facts {
            // Takes the display index code, because the vocabulary has no code for a missing
            // display.
            return {"Display not found", Code::invalidDisplayIndex, Category::automation, {}, std::nullopt};
        },
        [](const E::CaptureTimeout&) -> Facts {
            // Same code as Timeout, so retry policies that select by code treat both alike; the
            // payload is empty and so is the context.
            return {"Screen capture timed out", Code::timeout, Category::automation, {}, std::nullopt};
        },
        [](const E::InvalidCoordinates&) -> Facts {
            return {"Invalid coordinates provided", Code::invalidCoordinates, Category::automation, {}, std::nullopt};
        },
        [](const E::NoAIProviderAvailable&) -> Facts {
            return {"No AI provider available", Code::aiProviderUnavailable, Category::ai, {},
                    "Configure an AI provider and API key in settings"};
        },
    });
}

} // namespace

// Builds an OperationError, so standardCode() gives unknownError. ClickFailed, TypeFailed and
// CommandFailed are the cases that carry the interactionFailed code.
TovikError TovikError::interactionFailed(const std::string& action, const std::string& reason) {
    return operationError("Failed to perform " + action + ": " + reason);
}

TovikError TovikError::timeout(const std::string& operation, double duration) {
    // Calls the one-argument overload, so this does not recurse. For "capture" and 30.9 the stored
    // reason is "Operation 'capture' timed out after 30 seconds", and userMessage() puts
    // "Operation timed out: " in front of it.
    return timeout("Operation '" + operation + "' timed out after " + wholeSeconds(duration) + " seconds");
}

TovikError TovikError::invalidInput(const std::string& field, const std::string& reason) {
    // The field and reason end up in one string and are not separate context entries. For "width"
    // and "must be positive" userMessage() reads "Invalid input: Invalid width: must be positive".
    return invalidInput("Invalid " + field + ": " + reason);
}

// The result equals what the overload without arguments returns, so a caller that needs the point
// in its report has to record it elsewhere.
TovikError TovikError::invalidCoordinates(double /*x*/, double /*y*/) { return invalidCoordinates(); }

// Each of these calls builds a complete Facts record and keeps one field of it. A caller that
// needs a value repeatedly can hold on to the returned copy.
StandardErrorCode TovikError::standardCode() const { return factsOf(*this).code; }
std::string TovikError::userMessage() const { return factsOf(*this).description; }
TovikError::Context TovikError::context() const { return factsOf(*this).context; }
ErrorCategory TovikError::category() const { return factsOf(*this).category; }
std::optional<std::string> TovikError::suggestedAction() const { return factsOf(*this).suggestedAction; }
// Derived from standardCode(), so cases that share a code also share this string.
std::string TovikError::errorCode() const { return std::string(platform::rawValue(standardCode())); }
// The index of the stored alternative. Unlike the standard code it differs for every case, but it
// changes when cases are reordered.
std::int64_t TovikError::code() const { return static_cast<std::int64_t>(storage_.index()); }

} // namespace tovik
