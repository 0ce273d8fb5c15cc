// A click of a snapshot's element acts only on the element the snapshot named: a live element
// that shows the snapshot's identity, whatever the application drew in its place since (at its
// frame, a few points off, over its centre, on a sheet of its own), and a pointer click goes out
// only while the hit test at its point answers that element. A click that sent nothing says so.

#include "TovikAutomationKit/ClickService/ClickService.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/ClickService/ClickSceneTesting.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using platform::Point;
using platform::Rect;
using Outcome = DesktopActionOutcome;
using Sim = platform::sim::Desktop;

constexpr const char* kClickIdentitySnapshot = "ps1_0000000000000000000000000000a1c0";
// Archive, relative to the window.
const Rect kClickIdentityArchive(20, 40, 96, 28);

// What the application does to Archive's place once the snapshot was taken: Delete shown where
// Archive was (Archive gone, or kept under it), the application's own sheet with Discard over
// it, or nothing.
struct ClickIdentityChange {
    const char* name;
    std::optional<Rect> deleteFrame; // relative to the window
    bool archiveStays = false;
    bool sheet = false;
};

const ClickIdentityChange kInPlace{"Delete at Archive's frame", kClickIdentityArchive};
const ClickIdentityChange kNear{"Delete 3 points off", kClickIdentityArchive.offsetBy(3, 0)};
const ClickIdentityChange kOver{"Delete 15 points right, over Archive's centre",
                                kClickIdentityArchive.offsetBy(15, 0)};
const ClickIdentityChange kCovering{"Delete over Archive's centre, Archive under it",
                                    kClickIdentityArchive.offsetBy(15, 0), true};
const ClickIdentityChange kSheet{"the application's sheet with Discard over Archive", std::nullopt, true,
                                 true};
const ClickIdentityChange kUnchanged{"nothing changed", std::nullopt, true};

// One way a click reaches Archive.
struct ClickIdentityRoute {
    const char* name;
    UIInputStrategy strategy;
    ClickType type;
    bool background;
    // Whether the route presses through accessibility, where a covered element is still itself.
    bool pressesByAction() const {
        return strategy != UIInputStrategy::synthOnly && type == ClickType::single;
    }
};

const std::vector<ClickIdentityRoute>& clickIdentityRoutes() {
    static const auto* routes = new std::vector<ClickIdentityRoute>{
        {"actionFirst single", UIInputStrategy::actionFirst, ClickType::single, false},
        {"actionOnly single", UIInputStrategy::actionOnly, ClickType::single, false},
        {"synthOnly single", UIInputStrategy::synthOnly, ClickType::single, false},
        {"actionFirst double", UIInputStrategy::actionFirst, ClickType::double_, false},
        {"synthOnly double", UIInputStrategy::synthOnly, ClickType::double_, false},
        {"actionFirst long press", UIInputStrategy::actionFirst, ClickType::longPress, false},
        {"pinned actionFirst single", UIInputStrategy::actionFirst, ClickType::single, true},
        {"pinned actionOnly single", UIInputStrategy::actionOnly, ClickType::single, true},
        {"pinned synthOnly single", UIInputStrategy::synthOnly, ClickType::single, true},
        {"pinned actionFirst double", UIInputStrategy::actionFirst, ClickType::double_, true},
        {"pinned synthOnly double", UIInputStrategy::synthOnly, ClickType::double_, true},
    };
    return *routes;
}

// The inbox with Archive, and Delete hidden until the change shows it; the snapshot, taken before
// the change, holds Archive as inspection records it.
class ClickIdentitySceneTest : public testing::MailInboxClickScene {
protected:
    void launch(const ClickIdentityChange& change) {
        Sim::NodeSpec archive{
            .name = "archive", .role = "AXButton", .title = "Archive", .frame = kClickIdentityArchive};
        archive.actions["AXPress"] = {
            Sim::Effect::setAttribute("status", "AXValue", platform::Value::string("Archived"))};
        std::vector<Sim::NodeSpec> controls{archive};
        std::vector<Sim::Effect> changing;
        if (change.deleteFrame) {
            Sim::NodeSpec remove{
                .name = "delete", .role = "AXButton", .title = "Delete", .frame = *change.deleteFrame};
            remove.actions["AXPress"] = {
                Sim::Effect::setAttribute("status", "AXValue", platform::Value::string("Deleted"))};
            arriving(controls, changing, {remove},
                     change.archiveStays ? std::vector<std::string>{} : std::vector<std::string>{"archive"});
        }
        launchInbox(controls, changing);
        archiveFrame = frameOf("archive");
        inspect(detection(), kClickIdentitySnapshot);
        pending = change;
    }

