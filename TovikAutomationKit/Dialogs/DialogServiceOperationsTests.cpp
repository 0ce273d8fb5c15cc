// The untargeted dialog operations over the demo desktop: a sheet on Notes' window, found, clicked,
// dismissed and listed through the service's own resolution, with only the lanes in a temporary
// directory.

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
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionPreparationRequest.hpp"
#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/Dialogs/DialogSheetTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace tovik::automation {
namespace dialog_service_operations_tests {
namespace {

using platform::sim::Desktop;
using Outcome = DesktopActionOutcome;

constexpr std::uint32_t kNotesUntitled = testing::kDemoNotesUntitledWindow;

// A sheet button whose press writes its own title into the sheet's "pressed" text.
Desktop::NodeSpec sheetButton(const std::string& title,
                              std::optional<std::string> identifier = std::nullopt) {
    return testing::recordingSheetButton(title, title, 10, title, std::move(identifier));
}

class DialogOperationsOnTheDemoDesktop : public testing::NotesSheetOnTheDemoDesktop {
protected:
    // The title of the button a prepared dismissal of Notes' sheet would press; the receipt is
    // spent, so nothing is pressed.
    std::string preparedDismissalTitle() {
        const DialogActionPreparationRequest dismiss(
            DialogTargetSelector(std::nullopt, notes, kNotesUntitled), DialogPreparedActionKind::dismiss,
            std::nullopt);
        return store->consume(service->prepareDialogAction(dismiss)).resolvedButtonTitle;
    }

