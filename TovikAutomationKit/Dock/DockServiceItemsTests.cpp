#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/Dock/DockError.hpp"
#include "TovikAutomationKit/Dock/DockServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {
namespace dock_items_tests {
namespace {

using testing::dockFailureOf;
using testing::DockSceneTest;
using Outcome = DesktopActionOutcome;
using MatchKind = DesktopSelectedLeafEvidence::MatchKind;

TEST_F(DockSceneTest, TheInventoryCountsEveryChildAndListsSeparatorsOnlyWhenAskedTo) {
    const auto items = service->listDockItemsImpl(false);
    ASSERT_GE(items.size(), 2U);
    EXPECT_EQ(items[0], (DockItem{0, "Viewer", DockItemType::application, false, "com.example.Viewer",
                                  platform::Point{104, 846}, platform::Size{48, 48}}));
    EXPECT_EQ(items[1], (DockItem{2, "Documents", DockItemType::folder, std::nullopt, std::nullopt,
                                  platform::Point{160, 846}, platform::Size{48, 48}}));
    for (const auto& item : items)
        EXPECT_NE(item.itemType, DockItemType::separator) << item.title;

    const auto all = service->listDockItemsImpl(true);
    ASSERT_GE(all.size(), 3U);
    EXPECT_EQ(all[1], (DockItem{1, "", DockItemType::separator, std::nullopt, std::nullopt,
                                platform::Point{156, 846}, platform::Size{1, 48}}));
    EXPECT_EQ(all.size(), items.size() + 1);
    // Blank and flat children are items all the same; the trash is told by its title.
    const auto kindOf = [&](const std::string& title) {
        for (const auto& item : all)
            if (item.title == title)
                return item.itemType;
        ADD_FAILURE() << title;
        return DockItemType::unknown;
    };
    EXPECT_EQ(kindOf("   "), DockItemType::application);
    EXPECT_EQ(kindOf("Flat"), DockItemType::application);
    EXPECT_EQ(kindOf("Bin"), DockItemType::trash);
    EXPECT_EQ(kindOf("Papierkorb"), DockItemType::unknown);
    EXPECT_EQ(all.back().index, 14);
}

TEST_F(DockSceneTest, LeafSnapshotsSkipBlankAndFlatChildrenButKeepTheirIndexes) {
    const auto application = ulmark::Element::application(dock);
    ASSERT_TRUE(application);
    const auto snapshots = service->dockLeafSnapshots(*application);
    std::vector<std::int64_t> indexes;
    for (const auto& snapshot : snapshots)
        indexes.push_back(snapshot.index);
    EXPECT_EQ(indexes, (std::vector<std::int64_t>{0, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(snapshots[0].role, "AXDockItem");
    EXPECT_EQ(snapshots[0].subrole, "AXApplicationDockItem");
    EXPECT_EQ(snapshots[0].url, "file:///Applications/Viewer.app/");
    EXPECT_EQ(snapshots[0].frame, (platform::Rect(104, 846, 48, 48)));
}

TEST_F(DockSceneTest, SelectorsChooseByTheFirstKindThatMatches) {
    struct Case {
        std::string selector;
        std::optional<std::string> title; // none: not found
        MatchKind kind = MatchKind::exact;
    };
    const std::vector<Case> cases = {
        {"Mail", "Mail", MatchKind::exact},
        {"mail", "Mail", MatchKind::normalizedExact},
        {"cafe", "Café", MatchKind::normalizedExact},
        {"VisualStudio", "Visual-Studio", MatchKind::punctuationFolded},
        // Only the one title that begins with the selector as whole words and then only states
        // itself holds it: "Docu" runs into a word of its own, and "Visual Studio – Code" runs on
        // into another name.
        {"visual studio", std::nullopt},
        {"Docu", std::nullopt},
        // Dropping the dash leaves two spaces where the selector has one.
        {"Visual Studio Code", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.title) {
            const auto bound = service->resolveDockElement(c.selector);
            EXPECT_EQ(bound.evidence.selectedTitle(), *c.title) << c.selector;
            EXPECT_EQ(bound.evidence.matchKind(), c.kind) << c.selector;
            EXPECT_EQ(bound.evidence.kind(), DesktopSelectedLeafEvidence::Kind::dockItem);
            EXPECT_EQ(bound.identity, identity);
            EXPECT_EQ(service->findDockItemImpl(c.selector).title, *c.title) << c.selector;
            continue;
        }
        for (const auto& call : {std::function<void()>([&] { service->resolveDockElement(c.selector); }),
                                 std::function<void()>([&] { service->findDockItemImpl(c.selector); })}) {
            try {
                call();
                ADD_FAILURE() << c.selector;
            } catch (const DockError& error) {
                EXPECT_EQ(error.errorDescription(), "Dock item not found: " + c.selector);
            }
        }
    }
}

TEST_F(DockSceneTest, AnAmbiguousSelectorIsRefusedWithTheTiedTitlesSorted) {
    // Two titles that begin with the selector's words, and none equal to it.
    desktop.setAttribute(*desktop.element(dock, "mailplane"), "AXTitle",
                         platform::Value::string("Mail Helper"));
    desktop.setAttribute(*desktop.element(dock, "mail"), "AXTitle", platform::Value::string("Mail Drop"));
    const auto refusal = dockFailureOf([&] { service->resolveDockElement("Mail"); });
    EXPECT_EQ(refusal.outcome().state(), Outcome::State::refused);
    EXPECT_EQ(refusal.outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
    EXPECT_EQ(refusal.message(), "Dock item selector 'Mail' is ambiguous: Mail Drop, Mail Helper.");
    EXPECT_EQ(refusal.hint(), "Use one of the listed Dock item titles exactly.");
    try {
        service->findDockItemImpl("Mail");
        ADD_FAILURE();
    } catch (const TovikError& error) {
        ASSERT_NE(error.as<TovikError::InvalidInput>(), nullptr);
        EXPECT_EQ(
            error.as<TovikError::InvalidInput>()->message,
            "Dock item selector 'Mail' is ambiguous: Mail Drop, Mail Helper. Use one of the listed Dock item "
            "titles exactly.");
    }
}

TEST_F(DockSceneTest, NoItemIsChosenByATitleThatMerelyHoldsTheSelector) {
    // "Notes" never launches a lone "Sticky Notes": a word before the selector's may name another
    // application altogether, one the selector runs into is another word ("Ma" in "Mail"), and a
    // title that runs on past it is another application ("Safari" is no "Safari Technology
    // Preview").
    desktop.setAttribute(*desktop.element(dock, "mailplane"), "AXTitle",
                         platform::Value::string("Sticky Notes"));
    desktop.setAttribute(*desktop.element(dock, "safari"), "AXTitle",
                         platform::Value::string("Safari Technology Preview"));
    for (const std::string selector : {"Notes", "notes", "Ma", "Studio", "Safari", "Safari Technology"}) {
        SCOPED_TRACE(selector);
        for (const auto& call : {std::function<void()>([&] { service->resolveDockElement(selector); }),
                                 std::function<void()>([&] { service->findDockItemImpl(selector); }),
                                 std::function<void()>([&] { service->findDockElement(selector); })}) {
            try {
                call();
                ADD_FAILURE() << "an item was chosen";
            } catch (const DockError& error) {
                EXPECT_EQ(error.errorDescription(), "Dock item not found: " + selector);
            }
        }
    }
    EXPECT_EQ(dockPresses(), 0);
    // Named, it is the item; a title that only states more after the selector is its item.
    EXPECT_EQ(service->resolveDockElement("Sticky Notes").evidence.selectedTitle(), "Sticky Notes");
    desktop.setAttribute(*desktop.element(dock, "terminal"), "AXTitle",
                         platform::Value::string("Terminal (2)"));
    const auto stated = service->resolveDockElement("Terminal");
    EXPECT_EQ(stated.evidence.selectedTitle(), "Terminal (2)");
    EXPECT_EQ(stated.evidence.matchKind(), MatchKind::partial);
}

TEST_F(DockSceneTest, BundleIdentifiersPreferAnExactNameAndNeverLeaveTheFolders) {
    struct Case {
        std::string title;
        std::optional<std::string> identifier;
    };
    const std::vector<Case> cases = {
        // Safari Technology Preview runs before Safari, but Safari's name is exact; a name that
        // runs on past the title is another application's.
        {"Safari", "com.apple.Safari"},
        {"Safari Technology Preview", "com.apple.SafariTechnologyPreview"},
        {"Safari Technology", std::nullopt},
        {"Technology", std::nullopt},
        {"Preview", std::nullopt},
        {"Safari Tech", std::nullopt},
        {"Viewer", "com.example.Viewer"},
        {"Viewer.app", "com.example.Viewer"},
        {"Terminal", "com.example.Terminal"},
        // "/Applications/../x.app" holds a bundle, but a title is one file name only.
        {"../x", std::nullopt},
        {"..", std::nullopt},
        {"Nothing", std::nullopt},
        // A blank title names no application, though every name holds "" and some a space.
        {"", std::nullopt},
        {" ", std::nullopt},
        {" \n\t", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service->findBundleIdentifier(c.title), c.identifier) << c.title;
}

TEST(DockServiceFrames, CanonicalFramesAreTheBitPatterns) {
    EXPECT_EQ(DockService::canonicalDockFrame(platform::Rect(0, 0, 48, 48)),
              "0000000000000000:0000000000000000:4048000000000000:4048000000000000");
    EXPECT_EQ(DockService::canonicalDockFrame(platform::Rect(-0.0, 1, 0.5, -2)),
              "8000000000000000:3ff0000000000000:3fe0000000000000:c000000000000000");
}

TEST(DockServiceKinds, KindsFollowRoleSubroleAndTitle) {
    struct Case {
        std::string role, subrole, title;
        DockItemType kind;
    };
    const std::vector<Case> cases = {
        {"AXSeparator", "AXApplicationDockItem", "x", DockItemType::separator},
        {"AXDockItem", "AXSeparator", "", DockItemType::separator},
        {"AXDockItem", "AXApplicationDockItem", "Trash", DockItemType::application},
        {"AXDockItem", "AXFileDockItem", "", DockItemType::file},
        {"AXDockItem", "AXURLDockItem", "", DockItemType::url},
        {"AXDockItem", "AXMinimizedWindowDockItem", "", DockItemType::minimizedWindow},
        {"AXDockItem", "AXTrashDockItem", "TRASH", DockItemType::trash},
        {"AXDockItem", "axfolderdockitem", "", DockItemType::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DockService::determineItemType(c.role, c.subrole, c.title), c.kind)
            << c.subrole << c.title;
}

TEST(DockServiceWithoutADock, ReadsFailWithTheirOwnErrors) {
    platform::sim::Desktop desktop;
    platform::ScopedBackends installed(desktop.backends());
    testing::TemporaryLaneCoordinator lanes;
    DockService service(std::make_shared<NoopAutomationFeedbackClient>(), lanes.coordinator());
    try {
        service.listDockItemsImpl(false);
        ADD_FAILURE();
    } catch (const TovikError& error) {
        ASSERT_NE(error.as<TovikError::OperationError>(), nullptr);
        EXPECT_EQ(error.as<TovikError::OperationError>()->message,
                  "Dock application not found or not running.");
    }
    for (const auto& call : {std::function<void()>([&] { service.resolveDockElement("Mail"); }),
                             std::function<void()>([&] { service.findDockElement("Mail"); })}) {
        try {
            call();
            ADD_FAILURE();
        } catch (const DockError& error) {
            EXPECT_EQ(error.errorDescription(), "Dock not found");
        }
    }
}

TEST_F(DockSceneTest, ADockThatRestartsWhileItsTreeIsReadIsRefused) {
    processes->restartAfterReads = 1;
    const auto refusal = dockFailureOf([&] { service->resolveDockElement("Viewer"); });
    EXPECT_EQ(refusal.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(refusal.message(), "Dock changed process generation before dispatch");
    EXPECT_EQ(refusal.hint(), "Resolve the current Dock generation before retrying.");
}

// A Dock whose accessibility does not answer holds only its own lane: the main actor stays free
// and each read ends once its time-out passes, naming the Dock and the time.
TEST_F(DockSceneTest, AHungDocksReadsEndWithATimeOutWhileTheMainActorStaysFree) {
    const std::vector<std::function<void()>> reads = {
        [this] { (void)service->listDockItems(true); },
        [this] { (void)service->findDockItem("Viewer"); },
    };
    desktop.setHangScope(dock, platform::sim::HangScope::accessibility);
    for (const auto& read : reads) {
        desktop.setHung(dock, true);
        try {
            std::rethrow_exception(errorOnceHung(read));
        } catch (const TovikError& error) {
            EXPECT_EQ(error.localizedDescription(), "Operation timed out: The Dock did not answer within 5.00s");
        } catch (...) {
            ADD_FAILURE() << platform::descriptionOf(std::current_exception());
        }
        releaseTheDock();
    }
    // Answering again, the Dock is read as before.
    EXPECT_EQ(service->findDockItem("Viewer").bundleIdentifier, "com.example.Viewer");
}

// An application that does not answer its name is passed over once its read's time-out passes,
// as one without a name: "Safari" then names no application, for the preview's name runs on past
// it and is another application's.
TEST_F(DockSceneTest, AHungApplicationIsPassedOverByTheBundleLookup) {
    const auto safari = platform::workspace::backend()->runningApplications("com.apple.Safari");
    ASSERT_EQ(safari.size(), 1U);
    const std::int32_t pid = safari.front()->processIdentifier();
    desktop.setHung(pid, true);
    const platform::ScopeExit release([&] { desktop.setHung(pid, false); });
    std::optional<std::string> found;
    EXPECT_FALSE(errorOnceHung([&] { found = service->findBundleIdentifier("Safari"); }, pid));
    EXPECT_EQ(found, std::nullopt);
}

} // namespace
} // namespace dock_items_tests
} // namespace tovik::automation