    // The change, made by the application itself, before the click or in the middle of one.
    void change() {
        if (pending.sheet) {
            Sim::NodeSpec discard{
                .name = "discard", .role = "AXButton", .title = "Discard", .frame = Rect(10, 10, 120, 40)};
            discard.actions["AXPress"] = {
                Sim::Effect::setAttribute("status", "AXValue", platform::Value::string("Discarded"))};
            Sim::WindowSpec sheet{.name = "unsaved",
                                  .title = "",
                                  .frame =
                                      Rect(archiveFrame.minX() - 10, archiveFrame.minY() - 10, 300, 120)};
            sheet.subrole = "AXSheet";
            sheet.children = {discard};
            desktop.openSheet(windowID, sheet);
            return;
        }
        if (pending.deleteFrame)
            pressChange();
    }

    DetectedElements detection() const {
        DetectedElement archive;
        archive.id = "archive";
        archive.type = ElementType::button;
        archive.label = "Archive";
        archive.bounds = archiveFrame;
        archive.isEnabled = true;
        archive.attributes = {{"role", "AXButton"}, {"title", "Archive"}, {"isActionable", "true"}};
        DetectedElements elements;
        elements.buttons = {archive};
        return elements;
    }

    UIInputExecutionResult clickArchive(const ClickIdentityRoute& route,
                                        std::shared_ptr<const ActionInputDriving> actionDriver = nullptr,
                                        const ClickTarget& target = ClickTarget::elementId("archive")) {
        return clickIn(*clickService(route.strategy, std::move(actionDriver)), target, route.type,
                       kClickIdentitySnapshot, route.background);
    }

    // The refusal of a click that sent nothing, or nothing when it did not refuse.
    std::optional<DesktopActionFailure>
    refusalOf(const ClickIdentityRoute& route,
              const ClickTarget& target = ClickTarget::elementId("archive")) {
        try {
            (void)clickArchive(route, nullptr, target);
        } catch (const DesktopActionFailure& failure) {
            return failure;
        } catch (...) {
            ADD_FAILURE() << "not a refusal: " << platform::localizedDescriptionOf(std::current_exception());
        }
        return std::nullopt;
    }

    // What lies at Archive's centre, (168, 154), in a refusal's words.
    static std::string atArchive(const std::string& lying) {
        return lying + " lies at (168.0, 154.0), where the snapshot saw AXButton \"Archive\"";
    }

    Rect archiveFrame;
    ClickIdentityChange pending = kUnchanged;
};

// Archive gone and Delete shown at its frame, 3 points off or 15 points right: no live element
// is Archive, so every route refuses the click before anything is sent, naming Delete, and
// nothing is pressed; the recorded point is never clicked.
TEST_F(ClickIdentitySceneTest, DeleteInArchivesPlaceIsNeverPressedByAnyRoute) {
    for (const auto& change : {kInPlace, kNear, kOver}) {
        for (const auto& route : clickIdentityRoutes()) {
            SCOPED_TRACE(std::string(change.name) + ", " + route.name);
            launch(change);
            this->change();
            const auto refusal = refusalOf(route);
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->outcome().state(), Outcome::State::refused);
            EXPECT_TRUE(refusal->outcome().dispatchState().is<Outcome::DispatchState::None>());
            EXPECT_EQ(refusal->outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
            EXPECT_EQ(
                refusal->message(),
                "Snapshot is stale: element archive (AXButton \"Archive\") is no longer there; AXButton "
                "\"Delete\" lies in its place. Inspect the window again with desktop_inspect for a fresh "
                "snapshot.");
            EXPECT_EQ(refusal->hint(),
                      "Inspect the window again with desktop_inspect and retry with its new snapshot ID.");
            EXPECT_EQ(status(), "") << "nothing pressed";
            EXPECT_TRUE(desktop.postedEvents().empty());
        }
    }
}