    // `lastInAGroup`: the last button lies in a group of the sheet, not in the sheet itself.
    void openSheet(const std::vector<std::string>& titles,
                   std::optional<std::string> saveIdentifier = std::nullopt, std::string title = "",
                   std::string question = "Do you want to keep the changes?", bool lastInAGroup = false) {
        std::vector<Desktop::NodeSpec> buttons;
        for (const auto& button : titles)
            buttons.push_back(sheetButton(button, button == "Save" ? saveIdentifier : std::nullopt));
        if (lastInAGroup) {
            Desktop::NodeSpec group{.name = "choices", .role = "AXGroup", .frame = platform::Rect(0, 50, 420, 40)};
            group.children.push_back(std::move(buttons.back()));
            buttons.back() = std::move(group);
        }
        NotesSheetOnTheDemoDesktop::openSheet(std::move(buttons), std::move(title), std::move(question));
    }
};

TEST_F(DialogOperationsOnTheDemoDesktop, SavePressesSaveOnceWhateverTheSiblingOrder) {
    for (const auto& order : {std::vector<std::string>{"Don't Save", "Cancel", "Save"},
                              std::vector<std::string>{"Save", "Cancel", "Don't Save"}}) {
        SCOPED_TRACE(order.front());
        openSheet(order);
        const DialogActionResult result = service->clickButton("Save", std::nullopt, std::nullopt);
        EXPECT_EQ(presses(), 1);
        EXPECT_EQ(pressed(), "Save");
        EXPECT_EQ(result.details.at("button"), "Save");
        ASSERT_TRUE(result.outcome);
        EXPECT_EQ(result.outcome->state(), Outcome::State::dispatchedUnverified);
        desktop.closeWindow(*desktop.windowID(notes, "ask"));
    }
}

TEST_F(DialogOperationsOnTheDemoDesktop, SaveIsNeverAnsweredWithDontSave) {
    // Notes asks "Unsaved Changes" with Don't Save, Cancel and Save followed by an ellipsis: the
    // save asked for by its title, named or not, presses the ellipsis one.
    for (const std::optional<std::string>& app : {std::optional<std::string>("Notes"), std::optional<std::string>()}) {
        SCOPED_TRACE(app.value_or("no application"));
        openSheet({"Don't Save", "Cancel", "Save\u2026"}, std::nullopt, "Unsaved Changes");
        const DialogActionResult result = service->clickButton("Save", std::string("Unsaved Changes"), app);
        EXPECT_EQ(result.details.at("button"), "Save\u2026");
        EXPECT_EQ(pressed(), "Save\u2026");
        EXPECT_EQ(presses(), 1);
        desktop.closeWindow(*desktop.windowID(notes, "ask"));
    }
}

TEST_F(DialogOperationsOnTheDemoDesktop, ADismissalNeverDiscards) {
    // A dismissal presses only a button that cancels: one whose title reads as cancel, or a Close
    // or OK that is the dialog's only button. "No", "Don't Save" and every other answer to the
    // dialog's question, however and in whatever language it is worded, are pressed only when a
    // click names them; without a way out the dialog is left as it is. Forced, it is sent Escape.
    const std::string apply = "Apply your modifications to \u201cReport\u201d before closing?";
    const std::string anwenden =
        "Ihre \u00c4nderungen an \u201eBericht\u201c vor dem Schlie\u00dfen \u00fcbernehmen?";
    struct Case {
        std::vector<std::string> buttons;
        std::string question;
        std::optional<std::string> pressedBy; // empty: refused, nothing pressed
        bool lastInAGroup = false;            // the last button lies in a group of the sheet
    };
    for (const auto& [buttons, question, pressedBy, lastInAGroup] :
         {Case{{"Yes", "No"}, apply, std::nullopt}, Case{{"Close", "Save"}, apply, std::nullopt},
          Case{{"Close", "Save"}, apply, std::nullopt, true}, Case{{"Ja", "Nein"}, anwenden, std::nullopt},
          Case{{"Schlie\u00dfen", "Sichern"}, anwenden, std::nullopt},
          Case{{"Don't Save", "Save"}, "Do you want to keep the changes?", std::nullopt},
          Case{{"Save", "Don't Save"}, "Close this document?", std::nullopt},
          Case{{"Yes", "No"}, "Delete the selected photo?", std::nullopt},
          Case{{"Yes", "No"}, "Store your edits before closing?", std::nullopt},
          Case{{"Delete"}, "Delete the selected photo?", std::nullopt},
          Case{{"L\u00f6schen"}, "Das ausgew\u00e4hlte Foto l\u00f6schen?", std::nullopt},
          Case{{"Close"}, "Your changes were saved.", std::string("Close")},
          Case{{"OK"}, "The report was exported.", std::string("OK")},
          Case{{"Schlie\u00dfen"}, "\u201eBericht\u201c wurde exportiert.", std::string("Schlie\u00dfen")},
          Case{{"Don't Save", "Cancel", "Save"}, "Do you want to keep the changes?", std::string("Cancel")},
          Case{{"Nicht sichern", "Abbrechen", "Sichern"}, anwenden, std::string("Abbrechen")},
          Case{{"Annuler", "Enregistrer"}, "Enregistrer les modifications ?", std::string("Annuler")}}) {
        SCOPED_TRACE(buttons.front() + " / " + buttons.back() + (lastInAGroup ? " (in a group)" : "") + ": " +
                     question);
        openSheet(buttons, std::nullopt, "", question, lastInAGroup);
        try {
            const DialogActionResult result = service->dismissDialog(false, std::nullopt, std::nullopt);
            EXPECT_EQ(result.details.at("button"), pressedBy.value_or("(refused)"));
        } catch (const DialogError& error) {
            EXPECT_FALSE(pressedBy) << error.localizedDescription();
            EXPECT_TRUE(error.is<DialogError::NoDismissButton>()) << error.localizedDescription();
        }
        EXPECT_EQ(presses(), pressedBy ? 1 : 0);
        EXPECT_EQ(pressed(), pressedBy.value_or(question));
        // The exact road prepares the same dismissal, or none.
        if (pressedBy) {
            EXPECT_EQ(preparedDismissalTitle(), *pressedBy);
        } else {
            try {
                preparedDismissalTitle();
                ADD_FAILURE() << "a dismissal was prepared";
            } catch (const DesktopActionFailure& failure) {
                EXPECT_EQ(failure.message(), "No unique enabled AXPress dialog button matched the request.");
            }
            // Asked for by its name, the answer is pressed.
            const std::string named = buttons.size() == 1           ? buttons.front()
                                      : buttons.back() == "No"      ? "No"
                                      : buttons.back() == "Nein"    ? "Nein"
                                      : buttons.front() == "Close"  ? "Close"
                                      : buttons.back() == "Sichern" ? buttons.front()
                                                                    : "Don't Save";
            EXPECT_EQ(service->clickButton(named, std::nullopt, std::nullopt).details.at("button"), named);
            EXPECT_EQ(pressed(), named);
        }
        if (const auto ask = desktop.windowID(notes, "ask"))
            desktop.closeWindow(*ask);
    }
}

TEST_F(DialogOperationsOnTheDemoDesktop, AButtonMarkedCancelIsNoCancelWhenItsTitleSaysOtherwise) {
    // The application's own mark says cancel, its title that the work is thrown away: the title
    // decides. A cancel asked of it, by the prepared dismissal or by a click for "Cancel", is
    // refused naming the title; a mark on a button titled as cancel in any language the library
    // reads, or on an untitled one, still stands in for Cancel.
    struct Case {
        std::vector<std::string> buttons;     // the first says "CancelButton" of itself
        std::optional<std::string> pressedBy; // empty: refused naming the first
    };
    for (const auto& [buttons, pressedBy] : {Case{{"Nicht sichern", "Sichern"}, std::nullopt},
                                             Case{{"Ne pas enregistrer", "Enregistrer"}, std::nullopt},
                                             Case{{"Don't Save", "Save"}, std::nullopt},
                                             Case{{"Abbrechen", "Sichern"}, std::string("Abbrechen")},
                                             Case{{"Annuler", "Enregistrer"}, std::string("Annuler")}}) {
        SCOPED_TRACE(buttons.front());
        openSheet(buttons, std::nullopt, "", "Enregistrer / Sichern / Save?");
        desktop.setAttribute(*desktop.element(notes, buttons.front()), "AXIdentifier",
                             platform::Value::string("CancelButton"));
        const std::string refusal = "The dialog button marked as its Cancel is titled '" + buttons.front() +
                                    "', which does not read as cancel; nothing was pressed.";
        for (const bool prepared : {true, false}) {
            SCOPED_TRACE(prepared ? "prepared dismissal" : "click for Cancel");
            try {
                const std::string title =
                    prepared
                        ? preparedDismissalTitle()
                        : service->clickButton("Cancel", std::nullopt, std::nullopt).details.at("button");
                EXPECT_EQ(title, pressedBy.value_or("(refused)"));
            } catch (const DesktopActionFailure& failure) {
                EXPECT_FALSE(pressedBy) << failure.message();
                EXPECT_EQ(failure.message(), refusal);
                EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
            }
        }
        EXPECT_EQ(presses(), pressedBy ? 1 : 0);
        // Named, the button is pressed.
        if (!pressedBy) {
            EXPECT_EQ(service->clickButton(buttons.front(), std::nullopt, std::nullopt).details.at("button"),
                      buttons.front());
            EXPECT_EQ(pressed(), buttons.front());
        }
        desktop.closeWindow(*desktop.windowID(notes, "ask"));
    }
    // An untitled button so marked is the Cancel it says it is.
    openSheet({"Abbrechen", "Sichern"});
    const auto untitled = *desktop.element(notes, "Abbrechen");
    desktop.setAttribute(untitled, "AXIdentifier", platform::Value::string("CancelButton"));
    desktop.setAttribute(untitled, "AXTitle", platform::Value::string(""));
    EXPECT_EQ(preparedDismissalTitle(), "");
    EXPECT_EQ(service->clickButton("Cancel", std::nullopt, std::nullopt).details.at("button"), "");
    EXPECT_EQ(pressed(), "Abbrechen");
}

TEST_F(DialogOperationsOnTheDemoDesktop, NoButtonIsPressedForWordsItsTitleRunsOnFrom) {
    // A title that begins with the asked words and then names more of its own is another button,
    // in whatever language its words are: "Cancel" never cancels the subscription, "Fermer" never
    // closes without saving. Marked as the dialog's Cancel, such a button is refused by its title;
    // asked for by its whole title, it is pressed.
    struct Case {
        std::vector<std::string> buttons; // the first is the one its words run on from
        std::string asked;
        bool firstMarkedCancel = false;
    };
    for (const auto& [buttons, asked, firstMarkedCancel] :
         {Case{{"Cancel Subscription", "Keep Subscription"}, "Cancel"},
          Case{{"Cancel Subscription", "Keep Subscription"}, "Cancel", true},
          Case{{"Cancel Order", "Keep Order"}, "cancel", true},
          Case{{"Abbrechen und l\u00f6schen", "Behalten"}, "Abbrechen"},
          Case{{"Fermer sans enregistrer", "Annuler", "Enregistrer"}, "Fermer"},
          Case{{"Delete Forever", "Cancel"}, "Delete"}, Case{{"Save As\u2026", "Don't Save"}, "Save"}}) {
        SCOPED_TRACE(buttons.front() + " for " + asked);
        openSheet(buttons);
        if (firstMarkedCancel)
            desktop.setAttribute(*desktop.element(notes, buttons.front()), "AXIdentifier",
                                 platform::Value::string("CancelButton"));
        try {
            service->clickButton(asked, std::nullopt, std::nullopt);
            ADD_FAILURE() << "a button was pressed";
        } catch (const DialogError& error) {
            EXPECT_FALSE(firstMarkedCancel);
            EXPECT_EQ(error.localizedDescription(), "Button not found: " + asked);
        } catch (const DesktopActionFailure& failure) {
            EXPECT_TRUE(firstMarkedCancel);
            EXPECT_EQ(failure.message(), "The dialog button marked as its Cancel is titled '" +
                                             buttons.front() +
                                             "', which does not read as cancel; nothing was pressed.");
        }
        EXPECT_EQ(presses(), 0);
        EXPECT_EQ(service->clickButton(buttons.front(), std::nullopt, std::nullopt).details.at("button"),
                  buttons.front());
        EXPECT_EQ(pressed(), buttons.front());
        desktop.closeWindow(*desktop.windowID(notes, "ask"));
    }
}

TEST_F(DialogOperationsOnTheDemoDesktop, ADisabledWayOutIsNoDismissal) {
    // A Cancel the application has disabled, or the one OK while it is, would do nothing when
    // pressed: neither dismissal presses it and reports the dialog dismissed, nor presses the
    // buttons beside it in its stead.
    for (const auto& buttons :
         {std::vector<std::string>{"Don't Save", "Cancel", "Save"}, std::vector<std::string>{"OK"}}) {
        const std::string way = buttons.size() == 1 ? "OK" : "Cancel";
        SCOPED_TRACE(way);
        openSheet(buttons);
        desktop.setAttribute(*desktop.element(notes, way), "AXEnabled", platform::Value::boolean(false));
        try {
            service->dismissDialog(false, std::nullopt, std::nullopt);
            ADD_FAILURE() << "the dialog was reported dismissed";
        } catch (const DialogError& error) {
            EXPECT_EQ(error.localizedDescription(), "No dismiss button found in dialog.");
        }
        try {
            preparedDismissalTitle();
            ADD_FAILURE() << "a dismissal was prepared";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), "No unique enabled AXPress dialog button matched the request.");
        }
        EXPECT_EQ(presses(), 0);
        // Enabled again, it is the way out.
        desktop.setAttribute(*desktop.element(notes, way), "AXEnabled", platform::Value::boolean(true));
        EXPECT_EQ(service->dismissDialog(false, std::nullopt, std::nullopt).details.at("button"), way);
        EXPECT_EQ(pressed(), way);
        desktop.closeWindow(*desktop.windowID(notes, "ask"));
    }
}

