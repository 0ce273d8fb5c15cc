// A value, a selection or an action aimed at a snapshot's element reaches only the live element
// the snapshot named: whatever the application drew in its place since (another field with other
// words at its frame or a few points off, another row, a twin of one identifier, a button whose
// words inside it say something else) is refused before anything is written, naming what lies
// there now; with nothing changed each input completes.

#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/ValueBox.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/ClickService/ClickSceneTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using Outcome = DesktopActionOutcome;
using Sim = platform::sim::Desktop;

constexpr const char* kMutationIdentitySnapshot = "ps1_0000000000000000000000000000e1d0";
// Relative to the inbox window.
const Rect kMutationIdentityField(20, 40, 200, 24);
const Rect kMutationIdentityRow(20, 160, 200, 24);
const Rect kMutationIdentityNextRow(20, 184, 200, 24);
const Rect kMutationIdentityButton(240, 40, 96, 28);

Sim::NodeSpec mutationIdentityField(const std::string& name, const std::string& words, const Rect& frame,
                                    const std::optional<std::string>& identifier = std::nullopt) {
    Sim::NodeSpec field{.name = name, .role = "AXTextField", .frame = frame};
    field.text = "Hello world";
    field.attributes["AXDescription"] = platform::Value::string(words);
    if (identifier)
        field.attributes["AXIdentifier"] = platform::Value::string(*identifier);
    return field;
}

Sim::NodeSpec mutationIdentityRow(const std::string& name, const std::optional<std::string>& title, const Rect& frame,
                                  const std::optional<std::string>& identifier = std::nullopt) {
    Sim::NodeSpec row{.name = name, .role = "AXRow", .title = title, .frame = frame};
    row.attributes["AXSelected"] = platform::Value::boolean(false);
    row.settable = {"AXSelected"};
    if (identifier)
        row.attributes["AXIdentifier"] = platform::Value::string(*identifier);
    return row;
}

// An untitled button whose words lie in the text inside it; its press writes the status line.
Sim::NodeSpec mutationIdentityButton(const std::string& name, const std::string& words, const Rect& frame) {
    Sim::NodeSpec text{.name = name + "Text", .role = "AXStaticText", .frame = frame};
    text.value = platform::Value::string(words);
    Sim::NodeSpec button{.name = name, .role = "AXButton", .frame = frame};
    button.children = {text};
    button.actions["AXPress"] = {Sim::Effect::setAttribute("status", "AXValue", platform::Value::string(words))};
    return button;
}

// What the application drew in the element's place once the snapshot was taken.
struct MutationIdentityChange {
    const char* name;
    Sim::NodeSpec replacement; // hidden until the change
    const char* occupant;      // what lies in the element's place then, in the refusal's words
};

class ElementMutationIdentityTest : public testing::MailInboxClickScene {
protected:
    // Mail with the To field, the mailbox list (Inbox, or two untitled rows of one identifier)
    // and the untitled Archive button; `replacement`, hidden, appears in `parent` (the inbox or
    // the list) when the application changes, and `removed` is destroyed then.
    void launch(std::optional<Sim::NodeSpec> replacement, const std::string& parent,
                const std::vector<std::string>& removed, bool twinRows = false) {
        Sim::NodeSpec list{.name = "mailboxes", .role = "AXList", .frame = Rect(20, 160, 200, 48)};
        if (twinRows)
            list.children = {mutationIdentityRow("first", std::nullopt, kMutationIdentityRow, "mailbox-row"),
                             mutationIdentityRow("second", std::nullopt, kMutationIdentityNextRow, "mailbox-row")};
        else
            list.children = {mutationIdentityRow("inboxRow", "Inbox", kMutationIdentityRow)};
        std::vector<Sim::NodeSpec> controls{mutationIdentityField("to", "To", kMutationIdentityField),
                                            mutationIdentityButton("archive", "Archive", kMutationIdentityButton)};
        std::vector<Sim::Effect> changing;
        for (const auto& name : removed)
            changing.push_back(Sim::Effect::destroy(name));
        if (replacement) {
            replacement->hidden = true;
            (parent == "mailboxes" ? list.children : controls).push_back(*replacement);
            changing.push_back(Sim::Effect::reveal(parent));
        }
        controls.push_back(list);
        launchInbox(controls, changing);
        DetectedElements elements;
        elements.textFields = {recorded("to", ElementType::textField, "To", {{"role", "AXTextField"}, {"description", "To"}})};
        elements.buttons = {recorded("archive", ElementType::button, "Archive", {{"role", "AXButton"}})};
        if (twinRows)
            elements.other = {
                recorded("first", ElementType::other, std::nullopt, {{"role", "AXRow"}, {"identifier", "mailbox-row"}}),
                recorded("second", ElementType::other, std::nullopt, {{"role", "AXRow"}, {"identifier", "mailbox-row"}})};
        else
            elements.other = {recorded("inboxRow", ElementType::other, "Inbox", {{"role", "AXRow"}, {"title", "Inbox"}})};
        inspect(std::move(elements), kMutationIdentitySnapshot);
    }

