// What a caller names by its words is what is acted on, and a name that only resembles it is
// refused with nothing done: an application by its name in another case or normalisation, or by a
// bundle identifier another one's holds; a menu item by its path or its name where another menu
// holds it too; a dialog button by a title a wider button begins with, or a mark standing in for
// it; a window by a title that only states more.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace named_by_their_words_tests {
namespace {

using platform::Rect;
using platform::Value;
using platform::sim::Desktop;

// A press that writes `what` into the application's "pressed" text.
Desktop::NodeSpec namedWordsPressing(std::string node, std::string role, std::string title, Rect frame,
                                     std::string what) {
    Desktop::NodeSpec spec{.name = std::move(node), .role = std::move(role), .title = std::move(title), .frame = frame};
    spec.actions["AXPress"] = {Desktop::Effect::setAttribute("pressed", "AXValue", Value::string(std::move(what)))};
    return spec;
}

// Its menus: each of `menus` a title and its items' titles; an item's press writes "Menu > Item".
Desktop::AppSpec namedWordsApplication(const std::string& name, const std::string& bundle,
                                       const std::vector<std::string>& windowTitles,
                                       const std::vector<std::pair<std::string, std::vector<std::string>>>& menus) {
    Desktop::AppSpec spec{.bundleIdentifier = bundle, .name = name};
    for (std::size_t at = 0; at < windowTitles.size(); ++at) {
        Desktop::WindowSpec window{.name = "w" + std::to_string(at),
                                   .title = windowTitles[at],
                                   .frame = Rect(40.0 * static_cast<double>(at), 60, 500, 300)};
        window.children = {{.name = at == 0 ? "pressed" : "other" + std::to_string(at),
                            .role = "AXStaticText",
                            .frame = Rect(10, 40, 300, 20),
                            .value = Value::string("nothing")}};
        spec.windows.push_back(window);
    }
    Desktop::NodeSpec menuBar{.name = "menuBar", .role = "AXMenuBar", .frame = Rect(0, 0, 1440, 25)};
    double x = 70;
    for (const auto& [menu, items] : menus) {
        Desktop::NodeSpec bar{
            .name = menu + "Menu", .role = "AXMenuBarItem", .title = menu, .frame = Rect(x, 0, 60, 25)};
        double y = 25;
        for (const auto& item : items) {
            bar.menu.push_back(namedWordsPressing(menu + ":" + item, "AXMenuItem", item, Rect(x, y, 200, 20),
                                                  menu + " > " + item));
            y += 20;
        }
        menuBar.children.push_back(std::move(bar));
        x += 60;
    }
    spec.menuBar = menuBar;
    return spec;
}

class NamedByTheirWords : public ::testing::Test {
protected:
    void SetUp() override {
        windows.setWaitTiming(
            {[this] { return now; }, [this](std::chrono::nanoseconds duration) { now += duration; }});
    }
    std::int32_t launch(const std::string& name, const std::string& bundle,
                        const std::vector<std::string>& windowTitles = {"Main"},
                        const std::vector<std::pair<std::string, std::vector<std::string>>>& menuBar = {}) {
        return desktop.launch(namedWordsApplication(name, bundle, windowTitles, menuBar));
    }
    bool running(std::int32_t pid) const {
        const auto application = platform::workspace::backend()->runningApplication(pid);
        return application && !application->isTerminated();
    }
    std::string pressedIn(std::int32_t pid) const {
        const auto value = desktop.value(pid, "pressed");
        return value && value->stringValue() ? *value->stringValue() : std::string("(unreadable)");
    }
    // What `call` ends with: a refusal's message, an error's description, "done" when it returns.
    static std::string ending(const std::function<void()>& call) {
        try {
            call();
        } catch (const DesktopActionFailure& failure) {
            return (failure.outcome().state() == DesktopActionOutcome::State::refused ? "refused: "
                                                                                      : "failed: ") +
                   failure.message();
        } catch (const platform::Error& error) {
            return "error: " + error.localizedDescription();
        }
        return "done";
    }
    // On the main window of `pid`, a sheet of `buttons`: title, and its mark.
    void openSheet(std::int32_t pid, const std::vector<std::pair<std::string, std::optional<std::string>>>& buttons,
                   std::optional<std::size_t> defaultAt = std::nullopt) {
        Desktop::WindowSpec sheet{.name = "ask", .title = "", .frame = Rect(50, 50, 400, 100)};
        sheet.chrome = false;
        double x = 10;
        for (std::size_t at = 0; at < buttons.size(); ++at) {
            auto button = namedWordsPressing("b" + std::to_string(at), "AXButton", buttons[at].first,
                                             Rect(x, 60, 90, 24), buttons[at].first);
            button.actions["AXPress"].push_back(Desktop::Effect::closeWindow());
            if (buttons[at].second)
                button.attributes["AXIdentifier"] = Value::string(*buttons[at].second);
            if (defaultAt == at)
                button.attributes["AXDefault"] = Value::boolean(true);
            sheet.children.push_back(std::move(button));
            x += 100;
        }
        desktop.openSheet(*desktop.windowID(pid, "w0"), sheet);
    }
    void closeSheet(std::int32_t pid) {
        if (const auto id = desktop.windowID(pid, "ask"))
            desktop.closeWindow(*id);
    }

