/*
 * Clicks menu bar status items by title on a simulated desktop and checks the outcome, target and
 * evidence, or the failure's kind and wording. The fixtures make the Menu Bar process serve the
 * system menu bar; a test then edits the simulated element tree, or hooks an edit onto an
 * attribute read so that it lands in the middle of a click. What the click reports is compared
 * with the desktop's call log, which shows whether an action was really sent and to which process.
 */
#include <gtest/gtest.h>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"
#include "TovikAutomationKit/Menus/MenuServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace menu_extra_click_tests {
namespace {

using Sim = platform::sim::Desktop;
using Outcome = DesktopActionOutcome;
using platform::Value;

class MenuExtraClickTest : public testing::StatusItemsMenuTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because host() looks up a pid of the scene, so the scene
        // has to be in place.
        StatusItemsMenuTest::SetUp();
        desktop.setSystemMenuBar(host(), "systemMenuBar");
    }
    std::int32_t host() const { return pidOf("Menu Bar"); } // it serves the system menu bar
    // The name is the scene's node name, such as systemBattery, and not the title "Battery" that a
    // click selects by. The node must belong to the Menu Bar process.
    platform::ax::ElementRef element(const std::string& name) const {
        auto ref = desktop.element(host(), name);
        EXPECT_TRUE(ref);
        return *ref;
    }
    std::int64_t actionsPerformed() const {
        const auto log = desktop.callLog();
        return std::count_if(log.begin(), log.end(),
                             [](const Sim::CallRecord& call) { return call.function == "performAction"; });
    }
    // Error is caught by reference, so a type derived from it is accepted too, while an unrelated
    // exception leaves the helper and fails the test. An ASSERT inside check ends that lambda
    // alone, not the test.
    template <typename Error, typename Check>
    void expectFailure(const std::string& title, const Check& check) {
        try {
            (void)menus->clickMenuExtraActionResult(title);
            ADD_FAILURE() << "no failure for " << title;
        } catch (const Error& error) {
            check(error);
        }
    }
};

TEST_F(MenuExtraClickTest, ShowsTheMenuOfTheTitledExtraWithOneUnitAndItsEvidence) {
    const auto result = menus->clickMenuExtraActionResult("Battery");
    ASSERT_TRUE(result.outcome);
    // Sending the action proves nothing about its effect, so the state stays unverified even
    // though the menu does open.
    EXPECT_EQ(result.outcome->state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(result.outcome->route(), Outcome::Route::local);
    EXPECT_EQ(result.outcome->delivery(),
              (Outcome::Delivery{Outcome::Delivery::Mechanism::accessibilityAction,
                                 Outcome::Delivery::Mode::foreground}));
    EXPECT_EQ(result.outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
    // The expected identity is read apart from the click, so the target has to carry the start
    // identity as well as the pid.
    const auto start = SystemIdentityResolver::processStartIdentity(host());
    ASSERT_TRUE(start && result.targetIdentity);
    EXPECT_EQ(*result.targetIdentity, DesktopTargetIdentity(ApplicationProcessIdentity{host(), *start}));
    ASSERT_TRUE(result.selectedLeafEvidence);
    ASSERT_EQ(result.selectedLeafEvidence->size(), 1U);
    const auto& evidence = result.selectedLeafEvidence->front();
    EXPECT_EQ(evidence.kind(), DesktopSelectedLeafEvidence::Kind::menuBarItem);
    EXPECT_EQ(evidence.selectedIndex(), 0);
    EXPECT_EQ(evidence.selectedTitle(), "Battery");
    EXPECT_EQ(evidence.selectedIdentifier(), "com.apple.controlcenter");
    EXPECT_EQ(evidence.selectedRole(), "AXMenuBarItem");
    EXPECT_EQ(evidence.selectedSubrole(), "AXMenuExtra");
    EXPECT_EQ(evidence.selectedFrame(), (platform::Rect{1300, 0, 30, 24}));
    EXPECT_EQ(evidence.candidateCount(), 2);
    EXPECT_EQ(evidence.selectedTargetReceipt().windowID, std::nullopt);
    const auto log = desktop.callLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const Sim::CallRecord& call) {
                                return call.function == "performAction" && call.detail == "AXShowMenu";
                            }),
              1);
    EXPECT_TRUE(menus->isMenuExtraMenuOpen("Battery", std::nullopt));
    // The menu hangs directly below the item: the same x of 1300, and y 24 from the item's y 0
    // plus its height 24.
    EXPECT_EQ(menus->menuExtraOpenMenuFrame("Battery", std::nullopt), (platform::Rect{1300, 24, 220, 44}));
    EXPECT_EQ(desktop.defaultMessagingTimeout(), 10.0F);
}

