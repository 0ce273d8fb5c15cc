/*
 * Checks how MenuService reads an application's menus: most tests launch an application with a
 * made-up menu bar on a simulated desktop, call listMenus and compare the structure, error, cache
 * or log that results. The helpers at the top build menu nodes and turn shortcuts into short
 * strings, so expectations can be written as plain text. The fixture gives its services two
 * separate clocks, a wall clock that dates cache entries and a frozen one for the walk itself, so
 * neither expiry nor budget depends on the speed of the machine. Tests that ask whether the cache
 * answered count menu-bar reads in the desktop's call log, which holds earlier calls too until it
 * is cleared.
 */
#include "TovikAutomationKit/Menus/MenuService.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/MenuHotkeyChord.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinatorTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuShortcutReader.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Sim = platform::sim::Desktop;
using Node = Sim::NodeSpec;
using platform::Value;

// Lets a test see whether constructing a service connected the client it was handed. The counter
// is atomic, so a connect made from another thread would still be counted without a race.
class ConnectCountingClient final : public AutomationFeedbackClient {
public:
    void connect() override { ++connections; }
    std::atomic<std::int64_t> connections = 0;
};

// The title is set even when the string is empty, so an item built with "" differs from a Node
// that has no title at all. The listing treats the two differently, and tests that need a missing
// title write the Node out by hand.
Node item(std::string title, std::map<std::string, Value> attributes = {}, std::vector<Node> menu = {}) {
    return Node{.role = "AXMenuItem", .title = std::move(title), .attributes = std::move(attributes),
                .menu = std::move(menu)};
}

// `modifiers` as the platform reports them: shift 0x20000, control 0x40000, option 0x80000,
// command 0x100000.
std::map<std::string, Value> shortcut(std::string key, std::int64_t modifiers) {
    // Key and mask are set together here. An item that has a character but no mask must set
    // AXMenuItemCmdChar alone, as Draft does below.
    return {{"AXMenuItemCmdChar", Value::string(std::move(key))},
            {"AXMenuItemCmdModifiers", Value::integer(modifiers)}};
}

// Passing std::nullopt leaves the title out altogether, which is how a test gets a menu that the
// listing skips.
Node barItem(std::optional<std::string> title, std::vector<Node> menu) {
    return Node{.role = "AXMenuBarItem", .title = std::move(title), .menu = std::move(menu)};
}

// Modifiers, key and display of a shortcut, "none" without one.
std::string shortcutText(const std::optional<KeyboardShortcut>& shortcut) {
    // A shortcut without modifiers still gives text, such as "|k|K", so it cannot be confused with
    // an item that has no shortcut.
    if (!shortcut)
        return "none";
    std::string modifiers;
    // Names come out in alphabetical order (cmd, ctrl, option, shift), while the display string
    // puts its symbols in the order ⌘⇧⌥⌃. Expected strings have to keep both orders.
    for (const auto& name : shortcut->modifiers)
        modifiers += (modifiers.empty() ? "" : ",") + name;
    return modifiers + "|" + shortcut->key + "|" + shortcut->displayString;
}

// Tells a fresh walk from a cached answer: in these tests a listing that reads the application
// adds one such call and a cached one adds none. The count covers everything since the log was
// last cleared, so compare it with a known starting point.
std::int64_t menuBarReads(const Sim& desktop) {
    const auto log = desktop.callLog();
    return std::count_if(log.begin(), log.end(), [](const auto& call) { return call.detail == "AXMenuBar"; });
}

