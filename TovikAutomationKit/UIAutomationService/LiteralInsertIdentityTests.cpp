// A literal insert names the snapshot whose focused field it is for: the field holding the focus
// must be the one that snapshot recorded, by its role and its words, not only by the receipt it
// shares with whatever the application drew in its place.

#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include "TovikAutomationKit/UIAutomationService/UIAutomationService+LiteralInsertTesting.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik::automation {
namespace facade_literal_insert_tests {
namespace {

// A snapshot of Untitled whose focused element is the greeting, labelled `label`, as an
// inspection records it; its receipt is the one the insertion carries.
std::string literalInsertSnapshotNaming(InMemorySnapshotManager& snapshots, const UIAutomationTarget::ExactWindow& target,
                                        const std::string& label) {
    const FocusedElementIdentity& receipt = *target.focusedElement();
    const std::string id = snapshots.createSnapshot();
    ElementDetectionResult result =
        testing::exactWindowSnapshot(id, {"Notes", "com.example.Notes", "Untitled", target.identity(), target.bounds()});
    DetectedElement field;
    field.id = "text_field_1";
    field.type = ElementType::textField;
    field.label = label;
    field.value = "Hello world";
    field.bounds = receipt.frame;
    field.isEnabled = true;
    field.attributes = {{"role", receipt.role}, {"isFocused", "true"}};
    if (receipt.title)
        field.attributes["title"] = *receipt.title;
    if (receipt.identifier)
        field.attributes["identifier"] = *receipt.identifier;
    result.elements.textFields.push_back(field);
    result.metadata.windowContext = result.metadata.windowContext->replacingFocusedElement(receipt);
    snapshots.storeDetectionResult(id, result);
    return id;
}

// The snapshot saw the greeting labelled "Name"; the application then labels the field in its
// place "Email", the same role, frame and (absent) title and identifier, so the receipt alone
// would take the paste. It is refused before the clipboard is written, naming what lies there
// now; the field left as the snapshot saw it takes the text.
TEST_F(LiteralInsertTest, AnInsertReachesOnlyTheFieldItsSnapshotSaw) {
    struct Row {
        const char* name;
        std::string shown;
        bool refused;
    };
    const std::vector<Row> rows{
        {"Email in Name's place", "Email", true},
        {"Name unchanged", "Name", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(setGreetingSelected("Hello world", 11, 0));
        desktop.setAttribute(*greeting, "AXDescription", platform::Value::string("Name"));
        const UIAutomationTarget::ExactWindow target = untitled();
        namedSnapshot = literalInsertSnapshotNaming(*snapshots, target, "Name");
        desktop.setAttribute(*greeting, "AXDescription", platform::Value::string(row.shown));
        const std::optional<std::string> before = clipboardText();
        const std::int64_t count = changeCount();
        if (!row.refused) {
            const LiteralInsertResult result = insertInto(" again", target);
            EXPECT_EQ(greetingText(), "Hello world again");
            expectObservedAndRestored(result, notes, kInsertUntitled);
            continue;
        }
        try {
            (void)insertInto(" again", target);
            ADD_FAILURE() << "the text was inserted";
        } catch (const tovik::DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
            EXPECT_TRUE(failure.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
            EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::snapshotStale);
            EXPECT_NE(failure.message().find(R"(element text_field_1 (AXTextField "Name") is now AXTextField "Email")"),
                      std::string::npos)
                << failure.message();
        }
        EXPECT_EQ(greetingText(), "Hello world");
        EXPECT_EQ(clipboardText(), before);
        EXPECT_EQ(changeCount(), count) << "the clipboard was never written";
    }
}

} // namespace
} // namespace facade_literal_insert_tests
} // namespace tovik::automation
