// A scroll or typing aimed at a snapshot's element acts only on the element the snapshot named:
// whatever the application drew in its place since (at its frame, a few points off, over its
// centre) or nothing at all is refused before anything is sent, naming what lies there, and the
// recorded point is never wheeled at or clicked.

#include "TovikAutomationKit/HotkeyScrollAndGestureServices/ScrollService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/TypingService/TypeServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using platform::Point;
using platform::Rect;
using Outcome = DesktopActionOutcome;
using Sim = platform::sim::Desktop;

constexpr const char* kRoadIdentitySnapshot = "ps1_00000000000000000000000000000ad0";
const Rect kRoadIdentityWindow(100, 100, 600, 400);
// Relative to the window.
const Rect kRoadIdentityMessages(20, 40, 300, 200);
const Rect kRoadIdentitySubject(20, 260, 300, 24);

// What the application does to the place of Messages and Subject once the snapshot was taken:
// Attachments and Search drawn there (each original gone, or kept under), or both removed.
struct RoadIdentityChange {
    const char* name;
    std::optional<Point> offset; // of the new controls from the old ones; none: nothing new
    bool originalsStay = false;
};

const RoadIdentityChange kRoadInPlace{"another control at the frame", Point{0, 0}};
const RoadIdentityChange kRoadNear{"another control 3 points off", Point{3, 0}};
const RoadIdentityChange kRoadOver{"another control over the centre, the original under it", Point{40, 0}, true};
const RoadIdentityChange kRoadGone{"the control removed", std::nullopt};

// The roads that aim at a snapshot's element.
enum class RoadIdentityRoad : std::uint8_t { foregroundScroll, backgroundScroll, typing };

// A mail application in front: a Messages list that scrolls ten points a line, a Subject field,
// and a button of the test's own that makes the change; the snapshot, taken before it, holds
// Messages and Subject as inspection records them.
class SnapshotRoadIdentityTest : public ::testing::Test {
protected:
    void launch(const RoadIdentityChange& change) {
        if (mail != 0)
            desktop.quit(mail);
        Sim::NodeSpec list{.name = "list", .role = "AXList", .frame = Rect(20, 40, 300, 800)};
        Sim::NodeSpec messages{
            .name = "messages", .role = "AXScrollArea", .title = "Messages", .frame = kRoadIdentityMessages};
        messages.scroll = Sim::ScrollSpec{};
        messages.children = {list};
        Sim::NodeSpec subject{
            .name = "subject", .role = "AXTextField", .title = "Subject", .frame = kRoadIdentitySubject};
        subject.text = "";
        Sim::NodeSpec changer{
            .name = "changer", .role = "AXButton", .title = "Change", .frame = Rect(400, 340, 80, 28)};
        std::vector<Sim::NodeSpec> children{messages, subject, changer};
        auto& effects = children[2].actions["AXPress"];
        if (!change.originalsStay) {
            effects.push_back(Sim::Effect::destroy("messages"));
            effects.push_back(Sim::Effect::destroy("subject"));
        }
        if (change.offset) {
            Sim::NodeSpec attachments{.name = "attachments",
                                      .role = "AXScrollArea",
                                      .title = "Attachments",
                                      .frame = kRoadIdentityMessages.offsetBy(change.offset->x, change.offset->y)};
            attachments.scroll = messages.scroll;
            attachments.children = {
                Sim::NodeSpec{.name = "files",
                              .role = "AXList",
                              .frame = Rect(attachments.frame.minX(), attachments.frame.minY(), 300, 800)}};
            attachments.hidden = true;
            Sim::NodeSpec search{.name = "search",
                                 .role = "AXTextField",
                                 .title = "Search",
                                 .frame = kRoadIdentitySubject.offsetBy(change.offset->x, change.offset->y)};
            search.text = "";
            search.hidden = true;
            children.push_back(attachments);
            children.push_back(search);
            effects.push_back(Sim::Effect::reveal("inbox"));
        }
        Sim::WindowSpec inbox{.name = "inbox", .title = "Inbox", .frame = kRoadIdentityWindow};
        inbox.children = children;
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
        messagesFrame = frameOf("messages");
        subjectFrame = frameOf("subject");
        store = InMemorySnapshotManager::containing(detection(), {600, 25, false, false}, nullptr);
        ASSERT_EQ(desktop.backends().ax->performAction(*desktop.element(mail, "changer"), "AXPress"), 0);
    }

    Rect frameOf(const std::string& name) const {
        return *AutomationElement(ulmark::Element(*desktop.element(mail, name))).frame();
    }

