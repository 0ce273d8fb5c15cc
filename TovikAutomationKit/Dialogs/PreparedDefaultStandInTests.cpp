// A prepared press of a dialog's "default" takes the button the application marks as its OK
// button only when that button's title does not throw the work away: "Erase" or "Löschen" so
// marked is pressed by its own title alone, and the default is refused naming it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionPreparationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace prepared_default_stand_in_tests {
namespace {

using platform::Rect;
using platform::Value;
using platform::sim::Desktop;

// Notes, whose window shows a sheet of [Cancel, a button titled `marked` and marked "OKButton"];
// a press of either writes its title into the window's "pressed" text and closes the sheet.
class PreparedDefaultStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        const auto feedback = std::make_shared<NoopAutomationFeedbackClient>();
        ApplicationService::Configuration inLanes;
        inLanes.operationLaneCoordinator = &coordinator;
        applications =
            std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(), feedback, inLanes);
        dialogs = testing::makeTestDialogService(
            coordinator, {}, applications,
            std::make_shared<FocusManagementService>(applications, coordinator), feedback, store);
        Desktop::WindowSpec window{.name = "main", .title = "Notes Window", .frame = Rect(0, 0, 600, 300)};
        window.children = {{.name = "pressed",
                            .role = "AXStaticText",
                            .frame = Rect(10, 40, 300, 20),
                            .value = Value::string("nothing")}};
        pid = desktop.launch(
            Desktop::AppSpec{.bundleIdentifier = "com.example.notes", .name = "Notes", .windows = {window}});
    }

    void openSheet(const std::string& marked) {
        const auto pressing = [](std::string node, std::string title, double x) {
            Desktop::NodeSpec button{
                .name = std::move(node), .role = "AXButton", .title = title, .frame = Rect(x, 60, 80, 24)};
            button.actions["AXPress"] = {Desktop::Effect::setAttribute("pressed", "AXValue", Value::string(title)),
                                         Desktop::Effect::closeWindow()};
            return button;
        };
        Desktop::WindowSpec sheet{.name = "ask", .title = "", .frame = Rect(50, 50, 300, 100)};
        sheet.chrome = false;
        Desktop::NodeSpec ok = pressing("ok", marked, 100);
        ok.attributes["AXIdentifier"] = Value::string("OKButton");
        sheet.children = {pressing("keep", "Cancel", 10), std::move(ok)};
        desktop.openSheet(*desktop.windowID(pid, "main"), sheet);
    }

    std::string pressed() const {
        const auto value = desktop.value(pid, "pressed");
        return value && value->stringValue() ? *value->stringValue() : std::string("(unreadable)");
    }

    PreparedDialogActionReceipt prepareDefault() {
        return dialogs->prepareDialogAction(DialogActionPreparationRequest(
            DialogTargetSelector("Notes"), DialogPreparedActionKind::clickButton, "default"));
    }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::shared_ptr<DialogPreparedActionStore> store = std::make_shared<DialogPreparedActionStore>();
    std::shared_ptr<ApplicationService> applications;
    std::shared_ptr<DialogService> dialogs;
    std::int32_t pid = 0;
};

TEST_F(PreparedDefaultStandIn, AMarkedButtonThatThrowsWorkAwayIsRefusedNamingItsTitle) {
    for (const std::string title : {"Erase", "Löschen", "Move to Trash"}) {
        SCOPED_TRACE(title);
        openSheet(title);
        const std::string before = pressed();
        try {
            (void)prepareDefault();
            ADD_FAILURE() << "the default was prepared";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
            EXPECT_EQ(failure.message(),
                      "No dialog button is titled 'default'; the button marked as the dialog's OK button is "
                      "titled '" + title + "', which does not read as it; nothing was pressed.");
            EXPECT_EQ(failure.hint(), "Press the button by its own title if that is what is meant.");
        }
        EXPECT_EQ(pressed(), before);
        // By its own title it is pressed.
        (void)dialogs->performPreparedDialogAction(dialogs->prepareDialogAction(DialogActionPreparationRequest(
            DialogTargetSelector("Notes"), DialogPreparedActionKind::clickButton, title)));
        EXPECT_EQ(pressed(), title);
    }
}

TEST_F(PreparedDefaultStandIn, AMarkedButtonTitledAsAConfirmationIsTheDefault) {
    for (const std::string title : {"OK", "Save"}) {
        SCOPED_TRACE(title);
        openSheet(title);
        (void)dialogs->performPreparedDialogAction(prepareDefault());
        EXPECT_EQ(pressed(), title);
    }
}

} // namespace
} // namespace prepared_default_stand_in_tests
} // namespace tovik::automation