    platform::testing::ScopedLocale locale{"en_US"};
    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::shared_ptr<NoopAutomationFeedbackClient> feedback = std::make_shared<NoopAutomationFeedbackClient>();
    std::shared_ptr<ApplicationService> applications = [this] {
        ApplicationService::Configuration inLanes;
        inLanes.operationLaneCoordinator = &coordinator;
        return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(), feedback, inLanes);
    }();
    std::shared_ptr<MenuService> menus = std::make_shared<MenuService>(
        applications, SearchPolicy::balanced, platform::log::Logger("app.tovik.core", "MenuService"), feedback,
        true, 2.0, coordinator);
    std::shared_ptr<DialogService> dialogs = testing::makeTestDialogService(
        coordinator, {}, applications, std::make_shared<FocusManagementService>(applications, coordinator),
        feedback);
    WindowManagementService windows{applications, feedback, coordinator};
    platform::ContinuousClock::time_point now{};
};

TEST_F(NamedByTheirWords, AnApplicationIsNamedByItsNameInAnyCaseOrNormalisationNeverByAHolder) {
    // A bundle identifier that holds the one asked names nothing.
    const std::int32_t helper = launch("Mail Helper", "com.example.mail.helper");
    EXPECT_EQ(ending([&] {
                  (void)applications->quitApplicationActionResult(
                      ApplicationQuitRequest{"com.example.mail", true, std::nullopt});
              }),
              "refused: Application 'com.example.mail' not found");
    EXPECT_TRUE(running(helper));
    // "notes" is Notes; "Cafe" with a combining accent is "Café".
    const std::int32_t notes = launch("Notes", "com.example.notes");
    const std::int32_t cafe = launch("Caf\u00e9", "com.example.cafe");
    EXPECT_TRUE(applications->quitApplication("notes", true));
    EXPECT_FALSE(running(notes));
    EXPECT_TRUE(applications->quitApplication("Cafe\u0301", true));
    EXPECT_FALSE(running(cafe));
    // "Cafe" without its accent names no "Café".
    const std::int32_t again = launch("Caf\u00e9", "com.example.cafe2");
    EXPECT_FALSE(applications->quitApplication("Cafe", true));
    EXPECT_TRUE(running(again));
    EXPECT_TRUE(running(helper));
}

TEST_F(NamedByTheirWords, AMenuItemIsPressedOnlyWhereItsPathOrNameNamesOneItem) {
    const std::int32_t mail = launch("Mail", "com.example.mail", {"Main"},
                                     {{"File", {"Delete All", "Close"}}, {"Edit", {"Delete", "Copy"}},
                                      {"Message", {"Delete"}}});
    // "File > Delete" is no "Delete All": the File menu opened, nothing in it pressed.
    EXPECT_EQ(ending([&] { (void)menus->clickMenuItemActionResult("Mail", "File > Delete"); }),
              "failed: Menu traversal stopped after part of 'File > Delete' was dispatched.");
    EXPECT_EQ(pressedIn(mail), "nothing");
    // "Delete" in two menus names neither.
    EXPECT_EQ(ending([&] { (void)menus->clickMenuItemByNameActionResult("Mail", "Delete"); }),
              "refused: Menu item 'Delete' is ambiguous in application 'Mail'.");
    EXPECT_EQ(pressedIn(mail), "nothing");
    // The path names the one.
    (void)menus->clickMenuItemActionResult("Mail", "Message > Delete");
    EXPECT_EQ(pressedIn(mail), "Message > Delete");
}