TEST_F(DialogOperationsOnTheDemoDesktop, DontSaveNeverFallsThroughToTheSaveButton) {
    openSheet({"Don\u2019t Save", "Cancel", "Save"}, "OKButton");
    try {
        service->clickButton("Don't Save", std::nullopt, std::nullopt);
        ADD_FAILURE() << "a button was chosen";
    } catch (const DialogError& error) {
        EXPECT_EQ(error.localizedDescription(), "Button not found: Don't Save");
    }
    EXPECT_EQ(presses(), 0);
}

TEST_F(DialogOperationsOnTheDemoDesktop, DismissPressesCancelAndReportsAPressThatMayHaveLanded) {
    openSheet({"Don't Save", "Cancel", "Save"});
    const DialogActionResult result = service->dismissDialog(false, std::nullopt, std::nullopt);
    EXPECT_EQ(result.action, DialogActionType::dismiss);
    EXPECT_EQ(result.details,
              (std::map<std::string, std::string>{{"method", "button"}, {"button", "Cancel"}}));
    EXPECT_FALSE(result.outcome);
    EXPECT_EQ(pressed(), "Cancel");

    // Every answer of the application but the system's own refusal comes with a press that was
    // sent: it may have been carried out (now, later or not at all), whatever the code says.
    const auto cancel = *desktop.element(notes, "Cancel");
    using platform::sim::ChangeFault;
    struct Answer {
        ChangeFault fault;
        std::string cause;
    };
    const Answer answers[] = {
        {ChangeFault{platform::ax::error::cannotComplete, std::chrono::milliseconds(300)},
         "Cannot complete operation"},
        {ChangeFault{platform::ax::error::attributeUnsupported, std::nullopt}, "Attribute is not supported"},
        {ChangeFault{platform::ax::error::actionUnsupported, std::chrono::nanoseconds::zero()},
         "Action is not supported"},
        {ChangeFault{platform::ax::error::invalidUIElement, std::nullopt}, "Invalid UI element"},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.cause);
        desktop.setActionFault(cancel, "AXPress", answer.fault);
        try {
            service->dismissDialog(false, std::nullopt, std::nullopt);
            ADD_FAILURE() << "the press was reported as done";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
            EXPECT_EQ(failure.message(), "Dialog AXPress returned without reliable completion evidence.");
            EXPECT_EQ(failure.hint(), "Observe the dialog before any retry.");
            EXPECT_EQ(failure.causeDescription(), answer.cause);
            EXPECT_TRUE(failure.outcome().dispatchState().mutationDispatched());
        }
    }

    desktop.setActionFault(cancel, "AXPress", ChangeFault{platform::ax::error::apiDisabled, std::nullopt});
    try {
        service->dismissDialog(false, std::nullopt, std::nullopt);
        ADD_FAILURE() << "the press was reported as done";
    } catch (const ulmark::AccessibilitySystemError& error) {
        EXPECT_EQ(static_cast<std::int32_t>(error.axError()), platform::ax::error::apiDisabled);
    }
}

