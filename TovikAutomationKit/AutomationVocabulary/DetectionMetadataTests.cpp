/*
 * Pins the JSON form and the derived answers of the window context, the detection metadata and the
 * fallback origin. The round-trip tests build a value, encode it, compare the text with literal
 * JSON or decode it again, and rely on the types' equality to notice a lost field. Refusal cases
 * name both the error kind and the key, so a decode that fails for another reason does not pass.
 * The tests share only constant coder options and one helper that builds a focus record, so they
 * may run in any order.
 */
#include "TovikAutomationKit/AutomationVocabulary/DetectionMetadata.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
using Kind = json::DecodingError::Kind;

// Nearly every encode and decode here uses this one set of options. The completion date test also
// reads with the shared options, to show that the stored date does not depend on the choice.
const json::CoderOptions kBridge = json::CoderOptions::bridge();

// The fourth value is absent on purpose: the expected JSON further down goes straight from role to
// identifier, with no key or null between them.
FocusedElementIdentity focusReceipt() {
    return FocusedElementIdentity{42, 7, "AXTextField", std::nullopt, "search", platform::Rect(1, 2, 30, 40)};
}

// An absent optional must leave no key at all, so the empty context has to encode as a bare {}.
TEST(WindowContext, EmptyContextRoundTripsAndGainsOnlyTheFreshFlagWhenItsFocusIsReplaced) {
    const auto empty = json::decode<WindowContext>("{}", kBridge);
    EXPECT_EQ(empty, WindowContext{});
    EXPECT_EQ(json::encode(empty, kBridge), "{}");
    // Replacing the focus turns an absent fresh flag into an explicit false, even when the new
    // focus is itself absent. That one key is the whole difference from the {} above.
    EXPECT_EQ(json::encode(empty.replacingFocusedElement(std::nullopt), kBridge),
              R"({"requiresFreshAccessibilityTree":false})");
    // Null reads as absent.
    EXPECT_EQ(json::decode<WindowContext>(R"({"windowID":null,"traversalBudget":null})", kBridge),
              WindowContext{});
}

TEST(WindowContext, ReplacingTheFocusKeepsEveryOtherField) {
    // The arguments go by position, seventeen in this long form. The process start identity is the
    // largest unsigned 64-bit value, 2^64 - 1; a coder that passed it through a double would round
    // it to 2^64 and fail the comparison below. Three optionals stay absent so that the copy can
    // be checked for not inventing values.
    WindowContext context(
        "Editor", "app.editor", "/Applications/Editor.app", "/Applications/Editor.app/Editor", 42,
        18446744073709551615ULL, "Doc", 7, platform::Rect(0, 0, 800, 600),
        WindowMutationIdentity{7, 42, 99, platform::Rect(0, 0, 800, 600), false}, focusReceipt(),
        std::nullopt, std::nullopt, AXTraversalBudget{3, 4, 5}, true, 1.5, std::nullopt);
    const WindowContext cleared = context.replacingFocusedElement(std::nullopt);
    // Only the focus may change. The fresh flag was true before and stays true, whereas the empty
    // context above went from absent to false.
    EXPECT_EQ(cleared.focusedElement, std::nullopt);
    EXPECT_EQ(cleared.requiresFreshAccessibilityTree, true);
    EXPECT_EQ(cleared.shouldFocusWebContent, std::nullopt);
    EXPECT_EQ(cleared.includeMenuBarElements, std::nullopt);
    EXPECT_EQ(cleared.allowApplicationScopedAccessibilityFallback, std::nullopt);
    // Putting the same focus back must give the starting value again. This one equality covers the
    // fields not checked singly above, such as the bounds, the budget and the timeout.
    EXPECT_EQ(cleared.replacingFocusedElement(focusReceipt()), context);

    // The short constructor leaves the budget out and still carries the fresh flag.
    const WindowContext shortForm(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, true, std::nullopt, false, std::nullopt, true);
    EXPECT_EQ(shortForm.traversalBudget, std::nullopt);
    // A false that was set is written out, because false and absent are different answers for
    // these optional flags. The budget has no key.
    expectJsonEquals(json::encode(shortForm, kBridge),
                     R"({"shouldFocusWebContent":true,"requiresFreshAccessibilityTree":false,)"
                     R"("allowApplicationScopedAccessibilityFallback":true})");

    const std::string text = json::encode(context, kBridge);
    // Rectangles are written as two pairs, origin and then size, so (0, 0, 800, 600) becomes
    // [[0,0],[800,600]]. The three absent flags must not appear in the text.
    expectJsonEquals(
        text, R"({"applicationName":"Editor","applicationBundleId":"app.editor",)"
              R"("applicationBundlePath":"/Applications/Editor.app",)"
              R"("applicationExecutablePath":"/Applications/Editor.app/Editor",)"
              R"("applicationProcessId":42,"applicationProcessStartIdentity":18446744073709551615,)"
              R"("windowTitle":"Doc","windowID":7,"windowBounds":[[0,0],[800,600]],)"
              R"("windowMutationIdentity":{"windowID":7,"ownerProcessIdentifier":42,)"
              R"("ownerProcessStartIdentity":99,"capturedBounds":[[0,0],[800,600]],"isMinimized":false},)"
              R"("focusedElement":{"processIdentifier":42,"windowID":7,"role":"AXTextField",)"
              R"("identifier":"search","frame":[[1,2],[30,40]]},)"
              R"("traversalBudget":{"maxDepth":3,"maxElementCount":4,"maxChildrenPerNode":5},)"
              R"("requiresFreshAccessibilityTree":true,"accessibilityTimeoutSeconds":1.5})");
    // Decoding the text just compared, not a fresh literal, ties the writer and the reader to the
    // same form.
    EXPECT_EQ(json::decode<WindowContext>(text, kBridge), context);
}