class MenuServiceTest : public ::testing::Test {
protected:
    // Gives a new service on each call, sharing the fixture's client, clock and lanes. A test that
    // checks what the cache holds must therefore keep one service in a variable and use it
    // throughout.
    std::shared_ptr<MenuService> makeService() {
        ApplicationService::Configuration inLanes;
        inLanes.operationLaneCoordinator = &lanes.coordinator();
        auto applications =
            std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(), client, inLanes);
        // The walk's clock stands still, so only the count and depth limits end a listing,
        // however slow the build.
        const auto frozen = platform::ContinuousClock::now();
        // The 2.0 is the cache lifetime in seconds, measured on the fixture's wall clock. The
        // frozen lambda is the walk's clock alone, so moving `clock` expires entries without using
        // up any of the walk's time.
        return std::make_shared<MenuService>(
            applications, SearchPolicy::balanced, platform::log::Logger("app.tovik.core", "MenuService"),
            client, true, 2.0, lanes.coordinator(), clock, [frozen] { return frozen; });
    }
    // Returns the process identifier that the tests pin their requests to. With std::nullopt as
    // bundle identifier the application has only its name to go by.
    std::int32_t launch(std::vector<Node> menus, std::optional<std::string> bundleIdentifier = "app.tovik.editor",
                        std::string name = "Editor") {
        return desktop.launch({.bundleIdentifier = std::move(bundleIdentifier),
                               .name = std::move(name),
                               .menuBar = Node{.role = "AXMenuBar", .children = std::move(menus)}});
    }
    // Names an application by process rather than by name or bundle identifier. The string also
    // serves as the cache key, so the same application asked for in another way gets an entry of
    // its own.
    static std::string pinned(std::int32_t pid) { return "PID:" + std::to_string(pid); }

    // Declared before `backends`, which is built from it, and so destroyed after it. Changing the
    // order would build the backends from a desktop that does not exist yet.
    Sim desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::shared_ptr<ConnectCountingClient> client = std::make_shared<ConnectCountingClient>();
    // Starts at 1000 seconds and moves only when a test sets it.
    std::shared_ptr<platform::FixedWallClock> clock =
        std::make_shared<platform::FixedWallClock>(platform::Date::fromReferenceDateSeconds(1000));
    testing::TemporaryLaneCoordinator lanes;
};

TEST_F(MenuServiceTest, ListsMenusWithPathsShortcutsSeparatorsAndCheckedItems) {
    const auto pid = launch({
        barItem("File", {item("Save", shortcut("s", 0x100000)), item("Save As", shortcut("s", 0x120000)),
                         Node{.role = "AXSeparatorMenuItem"},
                         item("Autosave", {{"AXValue", Value::boolean(true)}}),
                         item("Draft", {{"AXMenuItemCmdChar", Value::string("d")}}),
                         item("", {{"AXValue", Value::string("Hidden")}}),
                         Node{.role = "AXMenuItem", .value = Value::string("Recent")}}),
        barItem(std::nullopt, {item("Lost")}),
        barItem("Format", {item("Font", {}, {item("Bold", shortcut("b", 0x100000))})}),
    });
    const auto structure = makeService()->listMenus(pinned(pid));
    EXPECT_EQ(structure.application.processIdentifier, pid);
    // Three bar items go in and two menus come out. The one without a title is left out together
    // with its item Lost, so Format is found at index 1.
    ASSERT_EQ(structure.menus.size(), 2U);
    const auto& file = structure.menus[0];
    EXPECT_EQ(file.title, "File");
    EXPECT_EQ(file.bundleIdentifier, "app.tovik.editor");
    EXPECT_EQ(file.ownerName, "Editor");
    EXPECT_TRUE(file.isEnabled);
    std::vector<std::string> paths;
    for (const auto& entry : file.items)
        paths.push_back(entry.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"File > Save", "File > Save As", "File > ---", "File > Autosave",
                                               "File > Draft", "File > Recent"}));
    EXPECT_EQ(shortcutText(file.items[0].keyboardShortcut), "cmd|s|⌘S");
    // The mask 0x120000 is command 0x100000 plus shift 0x20000. The key stays "s" as reported, and
    // only the display string shows it in upper case.
    EXPECT_EQ(shortcutText(file.items[1].keyboardShortcut), "cmd,shift|s|⌘⇧S");
    const auto& separator = file.items[2];
    EXPECT_EQ(separator.title, "---");
    EXPECT_TRUE(separator.isSeparator && separator.isEnabled && !separator.isChecked);
    EXPECT_EQ(shortcutText(separator.keyboardShortcut), "none");
    // A true AXValue is read as a check mark, while Save, which has no value, counts as unchecked.
    EXPECT_TRUE(file.items[3].isChecked);
    EXPECT_FALSE(file.items[0].isChecked || file.items[0].isSeparator);
    EXPECT_EQ(shortcutText(file.items[4].keyboardShortcut), "none"); // a character without a modifier mask
    EXPECT_EQ(file.items[5].title, "Recent");
    const auto& font = structure.menus[1].items.at(0);
    EXPECT_EQ(font.path, "Format > Font");
    ASSERT_EQ(font.submenu.size(), 1U);
    EXPECT_EQ(font.submenu[0].path, "Format > Font > Bold");
    EXPECT_EQ(font.submenu[0].keyboardShortcut->displayString, "⌘B");
}