TEST_F(NamedByTheirWords, ADialogButtonIsNeverAWiderTitleNorAMarkedButtonTitledOtherwise) {
    const std::int32_t notes = launch("Notes", "com.example.notes");
    struct Case {
        const char* asked;
        std::vector<std::pair<std::string, std::optional<std::string>>> buttons;
        std::optional<std::size_t> defaultAt;
        std::string ending;
        std::optional<std::string> pressed = std::nullopt; // none: nothing pressed
    };
    const std::string notFound = "error: Button not found: ";
    const Case cases[] = {
        {"Delete", {{"Cancel", "CancelButton"}, {"Delete All", std::nullopt}}, std::nullopt, notFound + "Delete"},
        {"Delete",
         {{"Cancel", "CancelButton"}, {"Delete Permanently", std::nullopt}},
         std::nullopt,
         notFound + "Delete"},
        {"Save", {{"Cancel", "CancelButton"}, {"Save All", std::nullopt}}, std::nullopt, notFound + "Save"},
        {"Save",
         {{"Cancel", "CancelButton"}, {"Replace", "OKButton"}},
         1,
         "refused: No dialog button is titled 'Save'; the button marked as the dialog's OK button is titled "
         "'Replace', which does not read as it; nothing was pressed."},
        {"OK", {{"Cancel", "CancelButton"}, {"Delete", "OKButton"}}, 1, notFound + "OK"},
        {"Save", {{"Cancel", "CancelButton"}, {"Delete", std::nullopt}}, 1, notFound + "Save"},
        {"Cancel", {{"Delete", std::nullopt}, {"Keep", std::nullopt}}, 0, notFound + "Cancel"},
        {"Save", {{"Don't Save", std::nullopt}, {"Cancel", "CancelButton"}}, std::nullopt, notFound + "Save"},
        {"Delete", {{"Cancel", "CancelButton"}, {"Delete\u2026", std::nullopt}}, std::nullopt, "done", "Delete\u2026"},
        {"ok", {{"Cancel", "CancelButton"}, {"OK", "OKButton"}}, 1, "done", "OK"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.asked) + " of " + row.buttons.back().first);
        openSheet(notes, row.buttons, row.defaultAt);
        EXPECT_EQ(ending([&] { (void)dialogs->clickButton(row.asked, std::nullopt, "Notes"); }), row.ending);
        EXPECT_EQ(pressedIn(notes), row.pressed.value_or("nothing"));
        closeSheet(notes);
        desktop.setAttribute(*desktop.element(notes, "pressed"), "AXValue", Value::string("nothing"));
    }
}

TEST_F(NamedByTheirWords, AWindowIsNeverOneOfTwoTitlesThatStateMoreNorATitleThatRunsOn) {
    const std::int32_t writer = launch("Writer", "com.example.writer", {"Report \u2014 Edited", "Report (2)"});
    const auto edited = *desktop.windowID(writer, "w0");
    const auto second = *desktop.windowID(writer, "w1");
    // Two that only state more are no choice.
    EXPECT_EQ(ending([&] { windows.closeWindow(WindowTarget::title("Report")); }),
              "refused: No window is titled \"Report\"; several windows' titles begin with it.");
    EXPECT_TRUE(desktop.windowFrame(edited).has_value());
    EXPECT_TRUE(desktop.windowFrame(second).has_value());
    // "Report - Delete Forever" runs on past the title in words of its own.
    const std::int32_t other = launch("Other", "com.example.other", {"Report - Delete Forever"});
    const auto forever = *desktop.windowID(other, "w0");
    EXPECT_EQ(ending([&] { windows.closeWindow(WindowTarget::applicationAndTitle("Other", "Report")); }),
              "refused: No window is titled \"Report\"; the titles of other windows only contain it.");
    EXPECT_TRUE(desktop.windowFrame(forever).has_value());
}

} // namespace
} // namespace named_by_their_words_tests
} // namespace tovik::automation