    // As inspection records it, at its live frame.
    DetectedElement recorded(const std::string& name, ElementType type, const std::optional<std::string>& label,
                             std::map<std::string, std::string> attributes) const {
        DetectedElement element;
        element.id = name;
        element.type = type;
        element.label = label;
        element.bounds = frameOf(name);
        element.isEnabled = true;
        element.attributes = std::move(attributes);
        return element;
    }

    // The snapshot held by its process alone, naming no window.
    void forgetSnapshotWindow() {
        auto result = *store->getDetectionResult(kMutationIdentitySnapshot);
        auto& context = *result.metadata.windowContext;
        context.windowID.reset();
        context.windowBounds.reset();
        context.windowMutationIdentity.reset();
        store = InMemorySnapshotManager::containing(std::move(result), {600, 25, false, false}, nullptr);
    }

    std::shared_ptr<UIAutomationService> facade() {
        return std::make_shared<UIAutomationService>(
            store, nullptr, SearchPolicy::balanced,
            UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, {}),
            nullptr, nullptr, nullptr, nullptr, nullptr, std::make_shared<NoopAutomationFeedbackClient>(),
            UIAutomationService::ExactWindowFocusReader{}, UIAutomationService::ExactFocusedElementReader{},
            UIAutomationService::ExactFocusedElementReader{}, UIAutomationService::ExactFocusedElementValueReader{},
            UIAutomationService::ExactKeyWindowReader{}, UIAutomationService::ExactWindowIdentityValidator{},
            [this](std::int32_t pid) -> std::optional<std::uint64_t> {
                // The second read is the check of the element just found, before its input.
                if (++startIdentityReads == 2 && afterResolution)
                    afterResolution();
                return SystemIdentityResolver::processStartIdentity(pid);
            },
            coordinator);
    }

    template <typename F> std::optional<DesktopActionFailure> refusalOf(F&& input) {
        desktop.clearCallLog();
        try {
            input(*facade());
        } catch (const DesktopActionFailure& failure) {
            return failure;
        } catch (...) {
            ADD_FAILURE() << "not a refusal: " << platform::localizedDescriptionOf(std::current_exception());
        }
        return std::nullopt;
    }

    // Refused before anything went out, as a stale snapshot naming the element and `occupant`;
    // nothing written or pressed in the application.
    void expectReplacedRefusal(const std::optional<DesktopActionFailure>& refusal, const std::string& element,
                               const std::string& occupant) {
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->outcome().state(), Outcome::State::refused);
        EXPECT_TRUE(refusal->outcome().dispatchState().is<Outcome::DispatchState::None>());
        EXPECT_EQ(refusal->outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(refusal->standardErrorCode(), StandardErrorCode::snapshotStale);
        EXPECT_EQ(refusal->message(), "Snapshot is stale: element " + element + " is no longer there; " + occupant +
                                          " lies in its place. Inspect the window again with desktop_inspect for "
                                          "a fresh snapshot.");
        EXPECT_EQ(refusal->hint(), "Inspect the window again with desktop_inspect and retry with its new snapshot ID.");
        for (const auto& record : desktop.callLog()) {
            EXPECT_NE(record.function, "setAttributeValue") << record.detail;
            EXPECT_NE(record.function, "performAction") << record.detail;
        }
        EXPECT_EQ(status(), "");
    }

    // Runs once the element was found, before its input is sent.
    std::function<void()> afterResolution;
    std::int64_t startIdentityReads = 0;

    bool selected(const std::string& name) const {
        const auto value = desktop.backends().ax->copyAttributeValue(*desktop.element(mail, name), "AXSelected");
        return value.value && value.value->boolValue() == true;
    }
};