// The shortcuts the simulated desktop reports read alike through every reader: the element's own
// shortcut text (control, option, shift, command), the menu listing (command, shift, option,
// control) and the key-equivalent search's mask name the same modifiers. Notes' File and Edit
// items come from the demo scene; Edit gains items for the other modifiers and the bare key.
TEST_F(MenuServiceTest, EveryReaderDecodesTheShortcutsTheSimulatedDesktopReports) {
    auto scene = platform::sim::Scene::load(platform::testing::demoSceneFile());
    // This is a reference into the scene, so the items added below become part of the application
    // only because scene.apply runs after them.
    Sim::AppSpec& notesSpec = scene.apps.at(0).spec;
    ASSERT_EQ(notesSpec.name, "Notes");
    auto& edit = notesSpec.menuBar->children.at(2);
    ASSERT_EQ(edit.title, "Edit");
    // The node name is what desktop.element looks up later, so it has to match the first column of
    // the table of rows.
    const auto extra = [](std::string name, std::string title, std::string key, std::int64_t modifiers) {
        Node node = item(std::move(title), shortcut(std::move(key), modifiers));
        node.name = std::move(name);
        return node;
    };
    edit.menu.push_back(extra("redoItem", "Redo", "z", 0x120000));
    // 0x1A0000 is command 0x100000 plus option 0x80000 plus shift 0x20000. The compact mask
    // expected for it below is 3, which is 1 for shift plus 2 for option.
    edit.menu.push_back(extra("matchItem", "Paste and Match Style", "v", 0x1A0000));
    edit.menu.push_back(extra("sidebarItem", "Show Sidebar", "s", 0x1C0000));
    edit.menu.push_back(extra("lockItem", "Lock", "q", 0x140000));
    edit.menu.push_back(extra("bareItem", "Bare", "k", 0));
    const std::int32_t notes = scene.apply(desktop).at(0);

    // One item as seen by each reader. `mask` is the compact form: 1 shift, 2 option, 4 control,
    // and 8 for a shortcut without command, so a plain command shortcut has mask 0. Show Sidebar,
    // for example, has 2 + 4 = 6. `chord` uses the name "alt" where the listing says "option".
    struct Row {
        std::string name;
        std::string path;
        std::string elementShortcut;
        std::string listed;
        std::int64_t mask;
        std::set<std::string> chord;
    };
    const Row rows[] = {
        {"newItem", "File > New", "⌘N", "cmd|N|⌘N", 0, {"cmd"}},
        {"openItem", "File > Open…", "⌘O", "cmd|O|⌘O", 0, {"cmd"}},
        {"saveItem", "File > Save", "⌘S", "cmd|S|⌘S", 0, {"cmd"}},
        {"copyItem", "Edit > Copy", "⌘C", "cmd|C|⌘C", 0, {"cmd"}},
        {"pasteItem", "Edit > Paste", "⌘V", "cmd|V|⌘V", 0, {"cmd"}},
        {"selectAllItem", "Edit > Select All", "⌘A", "cmd|A|⌘A", 0, {"cmd"}},
        {"redoItem", "Edit > Redo", "⇧⌘Z", "cmd,shift|z|⌘⇧Z", 1, {"cmd", "shift"}},
        {"matchItem", "Edit > Paste and Match Style", "⌥⇧⌘V", "cmd,option,shift|v|⌘⇧⌥V", 3,
         {"cmd", "shift", "alt"}},
        {"sidebarItem", "Edit > Show Sidebar", "⌃⌥⌘S", "cmd,ctrl,option|s|⌘⌥⌃S", 6, {"cmd", "alt", "ctrl"}},
        {"lockItem", "Edit > Lock", "⌃⌘Q", "cmd,ctrl|q|⌘⌃Q", 4, {"cmd", "ctrl"}},
        {"bareItem", "Edit > Bare", "K", "|k|K", 8, {}},
    };

    std::map<std::string, std::optional<KeyboardShortcut>> listed;
    // A std::function rather than a plain lambda, because it has to call itself for submenus.
    // Entries are keyed by path, so two items with the same path would leave only the later one in
    // the map.
    const std::function<void(const std::vector<MenuItem>&)> collect = [&](const std::vector<MenuItem>& items) {
        for (const auto& entry : items) {
            listed[entry.path] = entry.keyboardShortcut;
            collect(entry.submenu);
        }
    };
    for (const auto& menu : makeService()->listMenus(pinned(notes)).menus)
        collect(menu.items);

    const MenuShortcutReader reader;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const ulmark::Element element(*desktop.element(notes, row.name));
        // Read on the test's own thread: the application answers these, so never on the main actor.
        const auto elementShortcut = element.keyboardShortcut();
        const auto mask = reader.modifiers(AutomationElement(element));
        EXPECT_EQ(elementShortcut, row.elementShortcut);
        // Checked before the lookups below, because operator[] would quietly add an empty entry
        // for a path that the listing lacks.
        ASSERT_TRUE(listed.contains(row.path));
        EXPECT_EQ(shortcutText(listed[row.path]), row.listed);
        EXPECT_EQ(mask, row.mask);
        EXPECT_EQ(MenuHotkeyChord::modifiers(mask), row.chord);
        ASSERT_TRUE(listed[row.path].has_value());
        // Joins the two routes: the key from the listing, formatted with the mask from the
        // shortcut reader, must give the display string that the listing made from the platform's
        // own modifiers.
        EXPECT_EQ(MenuService::formatKeyboardShortcut(listed[row.path]->key, mask).displayString,
                  listed[row.path]->displayString);
    }
}