TEST(DetectionMetadata, MinimalDocumentDefaultsWarningsAndDialogAndRejectsMissingRequiredKeys) {
    const auto metadata = json::decode<DetectionMetadata>(
        R"({"detectionTime":0.25,"elementCount":3,"method":"Ulmark"})", kBridge);
    EXPECT_TRUE(metadata.warnings.empty());
    EXPECT_FALSE(metadata.isDialog);
    // Defaulted fields are written back explicitly, so three keys read become five written. The
    // optional fields that were absent stay out of the text.
    expectJsonEquals(
        json::encode(metadata, kBridge),
        R"({"detectionTime":0.25,"elementCount":3,"method":"Ulmark","warnings":[],"isDialog":false})");

    using testing::expectRefused;
    // Time, count and method have no defaults: leaving out any one refuses the whole document and
    // names that key.
    expectRefused<DetectionMetadata>(
        {R"({"elementCount":3,"method":"Ulmark"})", Kind::keyNotFound, "detectionTime"});
    expectRefused<DetectionMetadata>(
        {R"({"detectionTime":1,"method":"Ulmark"})", Kind::keyNotFound, "elementCount"});
    expectRefused<DetectionMetadata>(
        {R"({"detectionTime":1,"elementCount":3})", Kind::keyNotFound, "method"});
    // A seconds value of the wrong type is an error, not an absent date. The text "5" is refused
    // rather than converted to a number.
    expectRefused<DetectionMetadata>(
        {R"({"detectionTime":1,"elementCount":3,"method":"OCR","desktopMutationCompletedAtReferenceDateSeconds":"5"})",
         Kind::typeMismatch, "desktopMutationCompletedAtReferenceDateSeconds"});
    // A fault in a nested record fails the outer decode too, and the error names the inner key,
    // here the missing bounds of the origin.
    expectRefused<DetectionMetadata>({R"({"detectionTime":1,"elementCount":3,"method":"OCR",)"
                                      R"("applicationScopedAccessibilityFallbackOrigin":{"windowID":1,)"
                                      R"("processIdentifier":2,"processStartIdentity":3}})",
                                      Kind::keyNotFound, "windowBounds"});
}