// The To field gone and another field drawn in its place, at its frame or 3 points off, with
// other words, or with other words and the identifier "To" the snapshot never saw on it: neither
// a value nor a selection reaches it.
TEST_F(ElementMutationIdentityTest, AFieldInTheFieldsPlaceIsNeverWrittenOrSelectedIn) {
    const MutationIdentityChange changes[] = {
        {"Subject at the field's frame", mutationIdentityField("subject", "Subject", kMutationIdentityField),
         "AXTextField \"Subject\""},
        {"Subject 3 points off", mutationIdentityField("subject", "Subject", kMutationIdentityField.offsetBy(3, 0)),
         "AXTextField \"Subject\""},
        {"Subject carrying the identifier To",
         mutationIdentityField("subject", "Subject", kMutationIdentityField, "To"), "AXTextField \"Subject\""},
        {"Subject carrying the identifier To, 3 points off",
         mutationIdentityField("subject", "Subject", kMutationIdentityField.offsetBy(3, 0), "To"),
         "AXTextField \"Subject\""},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        launch(change.replacement, "inbox", {"to"});
        pressChange();
        expectReplacedRefusal(refusalOf([](UIAutomationService& mutations) {
                                  (void)mutations.setValue("to", UIElementValue::string("Ann"),
                                                           std::string(kMutationIdentitySnapshot));
                              }),
                              "to (AXTextField \"To\")", change.occupant);
        expectReplacedRefusal(refusalOf([](UIAutomationService& mutations) {
                                  (void)mutations.selectText("to",
                                                             TextSelectionRequest{"world", std::nullopt, std::nullopt,
                                                                                  TextSelectionType::text},
                                                             std::string(kMutationIdentitySnapshot));
                              }),
                              "to (AXTextField \"To\")", change.occupant);
        EXPECT_EQ(desktop.text(mail, "subject"), "Hello world");
    }
}

