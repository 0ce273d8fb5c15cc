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
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/ClickService/ClickSceneTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using Sim = platform::sim::Desktop;

constexpr const char* kSnapshotNamedSnapshot = "ps1_0000000000000000000000000000b2d0";
const Rect kSnapshotNamedPlace(20, 40, 96, 28);

// A control of the scene whose press writes `pressed` into the status line.
Sim::NodeSpec snapshotNamedControl(std::string name, std::string role, std::optional<std::string> title,
                                   Rect frame, std::string pressed) {
    Sim::NodeSpec node{.name = std::move(name), .role = std::move(role), .title = std::move(title), .frame = frame};
    node.actions["AXPress"] = {Sim::Effect::setAttribute("status", "AXValue", platform::Value::string(pressed))};
    return node;
}

Sim::NodeSpec snapshotNamedIdentified(Sim::NodeSpec node, std::string identifier) {
    node.attributes["AXIdentifier"] = platform::Value::string(std::move(identifier));
    return node;
}

Sim::NodeSpec snapshotNamedArriving(Sim::NodeSpec node) {
    node.hidden = true;
    return node;
}

struct SnapshotNamedRoute {
    const char* name;
    UIInputStrategy strategy;
    ClickType type;
    bool background;
};

const std::vector<SnapshotNamedRoute>& snapshotNamedRoutes() {
    static const auto* routes = new std::vector<SnapshotNamedRoute>{
        {"actionFirst single", UIInputStrategy::actionFirst, ClickType::single, false},
        {"actionOnly single", UIInputStrategy::actionOnly, ClickType::single, false},
        {"synthOnly single", UIInputStrategy::synthOnly, ClickType::single, false},
        {"synthOnly double", UIInputStrategy::synthOnly, ClickType::double_, false},
        {"actionFirst long press", UIInputStrategy::actionFirst, ClickType::longPress, false},
        {"pinned actionFirst single", UIInputStrategy::actionFirst, ClickType::single, true},
        {"pinned synthOnly single", UIInputStrategy::synthOnly, ClickType::single, true},
    };
    return *routes;
}

// What the snapshot recorded of its element: its role, and its words where it held any.
struct SnapshotNamedRecord {
    std::string node; // the scene's node the snapshot saw
    ElementType type;
    std::string role;
    std::optional<std::string> title;
    std::optional<std::string> identifier;
    // The label detection gave it, where it differs from its title (the texts inside it).
    std::optional<std::string> label = std::nullopt;
};

// A scene, the change the application makes once the snapshot was taken (its "changer" button
// pressed: controls revealed, others destroyed, attributes written), and what a click must do.
struct SnapshotNamedCase {
    const char* name;
    std::vector<Sim::NodeSpec> controls;
    SnapshotNamedRecord record;
    std::vector<Sim::Effect> change;
    // The status a click writes; nothing: the click is refused with nothing sent.
    std::optional<std::string> pressed;
    // The snapshot's other elements.
    std::vector<SnapshotNamedRecord> others = {};
};

class SnapshotNamedClickTest : public testing::MailInboxClickScene {
protected:
    void launch(const SnapshotNamedCase& row) {
        launchInbox(row.controls, row.change);
        inspect(detection(row.record, row.others), kSnapshotNamedSnapshot);
        pressChange();
    }

    DetectedElement detected(const std::string& id, const SnapshotNamedRecord& record) const {
        DetectedElement element;
        element.id = id;
        element.type = record.type;
        element.label = record.label ? *record.label : record.title.value_or("");
        element.bounds = frameOf(record.node);
        element.isEnabled = true;
        element.attributes = {{"role", record.role}, {"isActionable", "true"}};
        if (record.title)
            element.attributes["title"] = *record.title;
        if (record.identifier)
            element.attributes["identifier"] = *record.identifier;
        return element;
    }

    DetectedElements detection(const SnapshotNamedRecord& record,
                               const std::vector<SnapshotNamedRecord>& others) const {
        DetectedElements elements;
        elements.buttons.push_back(detected("named", record));
        for (std::size_t at = 0; at < others.size(); ++at)
            elements.buttons.push_back(detected("other" + std::to_string(at), others[at]));
        return elements;
    }

    // The status the click wrote, or the refusal's message when it refused.
    struct Ending {
        std::optional<std::string> refusal;
        std::string status;
        bool sentNothing = false;
    };
    Ending click(const SnapshotNamedRoute& route) {
        const auto clicks = clickService(route.strategy);
        const auto posted = desktop.postedEvents().size();
        Ending ending;
        try {
            (void)clickIn(*clicks, ClickTarget::elementId("named"), route.type, kSnapshotNamedSnapshot,
                          route.background);
        } catch (const DesktopActionFailure& failure) {
            if (failure.outcome().state() == DesktopActionOutcome::State::refused)
                ending.refusal = failure.message();
            else
                ending.refusal = "not a refusal: " + failure.message();
        } catch (const InputDeliveryIndeterminateError& error) {
            ending.refusal = "not a refusal: " + error.causeDescription().value_or("indeterminate");
        }
        ending.status = status();
        ending.sentNothing =
            desktop.postedEvents().size() == posted && desktop.windowEventLog(windowID).empty();
        return ending;
    }

    void expectEachRoute(const SnapshotNamedCase& row) {
        for (const auto& route : snapshotNamedRoutes()) {
            SCOPED_TRACE(std::string(row.name) + ", " + route.name);
            launch(row);
            const Ending ending = click(route);
            if (row.pressed) {
                EXPECT_FALSE(ending.refusal) << *ending.refusal;
                EXPECT_EQ(ending.status, *row.pressed);
            } else {
                EXPECT_TRUE(ending.refusal) << "pressed: " << ending.status;
                EXPECT_EQ(ending.status, "") << "something was pressed";
                EXPECT_TRUE(ending.sentNothing);
            }
        }
    }
};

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