TEST(DetectionMetadata, CompletionDateTravelsOnlyAsReferenceDateSeconds) {
    DetectionMetadata metadata(1, 0, "Ulmark", {}, std::nullopt, false);
    // The fraction .125 is one eighth, which a double holds exactly, so the equality checks after
    // the round trip need no tolerance.
    metadata.desktopMutationCompletedAt = platform::Date::fromReferenceDateSeconds(800000000.125);
    // The bridge coder writes dates as text; this one must still be a number with its fraction.
    const std::string text = json::encode(metadata, kBridge);
    expectJsonEquals(
        text, R"({"detectionTime":1,"elementCount":0,"method":"Ulmark","warnings":[],"isDialog":false,)"
              R"("desktopMutationCompletedAtReferenceDateSeconds":800000000.125})");
    EXPECT_EQ(json::decode<DetectionMetadata>(text, kBridge), metadata);
    EXPECT_EQ(json::decode<DetectionMetadata>(text, json::CoderOptions::shared()), metadata);

    // The seconds key wins over the plain key.
    const auto both = json::decode<DetectionMetadata>(
        R"({"detectionTime":1,"elementCount":0,"method":"Ulmark","desktopMutationCompletedAt":"2030-01-01T00:00:00Z",)"
        R"("desktopMutationCompletedAtReferenceDateSeconds":12.5})",
        kBridge);
    // The date in 2030 is ignored altogether: the result is 12.5 seconds after the reference date.
    EXPECT_EQ(both.desktopMutationCompletedAt, platform::Date::fromReferenceDateSeconds(12.5));

    // Only the plain key: read in the decoder's date form, written back as seconds.
    const auto plainKey = json::decode<DetectionMetadata>(
        R"({"detectionTime":1,"elementCount":0,"method":"Ulmark","desktopMutationCompletedAt":"2001-01-01T00:01:40Z",)"
        R"("desktopMutationCompletedAtReferenceDateSeconds":null})",
        kBridge);
    // A null seconds key counts as absent, which lets the plain key through. The reference date is
    // the start of 2001 in UTC, so 00:01:40 on that day is 60 + 40 = 100 seconds.
    EXPECT_EQ(plainKey.desktopMutationCompletedAt, platform::Date::fromReferenceDateSeconds(100));
    expectJsonEquals(
        json::encode(plainKey, kBridge),
        R"({"detectionTime":1,"elementCount":0,"method":"Ulmark","warnings":[],"isDialog":false,)"
        R"("desktopMutationCompletedAtReferenceDateSeconds":100})");
}

TEST(DetectionMetadata, FullRecordRoundTrips) {
    CaptureCoordinateContext coordinates;
    coordinates.deliveredImageSize = platform::Size{640, 480};
    // Values that a careless coder could drop or tidy: a repeated warning whose order and count
    // must survive, a date before the reference (-3.5), and a preservation flag that is present
    // but false.
    DetectionMetadata metadata(
        0.5, 2, "Ulmark (cached)+OCR", {"ax_cache_hit", "ax_truncated_depth", "ax_cache_hit"},
        WindowContext{}.replacingFocusedElement(focusReceipt()), true,
        DetectionTruncationInfo{true, false, false, false, true},
        ApplicationScopedAccessibilityFallbackOrigin{7, 42, 99, platform::Rect(0, 0, 10, 10)},
        platform::Date::fromReferenceDateSeconds(-3.5), false, coordinates);
    EXPECT_EQ(json::decode<DetectionMetadata>(json::encode(metadata, kBridge), kBridge), metadata);
}

