// A button's mark never stands in for a save its title says otherwise of: on Notes' sheet of the
// demo desktop, "Save" asked of [Cancel, X] with X marked as the dialog's OK button presses X only
// when X's title reads as a save.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace dialog_stand_in_button_tests {
namespace {

using platform::sim::Desktop;
using Outcome = DesktopActionOutcome;

constexpr std::uint32_t kNotesUntitled = 101;

class DialogStandInButtons : public ::testing::Test {
protected:
    void SetUp() override {
        notes = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop).at(0);
        backends.emplace(desktop.backends());
        auto applications = std::make_shared<ApplicationService>(
            std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>());
        service = testing::makeTestDialogService(
            coordinator, {}, applications,
            std::make_shared<FocusManagementService>(applications, coordinator));
    }

    // A button whose press writes its name into the sheet's "pressed" text.
    static Desktop::NodeSpec button(const std::string& name, std::optional<std::string> title, double x,
                                    std::optional<std::string> identifier) {
        Desktop::NodeSpec spec{.name = name,
                               .role = "AXButton",
                               .title = std::move(title),
                               .frame = platform::Rect(x, 60, 80, 24)};
        if (identifier)
            spec.attributes.emplace("AXIdentifier", platform::Value::string(*identifier));
        spec.actions["AXPress"] = {
            Desktop::Effect::setAttribute("pressed", "AXValue", platform::Value::string(name))};
        return spec;
    }
    // Notes' sheet: [Cancel, X], X titled `title` and marked "OKButton".
    void openSheet(const std::optional<std::string>& title) {
        Desktop::WindowSpec sheet{.name = "ask", .title = "", .frame = platform::Rect(120, 140, 420, 120)};
        sheet.chrome = false;
        sheet.children = {button("cancel", "Cancel", 10, "CancelButton"),
                          button("x", title, 100, "OKButton"),
                          {.name = "pressed",
                           .role = "AXStaticText",
                           .frame = platform::Rect(10, 10, 300, 20),
                           .value = platform::Value::string("nothing")}};
        desktop.openSheet(kNotesUntitled, sheet);
        desktop.clearCallLog();
    }
    void closeSheet() { desktop.closeWindow(*desktop.windowID(notes, "ask")); }
    std::int64_t presses() const { return testing::performedActions(desktop); }
    std::optional<std::string> pressed() const { return testing::textValue(desktop, notes, "pressed"); }

    Desktop desktop;
    std::optional<platform::ScopedBackends> backends;
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int32_t notes = 0;
    std::shared_ptr<DialogService> service;
};

TEST_F(DialogStandInButtons, AButtonMarkedOKStandsInForASaveOnlyWhenItsTitleReadsAsOneOrItHasNone) {
    // Titled otherwise, it is refused naming its title, and nothing is pressed.
    for (const char* title : {"Erase", "Move to Trash", "L\u00f6schen", "Don't Save", "Proceed"}) {
        SCOPED_TRACE(title);
        openSheet(std::string(title));
        try {
            (void)service->clickButton("Save", std::nullopt, std::nullopt);
            ADD_FAILURE() << "a button was pressed";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(),
                      std::string("No dialog button is titled 'Save'; the button marked as the "
                                  "dialog's OK button is titled '") +
                          title + "', which does not read as it; nothing was pressed.");
            EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
        }
        EXPECT_EQ(presses(), 0);
        EXPECT_EQ(pressed(), "nothing");
        closeSheet();
    }
    // Titled as the save asked, in a language the library reads, or untitled, it is pressed.
    struct Case {
        std::optional<std::string> title;
        std::string asked;
    };
    for (const auto& [title, asked] : std::vector<Case>{{"Save", "Save"},
                                                        {"Sichern", "Save"},
                                                        {"Sichern", "Save As"},
                                                        {"Enregistrer\u2026", "Save"},
                                                        {std::nullopt, "Save"},
                                                        {"Exportieren", "Export PDF"}}) {
        SCOPED_TRACE(title.value_or("(untitled)") + " for " + asked);
        openSheet(title);
        const DialogActionResult result = service->clickButton(asked, std::nullopt, std::nullopt);
        EXPECT_EQ(presses(), 1);
        EXPECT_EQ(pressed(), "x");
        EXPECT_EQ(result.details.at("button_identifier"), "OKButton");
        closeSheet();
    }
}

} // namespace
} // namespace dialog_stand_in_button_tests
} // namespace tovik::automation
