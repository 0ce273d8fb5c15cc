// A click of a snapshot's element the snapshot told by little: an untitled button, whose place
// the application gave a titled one; one of two untitled buttons of one identifier, gone while
// the other stays; and a control whose centre the application covered with a button drawn inside
// it. None of them presses what lies there now, on any route.

#include "TovikAutomationKit/ClickService/ClickService.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/ClickService/SnapshotNamedClickTesting.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using Sim = platform::sim::Desktop;
using testing::kSnapshotNamedPlace;
using testing::SnapshotNamedCase;
using testing::snapshotNamedArriving;
using testing::snapshotNamedControl;
using testing::snapshotNamedIdentified;
using ClickIdentityLooseEndsTest = testing::SnapshotNamedClickScene;

// A button the snapshot saw untitled is one still untitled: a titled Delete drawn at its frame,
// or 3 points off, is refused, named; the untitled button itself is pressed.
TEST_F(ClickIdentityLooseEndsTest, AnUntitledButtonIsNeverATitledOneDrawnInItsPlace) {
    const auto icon = snapshotNamedControl("icon", "AXButton", std::nullopt, kSnapshotNamedPlace, "Icon");
    const SnapshotNamedCase cases[] = {
        {"Delete at its frame",
         {icon, snapshotNamedArriving(
                    snapshotNamedControl("delete", "AXButton", "Delete", kSnapshotNamedPlace, "Deleted"))},
         {"icon", ElementType::button, "AXButton", std::nullopt, std::nullopt},
         {Sim::Effect::destroy("icon"), Sim::Effect::reveal("inbox")},
         std::nullopt,
         {},
         false,
         "AXButton \"Delete\""},
        {"Delete 3 points off",
         {icon, snapshotNamedArriving(snapshotNamedControl("delete", "AXButton", "Delete",
                                                           kSnapshotNamedPlace.offsetBy(3, 0), "Deleted"))},
         {"icon", ElementType::button, "AXButton", std::nullopt, std::nullopt},
         {Sim::Effect::destroy("icon"), Sim::Effect::reveal("inbox")},
         std::nullopt,
         {},
         false,
         "AXButton \"Delete\""},
        {"nothing changed", {icon}, {"icon", ElementType::button, "AXButton", std::nullopt, std::nullopt}, {}, "Icon"},
    };
    for (const auto& row : cases)
        expectEachRoute(row);
}

// An identifier the snapshot saw on two untitled buttons tells neither: once the named one is
// gone, its twin 200 points below is never taken for it.
TEST_F(ClickIdentityLooseEndsTest, AnIdentifierTheSnapshotHeldTwiceNeverPressesTheTwinElsewhere) {
    expectEachRoute(
        {"identifier-only, its twin elsewhere",
         {snapshotNamedIdentified(
              snapshotNamedControl("first", "AXButton", std::nullopt, kSnapshotNamedPlace, "First"), "row.action"),
          snapshotNamedIdentified(snapshotNamedControl("second", "AXButton", std::nullopt,
                                                       kSnapshotNamedPlace.offsetBy(0, 200), "Second"),
                                  "row.action")},
         {"first", ElementType::button, "AXButton", std::nullopt, "row.action"},
         {Sim::Effect::destroy("first")},
         std::nullopt,
         {{"second", ElementType::button, "AXButton", std::nullopt, "row.action"}}});
}

// A button drawn inside the named control, over its centre, takes a pointer press as its own:
// the pointer routes refuse it, named, and the accessibility routes press the control itself;
// a text, an image or a group without an action inside the button are part of it.
TEST_F(ClickIdentityLooseEndsTest, AControlDrawnInsideTheNamedOneNeverTakesItsPress) {
    const Rect overCentre(40, 44, 56, 20);
    auto group = snapshotNamedControl("archive", "AXGroup", "Archive", kSnapshotNamedPlace, "Archived");
    group.children = {
        snapshotNamedArriving(snapshotNamedControl("delete", "AXButton", "Delete", overCentre, "Deleted"))};
    auto button = snapshotNamedControl("archive", "AXButton", "Archive", kSnapshotNamedPlace, "Archived");
    button.children = group.children;
    auto decorated = snapshotNamedControl("archive", "AXButton", "Archive", kSnapshotNamedPlace, "Archived");
    Sim::NodeSpec badge{.name = "badge", .role = "AXGroup", .frame = overCentre};
    badge.children = {{.name = "glyph", .role = "AXImage", .frame = Rect(44, 46, 20, 16)},
                      {.name = "caption",
                       .role = "AXStaticText",
                       .frame = Rect(64, 46, 30, 16),
                       .value = platform::Value::string("Archive")}};
    decorated.children = {snapshotNamedArriving(badge)};
    const SnapshotNamedCase cases[] = {
        {"Delete inside group Archive",
         {group},
         {"archive", ElementType::group, "AXGroup", "Archive", std::nullopt},
         {Sim::Effect::reveal("archive")},
         "Archived",
         {},
         true,
         "AXButton \"Delete\""},
        {"Delete inside button Archive",
         {button},
         {"archive", ElementType::button, "AXButton", "Archive", std::nullopt},
         {Sim::Effect::reveal("archive")},
         "Archived",
         {},
         true,
         "AXButton \"Delete\""},
        {"an image and a text inside button Archive",
         {decorated},
         {"archive", ElementType::button, "AXButton", "Archive", std::nullopt},
         {Sim::Effect::reveal("archive")},
         "Archived",
         {},
         false,
         std::nullopt,
         true},
    };
    for (const auto& row : cases)
        expectEachRoute(row);
}

} // namespace
} // namespace tovik::automation
