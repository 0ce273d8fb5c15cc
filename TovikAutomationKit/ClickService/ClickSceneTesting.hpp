#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/ClickService/ClickService.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"

namespace tovik::automation::testing {

// Mail in front with its inbox at (100, 100, 600, 400): the test's controls, a status line their
// presses write (at `statusFrame`), and a Change button (at (400, 300)) whose press makes the
// application's change; a snapshot of the inbox, and click services over the live drivers, the
// hold not waited.
class MailInboxClickScene : public ::testing::Test {
protected:
    using Sim = platform::sim::Desktop;

    // Controls the application shows once the snapshot was taken, each hidden until `change`
    // reveals it, after destroying the controls named `removed`.
    static void arriving(std::vector<Sim::NodeSpec>& controls, std::vector<Sim::Effect>& change,
                         std::vector<Sim::NodeSpec> arrivals, const std::vector<std::string>& removed) {
        for (const auto& name : removed)
            change.push_back(Sim::Effect::destroy(name));
        if (arrivals.empty())
            return;
        for (auto& node : arrivals) {
            node.hidden = true;
            controls.push_back(std::move(node));
        }
        change.push_back(Sim::Effect::reveal("inbox"));
    }

    // Launches Mail again with `controls` (drawn in that order, the last on top) and a Change
    // button whose press does `change`.
    void launchInbox(std::vector<Sim::NodeSpec> controls, std::vector<Sim::Effect> change) {
        if (mail != 0)
            desktop.quit(mail);
        Sim::NodeSpec status{.name = "status", .role = "AXStaticText", .frame = statusFrame};
        status.value = platform::Value::string("");
        Sim::NodeSpec changer{
            .name = "changer", .role = "AXButton", .title = "Change", .frame = platform::Rect(400, 300, 80, 28)};
        changer.actions["AXPress"] = std::move(change);
        Sim::WindowSpec inbox{.name = "inbox", .title = "Inbox", .frame = platform::Rect(100, 100, 600, 400)};
        inbox.children = std::move(controls);
        inbox.children.push_back(std::move(status));
        inbox.children.push_back(std::move(changer));
        Sim::AppSpec spec;
        spec.bundleIdentifier = "com.example.Mail";
        spec.name = "Mail";
        spec.windows = {inbox};
        mail = desktop.launch(spec);
        desktop.activate(mail);
        generation = *SystemIdentityResolver::processStartIdentity(mail);
        windowID = *desktop.windowID(mail, "inbox");
        windowBounds = *desktop.windowFrame(windowID);
        windowIdentity = *SystemIdentityResolver::windowMutationIdentity(windowID);
    }

    // The application's change: its Change button pressed.
    void pressChange() {
        ASSERT_EQ(desktop.backends().ax->performAction(*desktop.element(mail, "changer"), "AXPress"), 0);
    }

    // Holds `elements` as the inspection of the inbox under `snapshotID`; `withPixels`: a capture
    // of the window came with it, whose image its coordinates refer to.
    void inspect(DetectedElements elements, const std::string& snapshotID, bool withPixels = false) {
        const auto context = inspectedWindowContext("Mail", "com.example.Mail", mail, generation, "Inbox", windowID,
                                                    windowBounds, windowIdentity);
        std::optional<CaptureCoordinateContext> coordinates;
        if (withPixels) {
            coordinates.emplace();
            coordinates->referenceID = snapshotID;
            coordinates->logicalBounds = windowBounds;
            coordinates->deliveredImageSize = platform::Size{windowBounds.width(), windowBounds.height()};
            coordinates->window =
                CaptureCoordinateContext::WindowIdentity{windowID, "Inbox", 0, std::nullopt, std::nullopt};
        }
        store = InMemorySnapshotManager::containing(
            ElementDetectionResult{snapshotID, withPixels ? "inbox.png" : "", std::move(elements),
                                   DetectionMetadata(0.1, 1, "Ulmark", {}, context, false, std::nullopt,
                                                     std::nullopt, std::nullopt, std::nullopt, coordinates)},
            {600, 25, false, false}, nullptr);
    }

    platform::Rect frameOf(const std::string& name) const {
        return *AutomationElement(ulmark::Element(*desktop.element(mail, name))).frame();
    }
    std::string status() const {
        const auto value = desktop.value(mail, "status");
        return value && value->stringValue() ? *value->stringValue() : std::string("<none>");
    }

    std::shared_ptr<ClickService> clickService(UIInputStrategy strategy,
                                               std::shared_ptr<const ActionInputDriving> actionDriver = nullptr) {
        auto pointer = std::make_shared<SyntheticInputDriver>();
        pointer->holdSleeper = [](double) {};
        return std::make_shared<ClickService>(
            store,
            UIInputPolicy(strategy, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, {}),
            std::move(actionDriver), pointer, nullptr, nullptr, nullptr, executor, nullptr, nullptr, nullptr,
            [](std::chrono::nanoseconds) {});
    }

    // A click of `target` in the snapshot, in the foreground or pinned to the inbox in the
    // background.
    UIInputExecutionResult clickIn(const ClickService& clicks, const ClickTarget& target, ClickType type,
                                   const std::string& snapshotID, bool background) {
        return platform::MainActor::run([&] {
            if (!background)
                return clicks.click(target, type, snapshotID);
            return clicks.click(target, type, snapshotID, mail, ApplicationProcessIdentity{mail, generation},
                                windowID, windowIdentity, windowBounds);
        });
    }

    Sim desktop;
    platform::ScopedBackends backends{desktop.backends()};
    HeldDetachedReads detachedReads;
    platform::testing::TempDir lanes;
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<const DesktopOperationExecutor> executor = std::make_shared<DesktopOperationExecutor>(
        platform::log::Logger("app.tovik.core", "DesktopOperationExecutor"), coordinator);
    std::shared_ptr<InMemorySnapshotManager> store;
    platform::Rect statusFrame = platform::Rect(20, 100, 300, 20);
    std::int32_t mail = 0;
    std::uint64_t generation = 0;
    std::uint32_t windowID = 0;
    platform::Rect windowBounds;
    WindowMutationIdentity windowIdentity;
};

} // namespace tovik::automation::testing