TEST_F(DialogOperationsOnTheDemoDesktop, FindAndListReadTheSheetInsideTheReadLane) {
    openSheet({"Cancel", "Save"});
    const DialogInfo info = service->findActiveDialog(std::nullopt, std::nullopt);
    EXPECT_EQ(info.role, "AXSheet");
    const DialogElements elements = service->listDialogElements(std::nullopt, std::nullopt);
    ASSERT_EQ(elements.buttons.size(), 2U);
    EXPECT_EQ(elements.buttons[0].title, "Cancel");
    EXPECT_EQ(elements.staticTexts, std::vector<std::string>{"Do you want to keep the changes?"});
    // Without hints the listing is the discovery's: the one sheet, tied to its exact window.
    ASSERT_TRUE(elements.discovery);
    ASSERT_TRUE(elements.resolvedTarget);
    EXPECT_EQ(elements.resolvedTarget->target().identity().windowID, kNotesUntitled);
    EXPECT_EQ(presses(), 0);

    // A caller already holding the lanes is refused before anything is read.
    EXPECT_THROW(coordinator.run(DesktopOperationScope::global(), DesktopOperationAccess::read,
                                 [&] { return service->findActiveDialog(std::nullopt, std::nullopt); }),
                 DesktopOperationLaneError);
}

TEST_F(DialogOperationsOnTheDemoDesktop, WithoutADialogEveryOperationSaysSo) {
    EXPECT_THROW(service->findActiveDialog(std::nullopt, std::nullopt), DialogError);
    EXPECT_THROW(service->dismissDialog(false, std::nullopt, std::nullopt), DialogError);
    EXPECT_THROW(service->dismissDialog(true, std::nullopt, std::nullopt), DesktopActionFailure);
    EXPECT_THROW(service->enterText("x", std::nullopt, false, std::nullopt, std::nullopt),
                 DesktopActionFailure);
    EXPECT_THROW(service->handleFileDialog(std::nullopt, std::nullopt, std::nullopt, false, std::nullopt),
                 DialogError);
    EXPECT_TRUE(service->supportsSystemAlertDiscovery());
    EXPECT_TRUE(service->supportsExactProcessIdentifierAppHint());
    EXPECT_TRUE(service->supportsBackgroundExactDialogInput());
}

// An unsaved-changes sheet on Editor's window, Editor in front, and Viewer running behind it with
// a window of its own: the legacy roads given an application name act on that application only.
class DialogRoadsForANamedApplication : public ::testing::Test {
protected:
    void SetUp() override {
        Desktop::WindowSpec report{
            .name = "report", .title = "Quarterly Report", .frame = platform::Rect(0, 0, 700, 500)};
        editor = desktop.launch(Desktop::AppSpec{
            .bundleIdentifier = "com.example.editor", .name = "Editor", .windows = {report}});
        Desktop::WindowSpec photo{
            .name = "photo", .title = "Photo", .frame = platform::Rect(720, 0, 500, 400)};
        viewer = desktop.launch(
            Desktop::AppSpec{.bundleIdentifier = "com.example.viewer", .name = "Viewer", .windows = {photo}});
        desktop.openSheet(*desktop.windowID(editor, "report"), namedRoadSheet());
        desktop.activate(editor);
        frontToBack = desktop.windowsFrontToBack();
        desktop.clearCallLog();
        auto applications = std::make_shared<ApplicationService>(
            std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>());
        // A focus service that can bring any window forward, with waits on a clock of its own.
        FocusManagementService::Timing timing{
            [this] { return clock; }, [this](std::chrono::nanoseconds duration) { clock += duration; }};
        service = testing::makeTestDialogService(
            coordinator, {}, applications,
            std::make_shared<FocusManagementService>(applications, coordinator, timing));
    }

    // A sheet whose buttons write their titles into its "pressed" text, and a field.
    static Desktop::WindowSpec namedRoadSheet() {
        Desktop::WindowSpec sheet{.name = "ask", .title = "", .frame = platform::Rect(100, 60, 420, 160)};
        sheet.chrome = false;
        for (const std::string title : {"Don't Save", "Cancel", "Save"})
            sheet.children.push_back(sheetButton(title));
        sheet.children.push_back({.name = "name",
                                  .role = "AXTextField",
                                  .frame = platform::Rect(10, 100, 300, 22),
                                  .settable = {"AXValue", "AXFocused"},
                                  .text = ""});
        sheet.children.push_back({.name = "pressed",
                                  .role = "AXStaticText",
                                  .frame = platform::Rect(10, 10, 300, 20),
                                  .value = platform::Value::string("")});
        return sheet;
    }

    std::string pressedIn(std::int32_t pid) const {
        const auto value = desktop.value(pid, "pressed");
        return value && value->stringValue() ? *value->stringValue() : "<no sheet>";
    }
    std::int64_t callsInto(std::int32_t pid) const {
        std::int64_t count = 0;
        for (const auto& call : desktop.callLog())
            count += call.pid == pid ? 1 : 0;
        return count;
    }
    // Nothing pressed, written, typed or brought forward anywhere on the desktop.
    void expectNothingTouched() const {
        EXPECT_EQ(pressedIn(editor), "");
        for (const auto& call : desktop.callLog()) {
            EXPECT_NE(call.function, "performAction") << call.detail;
            EXPECT_NE(call.function, "setAttributeValue") << call.detail;
        }
        EXPECT_TRUE(desktop.postedEvents().empty());
        EXPECT_EQ(desktop.text(editor, "name"), "");
        EXPECT_EQ(desktop.frontmostPid(), editor);
        EXPECT_EQ(desktop.windowsFrontToBack(), frontToBack);
    }

    // Each legacy road, run for one window title and application name.
    struct NamedRoad {
        const char* name;
        std::function<void(DialogService&, const std::optional<std::string>&,
                           const std::optional<std::string>&)>
            run;
    };
    static std::vector<NamedRoad> namedRoads() {
        using Text = std::optional<std::string>;
        return {
            {"find",
             [](DialogService& s, const Text& title, const Text& app) { s.findActiveDialog(title, app); }},
            {"click", [](DialogService& s, const Text& title,
                         const Text& app) { s.clickButton("Don't Save", title, app); }},
            {"click without pointer fallback",
             [](DialogService& s, const Text& title, const Text& app) {
                 s.clickButton("Don't Save", title, app, false);
             }},
            {"click with pointer fallback",
             [](DialogService& s, const Text& title, const Text& app) {
                 s.clickButton("Don't Save", title, app, true);
             }},
            {"dismiss", [](DialogService& s, const Text& title,
                           const Text& app) { s.dismissDialog(false, title, app); }},
            {"list",
             [](DialogService& s, const Text& title, const Text& app) { s.listDialogElements(title, app); }},
        };
    }
    // True when the road answered that there is no active dialog.
    bool answersNoActiveDialog(const NamedRoad& road, const std::optional<std::string>& title,
                               const std::optional<std::string>& app) {
        try {
            road.run(*service, title, app);
        } catch (const DialogError& error) {
            return error.is<DialogError::NoActiveDialog>();
        }
        return false;
    }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    testing::HeldDetachedReads detachedReads;
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    platform::ContinuousClock::time_point clock = platform::ContinuousClock::now();
    std::int32_t editor = 0;
    std::int32_t viewer = 0;
    std::vector<std::uint32_t> frontToBack;
    std::shared_ptr<DialogService> service;
};

