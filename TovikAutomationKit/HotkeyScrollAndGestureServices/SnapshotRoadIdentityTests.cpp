// A scroll or typing aimed at a snapshot's element acts only on the element the snapshot named:
// whatever the application drew in its place since (at its frame, a few points off, over its
// centre), a twin elsewhere of an identifier the snapshot saw twice, or nothing at all is refused
// before anything is sent, naming what lies there, and the recorded point is never wheeled at or
// clicked.

#include "TovikAutomationKit/HotkeyScrollAndGestureServices/ScrollService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/ClickService/ClickSceneTesting.hpp"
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
const Rect kRoadTwinPane(330, 40, 240, 200);
const Rect kRoadTwinField(330, 260, 240, 24);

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
const RoadIdentityChange kRoadUnchanged{"nothing changed", std::nullopt, true};

// The roads that aim at a snapshot's element: typing clicks the field and sends its keys, or, by
// value, writes the focused field through accessibility, the existing text replaced.
enum class RoadIdentityRoad : std::uint8_t { foregroundScroll, backgroundScroll, typing, typingByValue };

// Mail's inbox: a Messages list that scrolls ten points a line and a Subject field, which the
// snapshot, taken before the change, holds as inspection records them: by their titles, or, as
// twins, untitled under the identifiers "mail.pane" and "mail.field", each shared with a control
// of its role elsewhere in the window (a Drafts pane and a To field) that the snapshot holds too.
class SnapshotRoadIdentityTest : public testing::MailInboxClickScene {
protected:
    void launch(const RoadIdentityChange& change, bool twins = false) {
        // Below every control the roads aim at.
        statusFrame = Rect(20, 370, 300, 20);
        const auto scrollArea = [](const std::string& name, const std::optional<std::string>& title,
                                   const Rect& frame, const std::string& list) {
            Sim::NodeSpec area{.name = name, .role = "AXScrollArea", .title = title, .frame = frame};
            area.scroll = Sim::ScrollSpec{};
            area.children = {Sim::NodeSpec{
                .name = list, .role = "AXList", .frame = Rect(frame.minX(), frame.minY(), frame.width(), 800)}};
            return area;
        };
        const auto field = [](const std::string& name, const std::optional<std::string>& title, const Rect& frame) {
            Sim::NodeSpec node{.name = name, .role = "AXTextField", .title = title, .frame = frame};
            node.text = "";
            return node;
        };
        const auto titled = [twins](const char* title) {
            return twins ? std::nullopt : std::optional<std::string>(title);
        };
        std::vector<Sim::NodeSpec> controls{scrollArea("messages", titled("Messages"), kRoadIdentityMessages, "list"),
                                            field("subject", titled("Subject"), kRoadIdentitySubject)};
        if (twins) {
            controls.push_back(scrollArea("drafts", std::nullopt, kRoadTwinPane, "draftList"));
            controls.push_back(field("to", std::nullopt, kRoadTwinField));
            for (auto& control : controls)
                control.attributes["AXIdentifier"] =
                    platform::Value::string(control.role == "AXScrollArea" ? "mail.pane" : "mail.field");
        }
        std::vector<Sim::NodeSpec> arrivals;
        if (change.offset) {
            arrivals.push_back(scrollArea("attachments", "Attachments",
                                          kRoadIdentityMessages.offsetBy(change.offset->x, change.offset->y),
                                          "files"));
            arrivals.push_back(
                field("search", "Search", kRoadIdentitySubject.offsetBy(change.offset->x, change.offset->y)));
        }
        std::vector<Sim::Effect> effects;
        arriving(controls, effects, std::move(arrivals),
                 change.originalsStay ? std::vector<std::string>{} : std::vector<std::string>{"messages", "subject"});
        launchInbox(std::move(controls), std::move(effects));
        messagesFrame = frameOf("messages");
        subjectFrame = frameOf("subject");
        inspect(detection(twins), kRoadIdentitySnapshot, true);
        pressChange();
    }

    DetectedElements detection(bool twins) const {
        // As inspection records a control named by its title, or by its identifier alone.
        const auto recorded = [&](const std::string& id, ElementType type, const std::string& role,
                                  const std::string& title, const std::string& identifier) {
            DetectedElement element;
            element.id = id;
            element.type = type;
            element.bounds = frameOf(id);
            element.isEnabled = true;
            element.attributes = {{"role", role}};
            if (twins) {
                element.attributes["identifier"] = identifier;
            } else {
                element.label = title;
                element.attributes["title"] = title;
            }
            return element;
        };
        DetectedElements elements;
        elements.groups = {recorded("messages", ElementType::group, "AXScrollArea", "Messages", "mail.pane")};
        elements.textFields = {recorded("subject", ElementType::textField, "AXTextField", "Subject", "mail.field")};
        if (twins) {
            elements.groups.push_back(recorded("drafts", ElementType::group, "AXScrollArea", "", "mail.pane"));
            elements.textFields.push_back(recorded("to", ElementType::textField, "AXTextField", "", "mail.field"));
        }
        return elements;
    }