// Ten menus of 60 items would need 620 visits, more than the 500 allowed, so the walk has to stop
// part of the way through. The listing then returns what it has gathered instead of throwing.
TEST_F(MenuServiceTest, TheBudgetEndsTheListingWhereItRefusesTheNextVisit) {
    std::vector<Node> menus;
    for (int m = 0; m < 10; ++m) {
        std::vector<Node> items;
        for (int i = 0; i < 60; ++i)
            items.push_back(item("Item " + std::to_string(i)));
        menus.push_back(barItem("Menu " + std::to_string(m), std::move(items)));
    }
    const auto pid = launch(std::move(menus));
    // Has to exist before the listing runs, since the halt message is logged during the walk.
    platform::testing::LogCapture capture;
    const auto structure = makeService()->listMenus(pinned(pid));
    // Each complete menu costs 62 visits of 500: eight whole menus, two items of the ninth.
    ASSERT_EQ(structure.menus.size(), 9U);
    for (std::size_t m = 0; m < 8; ++m)
        EXPECT_EQ(structure.menus[m].items.size(), 60U);
    // Eight menus use 8 × 62 = 496 visits. Of the four left, two are spent on the ninth menu
    // before its items, so Item 0 and Item 1 are the last ones reached and the tenth menu does not
    // appear.
    ASSERT_EQ(structure.menus[8].items.size(), 2U);
    EXPECT_EQ(structure.menus[8].items[1].path, "Menu 8 > Item 1");
    const auto messages = capture.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Menu traversal halted after 500 children (max: 500) @<private>"),
              messages.end());
}