TEST_F(DialogRoadsForANamedApplication,
       ANameThatIsBlankOrNamesNoRunningApplicationFindsNoDialogBeforeAnyRead) {
    const std::vector<std::string> unnamed = {"",           " ",     "\t",    "\u00A0", " \n ", "Nonexistent",
                                              "PID:999999", "PID:0", "PID:-1"};
    for (const auto& road : namedRoads()) {
        for (const std::optional<std::string>& title :
             {std::optional<std::string>(), std::optional<std::string>("Quarterly Report")}) {
            for (const std::string& app : unnamed) {
                SCOPED_TRACE(std::string(road.name) + " '" + app + "'" + (title ? " in " + *title : ""));
                EXPECT_TRUE(answersNoActiveDialog(road, title, app));
                EXPECT_TRUE(desktop.callLog().empty()) << "read " << desktop.callLog().front().function << " "
                                                       << desktop.callLog().front().detail;
                expectNothingTouched();
            }
        }
    }
    // The same roads without a name act on the sheet in front.
    EXPECT_EQ(service->clickButton("Don't Save", std::nullopt, std::nullopt).details.at("button"),
              "Don't Save");
    EXPECT_EQ(pressedIn(editor), "Don't Save");
}

TEST_F(DialogRoadsForANamedApplication, ARunningApplicationWithoutADialogNeverAnswersWithTheSheetInFront) {
    for (const bool scanAll : {false, true}) {
        // Asked to walk every application's windows, the search still walks only Viewer's.
        platform::testing::ScopedEnv env;
        if (scanAll)
            env.set("TOVIK_DIALOG_SCAN_ALL_APPS", "1");
        for (const auto& road : namedRoads()) {
            for (const std::string& app : {std::string("Viewer"), std::string("com.example.viewer"),
                                           "PID:" + std::to_string(viewer)}) {
                SCOPED_TRACE(std::string(road.name) + " " + app + (scanAll ? " scanning all" : ""));
                desktop.clearCallLog();
                EXPECT_TRUE(answersNoActiveDialog(road, std::nullopt, app));
                EXPECT_EQ(callsInto(editor), 0) << "Editor's sheet was read";
                expectNothingTouched();
                // With a title that only Editor's window holds, the window server's list finds
                // that window too: it is still not Viewer's.
                EXPECT_TRUE(answersNoActiveDialog(road, std::string("Quarterly Report"), app));
                expectNothingTouched();
            }
        }
    }
    // The sheet's own application is found by the same names.
    EXPECT_EQ(service->findActiveDialog(std::nullopt, "Editor").role, "AXSheet");
    service->clickButton("Cancel", std::nullopt, "PID:" + std::to_string(editor));
    EXPECT_EQ(pressedIn(editor), "Cancel");
}

TEST_F(DialogRoadsForANamedApplication, TheNamedApplicationsOwnSheetIsTheOneActedOnWhileAnotherIsInFront) {
    desktop.openSheet(*desktop.windowID(viewer, "photo"), namedRoadSheet());
    desktop.activate(editor);
    frontToBack = desktop.windowsFrontToBack();

    const DialogElements listed = service->listDialogElements(std::nullopt, "Viewer");
    ASSERT_EQ(listed.buttons.size(), 3U);
    EXPECT_EQ(service->findActiveDialog(std::nullopt, "Viewer").role, "AXSheet");
    service->clickButton("Don't Save", std::nullopt, "Viewer");
    EXPECT_EQ(pressedIn(viewer), "Don't Save");
    EXPECT_EQ(pressedIn(editor), "");
    const DialogActionResult dismissed = service->dismissDialog(false, std::nullopt, "com.example.viewer");
    EXPECT_EQ(dismissed.details.at("button"), "Cancel");
    EXPECT_EQ(pressedIn(viewer), "Cancel");
    EXPECT_EQ(pressedIn(editor), "");
    EXPECT_EQ(desktop.frontmostPid(), editor);
}

TEST_F(DialogRoadsForANamedApplication,
       AWindowOfAnotherProcessThatTheNamedApplicationPointsToIsNeverSearched) {
    // Viewer is in front with a field focused, and its tree points at Editor's window, which holds
    // the sheet: as its focused element's window, or as one of the windows it lists (walked when
    // every application's windows are). A road given Viewer's name searches none of it and
    // presses nothing of Editor's.
    Desktop::WindowSpec note{.name = "note", .title = "Note", .frame = platform::Rect(720, 420, 300, 200)};
    note.children.push_back({.name = "viewer.field",
                             .role = "AXTextField",
                             .frame = platform::Rect(10, 10, 200, 22),
                             .settable = {"AXValue", "AXFocused"},
                             .text = ""});
    desktop.openWindow(viewer, note);
    desktop.activate(viewer);
    const auto field = *desktop.element(viewer, "viewer.field");
    ASSERT_EQ(desktop.backends().ax->setAttributeValue(field, "AXFocused", platform::Value::boolean(true)),
              platform::ax::error::success);
    const auto report = *desktop.windowElement(*desktop.windowID(editor, "report"));
    struct Pointer {
        const char* name;
        std::function<void(bool)> point; // true: points at Editor's window; false: no longer
    };
    const std::vector<Pointer> pointers = {
        {"its focused element's window",
         [&](bool on) {
             desktop.setAttribute(field, "AXWindow",
                                  on ? platform::Value::element(report) : platform::Value::null());
         }},
        {"a window it lists", [&](bool on) {
             desktop.setAdditionalWindows(viewer, on ? std::vector<platform::ax::ElementRef>{report}
                                                     : std::vector<platform::ax::ElementRef>{});
         }}};
    platform::testing::ScopedEnv env;
    env.set("TOVIK_DIALOG_SCAN_ALL_APPS", "1");
    for (const auto& [name, point] : pointers) {
        point(true);
        desktop.clearCallLog();
        for (const auto& road : namedRoads()) {
            SCOPED_TRACE(std::string(road.name) + " through " + name);
            EXPECT_TRUE(answersNoActiveDialog(road, std::nullopt, std::string("Viewer")));
            EXPECT_EQ(pressedIn(editor), "");
            EXPECT_EQ(callsInto(editor), 0) << "Editor's window was read";
        }
        point(false);
    }
    // Named by its own application, the sheet is found.
    EXPECT_EQ(service->findActiveDialog(std::nullopt, "Editor").role, "AXSheet");
}