TEST_F(MenuExtraClickTest, AnExtraAddedBetweenTheResolutionsIsRefusedAndNothingIsSent) {
    // The hook below captures these by reference, so they must stay in scope until the click has
    // returned.
    const auto group = element("statusGroup");
    const auto battery = element("systemBattery");
    const auto clipper = element("systemClipper");
    const auto editor = element("systemEditorMenu");
    desktop.afterAttributeRead(platform::ax::ElementRef::systemWide(), "AXMenuBar", 2, [&] {
        desktop.setAttribute(
            group, "AXChildren",
            Value::array({Value::element(battery), Value::element(clipper), Value::element(editor)}));
    });
    // The edit keeps Battery at index 0 and just adds a third extra after the two there were. A
    // changed set around the item is enough for a refusal.
    const auto before = actionsPerformed();
    expectFailure<TovikError>("Battery", [](const TovikError& error) {
        EXPECT_EQ(error, TovikError::serviceUnavailable(
                             "Menu extra 'Battery' changed identity, order, or owner before dispatch"));
    });
    EXPECT_EQ(actionsPerformed(), before);
    EXPECT_FALSE(menus->isMenuExtraMenuOpen("Battery", std::nullopt));
}

// The scene gives the system menu bar a status item that Clipper owns, beside the two of the
// Menu Bar process; Editor owns one that looks the same (title, identifier and frame).
class OwnedMenuExtraClickTest : public MenuExtraClickTest {
protected:
    // Puts a status item into one application's tree while the system menu bar's group lists it as
    // a child, so the process that owns an element differs from the one that serves the bar.
    void editScene(platform::sim::Scene& scene) override {
        // The two copies differ in their node name alone. Title, identifier, role and frame agree,
        // so the owning process is what tells them apart.
        const auto history = [](std::string name) {
            return Sim::NodeSpec{.name = std::move(name),
                                 .role = "AXMenuBarItem",
                                 .subrole = "AXMenuExtra",
                                 .title = "History",
                                 .frame = platform::Rect(1170, 0, 24, 24),
                                 .attributes = {{"AXIdentifier", Value::string("com.example.history")}},
                                 .menu = {Sim::NodeSpec{.role = "AXMenuItem",
                                                        .title = "Clear History",
                                                        .frame = platform::Rect(1170, 24, 200, 22)}}};
        };
        const auto app = [&](const std::string& name) -> platform::sim::Scene::App& {
            return *std::find_if(scene.apps.begin(), scene.apps.end(),
                                 [&](const auto& candidate) { return candidate.spec.name == name; });
        };
        app("Clipper").spec.menuBar->children.push_back(history("clipperHistory"));
        app("Editor").spec.menuBar->children.push_back(history("editorHistory"));
        // An empty owner refers to a node of the Menu Bar process itself; the third entry names
        // Clipper, where its node was added above. Editor's copy is not in the group at first, so
        // one "History" is listed, at index 2.
        app("Menu Bar").elementAttributes.push_back(
            {"statusGroup",
             "AXChildren",
             {{"systemBattery", std::nullopt}, {"systemClipper", std::nullopt}, {"clipperHistory", "Clipper"}},
             true});
    }
    ApplicationProcessIdentity identityOf(const std::string& name) const {
        return {pidOf(name), *SystemIdentityResolver::processStartIdentity(pidOf(name))};
    }
    // Gives one pid for each action in the order sent, so comparing with a one-element list checks
    // the number of actions and their receiver together.
    std::vector<std::int32_t> actionTargets() const {
        std::vector<std::int32_t> targets;
        for (const auto& call : desktop.callLog())
            if (call.function == "performAction")
                targets.push_back(call.pid);
        return targets;
    }
};

