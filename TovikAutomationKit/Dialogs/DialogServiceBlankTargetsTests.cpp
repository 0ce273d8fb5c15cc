// Texts that are empty once trimmed name no button and no field on the dialog roads: an
// unsaved-changes sheet on a window whose title holds a space, and Notes' save panel on the demo
// desktop, whose waits advance a manual clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace dialog_service_blank_targets_tests {
namespace {

using platform::Rect;
using platform::Value;
using platform::sim::Desktop;

// Empty, a space, a tab, a no-break space, and blanks around a line break.
const std::vector<std::string> kBlankTargets = {"", " ", "\t", "\u00A0", " \n "};

// Counts over the whole call log, which reading does not empty. A caller clears the log first, so
// a result of 0 means that no press or other accessibility action was even tried since then.
std::int64_t performedActions(const Desktop& desktop) {
    std::int64_t count = 0;
    for (const auto& call : desktop.callLog())
        count += call.function == "performAction" ? 1 : 0;
    return count;
}

// True only for a dialog error that holds the given case. A dialog error of another case and a run
// that ends normally both give false, and an exception of another type passes through and fails
// the test with its own text.
template <typename Case> bool throwsDialogError(const std::function<void()>& run) {
    try {
        run();
    } catch (const DialogError& error) {
        return error.is<Case>();
    }
    return false;
}

// What a file-dialog run refused with: the dialog error itself, or the one a failure reported
// after an earlier step (focusing the panel) carries as its cause.
std::string fileDialogRefusal(const std::function<void()>& run) {
    try {
        run();
    } catch (const DialogError& error) {
        return error.localizedDescription();
    } catch (const DesktopActionFailure& failure) {
        // A failure without a cause yields its own message, so an unexpected refusal still shows
        // up readably in the assertion that compares the text.
        return failure.causeDescription().value_or(failure.message());
    }
    // A run that throws nothing gets a word that cannot begin with "Button not found:", so a panel
    // that was really handled fails the test.
    return "handled";
}

// A sheet button whose press writes its own title into the sheet's "pressed" text.
Desktop::NodeSpec blankTargetButton(const std::string& title, double x) {
    Desktop::NodeSpec button{.name = title, .role = "AXButton", .title = title, .frame = Rect(x, 80, 80, 24)};
    // The effect looks up a node named "pressed", so a sheet with these buttons needs one. The
    // text keeps just the last title written, so an earlier press would be hidden by a later one.
    button.actions["AXPress"] = {Desktop::Effect::setAttribute("pressed", "AXValue", Value::string(title))};
    return button;
}

// An empty title and no title at all are different inputs here: "" gives the field a title with
// nothing in it, while an absent one leaves the description as its only words. Value and focus are
// both settable, so a text that stays empty means nothing was typed, not that the field refused
// it.
Desktop::NodeSpec blankTargetField(std::string name, std::optional<std::string> title,
                                   std::map<std::string, Value> attributes, double y) {
    return Desktop::NodeSpec{.name = std::move(name),
                             .role = "AXTextField",
                             .title = std::move(title),
                             .frame = Rect(10, y, 300, 22),
                             .attributes = std::move(attributes),
                             .settable = {"AXValue", "AXFocused"},
                             .text = ""};
}

class BlankTargetsOnAnUnsavedChangesSheet : public ::testing::Test {
protected:
    void SetUp() override {
        // The title holds a space, so a search by containment would accept " " as readily as the
        // empty text. That is the mistake the blank targets would bring out.
        Desktop::WindowSpec report{
            .name = "report", .title = "Quarterly Report", .frame = Rect(0, 0, 700, 500)};
        editor = desktop.launch(Desktop::AppSpec{
            .bundleIdentifier = "com.example.editor", .name = "Editor", .windows = {report}});
        Desktop::WindowSpec sheet{.name = "ask", .title = "", .frame = Rect(100, 60, 420, 160)};
        sheet.chrome = false;
        sheet.children = {
            blankTargetButton("Don't Save", 10),
            blankTargetButton("Cancel", 200),
            blankTargetButton("Save", 300),
            // An untitled field, and one described in words with a space, a no-break space and a tab.
            blankTargetField("untitled", "", {}, 10),
            blankTargetField("notes", std::nullopt,
                             {{"AXDescription", Value::string("Notes for\u00A0reviewers\tonly")}}, 40),
            {.name = "pressed",
             .role = "AXStaticText",
             .frame = Rect(10, 120, 300, 20),
             .value = Value::string("")},
        };
        // The sheet hangs on the report window, whose number exists only after the launch. The log
        // is cleared after opening and activating, so that what the setup did is not counted
        // against the service.
        desktop.openSheet(*desktop.windowID(editor, "report"), sheet);
        desktop.activate(editor);
        desktop.clearCallLog();
        service = testing::makeTestDialogService(coordinator);
    }