    ElementDetectionResult detection() const {
        // As inspection records a control named by its title.
        const auto recorded = [](const std::string& id, ElementType type, const std::string& role,
                                 const std::string& title, const Rect& bounds) {
            DetectedElement element;
            element.id = id;
            element.type = type;
            element.label = title;
            element.bounds = bounds;
            element.isEnabled = true;
            element.attributes = {{"role", role}, {"title", title}};
            return element;
        };
        const auto messages = recorded("messages", ElementType::group, "AXScrollArea", "Messages", messagesFrame);
        const auto subject = recorded("subject", ElementType::textField, "AXTextField", "Subject", subjectFrame);
        DetectedElements elements;
        elements.groups = {messages};
        elements.textFields = {subject};
        const auto context = testing::inspectedWindowContext("Mail", "com.example.Mail", mail, generation,
                                                             "Inbox", windowID, windowBounds, windowIdentity);
        CaptureCoordinateContext coordinates;
        coordinates.referenceID = kRoadIdentitySnapshot;
        coordinates.logicalBounds = windowBounds;
        coordinates.deliveredImageSize = platform::Size{600, 400};
        coordinates.window =
            CaptureCoordinateContext::WindowIdentity{windowID, "Inbox", 0, std::nullopt, std::nullopt};
        return ElementDetectionResult{kRoadIdentitySnapshot, "inbox.png", elements,
                                      DetectionMetadata(0.1, 1, "Ulmark", {}, context, false, std::nullopt,
                                                        std::nullopt, std::nullopt, std::nullopt, coordinates)};
    }

    void run(RoadIdentityRoad road) {
        const UIInputPolicy policy(road == RoadIdentityRoad::backgroundScroll ? UIInputStrategy::actionFirst
                                                                              : UIInputStrategy::synthOnly,
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, {});
        if (road == RoadIdentityRoad::typing) {
            testing::TypeServiceParts parts;
            parts.snapshotManager = store;
            parts.inputPolicy = policy;
            parts.desktopOperationExecutor = executor;
            parts.pause = [](std::chrono::nanoseconds) {};
            const auto typing = parts.make();
            platform::MainActor::run([&] {
                return typing->type("Lunch", std::string("subject"), false, 0, std::string(kRoadIdentitySnapshot));
            });
            return;
        }
        const auto scrolling = std::make_shared<ScrollService>(store, nullptr, policy, nullptr, nullptr, nullptr,
                                                               std::nullopt, ScrollService::BackgroundWheelCapability{},
                                                               nullptr, nullptr, executor, [] {});
        scrolling->wheelPause = [](std::chrono::nanoseconds) {};
        const bool foreground = road == RoadIdentityRoad::foregroundScroll;
        platform::MainActor::run([&] {
            return scrolling->scroll(ScrollRequest(ScrollDirection::down, 3, std::string("messages"), std::nullopt,
                                                   false, 0, std::string(kRoadIdentitySnapshot), std::nullopt,
                                                   foreground));
        });
    }

    // The refusal of a road that sent nothing, or nothing when it did not refuse.
    std::optional<DesktopActionFailure> refusalOf(RoadIdentityRoad road) {
        try {
            run(road);
        } catch (const DesktopActionFailure& failure) {
            return failure;
        } catch (...) {
            ADD_FAILURE() << "not a refusal: " << platform::localizedDescriptionOf(std::current_exception());
        }
        return std::nullopt;
    }

    // How far a list has moved up in its scroll area.
    double scrolled(const std::string& list, const Rect& area) const {
        const auto position =
            desktop.backends().ax->copyAttributeValue(*desktop.element(mail, list), "AXPosition").value;
        return area.minY() - position->boxValue()->pointValue()->y;
    }

    // Nothing of any road reached the application.
    void expectNothingReached() const {
        EXPECT_TRUE(desktop.postedEvents().empty());
        EXPECT_TRUE(desktop.windowEventLog(windowID).empty());
        if (desktop.element(mail, "list")) {
            EXPECT_DOUBLE_EQ(scrolled("list", messagesFrame), 0);
        }
        if (desktop.element(mail, "files")) {
            EXPECT_DOUBLE_EQ(scrolled("files", frameOf("attachments")), 0);
        }
        if (desktop.element(mail, "subject")) {
            EXPECT_EQ(desktop.text(mail, "subject"), "");
        }
        if (desktop.element(mail, "search")) {
            EXPECT_EQ(desktop.text(mail, "search"), "");
        }
    }