    void run(RoadIdentityRoad road) {
        const bool accessibility =
            road == RoadIdentityRoad::backgroundScroll || road == RoadIdentityRoad::typingByValue;
        const UIInputPolicy policy(accessibility ? UIInputStrategy::actionFirst : UIInputStrategy::synthOnly,
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, {});
        if (road == RoadIdentityRoad::typing || road == RoadIdentityRoad::typingByValue) {
            testing::TypeServiceParts parts;
            parts.snapshotManager = store;
            parts.inputPolicy = policy;
            parts.desktopOperationExecutor = executor;
            parts.pause = [](std::chrono::nanoseconds) {};
            const auto typing = parts.make();
            platform::MainActor::run([&] {
                return typing->type("Lunch", std::string("subject"), road == RoadIdentityRoad::typingByValue, 0,
                                    std::string(kRoadIdentitySnapshot));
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

    // How far the list of a scroll area has moved up in it.
    double scrolled(const std::string& list, const std::string& area) const {
        const auto position =
            desktop.backends().ax->copyAttributeValue(*desktop.element(mail, list), "AXPosition").value;
        return frameOf(area).minY() - position->boxValue()->pointValue()->y;
    }

    // Nothing of any road reached the application.
    void expectNothingReached() const {
        EXPECT_TRUE(desktop.postedEvents().empty());
        EXPECT_TRUE(desktop.windowEventLog(windowID).empty());
        for (const auto& [list, area] : {std::pair{"list", "messages"}, std::pair{"files", "attachments"},
                                         std::pair{"draftList", "drafts"}})
            if (desktop.element(mail, list)) {
                EXPECT_DOUBLE_EQ(scrolled(list, area), 0) << list;
            }
        for (const char* field : {"subject", "search", "to"})
            if (desktop.element(mail, field)) {
                EXPECT_EQ(desktop.text(mail, field), "") << field;
            }
    }

    // The refusal of a road that sent nothing, naming the snapshot's element and what lies in its
    // place now.
    static void expectReplacedRefusal(const std::optional<DesktopActionFailure>& refusal, const std::string& element,
                                      const std::string& occupant) {
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->outcome().state(), Outcome::State::refused);
        EXPECT_TRUE(refusal->outcome().dispatchState().is<Outcome::DispatchState::None>());
        EXPECT_EQ(refusal->outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(refusal->standardErrorCode(), StandardErrorCode::snapshotStale);
        EXPECT_EQ(refusal->message(), "Snapshot is stale: " + element + " is no longer there; " + occupant +
                                          " lies in its place. Inspect the window again with desktop_inspect for "
                                          "a fresh snapshot.");
        EXPECT_EQ(refusal->hint(), "Inspect the window again with desktop_inspect and retry with its new snapshot ID.");
    }

    Rect messagesFrame;
    Rect subjectFrame;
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
            expectReplacedRefusal(refusalOf(road.road), road.element,
                                  change.offset ? road.other : "AXWindow \"Inbox\"");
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
    for (const auto road : {RoadIdentityRoad::foregroundScroll, RoadIdentityRoad::backgroundScroll}) {
        launch(kRoadUnchanged);
        run(road);
        EXPECT_GT(scrolled("list", "messages"), 0);
    }
    launch(kRoadUnchanged);
    run(RoadIdentityRoad::typing);
    EXPECT_EQ(desktop.text(mail, "subject"), "Lunch");
}

// Messages and Subject, each told only by an identifier the snapshot also saw on a twin elsewhere
// (Drafts, To), are gone, with another control at their frame, 3 points off, or nothing: the
// identifier alone tells neither twin, so no road takes the live twin for the one named; each is
// refused before anything is sent, naming what lies in the named one's place, and the twins keep
// their content. With nothing changed, each road reaches the named one and leaves its twin.
TEST_F(SnapshotRoadIdentityTest, ATwinOfTheElementsIdentifierIsNeverScrolledOrTypedIntoForIt) {
    struct Road {
        const char* name;
        RoadIdentityRoad road;
        const char* element;
        const char* other;
        const char* twin; // the live twin the road would act on
    };
    const Road roads[] = {
        {"foreground scroll", RoadIdentityRoad::foregroundScroll, "element messages (AXScrollArea \"mail.pane\")",
         "AXScrollArea \"Attachments\"", "drafts"},
        {"background scroll", RoadIdentityRoad::backgroundScroll, "element messages (AXScrollArea \"mail.pane\")",
         "AXScrollArea \"Attachments\"", "drafts"},
        {"typing", RoadIdentityRoad::typing, "element subject (AXTextField \"mail.field\")",
         "AXTextField \"Search\"", "to"},
        {"typing by value", RoadIdentityRoad::typingByValue, "element subject (AXTextField \"mail.field\")",
         "AXTextField \"Search\"", "to"},
    };
    for (const auto& change : {kRoadInPlace, kRoadNear, kRoadGone}) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(change.name) + ", " + road.name);
            launch(change, true);
            // The twin holds the focus, where a write by value would land.
            desktop.setFocusedElement(*desktop.element(mail, road.twin), std::nullopt);
            expectReplacedRefusal(refusalOf(road.road), road.element,
                                  change.offset ? road.other : "AXWindow \"Inbox\"");
            expectNothingReached();
        }
    }
    for (const Road& road : roads) {
        SCOPED_TRACE(std::string("nothing changed, ") + road.name);
        launch(kRoadUnchanged, true);
        const bool scrolls = road.road == RoadIdentityRoad::foregroundScroll ||
                             road.road == RoadIdentityRoad::backgroundScroll;
        desktop.setFocusedElement(*desktop.element(mail, scrolls ? "messages" : "subject"), std::nullopt);
        run(road.road);
        if (scrolls) {
            EXPECT_GT(scrolled("list", "messages"), 0);
            EXPECT_DOUBLE_EQ(scrolled("draftList", "drafts"), 0);
        } else {
            EXPECT_EQ(desktop.text(mail, "subject"), "Lunch");
            EXPECT_EQ(desktop.text(mail, "to"), "");
        }
    }
}

} // namespace
} // namespace tovik::automation
