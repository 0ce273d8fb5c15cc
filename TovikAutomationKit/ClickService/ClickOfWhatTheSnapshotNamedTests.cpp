// A click of a snapshot's element presses that element and nothing the application put in its
// place since, on every route a click can take: a control of the same identifier, a twin of it
// elsewhere, a rewritten text inside it, a sheet arriving in the middle of the click; a title that
// only changed its case or spacing is still the same button.

#include "TovikAutomationKit/ClickService/ClickService.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/ClickService/SnapshotNamedClickTesting.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using Sim = platform::sim::Desktop;

using testing::kSnapshotNamedPlace;
using testing::SnapshotNamedCase;
using testing::SnapshotNamedRecord;
using testing::snapshotNamedArriving;
using testing::snapshotNamedControl;
using testing::snapshotNamedIdentified;
using testing::snapshotNamedRoutes;
using SnapshotNamedClickTest = testing::SnapshotNamedClickScene;

// What the snapshot named by its words alone is pressed after a change of case or spacing of
// them, and never once another control took its place.
TEST_F(SnapshotNamedClickTest, TheNamedButtonIsPressedThroughChangesOfItsCaseAndNeverWhatReplacedIt) {
    const SnapshotNamedRecord archive{"archive", ElementType::button, "AXButton", "Archive", std::nullopt};
    const auto archiveButton =
        snapshotNamedControl("archive", "AXButton", "Archive", kSnapshotNamedPlace, "Archived");
    auto labelled = snapshotNamedControl("labelled", "AXButton", std::nullopt, kSnapshotNamedPlace, "Archived");
    labelled.children = {{.name = "caption",
                          .role = "AXStaticText",
                          .frame = Rect(24, 44, 60, 20),
                          .value = platform::Value::string("Archive")}};
    const SnapshotNamedCase cases[] = {
        {"Archive retitled ARCHIVE, spaced out",
         {archiveButton},
         archive,
         {Sim::Effect::setAttribute("archive", "AXTitle", platform::Value::string("  ARCHIVE "))},
         "Archived"},
        // The snapshot's identifier is another control's: its words still tell them apart.
        {"Delete, of Archive's identifier, in its place",
         {snapshotNamedIdentified(archiveButton, "primary"),
          snapshotNamedArriving(snapshotNamedIdentified(
              snapshotNamedControl("delete", "AXButton", "Delete", kSnapshotNamedPlace, "Deleted"), "primary"))},
         {"archive", ElementType::button, "AXButton", "Archive", "primary"},
         {Sim::Effect::destroy("archive"), Sim::Effect::reveal("inbox")},
         std::nullopt},
        // Two untitled buttons of one identifier: the one the snapshot saw at its place.
        {"untitled twins of one identifier",
         {snapshotNamedIdentified(snapshotNamedControl("second", "AXButton", std::nullopt,
                                                       kSnapshotNamedPlace.offsetBy(0, 200), "Second"),
                                  "row.action"),
          snapshotNamedIdentified(
              snapshotNamedControl("first", "AXButton", std::nullopt, kSnapshotNamedPlace, "First"), "row.action")},
         {"first", ElementType::button, "AXButton", std::nullopt, "row.action"},
         {},
         "First",
         {{"second", ElementType::button, "AXButton", std::nullopt, "row.action"}}},
        // A button told by the text inside it: the application rewrote that text.
        {"the text inside an untitled button now reads Delete",
         {labelled},
         {"labelled", ElementType::button, "AXButton", std::nullopt, std::nullopt, "Archive"},
         {Sim::Effect::setAttribute("caption", "AXValue", platform::Value::string("Delete"))},
         std::nullopt},
    };
    for (const auto& row : cases)
        expectEachRoute(row);
}

// The application's sheet with Discard arrives over Archive right after the first, second or
// third event of a double click or a long press, foreground or pinned: Discard is never pressed,
// and a click told as refused sent no press nor release, to the system or to the window.
TEST_F(SnapshotNamedClickTest, ASheetArrivingInTheMiddleOfAClickIsNeverPressed) {
    const SnapshotNamedCase row{
        "sheet mid-click",
        {snapshotNamedControl("archive", "AXButton", "Archive", kSnapshotNamedPlace, "Archived")},
        {"archive", ElementType::button, "AXButton", "Archive", std::nullopt},
        {},
        std::nullopt};
    Sim::WindowSpec sheet{.name = "unsaved", .title = "", .frame = Rect(110, 130, 300, 120)};
    sheet.subrole = "AXSheet";
    sheet.children = {snapshotNamedControl("discard", "AXButton", "Discard", Rect(10, 10, 120, 40), "Discarded")};
    for (const auto& route : snapshotNamedRoutes()) {
        if (route.type == ClickType::single)
            continue;
        for (const bool background : {false, true}) {
            for (const std::int64_t after : {1, 2, 3}) {
                SCOPED_TRACE(std::string(route.name) + (background ? ", pinned" : "") + ", after event " +
                             std::to_string(after));
                launch(row);
                const auto before = desktop.postedEvents().size();
                desktop.setInputHook(after, [&] {
                    platform::Task<void>::detached([&] { desktop.openSheet(windowID, sheet); }).value();
                });
                const Ending ending = click({route.name, route.strategy, route.type, background});
                desktop.setInputHook(0, {});
                EXPECT_NE(ending.status, "Discarded") << ending.refusal.value_or("succeeded");
                if (ending.refusal && !ending.refusal->starts_with("not a refusal")) {
                    const auto posted = desktop.postedEvents();
                    for (auto at = before; at < posted.size(); ++at)
                        EXPECT_EQ(posted[at].event.type(), platform::cg::EventType::mouseMoved) << *ending.refusal;
                    EXPECT_TRUE(desktop.windowEventLog(windowID).empty()) << *ending.refusal;
                    EXPECT_EQ(ending.status, "");
                }
            }
        }
    }
}

} // namespace
} // namespace tovik::automation