// A row of the mailbox list replaced: Trash drawn where Inbox was, and of two untitled rows of one
// identifier the first gone, its twin still further down. Selecting the snapshot's row selects
// neither.
TEST_F(ElementMutationIdentityTest, ARowInTheRowsPlaceIsNeverSelected) {
    struct Case {
        const char* name;
        std::optional<Sim::NodeSpec> replacement;
        std::vector<std::string> removed;
        bool twinRows;
        const char* row;      // the snapshot's row
        const char* element;  // in the refusal's words
        const char* occupant; // in the refusal's words
        const char* other;    // the live row left unselected
    };
    const Case cases[] = {
        {"Trash at Inbox's frame", mutationIdentityRow("trashRow", "Trash", kMutationIdentityRow), {"inboxRow"},
         false, "inboxRow", "inboxRow (AXRow \"Inbox\")", "AXRow \"Trash\"", "trashRow"},
        {"Trash 3 points off", mutationIdentityRow("trashRow", "Trash", kMutationIdentityRow.offsetBy(0, 3)),
         {"inboxRow"}, false, "inboxRow", "inboxRow (AXRow \"Inbox\")", "AXRow \"Trash\"", "trashRow"},
        {"the first of two rows of one identifier gone", std::nullopt, {"first"}, true, "first",
         "first (AXRow \"mailbox-row\")", "AXList", "second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch(c.replacement, "mailboxes", c.removed, c.twinRows);
        pressChange();
        const std::string row = c.row;
        expectReplacedRefusal(refusalOf([&row](UIAutomationService& mutations) {
                                  (void)mutations.setValue(row, UIElementValue::bool_(true),
                                                           std::string(kMutationIdentitySnapshot));
                              }),
                              c.element, c.occupant);
        EXPECT_FALSE(selected(c.other));
    }
}

// Archive's words lie in the text inside it; Delete, drawn in its place, says other words there.
// Its press is refused whether or not the snapshot names its window.
TEST_F(ElementMutationIdentityTest, AButtonWhoseInnerWordsDifferIsNeverPressed) {
    for (const bool namesWindow : {true, false}) {
        SCOPED_TRACE(namesWindow ? "the snapshot names the window" : "the snapshot names only the process");
        launch(mutationIdentityButton("delete", "Delete", kMutationIdentityButton), "inbox", {"archive"});
        if (!namesWindow)
            forgetSnapshotWindow();
        pressChange();
        expectReplacedRefusal(refusalOf([](UIAutomationService& mutations) {
                                  (void)mutations.performAction("archive", "AXPress",
                                                                std::string(kMutationIdentitySnapshot));
                              }),
                              "archive (AXButton \"Archive\")", "AXButton");
    }
}

// The application gives the very element found other words once it was found and before the
// input goes out (To described as Subject, Archive's inner text rewritten to Delete): the element
// is read again right before each input, and no value, selection or press reaches it.
TEST_F(ElementMutationIdentityTest, AnElementGivenOtherWordsAfterItWasFoundTakesNoInput) {
    struct Road {
        const char* name;
        const char* element; // the snapshot's element in the refusal's words
        const char* now;     // what it says it is by then
        std::function<void(UIAutomationService&)> input;
    };
    const Road roads[] = {
        {"set value", "to (AXTextField \"To\")", "AXTextField \"Subject\"",
         [](UIAutomationService& mutations) {
             (void)mutations.setValue("to", UIElementValue::string("Ann"), std::string(kMutationIdentitySnapshot));
         }},
        {"select text", "to (AXTextField \"To\")", "AXTextField \"Subject\"",
         [](UIAutomationService& mutations) {
             (void)mutations.selectText(
                 "to", TextSelectionRequest{"world", std::nullopt, std::nullopt, TextSelectionType::text},
                 std::string(kMutationIdentitySnapshot));
         }},
        {"press", "archive (AXButton \"Archive\")", "AXButton",
         [](UIAutomationService& mutations) {
             (void)mutations.performAction("archive", "AXPress", std::string(kMutationIdentitySnapshot));
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        launch(std::nullopt, "inbox", {});
        startIdentityReads = 0;
        afterResolution = [this] {
            desktop.setAttribute(*desktop.element(mail, "to"), "AXDescription", platform::Value::string("Subject"));
            desktop.setAttribute(*desktop.element(mail, "archiveText"), "AXValue", platform::Value::string("Delete"));
        };
        expectReplacedRefusal(refusalOf(road.input), road.element, road.now);
        EXPECT_EQ(desktop.text(mail, "to"), "Hello world");
        afterResolution = nullptr;
    }
}

// Nothing changed: the value is written, the text selected, the row selected and Archive pressed,
// with the snapshot naming its window or only its process.
TEST_F(ElementMutationIdentityTest, AnUnchangedElementTakesEveryInput) {
    launch(std::nullopt, "inbox", {});
    pressChange();
    const auto mutations = facade();
    const auto written =
        mutations->setValue("to", UIElementValue::string("Ann"), std::string(kMutationIdentitySnapshot));
    EXPECT_EQ(written.newValue, "Ann");
    EXPECT_EQ(desktop.text(mail, "to"), "Ann");
    (void)mutations->setValue("to", UIElementValue::string("Hello world"), std::string(kMutationIdentitySnapshot));
    const auto selection = mutations->selectText(
        "to", TextSelectionRequest{"world", std::nullopt, std::nullopt, TextSelectionType::text},
        std::string(kMutationIdentitySnapshot));
    ASSERT_TRUE(selection.payload.textSelection);
    EXPECT_EQ(selection.payload.textSelection->selectedRange, *TextSelectionRange::make(6, 5));
    (void)mutations->setValue("inboxRow", UIElementValue::bool_(true), std::string(kMutationIdentitySnapshot));
    EXPECT_TRUE(selected("inboxRow"));
    forgetSnapshotWindow();
    (void)facade()->performAction("archive", "AXPress", std::string(kMutationIdentitySnapshot));
    EXPECT_EQ(status(), "Archive");

    launch(std::nullopt, "mailboxes", {}, true);
    pressChange();
    (void)facade()->setValue("first", UIElementValue::bool_(true), std::string(kMutationIdentitySnapshot));
    EXPECT_TRUE(selected("first"));
    EXPECT_FALSE(selected("second"));
}

} // namespace
} // namespace tovik::automation