TEST(DetectionMetadata, CacheUseAndFallbackCode) {
    // An absent expected value stands for a result that does not say, which is a different answer
    // from false.
    struct Row {
        const char* method;
        std::vector<std::string> warnings;
        std::optional<bool> used;
    };
    // Either sign of a cache hit is enough: the warning code, even beside a method of OCR alone,
    // or the cached mark in the method. Without them, false needs the exact method name; the
    // lower-case spelling and the empty method give no answer.
    const Row rows[] = {
        {"Ulmark", {"ax_cache_hit"}, true},
        {"Ulmark", {}, false},
        {"Ulmark+OCR", {}, false},
        {"Ulmark (cached)", {}, true},
        {"Ulmark (cached)+OCR", {}, true},
        {"OCR", {}, std::nullopt},
        {"", {}, std::nullopt},
        {"ulmark", {}, std::nullopt},
        {"OCR", {"ax_cache_hit"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        EXPECT_EQ(
            DetectionMetadata(0, 0, row.method, row.warnings, std::nullopt, false).usedAccessibilityCache(),
            row.used);
    }
    // Everything but the warnings is held fixed, so a changed answer can come only from the codes.
    const auto fallback = [](std::vector<std::string> warnings) {
        return DetectionMetadata(0, 0, "Ulmark", std::move(warnings), std::nullopt, false)
            .isApplicationScopedAccessibilityFallback();
    };
    EXPECT_EQ(DetectionMetadata::applicationScopedAccessibilityFallbackWarning,
              "ax_application_scoped_fallback_observation_only");
    // The code counts wherever it stands in the list. The three refusals differ from it by case, a
    // leading space and a suffix, so neither a search inside the text nor trimming would pass.
    EXPECT_TRUE(fallback({"ax_cache_hit", "ax_application_scoped_fallback_observation_only"}));
    EXPECT_FALSE(fallback({"AX_APPLICATION_SCOPED_FALLBACK_OBSERVATION_ONLY"}));
    EXPECT_FALSE(fallback({" ax_application_scoped_fallback_observation_only"}));
    EXPECT_FALSE(fallback({"ax_application_scoped_fallback_observation_only_x"}));
}

TEST(ApplicationScopedAccessibilityFallbackOrigin, MadeOnlyFromAFullyPinnedWindow) {
    const platform::Rect bounds(10, 20, 300, 200);
    // The last value marks the window as minimized: that alone does not stop an origin from being
    // made, and the origin does not carry it.
    const WindowMutationIdentity good{7, 42, 99, bounds, true};
    const auto origin = ApplicationScopedAccessibilityFallbackOrigin::make(good);
    // Stops the test here if nothing was made, since the next lines dereference the result.
    ASSERT_TRUE(origin);
    EXPECT_EQ(*origin, (ApplicationScopedAccessibilityFallbackOrigin{7, 42, 99, bounds}));
    EXPECT_EQ(origin->processIdentity(), (ApplicationProcessIdentity{42, 99}));

    // Each row spoils one part of the good identity: a zero window, a zero or negative process, a
    // zero start identity, missing bounds, then zero width and zero height.
    const WindowMutationIdentity refused[] = {
        {0, 42, 99, bounds, false},
        {7, 0, 99, bounds, false},
        {7, -1, 99, bounds, false},
        {7, 42, 0, bounds, false},
        {7, 42, 99, std::nullopt, false},
        {7, 42, 99, platform::Rect(10, 20, 0, 200), false},
        {7, 42, 99, platform::Rect(10, 20, 300, 0), false},
    };
    for (const WindowMutationIdentity& identity : refused) {
        SCOPED_TRACE(identity.windowID);
        EXPECT_EQ(ApplicationScopedAccessibilityFallbackOrigin::make(identity), std::nullopt);
    }

    // Bounds take part in equality: a height of 201 instead of 200 makes a different origin.
    EXPECT_NE(*origin,
              (ApplicationScopedAccessibilityFallbackOrigin{7, 42, 99, platform::Rect(10, 20, 300, 201)}));
    const std::string text = json::encode(*origin, kBridge);
    // The keys differ from those of the window identity it was made from, which writes
    // ownerProcessIdentifier and capturedBounds where this record writes processIdentifier and
    // windowBounds.
    expectJsonEquals(
        text,
        R"({"windowID":7,"processIdentifier":42,"processStartIdentity":99,"windowBounds":[[10,20],[300,200]]})");
    EXPECT_EQ(json::decode<ApplicationScopedAccessibilityFallbackOrigin>(text, kBridge), *origin);
}

} // namespace
} // namespace tovik::automation