// Delete drawn over Archive's centre with Archive still under it, or the application's own sheet
// with Discard there: an accessibility press reaches Archive itself; a pointer click, of any
// count, in the foreground or the background, is refused before anything is sent, naming what
// lies at its point.
TEST_F(ClickIdentitySceneTest, APointerClickGoesOutOnlyWhereTheHitTestAnswersArchive) {
    for (const auto& change : {kCovering, kSheet}) {
        for (const auto& route : clickIdentityRoutes()) {
            SCOPED_TRACE(std::string(change.name) + ", " + route.name);
            launch(change);
            this->change();
            if (route.pressesByAction()) {
                const auto result = clickArchive(route);
                EXPECT_EQ(result.path, UIInputExecutionPath::action);
                EXPECT_EQ(status(), "Archived");
                continue;
            }
            const auto refusal = refusalOf(route);
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->outcome().state(), Outcome::State::refused);
            EXPECT_TRUE(refusal->outcome().dispatchState().is<Outcome::DispatchState::None>());
            EXPECT_EQ(refusal->message(),
                      "Snapshot is stale: " +
                          atArchive(change.sheet ? "AXButton \"Discard\"" : "AXButton \"Delete\"") +
                          ". Inspect the window again with desktop_inspect for a fresh snapshot.");
            EXPECT_EQ(status(), "") << "nothing pressed";
            EXPECT_TRUE(desktop.postedEvents().empty());
            EXPECT_TRUE(desktop.windowEventLog(windowID).empty());
        }
    }
}

// A query the snapshot answers with Archive is Archive's click: Delete in its place is refused.
TEST_F(ClickIdentitySceneTest, AQueryOfTheSnapshotNeverPressesWhatReplacedItsElement) {
    for (const auto& route : {clickIdentityRoutes()[0], clickIdentityRoutes()[2], clickIdentityRoutes()[8]}) {
        SCOPED_TRACE(route.name);
        launch(kInPlace);
        change();
        const auto refusal = refusalOf(route, ClickTarget::query("Archive"));
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->outcome().state(), Outcome::State::refused);
        EXPECT_NE(refusal->message().find("AXButton \"Delete\" lies in its place"), std::string::npos)
            << refusal->message();
        EXPECT_EQ(status(), "");
    }
}

// With nothing changed every route presses Archive, and with a window of another application
// over it a foreground pointer click is still refused as covered.
TEST_F(ClickIdentitySceneTest, UnchangedArchiveIsPressedByEveryRouteAndACoveringWindowStillRefuses) {
    for (const auto& route : clickIdentityRoutes()) {
        SCOPED_TRACE(route.name);
        launch(kUnchanged);
        const auto result = clickArchive(route);
        EXPECT_EQ(result.path,
                  route.pressesByAction() ? UIInputExecutionPath::action : UIInputExecutionPath::synth);
        EXPECT_EQ(status(), "Archived");
    }

    launch(kUnchanged);
    Sim::AppSpec other;
    other.bundleIdentifier = "com.example.Other";
    other.name = "Other";
    const auto otherPid = desktop.launch(other);
    Sim::WindowSpec cover{.name = "cover", .title = "Cover", .frame = archiveFrame.insetBy(-20, -20)};
    desktop.openWindow(otherPid, cover);
    desktop.activate(otherPid);
    const auto posted = desktop.postedEvents().size();
    for (const auto& route : {clickIdentityRoutes()[2], clickIdentityRoutes()[4], clickIdentityRoutes()[5]}) {
        SCOPED_TRACE(std::string("covered, ") + route.name);
        const auto refusal = refusalOf(route);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->message(), "Another window lies over the click target.");
        EXPECT_EQ(status(), "");
        EXPECT_EQ(desktop.postedEvents().size(), posted);
    }
}

// Delete arrives over Archive's centre right after the first click of a double click went out:
// the second is not sent, and the failure says what went out, never a refusal.
TEST_F(ClickIdentitySceneTest, ADoubleClickStoppedAfterItsFirstClickTellsWhatWentOut) {
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "pinned" : "foreground");
        launch(kCovering);
        // The foreground click's down and up; the window-routed primer, down and up.
        // The hook runs where the click posts; the application makes its change on its own.
        desktop.setInputHook(background ? 3 : 2,
                             [&] { platform::Task<void>::detached([&] { change(); }).value(); });
        const ClickIdentityRoute route{"double", UIInputStrategy::synthOnly, ClickType::double_, background};
        if (background) {
            try {
                (void)clickArchive(route);
                ADD_FAILURE() << "the second click went out";
            } catch (const InputDeliveryIndeterminateError& error) {
                EXPECT_EQ(error.emittedUnitCount(), 3);
                EXPECT_NE(error.causeDescription().value_or("").find(atArchive("AXButton \"Delete\"")),
                          std::string::npos)
                    << error.causeDescription().value_or("");
            }
        } else {
            const auto failure = refusalOf(route);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->outcome().state(), Outcome::State::dispatchedUnverified);
            EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
            EXPECT_EQ(failure->message(),
                      "The click stopped after 1 of 2 clicks: what lies at its point changed.");
            EXPECT_EQ(failure->causeDescription(), atArchive("AXButton \"Delete\"") + ".");
        }
        EXPECT_EQ(status(), "Archived") << "the first click pressed Archive, nothing pressed Delete";
    }
}

