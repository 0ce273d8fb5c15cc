/*
 * Tests the mapping from a desktop action failure to clipboard result fields, then the JSON of
 * both result forms. The first test runs a table of failures through the conversion; the second
 * converts one refusal and encodes it as text and as image.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardWriteFailure.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"

namespace tovik::bridge {
namespace {

using Delivery = DesktopActionOutcome::Delivery;

// Shared by the two table rows in which the write was, or may have been, dispatched; the refusals
// take no delivery.
const Delivery clipboardFailureDelivery{Delivery::Mechanism::clipboardTransaction,
                                        Delivery::Mode::foreground};

// The table has two refusals and two failures at or after dispatch. Uncertainty counts as a
// possible change: the row whose completion is unknown expects the same "unknown" and true as the
// row known to be dispatched.
TEST(TovikBridgeClipboardWriteFailure, NothingDispatchedIsRefusedAndAnythingElseMayHaveChangedTheClipboard) {
    struct Case {
        const char* name;
        DesktopActionFailure failure;
        const char* outcome;
        bool changed;
        // Only the first row supplies a standard code; the other three expect the fallback.
        const char* code;
    };
    const Case cases[] = {
        {"refused with a standard code",
         DesktopActionFailure::preDispatchRefusal(
             DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
             "too big", std::string("shrink it"), std::string("size"), StandardErrorCode::captureFailed),
         "refused", false, "CAPTURE_FAILED"},
        {"refused without a code",
         DesktopActionFailure::refused(DesktopActionOutcome::Route::local,
                                       DesktopActionOutcome::RefusalReason::permissionDenied, "denied",
                                       std::nullopt, std::nullopt),
         "refused", false, "CLIPBOARD_WRITE_FAILED"},
        {"dispatched",
         DesktopActionFailure::dispatchedUnverified(
             DesktopActionOutcome::Route::local, clipboardFailureDelivery,
             DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
             DesktopActionOutcome::DispatchUnitCount::one(), "unproven", std::string("read it"),
             std::string("why")),
         "unknown", true, "CLIPBOARD_WRITE_FAILED"},
        {"may have dispatched",
         DesktopActionFailure::indeterminate(DesktopActionOutcome::Route::local, clipboardFailureDelivery,
                                             DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                             std::nullopt, "lost", std::nullopt, std::nullopt),
         "unknown", true, "CLIPBOARD_WRITE_FAILED"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the rows share the same assertions.
        SCOPED_TRACE(c.name);
        const auto failed = TovikBridgeClipboardWriteFailure::of(c.failure);
        EXPECT_EQ(failed.outcome, c.outcome);
        EXPECT_EQ(failed.clipboard_changed, c.changed);
        // The native outcome must pass through whole, so the finer detail behind "refused" or
        // "unknown" is still there for the caller.
        EXPECT_EQ(failed.native_outcome, c.failure.outcome());
        EXPECT_EQ(failed.error.code(), c.code);
        EXPECT_EQ(failed.error.message(), c.failure.message());
        // Some rows have a hint and some have none, so this covers both a copied and an absent
        // hint.
        EXPECT_EQ(failed.error.hint, c.failure.hint());
        // The cause stays with the host's log; the result never carries one.
        EXPECT_EQ(failed.error.cause, std::nullopt);
    }
}

TEST(TovikBridgeClipboardWriteFailure, BothResultFormsCarryTheSameFieldsAndTheImageItsSource) {
    // Hint, cause and code are all absent, which is why the expected error objects below hold just
    // the fallback code and the message.
    const auto failed = TovikBridgeClipboardWriteFailure::of(DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest, "m",
        std::nullopt, std::nullopt, std::nullopt));
    // The native outcome is encoded separately and spliced into both expected texts, so this test
    // does not depend on that type's own JSON layout.
    const std::string outcome =
        platform::json::encode(failed.native_outcome, platform::json::CoderOptions::bridge());
    platform::testing::expectJsonEquals(
        platform::json::encode(failed.textResult(), platform::json::CoderOptions::bridge()),
        R"({"outcome":"refused","native_outcome":)" + outcome +
            R"(,"clipboard_changed":false,"error":{"code":"CLIPBOARD_WRITE_FAILED","message":"m"}})");
    // The numbers 9, 3, 4 and 6 differ from one another, so swapping bytes, width, height or
    // orientation would be noticed.
    platform::testing::expectJsonEquals(
        platform::json::encode(failed.imageResult({"public.jpeg", "image/jpeg", 9, 3, 4, 6}),
                               platform::json::CoderOptions::bridge()),
        R"({"outcome":"refused","native_outcome":)" + outcome +
            R"(,"clipboard_changed":false,"source":{"uti":"public.jpeg","mimeType":"image/jpeg","bytes":9,)"
            R"("width":3,"height":4,"orientation":6},"error":{"code":"CLIPBOARD_WRITE_FAILED","message":"m"}})");
}

} // namespace
} // namespace tovik::bridge