TEST_F(OwnedMenuExtraClickTest, AStatusItemOfAnApplicationIsClickedInThatApplicationsProcess) {
    const auto result = menus->clickMenuExtraActionResult("History");
    ASSERT_TRUE(result.targetIdentity);
    EXPECT_EQ(*result.targetIdentity, DesktopTargetIdentity(identityOf("Clipper")));
    ASSERT_TRUE(result.selectedLeafEvidence);
    EXPECT_EQ(result.selectedLeafEvidence->front().selectedTargetReceipt().processIdentifier, pidOf("Clipper"));
    EXPECT_EQ(result.selectedLeafEvidence->front().selectedIndex(), 2);
    EXPECT_EQ(actionTargets(), std::vector<std::int32_t>{pidOf("Clipper")});
}

TEST_F(OwnedMenuExtraClickTest, AStatusItemThatChangedOwnerBetweenTheResolutionsIsRefusedAndNothingIsSent) {
    const auto group = element("statusGroup");
    const auto battery = element("systemBattery");
    const auto clipper = element("systemClipper");
    const auto editorHistory = *desktop.element(pidOf("Editor"), "editorHistory");
    // Between the two reads of the status items, the same-looking item is now Editor's.
    desktop.afterAttributeRead(platform::ax::ElementRef::systemWide(), "AXMenuBar", 2, [&] {
        // The number of extras and the third one's visible properties stay as they were; its
        // element now belongs to another process, and that is what the second resolution has to
        // notice.
        desktop.setAttribute(group, "AXChildren",
                             Value::array({Value::element(battery), Value::element(clipper),
                                           Value::element(editorHistory)}));
    });
    expectFailure<TovikError>("History", [](const TovikError& error) {
        EXPECT_EQ(error, TovikError::serviceUnavailable(
                             "Menu extra 'History' changed identity, order, or owner before dispatch"));
    });
    EXPECT_EQ(actionTargets(), std::vector<std::int32_t>{});
    // Read afresh, Editor's item is the one clicked, in Editor's process.
    const auto result = menus->clickMenuExtraActionResult("History");
    // The edited group stays in place, so both resolutions of this click see Editor's item and
    // agree.
    ASSERT_TRUE(result.targetIdentity);
    EXPECT_EQ(*result.targetIdentity, DesktopTargetIdentity(identityOf("Editor")));
    EXPECT_EQ(actionTargets(), std::vector<std::int32_t>{pidOf("Editor")});
}

TEST_F(MenuExtraClickTest, SelectionFailuresAreRefusedOrNotFoundBeforeAnythingIsSent) {
    const auto before = actionsPerformed();
    // Two extras whose texts begin with the words: the battery's identifier and the help text
    // given to the clipper.
    desktop.setAttribute(element("systemClipper"), "AXHelp", Value::string("com.apple.clipper"));
    // A tie is refused instead of being settled by order. The message lists the matching extras by
    // their shown titles, where the clipper appears as "Item-0".
    expectFailure<DesktopActionFailure>("com.apple", [](const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
        EXPECT_EQ(failure.message(), "Menu bar item selector 'com.apple' is ambiguous: Battery, Item-0.");
        EXPECT_EQ(failure.hint(), "Use the exact status-item title or a current list index.");
    });
    // Letters inside a text, or words after others, name no extra.
    for (const std::string title : {"Nope", "te", "controlcenter", "0"}) {
        // "te" lies within "Battery", "controlcenter" ends the battery's identifier and "0" ends
        // "Item-0". A match has to start at the beginning of a text, so these are reported like
        // the unknown "Nope".
        SCOPED_TRACE(title);
        expectFailure<NotFoundError>(title, [&](const NotFoundError& error) {
            EXPECT_EQ(error.standardCode(), StandardErrorCode::menuNotFound);
            EXPECT_EQ(error.userMessage(), "Menu extra '" + title + "' not found in system menu bar");
            EXPECT_EQ(error.context().at("availableExtras"), "2");
        });
    }
    // An element without any text is no candidate but still counts as an extra.
    for (const auto* attribute : {"AXTitle", "AXHelp", "AXDescription", "AXIdentifier"})
        desktop.setAttribute(element("systemBattery"), attribute, Value::null());
    expectFailure<NotFoundError>(
        "Battery", [](const NotFoundError& error) { EXPECT_EQ(error.context().at("availableExtras"), "2"); });
    // The extra without actions is refused with its receipt and evidence.
    expectFailure<DesktopActionFailure>("Item-0", [&](const DesktopActionFailure& failure) {
        // Selection succeeds here, so this refusal comes from a later stage: the extra is known,
        // and what it lacks is an action to open it.
        EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::operationUnsupported);
        EXPECT_EQ(failure.message(), "Menu extra 'Item-0' exposes neither AXShowMenu nor AXPress.");
        EXPECT_EQ(failure.hint(), "Choose a menu extra that exposes one supported accessibility action.");
        ASSERT_TRUE(failure.targetReceipt());
        EXPECT_EQ(failure.targetReceipt()->processIdentifier, host());
        EXPECT_EQ(failure.targetReceipt()->windowID, std::nullopt);
    });
    EXPECT_EQ(actionsPerformed(), before);
}