TEST_F(DialogRoadsForANamedApplication, AWindowTitleNamesTheWindowThatBearsItNeverOneThatOnlyHoldsIt) {
    // Editor's "Quarterly Report", in front, asks whether to keep its changes. A road given the
    // title "Report" never takes it: not as the one window of the named Editor whose title holds
    // the text, nor beside another such window, nor with no application named; nothing is
    // pressed and the refusal names the candidates. Beside a window titled "Report" itself, that
    // one is the window meant, though it asks nothing.
    const auto report = *desktop.windowID(editor, "report");
    const std::string quarterly = "\"Quarterly Report\" (Editor)";
    struct Case {
        std::string name;
        std::optional<std::string> beside; // the title of a second window of Editor's, behind
        std::optional<std::string> app;
        std::vector<std::string> candidates; // empty: not refused as partial
        bool pressed;
    };
    for (const auto& [name, beside, app, candidates, pressed] :
         {Case{"beside another that holds the text",
               std::string("Annual Report"),
               std::string("Editor"),
               {quarterly, "\"Annual Report\" (Editor)"},
               false},
          Case{"with no application named", std::nullopt, std::nullopt, {quarterly}, false},
          Case{"beside the window titled so", std::string("Report"), std::string("Editor"), {}, false},
          Case{"as the named application's one holder",
               std::nullopt,
               std::string("Editor"),
               {quarterly},
               false}}) {
        SCOPED_TRACE(name);
        std::optional<std::uint32_t> second;
        if (beside) {
            Desktop::WindowSpec spec{.name = "second", .title = *beside, .frame = platform::Rect(0, 520, 400, 200)};
            second = desktop.openWindow(editor, spec);
            ASSERT_EQ(desktop.backends().ax->performAction(*desktop.windowElement(report), "AXRaise"),
                      platform::ax::error::success);
        }
        desktop.activate(editor);
        frontToBack = desktop.windowsFrontToBack();
        ASSERT_EQ(frontToBack.front(), report);
        desktop.clearCallLog();
        try {
            const DialogActionResult result = service->clickButton("Don't Save", std::string("Report"), app);
            EXPECT_TRUE(pressed) << "pressed " << result.details.at("button");
        } catch (const DesktopActionFailure& failure) {
            EXPECT_FALSE(pressed) << failure.message();
            EXPECT_FALSE(candidates.empty()) << failure.message();
            std::string named;
            for (const auto& candidate : candidates)
                named += (named.empty() ? "" : ", ") + candidate;
            EXPECT_EQ(failure.message(), "No window is titled \"Report\"; the titles of several windows only contain it.");
            EXPECT_EQ(failure.causeDescription(), "Windows whose titles contain it: " + named + ".");
        } catch (const DialogError& error) {
            EXPECT_FALSE(pressed) << error.localizedDescription();
            EXPECT_TRUE(candidates.empty()) << error.localizedDescription();
        }
        EXPECT_EQ(pressedIn(editor), pressed ? "Don't Save" : "");
        if (!pressed)
            expectNothingTouched();
        if (second)
            desktop.closeWindow(*second);
        desktop.setAttribute(*desktop.element(editor, "pressed"), "AXValue", platform::Value::string(""));
    }
}

TEST_F(DialogRoadsForANamedApplication, AWindowTitleIsTheWindowsOwnAsThePlatformComparesTexts) {
    // Editor's asking window and Viewer's Photo are retitled. A title written with other code
    // points for the same letters is the window's own; one that differs in case or by a trailing
    // space only holds the text, so it names Editor's window only for Editor, and without an
    // application it is refused naming that window.
    const std::uint32_t report = *desktop.windowID(editor, "report");
    const std::uint32_t photo = *desktop.windowID(viewer, "photo");
    const auto retitle = [&](std::uint32_t window, const std::string& title) { desktop.setWindowTitle(window, title); };
    struct Case {
        std::string name;
        std::string editorTitle;
        std::string viewerTitle;
        std::string asked;
        std::optional<std::string> app;
        std::string refusedNaming; // empty: pressed in Editor's window
    };
    const std::string resume = "Re\u0301sume\u0301";
    // The refusals first: the sheet's record of a press stays once written.
    for (const auto& [name, editorTitle, viewerTitle, asked, app, refusedNaming] :
         {Case{"other case, no application", "Quarterly Report", "Photo", "quarterly report", std::nullopt,
               "\"Quarterly Report\" (Editor)"},
          Case{"trailing space, no application", "Quarterly Report ", "Photo", "Quarterly Report", std::nullopt,
               "\"Quarterly Report \" (Editor)"},
          Case{"composed for decomposed", resume, "R\u00e9sum\u00e9 notes", "R\u00e9sum\u00e9", std::nullopt, ""},
          Case{"other case, for Editor", "Quarterly Report", "Photo", "quarterly report", std::string("Editor"), ""},
          Case{"trailing space, for Editor", "Quarterly Report ", "Photo", "Quarterly Report", std::string("Editor"),
               ""}}) {
        SCOPED_TRACE(name);
        retitle(report, editorTitle);
        retitle(photo, viewerTitle);
        desktop.activate(editor);
        frontToBack = desktop.windowsFrontToBack();
        desktop.clearCallLog();
        try {
            const DialogActionResult result = service->clickButton("Don't Save", asked, app);
            EXPECT_TRUE(refusedNaming.empty()) << "pressed";
            EXPECT_EQ(result.details.at("button"), "Don't Save");
            EXPECT_EQ(pressedIn(editor), "Don't Save");
            EXPECT_EQ(pressedIn(viewer), "<no sheet>");
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.causeDescription(), "Windows whose titles contain it: " + refusedNaming + ".");
            expectNothingTouched();
        } catch (const DialogError& error) {
            ADD_FAILURE() << error.localizedDescription();
        }
    }
}