// An icon button told by its description: the application renames it between its resolution and
// the press, which is refused with nothing sent.
TEST_F(ClickIdentitySceneTest, TheElementIsProvenTheSnapshotsRightBeforeThePress) {
    launch(kUnchanged);
    const auto archive = *desktop.element(mail, "archive");
    desktop.setAttribute(archive, "AXTitle", platform::Value());
    desktop.setAttribute(archive, "AXDescription", platform::Value::string("Archive"));
    auto snapshot = detection();
    auto& element = snapshot.buttons.front();
    element.attributes.erase("title");
    element.attributes["description"] = "Archive";
    inspect(snapshot, kClickIdentitySnapshot);
    auto driver = std::make_shared<testing::ScriptedClickActionDriver>();
    driver->beforeGuard = [&] {
        desktop.setAttribute(archive, "AXDescription", platform::Value::string("Delete"));
    };
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "pinned" : "foreground");
        driver->calls.clear();
        desktop.setAttribute(archive, "AXDescription", platform::Value::string("Archive"));
        try {
            (void)clickArchive({"actionOnly", UIInputStrategy::actionOnly, ClickType::single, background},
                               driver);
            ADD_FAILURE() << "pressed";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
            EXPECT_EQ(failure.message(),
                      "Snapshot is stale: element archive (AXButton \"Archive\") is now AXButton "
                      "\"Delete\". Inspect the window again with desktop_inspect for a fresh "
                      "snapshot.");
        }
        EXPECT_EQ(driver->calls, (std::vector<std::string>{"press"})) << "asked, and stopped by its guard";
    }
}

// Each way a click ends before anything of it went out is its refusal, nothing sent, safe to ask
// again: the window it was inspected in resized, the events of a pinned double click not allowed,
// a double click where only accessibility may serve.
TEST_F(ClickIdentitySceneTest, AClickThatSentNothingIsRefusedWhereverItStopped) {
    struct Case {
        const char* name;
        ClickIdentityRoute route;
        std::function<void()> arrange;
        Outcome::RefusalReason reason;
    };
    const Case cases[] = {
        {"the window resized",
         {"synthOnly single", UIInputStrategy::synthOnly, ClickType::single, false},
         [this] {
             ASSERT_EQ(desktop.backends().ax->setAttributeValue(
                           *desktop.windowElement(windowID), "AXSize",
                           platform::Value::box(platform::ValueBox::size(platform::Size{500, 400}))),
                       0);
         },
         Outcome::RefusalReason::targetUnavailable},
        {"pointer events not allowed",
         {"pinned double", UIInputStrategy::synthOnly, ClickType::double_, true},
         [this] { desktop.setPostEventAllowed(false); },
         Outcome::RefusalReason::permissionDenied},
        {"a double click by accessibility alone",
         {"actionOnly double", UIInputStrategy::actionOnly, ClickType::double_, true},
         [] {},
         Outcome::RefusalReason::operationUnsupported},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        launch(kUnchanged);
        desktop.setPostEventAllowed(true);
        row.arrange();
        const auto posted = desktop.postedEvents().size();
        const auto refusal = refusalOf(row.route);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->outcome().state(), Outcome::State::refused);
        EXPECT_TRUE(refusal->outcome().dispatchState().is<Outcome::DispatchState::None>());
        EXPECT_EQ(refusal->outcome().refusalReason(), row.reason) << refusal->message();
        if (row.reason == Outcome::RefusalReason::targetUnavailable) {
            EXPECT_TRUE(refusal->message().starts_with("Snapshot is stale: Snapshot window changed size"))
                << refusal->message();
        }
        EXPECT_EQ(desktop.postedEvents().size(), posted);
        EXPECT_TRUE(desktop.windowEventLog(windowID).empty());
        EXPECT_EQ(status(), "");
    }
}

} // namespace
} // namespace tovik::automation
