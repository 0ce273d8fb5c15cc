#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/BoundsTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/BackgroundKeyboardFocusRemediation.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using testing::decodingFailure;
using testing::failingKey;
using Error = FocusedElementReceiptError;
using Stage = Error::WindowObservationStage;

const json::CoderOptions kPlain = json::CoderOptions::plain();

UIFocusInfo focus() {
    return UIFocusInfo{"AXTextField", "Name",
                       "typed",       platform::Rect(10, 20, 200, 24),
                       "Editor",      "com.example.editor",
                       812,           std::int64_t{4711},
                       "name-field"};
}

TEST(FocusedElementIdentityTest, ReceiptFromFocusDescription) {
    const std::optional<FocusedElementIdentity> receipt = FocusedElementIdentity::make(focus());
    ASSERT_TRUE(receipt);
    EXPECT_EQ(*receipt, (FocusedElementIdentity{812, 4711, "AXTextField", "Name", "name-field",
                                                platform::Rect(10, 20, 200, 24)}));

    struct Row {
        const char* name;
        void (*change)(UIFocusInfo&);
        bool expected;
    };
    const Row rows[] = {
        {"no window", [](UIFocusInfo& info) { info.windowID.reset(); }, false},
        {"zero width", [](UIFocusInfo& info) { info.frame.size.width = 0; }, false},
        {"null frame", [](UIFocusInfo& info) { info.frame = platform::Rect::null(); }, false},
        {"pid above Int32", [](UIFocusInfo& info) { info.processId = 2147483648; }, false},
        {"pid below Int32", [](UIFocusInfo& info) { info.processId = -2147483649; }, false},
        {"largest pid", [](UIFocusInfo& info) { info.processId = 2147483647; }, true},
        {"no title or identifier", [](UIFocusInfo& info) { info.title.reset(), info.identifier.reset(); },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UIFocusInfo info = focus();
        row.change(info);
        EXPECT_EQ(FocusedElementIdentity::make(info).has_value(), row.expected);
    }
}

TEST(FocusedElementIdentityTest, EqualityIsExactOverEveryField) {
    const FocusedElementIdentity base{812,          4711, "AXTextField",
                                      std::nullopt, "id", platform::Rect(10, 20, 200, 24)};
    FocusedElementIdentity moved = base;
    moved.frame.origin.x = 10.5;
    EXPECT_NE(base, moved);
    FocusedElementIdentity emptyTitle = base;
    emptyTitle.title = "";
    EXPECT_NE(base, emptyTitle);
    EXPECT_EQ(base, FocusedElementIdentity(base));
}

// The receipt's frame, the keyboard target's bounds and its identity's captured bounds all
// compare by their numbers as recorded.
TEST(FocusedElementIdentityTest, FramesAndBoundsCompareExactly) {
    const FocusedElementIdentity element{812,          4711, "AXTextField",
                                         std::nullopt, "id", platform::Rect(10, 20, 200, 24)};
    const WindowMutationIdentity window{4711, 812, 9, platform::Rect(0, 0, 400, 300), false};
    const ExactWindowKeyboardTarget target{window, platform::Rect(0, 0, 400, 300), element};
    for (const platform::testing::BoundsPair& pair :
         platform::testing::exactBoundsPairs(platform::Rect(0, 20, 200, 24))) {
        SCOPED_TRACE(pair.name);
        FocusedElementIdentity recorded = element;
        recorded.frame = pair.recorded;
        FocusedElementIdentity presented = element;
        presented.frame = pair.presented;
        EXPECT_EQ(recorded == presented, pair.exactlyEqual);

        ExactWindowKeyboardTarget byBounds = target;
        byBounds.windowBounds = pair.recorded;
        ExactWindowKeyboardTarget otherBounds = target;
        otherBounds.windowBounds = pair.presented;
        EXPECT_EQ(byBounds == otherBounds, pair.exactlyEqual);

        ExactWindowKeyboardTarget byCapture = target;
        byCapture.windowIdentity.capturedBounds = pair.recorded;
        ExactWindowKeyboardTarget otherCapture = target;
        otherCapture.windowIdentity.capturedBounds = pair.presented;
        EXPECT_EQ(byCapture == otherCapture, pair.exactlyEqual);

        ExactWindowKeyboardTarget byReceipt = target;
        byReceipt.focusedElement = recorded;
        ExactWindowKeyboardTarget otherReceipt = target;
        otherReceipt.focusedElement = presented;
        EXPECT_EQ(byReceipt == otherReceipt, pair.exactlyEqual);
    }
}

TEST(FocusRecordsJsonTest, MembersInOrderAbsentOptionalsLeftOut) {
    EXPECT_EQ(json::encode(focus(), kPlain),
              R"({"role":"AXTextField","title":"Name","value":"typed","frame":[[10,20],[200,24]],)"
              R"("applicationName":"Editor","bundleIdentifier":"com.example.editor","processId":812,)"
              R"("windowID":4711,"identifier":"name-field"})");
    const auto sparse = json::decode<UIFocusInfo>(
        R"({"role":"AXButton","frame":[[0,0],[1,1]],"applicationName":"A","bundleIdentifier":"b",)"
        R"("processId":9223372036854775807,"title":null,"extra":true})",
        kPlain);
    EXPECT_EQ(sparse.processId, 9223372036854775807);
    EXPECT_EQ(json::encode(sparse, kPlain),
              R"({"role":"AXButton","frame":[[0,0],[1,1]],"applicationName":"A","bundleIdentifier":"b",)"
              R"("processId":9223372036854775807})");
    EXPECT_EQ(failingKey(decodingFailure<UIFocusInfo>(
                  R"({"role":"AXButton","frame":[[0,0],[1,1]],"applicationName":"A","processId":1})")),
              "bundleIdentifier");

    const char* receipt =
        R"({"processIdentifier":812,"windowID":4711,"role":"AXTextField","frame":[[1,2],[3,4]]})";
    EXPECT_EQ(json::encode(json::decode<FocusedElementIdentity>(receipt, kPlain), kPlain), receipt);
    EXPECT_EQ(json::decode<FocusedElementIdentity>(
                  R"({"processIdentifier":1,"windowID":2,"role":"r","frame":[[1,2],[3,4]],"title":null,)"
                  R"("identifier":"i"})",
                  kPlain),
              (FocusedElementIdentity{1, 2, "r", std::nullopt, "i", platform::Rect(1, 2, 3, 4)}));
    const json::DecodingError wide = decodingFailure<FocusedElementIdentity>(
        R"({"processIdentifier":2147483648,"windowID":4711,"role":"r","frame":[[1,2],[3,4]]})");
    EXPECT_EQ(wide.kind(), json::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(failingKey(wide), "processIdentifier");
}

TEST(FocusRecordsJsonTest, KeyboardTargetNeedsAllThreeMembers) {
    const ExactWindowKeyboardTarget target{
        WindowMutationIdentity{4711, 812, 18446744073709551615u, platform::Rect(0, 0, 800, 600),
                               std::nullopt},
        platform::Rect(0, 0, 800, 600),
        FocusedElementIdentity{812, 4711, "AXTextArea", std::nullopt, std::nullopt,
                               platform::Rect(5, 5, 10, 10)}};
    const std::string text = json::encode(target, kPlain);
    EXPECT_EQ(text,
              R"({"windowIdentity":{"windowID":4711,"ownerProcessIdentifier":812,)"
              R"("ownerProcessStartIdentity":18446744073709551615,"capturedBounds":[[0,0],[800,600]]},)"
              R"("windowBounds":[[0,0],[800,600]],"focusedElement":{"processIdentifier":812,"windowID":4711,)"
              R"("role":"AXTextArea","frame":[[5,5],[10,10]]}})");
    EXPECT_EQ(json::decode<ExactWindowKeyboardTarget>(text, kPlain), target);
    const std::string withoutFocus = text.substr(0, text.find(R"(,"focusedElement")")) + "}";
    EXPECT_EQ(failingKey(decodingFailure<ExactWindowKeyboardTarget>(withoutFocus)), "focusedElement");
    EXPECT_EQ(decodingFailure<ExactWindowKeyboardTarget>(withoutFocus.substr(0, withoutFocus.size() - 1) +
                                                         R"(,"focusedElement":null})")
                  .kind(),
              json::DecodingError::Kind::valueNotFound);
}

TEST(FocusedElementReceiptErrorTest, DescriptionsAreExact) {
    const std::pair<Error, const char*> rows[] = {
        {Error::windowObservationFailed(Stage::inventory, -25204),
         "The exact target window could not be verified: AXWindows failed with AX error -25204."},
        {Error::windowObservationFailed(Stage::inventoryWindowID, std::nullopt),
         "The exact target window could not be verified: AXWindows window identifier did not provide a valid "
         "value."},
        {Error::windowObservationFailed(Stage::owningWindow, 7),
         "The exact target window could not be verified: focused element AXWindow failed with AX error 7."},
        {Error::windowObservationFailed(Stage::owningWindowID, std::nullopt),
         "The exact target window could not be verified: focused element owning window identifier did not "
         "provide a "
         "valid value."},
        {Error::missingProcessIdentifier(), "The focused element has no target process identifier."},
        {Error::missingWindowIdentifier(), "The focused element has no exact owning window identifier."},
        {Error::missingWindowBounds(), "The focused element target has no immutable window bounds receipt."},
        {Error::missingElementFrame(), "The focused element has no non-empty accessibility frame."},
        {Error::focusedAttributeNotSettable(),
         "The selected element does not expose a writable AXFocused attribute."},
        {Error::focusedAttributeUnreadable(),
         "The selected element's AXFocused attribute could not be read."},
        {Error::focusNotConfirmed(), "The selected element did not report AXFocused=true."},
        {Error::noFocusedElement(), "The exact target window reports no focused element."},
        {Error::multipleFocusedElements(), "The exact target window reports multiple focused elements."},
        {Error::elementOutsideWindow(),
         "The focused element frame is outside the exact target window bounds."},
        {Error::processMismatch(), "The focused element belongs to a different process."},
        {Error::windowMismatch(), "The focused element belongs to a different window."},
        {Error::windowNotFound(),
         "The exact target window was absent from the readable application window list."},
        {Error::roleMismatch(), "The focused element role changed."},
        {Error::frameMismatch(), "The focused element frame changed."},
        {Error::identifierMismatch(), "The focused element identifier changed."},
        {Error::titleMismatch(), "The focused element title changed."},
    };
    for (const auto& [error, description] : rows) {
        EXPECT_EQ(error.localizedDescription(), description);
        EXPECT_FALSE(error.failureReason());
        EXPECT_FALSE(error.recoverySuggestion());
    }
    EXPECT_EQ(platform::fromRawValue<Stage>("AXWindows window identifier"), Stage::inventoryWindowID);
    EXPECT_FALSE(platform::fromRawValue<Stage>("inventory"));
}

TEST(FocusedElementReceiptErrorTest, EqualityComparesStageAndCode) {
    EXPECT_NE(Error::windowObservationFailed(Stage::inventory, -25204),
              Error::windowObservationFailed(Stage::inventory, std::nullopt));
    EXPECT_NE(Error::windowObservationFailed(Stage::inventory, 1),
              Error::windowObservationFailed(Stage::owningWindow, 1));
    EXPECT_EQ(Error::windowObservationFailed(Stage::inventory, 1),
              Error::windowObservationFailed(Stage::inventory, 1));
    EXPECT_NE(Error::roleMismatch(), Error::titleMismatch());
    EXPECT_EQ(Error::titleMismatch(), Error::titleMismatch());
}

TEST(BackgroundKeyboardFocusRemediationTest, AdviceTextIsExact) {
    EXPECT_EQ(
        BackgroundKeyboardFocusRemediation::message,
        "Background keystrokes follow the application's own keyboard focus and cannot be aimed at a window "
        "that "
        "does not hold it; such a window also refuses accessibility focus requests, so no amount of retrying "
        "moves focus there in the background. To write into this window without focusing it, inspect it and "
        "set its editable element's value (`action` with op `type`). Focus the window first (`management` "
        "with op `focus`) only when it may take focus.");
    EXPECT_EQ(BackgroundKeyboardFocusRemediation::message.size(), 444u);
}

} // namespace
} // namespace tovik::automation