TEST_F(DialogRoadsForANamedApplication, TwoDialogsOfOneExactTitleAreNeverAnsweredAtAGuess) {
    // Two "Unsaved Changes" alerts: Editor's in front and Viewer's behind it (its windows readable
    // or not: the window server still lists it), two of Editor's own, or two of Viewer's while
    // Editor's report is in front (only the window server's list leads to them). No road takes
    // the first it meets: each refuses naming both, and nothing is pressed, typed or brought
    // forward. The exact road refuses the same choice.
    const auto alert = [](const std::string& prefix, platform::Rect frame) {
        Desktop::WindowSpec window{
            .name = prefix + "unsaved", .title = "Unsaved Changes", .frame = frame, .subrole = "AXDialog"};
        window.chrome = false;
        double x = 10;
        for (const std::string title : {"Don't Save", "Cancel", "Save"}) {
            Desktop::NodeSpec button{
                .name = prefix + title, .role = "AXButton", .title = title, .frame = platform::Rect(x, 60, 80, 24)};
            button.actions["AXPress"] = {
                Desktop::Effect::setAttribute(prefix + "pressed", "AXValue", platform::Value::string(title))};
            window.children.push_back(std::move(button));
            x += 90;
        }
        window.children.push_back({.name = prefix + "pressed",
                                   .role = "AXStaticText",
                                   .frame = platform::Rect(10, 10, 300, 20),
                                   .value = platform::Value::string("")});
        return window;
    };
    struct Alert {
        std::int32_t pid;
        std::string prefix;
    };
    struct Case {
        std::string name;
        std::vector<Alert> alerts; // opened in this order, the last one in front
        bool editorReportInFront;
        std::optional<std::string> app;
        bool viewerUnreadable = false; // Viewer's windows cannot be read
    };
    const std::vector<Case> cases = {
        {"Editor's in front, Viewer's behind", {{viewer, "v."}, {editor, "e."}}, false, std::nullopt},
        {"Editor's in front, unreadable Viewer's behind", {{viewer, "v."}, {editor, "e."}}, false, std::nullopt,
         true},
        {"two of Editor's, Editor named", {{editor, "e."}, {editor, "f."}}, false, std::string("Editor")},
        {"two of Viewer's behind Editor's report", {{viewer, "v."}, {viewer, "w."}}, true, std::nullopt},
    };
    const auto viewerApplication = platform::ax::backend()->createApplication(viewer);
    for (const auto& [name, alerts, reportInFront, app, viewerUnreadable] : cases) {
        std::vector<std::uint32_t> opened;
        std::vector<std::string> described;
        double y = 520;
        for (const auto& [pid, prefix] : alerts) {
            opened.push_back(desktop.openWindow(pid, alert(prefix, platform::Rect(0, y, 400, 120))));
            described.push_back(std::string(pid == editor ? "Editor" : "Viewer") + " (PID " + std::to_string(pid) +
                                ", window " + std::to_string(opened.back()) + ")");
            y += 130;
        }
        desktop.activate(alerts.back().pid);
        if (reportInFront) {
            desktop.activate(editor);
            ASSERT_EQ(desktop.backends().ax->performAction(
                          *desktop.windowElement(*desktop.windowID(editor, "report")), "AXRaise"),
                      platform::ax::error::success);
        }
        frontToBack = desktop.windowsFrontToBack();
        if (viewerUnreadable)
            desktop.setAttributeFault(viewerApplication, "AXWindows",
                                      platform::sim::AttributeFault::error(platform::ax::error::cannotComplete));
        desktop.clearCallLog();
        for (const auto& road : namedRoads()) {
            SCOPED_TRACE(name + ", " + road.name);
            try {
                road.run(*service, std::string("Unsaved Changes"), app);
                ADD_FAILURE() << "answered";
            } catch (const DesktopActionFailure& failure) {
                EXPECT_EQ(failure.message(), "Several dialogs are titled \"Unsaved Changes\"; none is answered at a guess.");
                EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
                const std::string cause = failure.causeDescription().value_or("");
                for (const auto& candidate : described)
                    EXPECT_NE(cause.find(candidate), std::string::npos) << cause;
            } catch (const DialogError& error) {
                ADD_FAILURE() << error.localizedDescription();
            }
            for (const auto& [pid, prefix] : alerts)
                EXPECT_EQ(desktop.value(pid, prefix + "pressed"), platform::Value::string("")) << prefix;
            expectNothingTouched();
        }
        // The exact road, given the same title and the application of both, refuses it too.
        if (alerts.front().pid == alerts.back().pid) {
            const std::string owner = alerts.front().pid == editor ? "Editor" : "Viewer";
            try {
                service->prepareDialogAction(DialogActionPreparationRequest(
                    DialogTargetSelector(owner, std::nullopt, std::nullopt, std::string("Unsaved Changes")),
                    DialogPreparedActionKind::clickButton, std::string("Don't Save")));
                ADD_FAILURE() << name << ": prepared";
            } catch (const DesktopActionFailure& failure) {
                EXPECT_EQ(failure.message(), "The dialog window selector is ambiguous across 2 windows.") << name;
            }
        }
        desktop.setAttributeFault(viewerApplication, "AXWindows", std::nullopt);
        for (const std::uint32_t window : opened)
            desktop.closeWindow(window);
    }
    // With one "Unsaved Changes" left, every road answers it, though a window of Viewer's has a
    // button of that very title (one the title hints take, as "Unsaved" holds "save"): a control
    // is no second dialog. So they do a sheet titled as the window it hangs from, which the
    // window server lists by that title.
    Desktop::WindowSpec panel{.name = "x.panel", .title = "Changes", .frame = platform::Rect(420, 520, 300, 120)};
    panel.children.push_back({.name = "x.unsaved",
                              .role = "AXButton",
                              .title = "Unsaved Changes",
                              .frame = platform::Rect(10, 60, 160, 24)});
    panel.children.back().actions["AXPress"] = {
        Desktop::Effect::setAttribute("x.status", "AXValue", platform::Value::string("pressed"))};
    panel.children.push_back({.name = "x.status",
                              .role = "AXStaticText",
                              .frame = platform::Rect(10, 10, 100, 20),
                              .value = platform::Value::string("")});
    const std::uint32_t lister = desktop.openWindow(viewer, panel);
    const std::uint32_t one = desktop.openWindow(viewer, alert("v.", platform::Rect(0, 520, 400, 120)));
    for (const auto& road : namedRoads()) {
        SCOPED_TRACE(std::string("beside a button of the title, ") + road.name);
        road.run(*service, std::string("Unsaved Changes"), std::string("Viewer"));
    }
    EXPECT_EQ(service->clickButton("Cancel", std::string("Unsaved Changes"), std::nullopt).details.at("button"),
              "Cancel");
    EXPECT_EQ(desktop.value(viewer, "v.pressed"), platform::Value::string("Cancel"));
    EXPECT_EQ(desktop.value(viewer, "x.status"), platform::Value::string(""));
    desktop.closeWindow(one);
    desktop.closeWindow(lister);
    Desktop::WindowSpec document{.name = "w.document", .title = "Keep Changes", .frame = platform::Rect(0, 520, 500, 300)};
    const std::uint32_t holder = desktop.openWindow(viewer, document);
    Desktop::WindowSpec sheet = alert("w.", platform::Rect(40, 560, 400, 120));
    sheet.title = "Keep Changes";
    desktop.openSheet(holder, sheet);
    desktop.activate(viewer);
    EXPECT_EQ(service->clickButton("Cancel", std::string("Keep Changes"), std::nullopt).details.at("button"),
              "Cancel");
    EXPECT_EQ(desktop.value(viewer, "w.pressed"), platform::Value::string("Cancel"));
}

