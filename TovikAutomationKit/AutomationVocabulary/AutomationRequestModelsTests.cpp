/*
 * Pins the JSON form and the validation rules of the automation request and result types. Encoding
 * is compared as JSON, decoding as values, and malformed input by the kind of failure and the key
 * it names. Decoding and validation are separate steps: a scroll request may decode without
 * trouble and still be refused by validateAmount or validatePointSelector. Several cases hold two
 * faults at once, to fix which one is reported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClickTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowPixelFocusTypeRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScrollRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TypeResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIElementSearchCriteria.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WaitForElementResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using namespace testing;
using platform::testing::expectJsonEquals;
using Kind = json::DecodingError::Kind;

// Shared by both directions, so a round trip in these tests writes and reads under the same
// options.
const json::CoderOptions kPlain = json::CoderOptions::plain();

template <typename T> std::string encoded(const T& value) {
    return json::encode(value, kPlain);
}
template <typename T> T decoded(std::string_view text) {
    return json::decode<T>(text, kPlain);
}

TEST(AutomationRequestModelsTest, ClickTargetsAreTaggedByKind) {
    expectJsonEquals(encoded(ClickTarget::elementId("B1")), R"({"kind":"elementId","value":"B1"})");
    // The coordinates lie beside `kind` as `x` and `y`, where the other kinds carry a single
    // `value`.
    expectJsonEquals(encoded(ClickTarget::coordinates({10, 20.5})),
                     R"({"kind":"coordinates","x":10,"y":20.5})");
    expectJsonEquals(encoded(ClickTarget::query("Save")), R"({"kind":"query","value":"Save"})");
    EXPECT_EQ(decoded<ClickTarget>(R"({"kind":"coordinates","x":10,"y":20})"),
              ClickTarget::coordinates({10, 20}));
    // The stray `x` is ignored, because a kind reads just the keys that belong to it.
    EXPECT_EQ(decoded<ClickTarget>(R"({"kind":"query","value":"Save","x":1})"), ClickTarget::query("Save"));
    // Each row holds the text, the kind of failure, the key it must name and, for an unknown tag,
    // the message. Tags are case-sensitive, so "Coordinates" is unknown even though both numbers
    // are present.
    const RefusedText refused[] = {
        {R"({"kind":"coordinates","x":10})", Kind::keyNotFound, "y"},
        {R"({"kind":"elementId"})", Kind::keyNotFound, "value"},
        {R"({"value":"B1"})", Kind::keyNotFound, "kind"},
        {R"({"kind":"Coordinates","x":10,"y":20})", Kind::dataCorrupted, "kind",
         "Unknown ClickTarget kind: Coordinates"},
    };
    for (const RefusedText& row : refused)
        expectRefused<ClickTarget>(row);
}

TEST(AutomationRequestModelsTest, SearchCriteriaReadTheValueBeforeJudgingTheKind) {
    expectJsonEquals(encoded(UIElementSearchCriteria::type("button")), R"({"kind":"type","value":"button"})");
    EXPECT_EQ(decoded<UIElementSearchCriteria>(R"({"kind":"identifier","value":"x"})"),
              UIElementSearchCriteria::identifier("x"));
    EXPECT_EQ(decoded<UIElementSearchCriteria>(R"({"kind":"label","value":"OK"})"),
              UIElementSearchCriteria::label("OK"));
    // The second row has two faults, an unknown kind and no value, and must report the missing
    // value. The unknown kind surfaces once a value is present, as in the third row.
    const RefusedText refused[] = {
        {R"({"kind":"label"})", Kind::keyNotFound, "value"},
        {R"({"kind":"role"})", Kind::keyNotFound, "value"},
        {R"({"kind":"role","value":"x"})", Kind::dataCorrupted, "kind",
         "Unknown UIElementSearchCriteria kind: role"},
    };
    for (const RefusedText& row : refused)
        expectRefused<UIElementSearchCriteria>(row);
}

TEST(AutomationRequestModelsTest, ScrollRequestFixtures) {
    // Defaults for missing and for null alike; only the always-written keys come back.
    for (const char* text : {R"({"direction":"down","amount":3})",
                             R"({"direction":"down","amount":3,"smooth":null,"delay":null,"foreground":null,
                                 "target":null,"point":null,"snapshotId":null,"expectedWindow":null})"}) {
        SCOPED_TRACE(text);
        const auto request = decoded<ScrollRequest>(text);
        // Smooth, delay and foreground fall back to false, 0 and false, while the target, point,
        // snapshot and window stay empty.
        EXPECT_EQ(request, ScrollRequest(ScrollDirection::down, 3, std::nullopt, std::nullopt, false, 0,
                                         std::nullopt, std::nullopt, false));
        // The three settings with defaults are written even when the input left them out; the
        // empty optionals are dropped instead of being written as null.
        expectJsonEquals(encoded(request),
                         R"({"direction":"down","amount":3,"smooth":false,"delay":0,"foreground":false})");
    }
    // The int64 ends travel exactly.
    for (const char* text : {R"({"direction":"up","amount":9223372036854775807})",
                             R"({"direction":"up","amount":-9223372036854775808})"}) {
        SCOPED_TRACE(text);
        // A detour through double would turn 9223372036854775807 into 9223372036854775808, which
        // no longer fits the field.
        const auto request = decoded<ScrollRequest>(text);
        EXPECT_EQ(decoded<ScrollRequest>(encoded(request)).amount, request.amount);
    }
    // The round trip above would also pass if both reads went wrong in the same way, so the value
    // itself is checked here.
    EXPECT_EQ(decoded<ScrollRequest>(R"({"direction":"up","amount":-9223372036854775808})").amount,
              std::numeric_limits<std::int64_t>::min());

    // Fills the optional fields and moves the settings off their defaults, so a field lost in
    // either direction shows up. A target together with a point would be refused by
    // validatePointSelector, yet it must survive coding.
    const ScrollRequest full(ScrollDirection::left, -2, "e1", platform::Point{5, 6}, true, 15, "snap",
                             exactWindow(focusedField()), true);
    EXPECT_EQ(decoded<ScrollRequest>(encoded(full)), full);
    // The last amount is one past the int64 maximum; it must be reported as corrupt and not
    // wrapped to a negative number.
    const RefusedText refused[] = {
        {R"({"amount":3})", Kind::keyNotFound, "direction"},
        {R"({"direction":"down"})", Kind::keyNotFound, "amount"},
        {R"({"direction":"sideways","amount":3})", Kind::dataCorrupted, "direction"},
        {R"({"direction":"down","amount":9223372036854775808})", Kind::dataCorrupted, "amount"},
    };
    for (const RefusedText& row : refused)
        expectRefused<ScrollRequest>(row);
}

// Plain scrolls accept the int64 range except its minimum, whose magnitude has no positive int64
// counterpart. Smooth scrolls have a limit ten times smaller: 9223372036854775807 / 10 rounds down
// to 922337203685477580, so an accepted amount times ten still fits.
TEST(AutomationRequestModelsTest, ScrollAmountBoundsAtBothEnds) {
    const std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    const TovikError plainRefusal = TovikError::invalidInput(
        "Scroll amount must be between -9223372036854775807 and 9223372036854775807");
    const TovikError smoothRefusal =
        TovikError::invalidInput("Scroll amount must be between -922337203685477580 and 922337203685477580");
    // An empty `error` means that the amount must be accepted.
    struct Row {
        std::int64_t amount;
        bool smooth;
        std::optional<TovikError> error;
    };
    // Each bound appears with its first refused neighbour: for smooth scrolls ...580 passes and
    // ...581 fails, on both sides of zero. The int64 maximum is listed twice, since it passes as a
    // plain amount and fails as a smooth one.
    const Row rows[] = {
        {largest, false, std::nullopt},
        {smallest + 1, false, std::nullopt},
        {smallest, false, plainRefusal},
        {922337203685477580, true, std::nullopt},
        {-922337203685477580, true, std::nullopt},
        {922337203685477581, true, smoothRefusal},
        {-922337203685477581, true, smoothRefusal},
        {largest, true, smoothRefusal},
        {smallest, true, smoothRefusal},
        {0, true, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.amount);
        if (row.error) {
            EXPECT_EQ(thrown<TovikError>([&] { ScrollRequest::validateAmount(row.amount, row.smooth); }),
                      row.error);
        } else {
            EXPECT_NO_THROW(ScrollRequest::validateAmount(row.amount, row.smooth));
        }
    }
    // The equality checks above compare errors built from the bare text; this one pins the
    // "Invalid input: " prefix that the description adds.
    EXPECT_EQ(smoothRefusal.localizedDescription(),
              "Invalid input: Scroll amount must be between -922337203685477580 and 922337203685477580");
}

// The check concerns requests that carry a point. It first judges whether the selector makes
// sense, and after that whether the delivery settings are supported for coordinates.
TEST(AutomationRequestModelsTest, CoordinateScrollsArePlainBackgroundScrolls) {
    using Outcome = DesktopActionOutcome;
    const std::string combined =
        "Scroll coordinates must be finite and cannot be combined with an element target.";
    const std::string unsupported =
        "Coordinate scroll supports only background delivery without smooth or delayed input.";
    struct Row {
        const char* name;
        std::optional<std::string> target;
        std::optional<platform::Point> point;
        bool smooth;
        std::int64_t delay;
        bool foreground;
        // Empty when the request must pass.
        std::optional<Outcome::RefusalReason> reason;
    };
    // A NaN is tried in x and an infinity in y, so a check that covers one coordinate or one kind
    // of non-finite number would let a row through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The first row passes with smooth, delay and foreground set because it has no point. The
    // third is faulty twice, with a target beside the point and smooth input, and must be refused
    // as invalidRequest, so the selector is judged first. A delay of -1 is refused as unsupported,
    // so a test for values above zero would not do.
    const Row rows[] = {
        {"element scroll is not checked", "e1", std::nullopt, true, 5, true, std::nullopt},
        {"plain coordinate scroll", std::nullopt, platform::Point{1, 2}, false, 0, false, std::nullopt},
        {"point and target, also smooth", "e1", platform::Point{1, 2}, true, 0, false,
         Outcome::RefusalReason::invalidRequest},
        {"x not a number", std::nullopt, platform::Point{nan, 2}, false, 0, false,
         Outcome::RefusalReason::invalidRequest},
        {"y infinite", std::nullopt, platform::Point{1, -inf}, false, 0, false,
         Outcome::RefusalReason::invalidRequest},
        {"negative delay", std::nullopt, platform::Point{1, 2}, false, -1, false,
         Outcome::RefusalReason::operationUnsupported},
        {"smooth", std::nullopt, platform::Point{1, 2}, true, 0, false,
         Outcome::RefusalReason::operationUnsupported},
        {"foreground", std::nullopt, platform::Point{1, 2}, false, 0, true,
         Outcome::RefusalReason::operationUnsupported},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ScrollRequest request(ScrollDirection::down, 1, row.target, row.point, row.smooth, row.delay,
                                    std::nullopt, std::nullopt, row.foreground);
        if (!row.reason) {
            EXPECT_NO_THROW(request.validatePointSelector());
            continue;
        }
        const std::optional<DesktopActionFailure> failure =
            thrown<DesktopActionFailure>([&] { request.validatePointSelector(); });
        // Stops here when nothing was thrown, since the lines below dereference the failure.
        ASSERT_TRUE(failure);
        // The local route records that the request was turned down before it was sent anywhere.
        EXPECT_EQ(failure->outcome(), Outcome::refused(Outcome::Route::local, *row.reason));
        EXPECT_EQ(failure->message(),
                  *row.reason == Outcome::RefusalReason::invalidRequest ? combined : unsupported);
        EXPECT_EQ(failure->hint(), std::nullopt);
        EXPECT_EQ(failure->causeDescription(), std::nullopt);
        // Holds for both reasons: an unsupported setting is reported under the same standard code
        // as a malformed selector.
        EXPECT_EQ(failure->standardErrorCode(), StandardErrorCode::invalidInput);
    }
}

TEST(AutomationRequestModelsTest, ModifierClickAndPixelFocusRequests) {
    // Shift is listed before command on purpose, the reverse of their order in the enum; the
    // expected JSON keeps the order given.
    const ForegroundModifierClickRequest request{platform::Point{150, 250},
                                                 ClickType::double_,
                                                 {PointerModifier::shift, PointerModifier::command},
                                                 "snap",
                                                 windowIdentity(),
                                                 kWindowBounds};
    const std::string text = encoded(request);
    // Here a point is an [x, y] pair and a rectangle is an origin pair followed by a size pair,
    // unlike the flat `x` and `y` of a click target. The key is `snapshotID`, while scroll
    // requests spell theirs `snapshotId`.
    expectJsonEquals(text, R"({"point":[150,250],"clickType":"double","modifiers":["shift","command"],
        "snapshotID":"snap","windowIdentity":{"windowID":4711,"ownerProcessIdentifier":812,
        "ownerProcessStartIdentity":777,"capturedBounds":[[100,200],[800,600]],"isMinimized":false},
        "windowBounds":[[100,200],[800,600]]})");
    EXPECT_EQ(decoded<ForegroundModifierClickRequest>(text), request);
    // A missing or null snapshot id reads as "", for the click to refuse with its own words.
    const std::string identity =
        R"("windowIdentity":{"windowID":1,"ownerProcessIdentifier":2,"ownerProcessStartIdentity":3},)";
    // The empty string leaves the key out altogether, and the other entry sends it as null.
    for (const std::string& snapshot : {std::string(), std::string(R"("snapshotID":null,)")}) {
        SCOPED_TRACE(snapshot);
        const auto read =
            decoded<ForegroundModifierClickRequest>(R"({"point":[1,2],"clickType":"single","modifiers":[],)" +
                                                    snapshot + identity + R"("windowBounds":[[0,0],[5,5]]})");
        EXPECT_EQ(read.snapshotID, "");
    }
    // The leniency ends with the snapshot id: leaving out `modifiers` is an error and does not
    // mean an empty list.
    expectRefused<ForegroundModifierClickRequest>(
        {R"({"point":[1,2],"clickType":"single","snapshotID":"s",)" + identity +
             R"("windowBounds":[[0,0],[5,5]]})",
         Kind::keyNotFound, "modifiers"});
    // The raw value is "command", so the abbreviation is rejected, and the failure names the
    // position within the array and not the `modifiers` key.
    expectRefused<ForegroundModifierClickRequest>(
        {R"({"point":[1,2],"clickType":"single","modifiers":["cmd"],"snapshotID":"s",)" + identity +
             R"("windowBounds":[[0,0],[5,5]]})",
         Kind::dataCorrupted, "Index 0"});

    const ExactWindowPixelFocusTypeRequest typing{platform::Point{150, 250}, {TypeAction::text("hi")},
                                                  TypingCadence::fixed(20),  "snap",
                                                  windowIdentity(),          kWindowBounds};
    const std::string typingText = encoded(typing);
    const auto typed = decoded<ExactWindowPixelFocusTypeRequest>(typingText);
    // Compares the encoded text of both sides, so whatever the encoder writes must come back
    // unchanged.
    EXPECT_EQ(encoded(typed), typingText);
    EXPECT_EQ(typed.snapshotID, "snap");
    // Unlike the modifier click, the snapshot id is required here, null included.
    const std::string snapshotKey = R"("snapshotID":"snap")";
    for (const char* replacement : {R"("other":0)", R"("snapshotID":null)"}) {
        std::string changed = typingText;
        // Replacing the pair with an unrelated one removes the key and leaves the JSON well
        // formed. The search relies on the encoder writing no space after the colon; if the text
        // were not found, replace would throw std::out_of_range.
        changed.replace(changed.find(snapshotKey), snapshotKey.size(), replacement);
        SCOPED_TRACE(changed);
        EXPECT_EQ(failingKey(decodingFailure<ExactWindowPixelFocusTypeRequest>(changed)), "snapshotID");
    }
}

TEST(AutomationRequestModelsTest, ResultsAndVocabularies) {
    // An absent element is left out, but `warnings` is written even when empty, because the
    // decoder insists on the key, as the refusal below shows.
    expectJsonEquals(encoded(WaitForElementResult(false, std::nullopt, 1.5)),
                     R"({"found":false,"waitTime":1.5,"warnings":[]})");
    const WaitForElementResult waited(true, DetectedElement{}, 0.25, {"slow"});
    EXPECT_EQ(decoded<WaitForElementResult>(encoded(waited)), waited);
    expectRefused<WaitForElementResult>({R"({"found":true,"waitTime":1})", Kind::keyNotFound, "warnings"});

    // The special key count is the one optional part: it is omitted when empty, and null or a
    // missing key both read back as empty. The other two counts are required.
    expectJsonEquals(encoded(TypeResult{5, 6, std::nullopt}), R"({"totalCharacters":5,"keyPresses":6})");
    EXPECT_EQ(decoded<TypeResult>(R"({"totalCharacters":5,"keyPresses":6,"specialKeyPresses":null})"),
              (TypeResult{5, 6, std::nullopt}));
    EXPECT_EQ(decoded<TypeResult>(R"({"totalCharacters":5,"keyPresses":6,"specialKeyPresses":2})"),
              (TypeResult{5, 6, 2}));
    expectRefused<TypeResult>({R"({"totalCharacters":5})", Kind::keyNotFound, "keyPresses"});

    // The two statuses differ, so swapping the cursor and focus fields in either direction would
    // be noticed.
    const ForegroundModifierClickResult result{SharedDesktopRestorationStatus::restored,
                                               SharedDesktopRestorationStatus::preservedNewerState};
    expectJsonEquals(encoded(result),
                     R"({"cursorRestoration":"restored","focusRestoration":"preserved_newer_state"})");
    EXPECT_EQ(decoded<ForegroundModifierClickResult>(encoded(result)), result);
    EXPECT_NE(result, (ForegroundModifierClickResult{SharedDesktopRestorationStatus::restored,
                                                     SharedDesktopRestorationStatus::restored}));

    EXPECT_EQ(platform::fromRawValue<PointerModifier>("cmd"), std::nullopt);
    // Raw values are matched exactly as they are written in JSON; the camel-case spelling is not
    // an alias.
    EXPECT_EQ(platform::fromRawValue<SharedDesktopRestorationStatus>("notNeeded"), std::nullopt);
    EXPECT_EQ(platform::fromRawValue<SharedDesktopRestorationStatus>("preserved_newer_state"),
              SharedDesktopRestorationStatus::preservedNewerState);
    // Pins the order of the cases as well as the set, so reordering the enum fails here.
    const auto modifiers = platform::allCases<PointerModifier>();
    EXPECT_EQ(std::vector<PointerModifier>(modifiers.begin(), modifiers.end()),
              (std::vector<PointerModifier>{PointerModifier::command, PointerModifier::shift,
                                            PointerModifier::option, PointerModifier::control}));
}

} // namespace
} // namespace tovik::automation