TEST_F(MenuServiceTest, AWalkCutByAReadTheApplicationDidNotCompleteIsMarkedAndNotCached) {
    // Edit's menu does not answer the read of its children in time; Help has no items at all.
    Node edit = barItem("Edit", {item("Copy")});
    // The fault sits on the bar item itself, so Edit's title can still be read and only its
    // children fail.
    edit.faults.attributes["AXChildren"] = platform::sim::AttributeFault::error(platform::ax::error::cannotComplete);
    const auto pid = launch({barItem("File", {item("Save")}), edit, barItem("Help", {})});
    auto service = makeService();
    const auto cut = service->listMenus(pinned(pid));
    // The failed read costs Edit its items but does not end the walk: Help, which comes after it,
    // is still listed. Edit and Help both look empty, and only incompleteRead tells that something
    // went unread.
    ASSERT_EQ(cut.menus.size(), 3U);
    EXPECT_EQ(cut.menus[0].items.size(), 1U);
    EXPECT_TRUE(cut.menus[1].items.empty());
    EXPECT_TRUE(cut.incompleteRead);
    // Served by a fresh walk next time, never by the cut one.
    EXPECT_TRUE(service->menuCache().empty());
    // Drops the reads of the first listing, so the single read counted next belongs to the second
    // one.
    desktop.clearCallLog();
    (void)service->listMenus(pinned(pid));
    EXPECT_EQ(menuBarReads(desktop), 1);

    // A menu that is really empty, or has no value, leaves the walk whole.
    const auto whole = launch({barItem("File", {item("Save")}), barItem("Help", {})}, "app.tovik.whole", "Whole");
    const auto listed = service->listMenus(pinned(whole));
    EXPECT_FALSE(listed.incompleteRead);
    EXPECT_TRUE(listed.menus[1].items.empty());
    // The one entry is the complete listing of Whole. Neither of the two cut listings of the first
    // application was stored.
    EXPECT_EQ(service->menuCache().size(), 1U);
}

TEST_F(MenuServiceTest, AListingRefusedBecauseTheApplicationsLaneIsFullSaysSoAtOnce) {
    testing::HeldDetachedReads held;
    const auto pid = launch({barItem("File", {item("Save")})});
    const auto start = SystemIdentityResolver::processStartIdentity(pid);
    auto service = makeService();
    desktop.setHangScope(pid, platform::sim::HangScope::accessibility);
    // Set before the task starts, so that its first read of the application is sure to block.
    desktop.setHung(pid, true);
    // One listing waits inside the application, one more call waits behind it on its lane.
    auto first = platform::Task<std::int64_t>::detached(
        [service, pid] { return static_cast<std::int64_t>(service->listMenus(pinned(pid)).menus.size()); });
    // Without this wait the call enqueued next could reach the lane before the listing does, and
    // the lane would not be filled in the intended order.
    desktop.waitUntilBlocked(pid, 1);
    ASSERT_TRUE(held.pool().enqueue(pid, start, std::nullopt, [] { return std::function<void()>(); }));
    try {
        (void)service->listMenus(pinned(pid));
        ADD_FAILURE() << "listed";
    } catch (const TovikError& error) {
        EXPECT_TRUE(error.is<TovikError::Timeout>());
        // The two earlier requests are the listing blocked inside the application and the call
        // queued behind it. The listing made here is the third and is turned away without waiting.
        EXPECT_EQ(error.localizedDescription(),
                  "Operation timed out: The menus of Editor could not be read: 2 earlier requests are still waiting "
                  "for the application to answer, so this one was refused at once. Try again once they have "
                  "ended.");
    }
    // Must come before first.value(), which waits for the blocked listing. Once the application
    // answers, that listing finishes normally and returns its one menu.
    desktop.setHung(pid, false);
    EXPECT_EQ(first.value(), 1);
}