TEST_F(DialogRoadsForANamedApplication, AButtonOfAnotherProcessInTheDialogsTreeIsNeverPressed) {
    // Editor's sheet lists Viewer's "Don't Save" and "Cancel" (of a sheet of Viewer's own) in place
    // of its own, beside its own "Save". Asked for by Editor's name or without one, no road presses
    // Viewer's buttons; Editor's own button is still pressed.
    desktop.openSheet(*desktop.windowID(viewer, "photo"), namedRoadSheet());
    desktop.activate(editor);
    std::vector<platform::Value> children;
    for (const auto& [pid, name] : std::vector<std::pair<std::int32_t, std::string>>{
             {viewer, "Don't Save"}, {viewer, "Cancel"}, {editor, "Save"}, {editor, "pressed"}})
        children.push_back(platform::Value::element(*desktop.element(pid, name)));
    const auto sheet = *desktop.element(editor, "ask");
    desktop.setAttribute(sheet, "AXChildren", platform::Value::array(children));
    using Text = std::optional<std::string>;
    for (const Text& app : {Text("Editor"), Text()}) {
        SCOPED_TRACE(app.value_or("no name"));
        try {
            service->clickButton("Don't Save", std::nullopt, app);
            ADD_FAILURE() << "pressed";
        } catch (const DialogError& error) {
            EXPECT_EQ(error.localizedDescription(), "Button not found: Don't Save");
        }
        try {
            service->dismissDialog(false, std::nullopt, app);
            ADD_FAILURE() << "dismissed";
        } catch (const DialogError& error) {
            EXPECT_TRUE(error.is<DialogError::NoDismissButton>()) << error.localizedDescription();
        }
        EXPECT_EQ(pressedIn(viewer), "");
    }
    // The exact road's choice of buttons is held to the dialog's process as well.
    const auto chosen = [&](const std::string& button) {
        return platform::MainActor::run([&] {
            return testing::DialogServiceInternals::semanticButtons(
                testing::preparedActions(*service), ulmark::Element(sheet),
                DialogActionPreparationRequest(DialogTargetSelector(std::string("Editor"), std::nullopt,
                                                                    std::nullopt, std::nullopt, std::nullopt),
                                               DialogPreparedActionKind::clickButton, button));
        });
    };
    EXPECT_TRUE(chosen("Don't Save").empty());
    EXPECT_EQ(chosen("Save"),
              std::vector<ulmark::Element>{ulmark::Element(*desktop.element(editor, "Save"))});
    EXPECT_EQ(service->clickButton("Save", std::nullopt, "Editor").details.at("button"), "Save");
    EXPECT_EQ(pressedIn(editor), "Save");
    EXPECT_EQ(pressedIn(viewer), "");
}

TEST_F(DialogRoadsForANamedApplication, AFieldOfAnotherProcessInTheDialogsTreeIsNeverWrittenInto) {
    // Editor's sheet lists Viewer's field (of a sheet of Viewer's own) in place of its own. No road
    // types into it, by index, by name or as the first field; with Editor's own field listed
    // after it, Editor's field is the one chosen.
    desktop.openSheet(*desktop.windowID(viewer, "photo"), namedRoadSheet());
    desktop.activate(editor);
    const auto sheet = *desktop.element(editor, "ask");
    const auto listChildren = [&](const std::vector<std::pair<std::int32_t, std::string>>& names) {
        std::vector<platform::Value> children;
        for (const auto& [pid, name] : names)
            children.push_back(platform::Value::element(*desktop.element(pid, name)));
        desktop.setAttribute(sheet, "AXChildren", platform::Value::array(children));
    };
    listChildren({{viewer, "name"}, {editor, "Save"}, {editor, "pressed"}});
    using Text = std::optional<std::string>;
    for (const Text& field : {Text(), Text("0")}) {
        SCOPED_TRACE(field.value_or("first field"));
        try {
            service->enterText("x", field, false, std::nullopt, std::string("Editor"));
            ADD_FAILURE() << "typed";
        } catch (const DialogError& error) {
            EXPECT_TRUE(error.is<DialogError::NoTextFields>()) << error.localizedDescription();
        }
        const auto exact = [&] {
            return platform::MainActor::run([&] {
                return testing::DialogServiceInternals::exactDialogInputField(
                    testing::preparedActions(*service), ulmark::Element(sheet), field);
            });
        };
        EXPECT_THROW(exact(), DesktopActionFailure);
    }
    EXPECT_EQ(desktop.text(viewer, "name"), "");
    EXPECT_TRUE(desktop.postedEvents().empty());

    listChildren({{viewer, "name"}, {editor, "name"}, {editor, "Save"}, {editor, "pressed"}});
    const ulmark::Element own(*desktop.element(editor, "name"));
    for (const Text& field : {Text(), Text("0")}) {
        SCOPED_TRACE(field.value_or("first field"));
        EXPECT_EQ(platform::MainActor::run([&] {
                      return testing::dialogLocator(*service).textField(ulmark::Element(sheet), field);
                  }),
                  own);
        EXPECT_EQ(platform::MainActor::run([&] {
                      return testing::DialogServiceInternals::exactDialogInputField(
                          testing::preparedActions(*service), ulmark::Element(sheet), field);
                  }),
                  own);
    }
    EXPECT_EQ(desktop.text(viewer, "name"), "");
}

} // namespace
} // namespace dialog_service_operations_tests
} // namespace tovik::automation