TEST_F(MenuExtraClickTest, AMissingMenuBarGroupOrDisplayedItemFailsAsAServiceError) {
    desktop.setAttribute(element("systemBattery"), "AXPosition",
                         Value::box(platform::ValueBox::point({-400, 0})));
    expectFailure<TovikError>("Battery", [](const TovikError& error) {
        EXPECT_TRUE(error.is<TovikError::OperationError>());
        EXPECT_EQ(error.localizedDescription(), "Menu bar item 'Battery' is outside the active displays. It "
                                                "may be hidden by a menu bar manager.");
    });
    // This leaves a bar to read but no group of extras in it. The group is needed before the item,
    // so the off-screen position set above has no part in the result.
    desktop.setSystemMenuBar(pids.at(2), "controlCenterItems"); // Control Center's, without groups
    expectFailure<NotFoundError>("Battery", [](const NotFoundError& error) {
        EXPECT_EQ(error.userMessage(), "Menu extras group not found in system menu bar");
        EXPECT_EQ(error.context().at("menuExtra"), "Battery");
    });
    // Now even the bar is absent. The kind changes too: a missing bar is an operation error, a
    // missing group a not-found error.
    desktop.setSystemMenuBar(host(), "missing");
    expectFailure<TovikError>("Battery", [](const TovikError& error) {
        EXPECT_EQ(error, TovikError::operationError("System menu bar not found"));
    });
}

TEST_F(MenuExtraClickTest, ALaneFormInsideAHeldLaneIsANestedAcquisition) {
    // The outer run already holds the lane for the whole desktop, and the click takes a lane of
    // its own. That has to fail at once, since waiting would mean waiting for the caller itself.
    // EXPECT_THROW catches the error inside the body, so the outer run ends normally with its 0.
    lanes.coordinator().run(DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
        EXPECT_THROW(menus->clickMenuExtraActionResult("Battery"), DesktopOperationLaneError);
        return 0;
    });
}

// A menu bar that does not answer holds only its lane: the click ends once its time-out passes,
// before the press and so retry-safe, naming the menu bar and the time, while the main actor
// stays free; the click it leaves behind presses nothing once the menu bar answers again.
TEST_F(MenuExtraClickTest, AHungMenuBarEndsTheClickRetrySafeWhileTheMainActorStaysFree) {
    const std::int32_t bar = hang("Menu Bar");
    // The failure is handed back as a value, to be examined once the helper has finished; an empty
    // result means the click went through.
    const auto failure = answerOnceHung(bar, [this]() -> std::optional<DesktopActionFailure> {
        try {
            (void)menus->clickMenuExtraActionResult("Battery");
        } catch (const DesktopActionFailure& refused) {
            return refused;
        }
        return std::nullopt;
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome().state(), Outcome::State::refused);
    EXPECT_EQ(failure->outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(failure->message(), "Menu extra 'Battery' timed out before dispatch.");
    EXPECT_EQ(failure->hint(), "Retry once the menu bar answers again.");
    EXPECT_EQ(failure->causeDescription(), "Operation timed out: The menu bar did not answer within 5.00s");
    // The abandoned click may still occupy the menu bar's lane. Letting the bar answer and then
    // running a trivial job on the same lane waits until that work is over, so the count below is
    // final and not merely early.
    desktop.setHung(bar, false);
    (void)ElementDetectionTimeoutRunner::runDetached(MenuService::systemMenuBarLane(), std::nullopt, 30.0,
                                                     std::nullopt, [] { return 1; });
    EXPECT_EQ(actionsPerformed(), 0);
}

} // namespace
} // namespace menu_extra_click_tests
} // namespace tovik::automation