// Traces two cache keys for one application along the fixed clock. The pinned entry is stored at
// 1000 and runs out at 1002; the bundle identifier's entry is stored at 1001.9 and runs out at
// 1003.9.
TEST_F(MenuServiceTest, TheCacheServesWithinItsTimeAndDropsExpiredEntriesOnTheNextStore) {
    const auto pid = launch({barItem("File", {item("Save")})});
    auto service = makeService();
    desktop.clearCallLog();
    const auto first = service->listMenus(pinned(pid));
    // At 1001.9 the entry still has a tenth of a second left, so the second listing adds no read.
    clock->set(clock->now().addingTimeInterval(1.9));
    const auto second = service->listMenus(pinned(pid));
    EXPECT_EQ(menuBarReads(desktop), 1);
    EXPECT_EQ(second.menus.at(0).items.at(0).path, first.menus.at(0).items.at(0).path);
    // Keys are taken as given: the bundle identifier of the same application reads again.
    service->listMenus("app.tovik.editor");
    EXPECT_EQ(menuBarReads(desktop), 2);
    clock->set(clock->now().addingTimeInterval(0.1)); // the first entry's time is up
    service->listMenus(pinned(pid));
    EXPECT_EQ(menuBarReads(desktop), 3);
    // An entry is already expired at the exact moment its time is up, so at 1002 the pinned
    // listing was read again and stored until 1004. The bundle identifier's entry is still valid
    // and stays, which makes two.
    EXPECT_EQ(service->menuCache().size(), 2U);
    clock->set(clock->now().addingTimeInterval(2.0)); // both entries have expired
    service->listMenus("Editor");
    EXPECT_EQ(menuBarReads(desktop), 4);
    // Storing "Editor" at 1004 removed both older entries, though neither was asked for again.
    // This clean-up on store keeps the cache from collecting entries for applications that are no
    // longer listed.
    ASSERT_EQ(service->menuCache().size(), 1U);
    EXPECT_EQ(service->menuCache().begin()->first, "Editor");
    EXPECT_EQ(service->menuCache().begin()->second.expiresAt, clock->now().addingTimeInterval(2.0));
}

TEST_F(MenuServiceTest, FailedListingsNameTheApplicationAndLeaveNoEntry) {
    // Launched directly rather than through the fixture's launch, which would give it a menu bar.
    const auto bare = desktop.launch({.bundleIdentifier = "app.tovik.bare", .name = "Bare"});
    auto service = makeService();
    try {
        service->listMenus(pinned(bare));
        ADD_FAILURE() << "no error";
    } catch (const NotFoundError& error) {
        EXPECT_EQ(error.standardCode(), StandardErrorCode::menuNotFound);
        EXPECT_EQ(error.userMessage(), "Menu bar not found for application 'Bare'");
        EXPECT_EQ(error.context(), (std::map<std::string, std::string>{{"application", "Bare"}}));
    }
    EXPECT_THROW(service->listMenus("Nothing"), TovikError);
    // Covers both failures above, the application without a menu bar and the name that matches no
    // application.
    EXPECT_TRUE(service->menuCache().empty());
}

TEST_F(MenuServiceTest, FrontmostListingUsesTheBundleIdentifierOrElseTheName) {
    const auto pid = launch({barItem("File", {item("Save")})}, std::nullopt, "Nameless");
    // The frontmost listing takes no identifier, so the application has to be made active first.
    desktop.activate(pid);
    auto service = makeService();
    EXPECT_EQ(service->listFrontmostMenus().menus.at(0).title, "File");
    ASSERT_EQ(service->menuCache().size(), 1U);
    // Without a bundle identifier the name becomes the cache key, which shows which identifier the
    // frontmost listing settled on.
    EXPECT_EQ(service->menuCache().begin()->first, "Nameless");
}