    Sim desktop;
    platform::ScopedBackends backends{desktop.backends()};
    testing::HeldDetachedReads detachedReads;
    platform::testing::TempDir lanes;
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<const DesktopOperationExecutor> executor = std::make_shared<DesktopOperationExecutor>(
        platform::log::Logger("app.tovik.core", "DesktopOperationExecutor"), coordinator);
    std::shared_ptr<InMemorySnapshotManager> store;
    std::int32_t mail = 0;
    std::uint64_t generation = 0;
    std::uint32_t windowID = 0;
    Rect windowBounds;
    Rect messagesFrame;
    Rect subjectFrame;
    WindowMutationIdentity windowIdentity;
};

// Every road, every change: refused before anything is sent, as a stale snapshot that names what
// lies in the element's place now (the window itself, where nothing was drawn there); nothing
// scrolled, typed or clicked.
TEST_F(SnapshotRoadIdentityTest, WhatReplacedTheElementIsNeverScrolledOrTypedIntoByAnyRoad) {
    struct Road {
        const char* name;
        RoadIdentityRoad road;
        const char* element; // the snapshot's element in the refusal's words
        const char* other;   // what the application drew in its place
    };
    const Road roads[] = {
        {"foreground scroll", RoadIdentityRoad::foregroundScroll, "element messages (AXScrollArea \"Messages\")",
         "AXScrollArea \"Attachments\""},
        {"background scroll", RoadIdentityRoad::backgroundScroll, "element messages (AXScrollArea \"Messages\")",
         "AXScrollArea \"Attachments\""},
        {"typing", RoadIdentityRoad::typing, "element subject (AXTextField \"Subject\")", "AXTextField \"Search\""},
    };
    for (const auto& change : {kRoadInPlace, kRoadNear, kRoadGone}) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(change.name) + ", " + road.name);
            launch(change);
            const auto refusal = refusalOf(road.road);
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->outcome().state(), Outcome::State::refused);
            EXPECT_TRUE(refusal->outcome().dispatchState().is<Outcome::DispatchState::None>());
            EXPECT_EQ(refusal->outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
            EXPECT_EQ(refusal->standardErrorCode(), StandardErrorCode::snapshotStale);
            EXPECT_EQ(refusal->message(),
                      "Snapshot is stale: " + std::string(road.element) + " is no longer there; " +
                          (change.offset ? std::string(road.other) : std::string("AXWindow \"Inbox\"")) +
                          " lies in its place" +
                          ". Inspect the window again with desktop_inspect for a fresh snapshot.");
            EXPECT_EQ(refusal->hint(),
                      "Inspect the window again with desktop_inspect and retry with its new snapshot ID.");
            expectNothingReached();
        }
    }
}

// Another control drawn over the element's centre with the element still under it: the live
// element is found, but the hit test at its point answers the other one (the list inside
// Attachments), so a foreground wheel or the click that focuses the field is refused before the
// pointer moves, naming it.
TEST_F(SnapshotRoadIdentityTest, APointerRoadGoesOutOnlyWhereTheHitTestAnswersTheElement) {
    struct Road {
        const char* name;
        RoadIdentityRoad road;
        const char* words;
    };
    const Road roads[] = {
        {"foreground scroll", RoadIdentityRoad::foregroundScroll,
         "AXList lies at (270.0, 240.0), where the snapshot saw AXScrollArea \"Messages\""},
        {"typing", RoadIdentityRoad::typing,
         "AXTextField \"Search\" lies at (270.0, 372.0), where the snapshot saw AXTextField \"Subject\""},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        launch(kRoadOver);
        const Point cursor = desktop.displays()->cursor();
        const auto refusal = refusalOf(road.road);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->outcome().state(), Outcome::State::refused);
        EXPECT_TRUE(refusal->outcome().dispatchState().is<Outcome::DispatchState::None>());
        EXPECT_EQ(refusal->message(), "Snapshot is stale: " + std::string(road.words) +
                                          ". Inspect the window again with desktop_inspect for a fresh snapshot.");
        EXPECT_EQ(desktop.displays()->cursor(), cursor) << "the pointer stayed";
        expectNothingReached();
    }
}

// With nothing drawn in its place each road reaches the element itself.
TEST_F(SnapshotRoadIdentityTest, AnUnchangedElementIsScrolledAndTypedIntoByEveryRoad) {
    const RoadIdentityChange unchanged{"nothing changed", std::nullopt, true};
    for (const auto road : {RoadIdentityRoad::foregroundScroll, RoadIdentityRoad::backgroundScroll}) {
        launch(unchanged);
        run(road);
        EXPECT_GT(scrolled("list", messagesFrame), 0);
    }
    launch(unchanged);
    run(RoadIdentityRoad::typing);
    EXPECT_EQ(desktop.text(mail, "subject"), "Lunch");
}

} // namespace
} // namespace tovik::automation
