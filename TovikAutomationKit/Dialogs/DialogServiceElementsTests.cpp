// Reading, classifying and choosing inside one dialog of the simulated desktop.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/DialogLocation/DialogTraversal.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"

namespace tovik::automation {
namespace dialog_service_elements_tests {
namespace {

using platform::Rect;
using platform::Value;
using platform::sim::Desktop;

// Every node gets the same frame, so an order that a test expects has to come from the order of
// the children and not from positions. A title left out stays empty, which is how the untitled
// field and button are made.
Desktop::NodeSpec node(std::string name, std::string role, std::optional<std::string> title = std::nullopt) {
    return Desktop::NodeSpec{.name = std::move(name),
                             .role = std::move(role),
                             .title = std::move(title),
                             .frame = Rect(10, 10, 80, 24)};
}

// Takes the spec by value and returns the changed copy, so calls can be nested inside a children
// list. An emplace keeps an entry that is already there, so a second value for the same attribute
// would be dropped.
Desktop::NodeSpec withAttribute(Desktop::NodeSpec spec, const std::string& attribute, Value value) {
    spec.attributes.emplace(attribute, std::move(value));
    return spec;
}

// A modal dialog window: a group holding a field comes before a second field, three fields in
// all (the middle one untitled), titled and untitled buttons, texts inside and outside a nested
// window, and an image.
Desktop::AppSpec dialogApp() {
    Desktop::NodeSpec group = node("group", "AXGroup");
    group.children = {
        withAttribute(node("name", "AXTextField", "Name"), "AXDescription", Value::string("Your full name")),
        node("nested", "AXWindow")};
    // The value "inner" sits below the nested window and must be absent from the texts read for
    // the outer dialog. Moving this node out of "nested" would change the expected list.
    group.children.back().children = {
        withAttribute(node("hidden text", "AXStaticText"), "AXValue", Value::string("inner"))};
    Desktop::NodeSpec blankText = node("label", "AXStaticText", "Label");
    // Three spaces count as no value, so the text is expected to be read as its title, "Label".
    // The "spaced" text differs: its value holds letters and keeps its blanks.
    blankText.attributes.emplace("AXValue", Value::string("   "));
    Desktop::WindowSpec window{.name = "dialog",
                               .title = "Export Settings",
                               .frame = Rect(100, 100, 400, 300),
                               .subrole = "AXDialog"};
    window.chrome = false;
    // The group comes first so that the field inside it is reached before its shallower siblings:
    // "name" is field 0, "second" 1 and "third" 2. Reordering these children renumbers the fields
    // and breaks the index cases.
    window.children = {
        group,
        withAttribute(node("second", "AXTextField"), "AXPlaceholderValue", Value::string("Folder")),
        node("third", "AXTextArea", "Notes"),
        node("ok", "AXButton", "OK"),
        node("untitled", "AXButton"),
        withAttribute(node("spaced", "AXStaticText"), "AXValue", Value::string("  kept  ")),
        blankText,
        node("image", "AXImage")};
    return Desktop::AppSpec{
        .bundleIdentifier = "com.example.exporter", .name = "Exporter", .windows = {window}};
}

// Gives each test its own desktop, backends, lane directory and service. Members are built from
// top to bottom and destroyed in reverse, so the service goes first and the desktop that the
// backends came from goes last.
class DialogElementReading : public ::testing::Test {
protected:
    void SetUp() override {
        app = desktop.launch(dialogApp());
        desktop.activate(app);
        service = testing::makeTestDialogService(coordinator);
    }