TEST_F(MenuServiceTest, ThePinnedListingRefusesAnotherGeneration) {
    const auto pid = launch({barItem("File", {item("Save")})});
    auto service = makeService();
    // The start identity tells apart two processes that were given the same process identifier one
    // after the other, which the number alone cannot do.
    const auto current = service->listMenus(pinned(pid)).application.processStartIdentity;
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(service->listMenus(MenuListRequest(pinned(pid), {pid, *current})).menus.size(), 1U);
    try {
        // One more than the real start identity stands for another process under the same number.
        // The request must fail rather than list the menus of whatever runs there now.
        service->listMenus(MenuListRequest(pinned(pid), {pid, *current + 1}));
        ADD_FAILURE() << "no error";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "Application PID " + std::to_string(pid) +
                                         " changed generation while listing its menu.");
        EXPECT_EQ(failure.hint(), "List the running applications again (`apps`) and retry with the target it gives.");
        EXPECT_EQ(failure.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);
        // The receipt carries the generation that was asked for, not the one found running.
        EXPECT_EQ(failure.targetReceipt(), (DesktopActionTargetReceipt{pid, *current + 1, std::nullopt}));
    }
}

// Connecting happens in the constructor, so building a service is all each half needs to do.
// "app.tovik.mac.host" begins with the Mac application's identifier and leaves the count alone;
// "x.app.tovik.mac" merely contains it and adds one.
TEST_F(MenuServiceTest, ConnectsTheFeedbackClientUnlessTheBundleIdentifierBeginsWithTheMacApp) {
    desktop.setMainBundleIdentifier("app.tovik.mac.host");
    const auto before = client->connections.load();
    MenuService(std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(), client),
                SearchPolicy::debug, platform::log::Logger("app.tovik.core", "MenuService"), client, false, 2.0);
    EXPECT_EQ(client->connections, before);
    desktop.setMainBundleIdentifier("x.app.tovik.mac");
    // Given no application service, the menu service makes one itself, as the non-null check below
    // confirms.
    MenuService unowned(nullptr, SearchPolicy::debug, platform::log::Logger("app.tovik.core", "MenuService"),
                        client, false, 2.0);
    EXPECT_EQ(client->connections, before + 1); // the default application service got its own client
    EXPECT_NE(unowned.applicationService(), nullptr);
    EXPECT_EQ(unowned.traversalLimits(), (MenuTraversalLimits{16, 1500, 10.0}));
}

// Bit 8 takes command away, so 12 = 8 + 4 leaves control alone, while 7 = 1 + 2 + 4 keeps command
// and adds the other three. Bits above these are ignored: 16 + 2 reads as option with command.
TEST(MenuShortcutFormatting, FollowsTheModifierMask) {
    struct Case {
        std::string key;
        std::int64_t mask;
        std::set<std::string> modifiers;
        std::string display;
    };
    const Case cases[] = {
        {"s", 0, {"cmd"}, "⌘S"},
        {"s", 1, {"cmd", "shift"}, "⌘⇧S"},
        {"s", 8, {}, "S"},
        {"S", 8, {}, "S"},
        {"s", 12, {"ctrl"}, "⌃S"},
        {"s", 7, {"cmd", "shift", "option", "ctrl"}, "⌘⇧⌥⌃S"},
        {"ß", 16 + 2, {"cmd", "option"}, "⌘⌥SS"},
    };
    for (const auto& c : cases) {
        const auto shortcut = MenuService::formatKeyboardShortcut(c.key, c.mask);
        EXPECT_EQ(shortcut.modifiers, c.modifiers) << c.mask;
        // The key is returned exactly as given and only the display is put in upper case, so "s"
        // and "S" both show as "S". Upper case can be longer than the key, as with "ß", which
        // shows as "SS".
        EXPECT_EQ(shortcut.key, c.key);
        EXPECT_EQ(shortcut.displayString, c.display);
    }
}

} // namespace
} // namespace tovik::automation