    std::string pressed() const { return *desktop.value(editor, "pressed")->stringValue(); }
    std::vector<ulmark::Element> fields() const {
        return {ulmark::Element(*desktop.element(editor, "untitled")),
                ulmark::Element(*desktop.element(editor, "notes"))};
    }
    // The order of fields() is what a numeric identifier refers to: counting starts at 0, so "1"
    // is the notes field. The selection runs on the main actor, and a refusal comes out of it as a
    // dialog error for the caller to catch.
    std::string selectedField(const std::optional<std::string>& identifier) const {
        return platform::MainActor::run([&] {
            const auto all = fields();
            const ulmark::Element field = testing::DialogServiceInternals::selectTextField(all, identifier);
            return field == all[0] ? std::string("untitled") : std::string("notes");
        });
    }

    // The order of these members matters. The backends come from the desktop, the coordinator
    // takes its directory from the temporary one, and the service keeps a reference to the
    // coordinator. Destruction runs backwards, so the service goes first and the desktop last.
    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    // The application service's reads time out on a clock the test holds, never on a busy machine.
    testing::HeldDetachedReads detachedReads;
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int32_t editor = 0;
    std::shared_ptr<DialogService> service;
};

TEST_F(BlankTargetsOnAnUnsavedChangesSheet, ABlankButtonTextPressesNothingAndIsNotFound) {
    for (const std::string& blank : kBlankTargets) {
        SCOPED_TRACE("'" + blank + "'");
        EXPECT_TRUE(throwsDialogError<DialogError::ButtonNotFound>(
            [&] { service->clickButton(blank, std::nullopt, std::nullopt); }));
        // The count also catches an action on something other than the three buttons, which would
        // leave the "pressed" text empty.
        EXPECT_EQ(performedActions(desktop), 0);
        EXPECT_EQ(pressed(), "");
    }
    // The same road presses the button a text does name.
    service->clickButton("Cancel", std::nullopt, std::nullopt);
    EXPECT_EQ(pressed(), "Cancel");
}

TEST_F(BlankTargetsOnAnUnsavedChangesSheet, ABlankFieldIdentifierNamesNoFieldAndNothingIsTyped) {
    for (const std::string& blank : kBlankTargets) {
        SCOPED_TRACE("'" + blank + "'");
        EXPECT_TRUE(throwsDialogError<DialogError::FieldNotFound>([&] { selectedField(blank); }));
        // The full typing road is tried next to the bare selection, with clearing asked for, so
        // neither the clearing nor the typing may happen before the identifier is refused.
        EXPECT_TRUE(throwsDialogError<DialogError::FieldNotFound>(
            [&] { service->enterText("leaked", blank, true, std::nullopt, std::nullopt); }));
        EXPECT_EQ(desktop.text(editor, "untitled"), "");
        EXPECT_EQ(desktop.text(editor, "notes"), "");
        EXPECT_TRUE(desktop.postedEvents().empty());
        // Clearing a field that is already empty would not change its text, so comparing texts is
        // not enough. Any attribute write in the log, a focus write included, counts as a touch.
        for (const auto& call : desktop.callLog())
            EXPECT_NE(call.function, "setAttributeValue") << call.detail;
    }
    // Named fields are still found: by position, by the description, and the first without any
    // identifier; words the description merely holds, or runs on from, name none.
    EXPECT_EQ(selectedField("1"), "notes");
    EXPECT_EQ(selectedField("Notes for\u00A0reviewers\tonly"), "notes");
    EXPECT_TRUE(throwsDialogError<DialogError::FieldNotFound>([&] { selectedField("for\u00A0reviewers"); }));
    EXPECT_TRUE(
        throwsDialogError<DialogError::FieldNotFound>([&] { selectedField("Notes for\u00A0reviewers"); }));
    // No identifier is not the same as a blank one: leaving it out takes the first field, while ""
    // is refused above.
    EXPECT_EQ(selectedField(std::nullopt), "untitled");
}

class BlankActionButtonOnTheDemoSavePanel : public ::testing::Test {
protected:
    void SetUp() override {
        // The scene is applied before the backends are installed, which is why they sit in an
        // optional and are emplaced afterwards. Notes is the scene's first process.
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        backends.emplace(desktop.backends());
        platform::fs::createDirectories(temp.path("root"), 0700);
        // The panel's directory is later compared with this path as text, so symbolic links in the
        // temporary path are resolved first.
        root = platform::fs::resolvingSymlinksInPath(temp.path("root"));
        DialogDiscoveryReaders readers;
        // The fallback search for a saved file is confined to the temporary root, so files
        // elsewhere on the machine cannot affect the outcome.
        readers.savedFileFallbackDirectories = [this] { return std::vector<std::string>{root}; };
        // Reading the time and sleeping share one clock: a sleep of 2 s returns at once and makes
        // the next reading 2 s later, so deadlines are still reached. The pause of the file dialog
        // neither waits nor moves that clock.
        readers.now = [this] { return clock; };
        readers.sleep = [this](std::chrono::nanoseconds duration) { clock += duration; };
        readers.fileDialogPause = [](std::chrono::nanoseconds) {};
        auto applications = std::make_shared<ApplicationService>(
            std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>());
        service = testing::makeTestDialogService(coordinator, std::move(readers), applications);
    }