    // The lookup is dereferenced without a check, so the name must be one that dialogApp gives to
    // a node.
    ulmark::Element el(const std::string& name) const { return ulmark::Element(*desktop.element(app, name)); }
    // Finds the window by its spec name "dialog", not by its title "Export Settings", and looks it
    // up afresh on each call.
    ulmark::Element dialog() const {
        return ulmark::Element(*desktop.windowElement(*desktop.windowID(app, "dialog")));
    }
    // Hands back whatever the callable returns. The tests of this fixture make their locator reads
    // inside it, on the main actor.
    template <typename F> auto onMain(F&& fn) { return platform::MainActor::run(std::forward<F>(fn)); }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    // Works in a directory below temp, so temp has to be declared above it and outlive it.
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int32_t app = 0;
    std::shared_ptr<DialogService> service;
};

// Runs the readers over one dialog, so each one has to pick out its own kinds of element and leave
// the rest.
TEST_F(DialogElementReading, ReadersWalkInChildOrderAndKeepTheirOwnFallbacks) {
    onMain([&] {
        const auto fields =
            testing::DialogServiceInternals::dialogTextFields(testing::dialogLocator(*service), dialog());
        // The count must be asserted before the indexing below. On a mismatch the macro returns
        // from the lambda, and since nothing follows the lambda, that ends the test too.
        ASSERT_EQ(fields.size(), 3U);
        EXPECT_EQ(fields[0].title, "Name");
        EXPECT_EQ(fields[1].placeholder, "Folder");
        // Indexes start at zero in walk order, and a text area counts as a field: "name" is 0,
        // "second" is 1 and "third" is 2.
        EXPECT_EQ(fields[2].index, 2);
        EXPECT_TRUE(fields[1].isEnabled);

        // The dialog holds two buttons, but this reader lists just the titled "OK". The
        // collectButtons call below returns both, so the untitled one is dropped when the list is
        // made, not during the walk.
        const auto buttons =
            testing::DialogServiceInternals::dialogButtons(testing::dialogLocator(*service), dialog());
        ASSERT_EQ(buttons.size(), 1U);
        EXPECT_EQ(buttons[0].title, "OK");
        EXPECT_EQ(testing::dialogLocator(*service).collectButtons(dialog()).size(), 2U);

        // Blank values fall back to the title; surrounding blanks stay; nested windows are walls.
        EXPECT_EQ(
            testing::DialogServiceInternals::dialogStaticTexts(testing::dialogLocator(*service), dialog()),
            (std::vector<std::string>{"  kept  ", "Label"}));

        std::vector<std::string> others;
        for (const auto& other :
             testing::DialogServiceInternals::dialogOtherElements(testing::dialogLocator(*service), dialog()))
            others.push_back(other.role);
        // What remains is the group and the image. Fields, buttons, texts and the nested window do
        // not appear here, and the group is listed even though the field inside it is read as a
        // field.
        EXPECT_EQ(others, (std::vector<std::string>{"AXGroup", "AXImage"}));
        EXPECT_TRUE(testing::dialogLocator(*service).isDialogElement(dialog(), std::nullopt));
        EXPECT_TRUE(testing::dialogLocator(*service).isFileDialogElement(dialog()));
        // The identifier joins role, subrole and title with bars, so retitling the window changes
        // it.
        EXPECT_EQ(DialogLocator::dialogIdentifier(dialog()), "AXWindow|AXDialog|Export Settings");
    });
}

// Each row either names the field that must be chosen or gives the exact error text, so one
// comparison covers both results.
TEST_F(DialogElementReading, FieldSelectionByIndexThenTitlePlaceholderOrDescription) {
    struct Case {
        std::optional<std::string> identifier;
        std::string expected; // the field's name, or the error message
    };
    // A number in range is an index, with or without a plus sign: "+2" is the third field. "3" is
    // one past the last index and "-1" lies below the first, so both are invalid. The twenty-digit
    // number exceeds a signed 64-bit integer, and its expected message is that of an unmatched
    // name, not of a bad index.
    const std::vector<Case> cases = {
        {std::nullopt, "name"},
        {"1", "second"},
        {"+2", "third"},
        {"3", "Invalid field index."},
        {"-1", "Invalid field index."},
        {"+7", "Invalid field index."},
        {"12345678901234567890", "Field not found."},
        {"Notes", "third"},
        {"Folder", "second"},
        {"Your full name", "name"},
        // Words a description merely holds, or runs on from, name another field, whatever its case.
        {"Your full", "Field not found."},
        {"full name", "Field not found."},
        {"Full Name", "Field not found."},
        // A blank identifier names no field, though every description holds the empty text
        // and "full name" holds a space.
        {"", "Field not found."},
        {" ", "Field not found."},
        {"\u00A0", "Field not found."},
    };
    onMain([&] {
        const std::vector<std::pair<std::string, ulmark::Element>> named = {
            {"name", el("name")}, {"second", el("second")}, {"third", el("third")}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.identifier.value_or("<none>"));
            // Starts empty, so an element that matches none of the three named fields fails the
            // comparison instead of keeping an answer from the row before.
            std::string actual;
            try {
                const ulmark::Element chosen =
                    testing::dialogLocator(*service).textField(dialog(), c.identifier);
                for (const auto& [name, element] : named)
                    actual = element == chosen ? name : actual;
            } catch (const DialogError& error) {
                actual = error.localizedDescription();
            }
            EXPECT_EQ(actual, c.expected);
        }
        // The "ok" button has no fields below it, so even an index that is valid for the whole
        // dialog must throw when the search starts there.
        EXPECT_THROW(testing::dialogLocator(*service).textField(el("ok"), "1"), DialogError);
    });
}

// Case, surrounding blanks and a trailing ellipsis do not stop a match. "Don't Save" contains
// "save" yet must be rejected, whether it is written with a straight apostrophe, U+2019 or U+2018.
TEST(DialogButtonChoice, EachTitleTestCoversEveryButtonBeforeTheNextAndDontSaveIsNotSaveLike) {
    for (const auto& [text, saveLike] :
         std::vector<std::pair<std::string, bool>>{{"Save As\u2026", true},
                                                   {"  EXPORT  ", true},
                                                   {"Open", false},
                                                   {"Don't Save", false},
                                                   {"Don\u2019t Save", false},
                                                   {"don\u2018t save...", false}}) {
        EXPECT_EQ(DialogLocator::isSaveLikeAction(text), saveLike) << text;
    }
}

TEST(DialogTraversalOrder, SheetsComeFirstThenAttachedSheetsThenTheRestOnce) {
    const auto isSheet = [](const std::string& item) { return item.starts_with("sheet"); };
    // "sheet A" is both a child and an attached sheet but comes out once, at its place as a child.
    // "sheet B" is known only as attached and follows it, and then "button" and "group" keep their
    // own order.
    EXPECT_EQ(DialogTraversal::sheetFirstChildren(std::vector<std::string>{"button", "sheet A", "group"},
                                                  std::vector<std::string>{"sheet A", "sheet B"}, isSheet),
              (std::vector<std::string>{"sheet A", "sheet B", "button", "group"}));
    // A node reachable along two paths is visited once, where the walk reaches it first.
    const std::map<int, std::vector<int>> tree = {{1, {2, 3}}, {2, {4}}, {3, {4, 5}}, {4, {1}}};
    // A node without an entry in the map, such as 5, is a leaf and yields an empty list.
    const auto children = [&](int node) {
        const auto found = tree.find(node);
        return found == tree.end() ? std::vector<int>{} : found->second;
    };
    // The walk goes 1, 2, 4, skips the link from 4 back to 1, then takes 3, skips 4 as already
    // seen, and ends with 5. Without the memory of visited nodes the cycle would not end, and a
    // breadth-first walk would give 1, 2, 3, 4, 5.
    EXPECT_EQ(DialogTraversal::collectUniqueDepthFirst(
                  1, [](int) { return true; }, children),
              (std::vector<int>{1, 2, 4, 3, 5}));
}

class DialogConnectCountingClient final : public AutomationFeedbackClient {
public:
    void connect() override { ++connections; }
    std::int64_t connections = 0;
};

TEST_F(DialogElementReading, ConnectsFeedbackOnlyOutsideTheHostAndOwnsAnApplicationServiceWhenGivenNone) {
    auto client = std::make_shared<DialogConnectCountingClient>();
    // Builds a new service on each call around the same counting client, so the count adds up over
    // services. The two null arguments leave out the application and focus services.
    const auto make = [&] {
        return testing::makeTestDialogService(coordinator, {}, nullptr, nullptr, client);
    };
    // The bundle identifier has to be set before the service is made, because the connection is
    // counted during construction. Under this identifier the count stays 0, and with none set the
    // next service raises it to 1.
    desktop.setMainBundleIdentifier("app.tovik.mac.debug");
    const auto inside = make();
    EXPECT_EQ(client->connections, 0);
    desktop.setMainBundleIdentifier(std::nullopt);
    const auto outside = make();
    EXPECT_EQ(client->connections, 1);
    EXPECT_NE(outside->applicationService(), nullptr);
    // Compares addresses, so the service must work with the coordinator it was given and not with
    // one of its own.
    EXPECT_EQ(&outside->operationLaneCoordinator(), &coordinator);
    EXPECT_EQ(testing::DialogServiceInternals::dialogTitleHints(testing::dialogLocator(*outside)),
              (std::vector<std::string>{"open", "save", "export", "import", "choose", "replace"}));
    // 0.25 and 0.5 have exact binary forms, so comparing these floats for equality needs no
    // tolerance.
    EXPECT_EQ(testing::DialogServiceInternals::activeDialogSearchTimeout(testing::dialogLocator(*outside)),
              0.25F);
    EXPECT_EQ(testing::DialogServiceInternals::targetedDialogSearchTimeout(testing::dialogLocator(*outside)),
              0.5F);
    EXPECT_EQ(outside->foregroundOutcomeRoute(), DesktopActionOutcome::Route::local);
}

// The value is compared as a whole string: neither a blank before the 1, a leading zero nor a word
// meaning yes turns the scan on.
TEST(DialogServiceSwitches, OnlyTheExactValueOneScansEveryApplication) {
    for (const auto& [value, expected] :
         std::vector<std::pair<std::optional<std::string>, bool>>{{"1", true},
                                                                  {"true", false},
                                                                  {"yes", false},
                                                                  {"01", false},
                                                                  {" 1", false},
                                                                  {"", false},
                                                                  {std::nullopt, false}}) {
        // Each row sets or unsets the variable itself, so a value inherited from the shell that
        // runs the tests cannot decide the unset row.
        platform::testing::ScopedEnv env;
        if (value)
            env.set("TOVIK_DIALOG_SCAN_ALL_APPS", *value);
        else
            env.unset("TOVIK_DIALOG_SCAN_ALL_APPS");
        EXPECT_EQ(testing::DialogServiceInternals::scansAllApplicationsForDialogs(), expected)
            << value.value_or("<unset>");
    }
}

} // namespace
} // namespace dialog_service_elements_tests
} // namespace tovik::automation
