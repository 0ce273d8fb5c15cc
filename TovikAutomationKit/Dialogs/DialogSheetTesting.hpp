#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusManagementService.hpp"

namespace tovik::automation::testing {

// A sheet button at `x` whose press writes `written` into the "pressed" text of its application
// (and, when `closes`, closes the window it lies in); `identifier` is its AXIdentifier.
inline platform::sim::Desktop::NodeSpec recordingSheetButton(std::string node, std::optional<std::string> title,
                                                             double x, std::string written,
                                                             std::optional<std::string> identifier = std::nullopt,
                                                             bool closes = false) {
    using platform::sim::Desktop;
    Desktop::NodeSpec button{
        .name = std::move(node), .role = "AXButton", .title = std::move(title), .frame = platform::Rect(x, 60, 80, 24)};
    if (identifier)
        button.attributes.emplace("AXIdentifier", platform::Value::string(*identifier));
    button.actions["AXPress"] = {Desktop::Effect::setAttribute("pressed", "AXValue", platform::Value::string(written))};
    if (closes)
        button.actions["AXPress"].push_back(Desktop::Effect::closeWindow());
    return button;
}

// The demo desktop's untitled window of Notes.
inline constexpr std::uint32_t kDemoNotesUntitledWindow = 101;

// The sheets a dialog service acts on over the demo desktop: Notes (its untitled window), with
// only the lanes in a temporary directory. A sheet holds its buttons and a "pressed" text that
// each press writes into.
class NotesSheetOnTheDemoDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        notes = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop).at(0);
        backends.emplace(desktop.backends());
        auto applications = std::make_shared<ApplicationService>(
            std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>());
        service = makeTestDialogService(coordinator, {}, applications,
                                        std::make_shared<FocusManagementService>(applications, coordinator),
                                        std::make_shared<NoopAutomationFeedbackClient>(), store);
    }

    // Opens on Notes' window a sheet titled `title` of `buttons`, then its "pressed" text reading
    // `before`, and clears the call log.
    void openSheet(std::vector<platform::sim::Desktop::NodeSpec> buttons, std::string title = "",
                   std::string before = "nothing") {
        platform::sim::Desktop::WindowSpec sheet{
            .name = "ask", .title = std::move(title), .frame = platform::Rect(120, 140, 420, 120)};
        sheet.chrome = false;
        sheet.children = std::move(buttons);
        sheet.children.push_back({.name = "pressed",
                                  .role = "AXStaticText",
                                  .frame = platform::Rect(10, 10, 300, 20),
                                  .value = platform::Value::string(std::move(before))});
        desktop.openSheet(kDemoNotesUntitledWindow, sheet);
        desktop.clearCallLog();
    }
    void closeSheet() { desktop.closeWindow(*desktop.windowID(notes, "ask")); }
    std::int64_t presses() const { return performedActions(desktop); }
    std::optional<std::string> pressed() const { return textValue(desktop, notes, "pressed"); }

    platform::sim::Desktop desktop;
    std::optional<platform::ScopedBackends> backends;
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int32_t notes = 0;
    std::shared_ptr<DialogPreparedActionStore> store = std::make_shared<DialogPreparedActionStore>();
    std::shared_ptr<DialogService> service;
};

// Applications launched on an empty desktop, each a window "main" holding a "pressed" text that
// its sheets' buttons write into, and a dialog service whose application service takes the
// lanes.
class LanedDialogApplications : public ::testing::Test {
protected:
    void SetUp() override {
        ApplicationService::Configuration inLanes;
        inLanes.operationLaneCoordinator = &coordinator;
        applications = std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(), feedback, inLanes);
        dialogs = makeTestDialogService(coordinator, {}, applications,
                                        std::make_shared<FocusManagementService>(applications, coordinator), feedback,
                                        store);
    }

    // The window "main" titled "<name> Window" at height `y`, its "pressed" text reading "nothing".
    static platform::sim::Desktop::WindowSpec recordingWindow(const std::string& name, double y) {
        platform::sim::Desktop::WindowSpec window{
            .name = "main", .title = name + " Window", .frame = platform::Rect(0, y, 600, 300)};
        window.children = {{.name = "pressed",
                            .role = "AXStaticText",
                            .frame = platform::Rect(10, 40, 300, 20),
                            .value = platform::Value::string("nothing")}};
        return window;
    }
    // Opens a sheet of `buttons` on the window "main" of `pid`.
    void openSheetOn(std::int32_t pid, std::vector<platform::sim::Desktop::NodeSpec> buttons) {
        platform::sim::Desktop::WindowSpec sheet{.name = "ask", .title = "", .frame = platform::Rect(50, 50, 300, 100)};
        sheet.chrome = false;
        sheet.children = std::move(buttons);
        desktop.openSheet(*desktop.windowID(pid, "main"), sheet);
    }
    std::string pressedIn(std::int32_t pid) const { return textValue(desktop, pid, "pressed").value_or("(unreadable)"); }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::shared_ptr<NoopAutomationFeedbackClient> feedback = std::make_shared<NoopAutomationFeedbackClient>();
    std::shared_ptr<DialogPreparedActionStore> store = std::make_shared<DialogPreparedActionStore>();
    std::shared_ptr<ApplicationService> applications;
    std::shared_ptr<DialogService> dialogs;
};

} // namespace tovik::automation::testing