    Desktop desktop;
    std::optional<platform::ScopedBackends> backends;
    testing::HeldDetachedReads detachedReads;
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int32_t notes = 0;
    std::string root;
    platform::ContinuousClock::time_point clock = platform::ContinuousClock::now();
    std::shared_ptr<DialogService> service;
};

TEST_F(BlankActionButtonOnTheDemoSavePanel, ABlankActionButtonPressesNoButtonOfThePanelAndSavesNothing) {
    // The panel is opened once for all ten runs, two filenames times five blanks. Each refusal
    // must therefore leave it open for the next run to find.
    desktop.openFilePanel(notes, {.root = root, .directory = root, .fileName = "draft.txt"});
    for (const std::optional<std::string>& filename :
         {std::optional<std::string>(), std::optional<std::string>("final.txt")}) {
        for (const std::string& blank : kBlankTargets) {
            SCOPED_TRACE("'" + blank + "'" + (filename ? " naming " + *filename : ""));
            // Cleared for each run, so a press is charged to the blank and filename named in the
            // trace.
            desktop.clearCallLog();
            const std::string refusal = fileDialogRefusal(
                [&] { service->handleFileDialog(std::nullopt, filename, blank, false, "Notes"); });
            EXPECT_TRUE(refusal.starts_with("Button not found:")) << refusal;
            EXPECT_EQ(performedActions(desktop), 0);
            // The refusal must come before the panel is moved or saved. Both names are looked for,
            // since a save could use the name the panel opened with or the one the request gives.
            EXPECT_EQ(desktop.filePanelDirectory(notes), root);
            EXPECT_FALSE(platform::fs::isReadableFile(root + "/draft.txt"));
            EXPECT_FALSE(platform::fs::isReadableFile(root + "/final.txt"));
        }
    }
}

} // namespace
} // namespace dialog_service_blank_targets_tests
} // namespace tovik::automation
