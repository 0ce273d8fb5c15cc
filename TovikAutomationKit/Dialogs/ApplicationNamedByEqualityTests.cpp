// An application named by its name is the one with that name, on every road that acts on it:
// "Sticky Notes" never answers for "Notes", nor "Mailplane" for "Mail", whether it runs alone or
// beside the application named. Roads that only search still find it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionPreparationRequest.hpp"
#include "TovikAutomationKit/Dialogs/DialogSheetTesting.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace application_named_by_equality_tests {
namespace {

using platform::Rect;
using platform::Value;
using platform::sim::Desktop;

// An application with one window, a menu whose "Erase Deleted Items" writes the application's
// name into its window's "pressed" text, and a sheet on that window whose "Delete" does the same.
class ApplicationsNamedByEquality : public testing::LanedDialogApplications {
protected:
    // The base fixture goes first, because the menu service is built from the applications,
    // feedback and coordinator that the fixture holds.
    void SetUp() override {
        LanedDialogApplications::SetUp();
        menus = std::make_shared<MenuService>(applications, SearchPolicy::balanced,
                                              platform::log::Logger("app.tovik.core", "MenuService"),
                                              feedback, true, 2.0, coordinator);
    }

    // Starts one simulated application and files its PID under its name. A second launch of the
    // same name replaces the first entry, so pressedIn and openDeleteSheet then reach only the
    // newer one; tests that launch twins keep the returned PIDs instead.
    std::int32_t launch(const std::string& name, const std::string& bundle) {
        Desktop::NodeSpec menuBar{.name = "menuBar", .role = "AXMenuBar", .frame = Rect(0, 0, 1440, 25)};
        Desktop::NodeSpec mailbox{
            .name = "mailboxMenu", .role = "AXMenuBarItem", .title = "Mailbox", .frame = Rect(70, 0, 60, 25)};
        Desktop::NodeSpec erase{.name = "eraseItem",
                                .role = "AXMenuItem",
                                .title = "Erase Deleted Items",
                                .frame = Rect(70, 25, 200, 20)};
        // The effect writes the owner's name, not a fixed word, so the text tells whose item was
        // pressed: pressing it in Mail leaves "Mail" there, and a press that went astray would
        // leave its mark in the other window.
        erase.actions["AXPress"] = {Desktop::Effect::setAttribute("pressed", "AXValue", Value::string(name))};
        mailbox.menu = {std::move(erase)};
        menuBar.children = {std::move(mailbox)};
        // The post-increment sets the windows apart: the first is given 0, the second 100, the
        // third 200.
        const std::int32_t pid = desktop.launch(Desktop::AppSpec{.bundleIdentifier = bundle,
                                                                 .name = name,
                                                                 .windows = {recordingWindow(name, 100.0 * launched++)},
                                                                 .menuBar = menuBar});
        pids[name] = pid;
        return pid;
    }
    // An application the backend no longer knows counts as not running, and so does one still
    // listed but terminated, so either way of ending satisfies the quit checks.
    bool running(std::int32_t pid) const {
        const auto application = platform::workspace::backend()->runningApplication(pid);
        return application && !application->isTerminated();
    }
    // A name that was never launched makes at() throw, so a misspelled name fails the test instead
    // of reading as an untouched window.
    std::string pressedIn(const std::string& name) const { return LanedDialogApplications::pressedIn(pids.at(name)); }
    // The refusal of a road that acts on `asked` when only `resembling` (that PID) holds the name.
    static std::string notNamed(const std::string& asked, const std::string& resembling, std::int32_t pid) {
        // For "Mail" asked and Mailplane running as PID 7 this gives "Application 'Mail' not
        // found: no running application has that name; nearest: Mailplane (PID:7)". The PID lets a
        // test check which application was offered as nearest.
        return "Application '" + asked +
               "' not found: no running application has that name; nearest: " + resembling +
               " (PID:" + std::to_string(pid) + ")";
    }
    // What `call` ends with: a refusal's message, an error's description, "no error" when it
    // returns.
    static std::string thrown(const std::function<void()>& call) {
        // The refused state is checked only for a DesktopActionFailure, since that is where an
        // outcome is read. A wrong state is recorded without stopping, and the message is still
        // returned for the caller to compare. An exception of another type passes through and
        // fails the test.
        try {
            call();
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
            return failure.message();
        } catch (const platform::Error& error) {
            return error.localizedDescription();
        }
        return "no error";
    }
    // This road reports a name it cannot settle by throwing, which is what lets thrown read the
    // message; quitApplication answers false for the same name.
    DesktopActionResult<bool> quit(const std::string& identifier, bool force) {
        return applications->quitApplicationActionResult(
            ApplicationQuitRequest{identifier, force, std::nullopt});
    }
    // "Delete" records the owner's name just as the menu item does, so pressedIn serves both the
    // menu and the dialog tests. The application must have been launched already, or pids.at
    // throws.
    void openDeleteSheet(const std::string& name) {
        openSheetOn(pids.at(name), {testing::recordingSheetButton("delete", "Delete", 10, name, std::nullopt, true),
                                    {.name = "keep", .role = "AXButton", .title = "Cancel", .frame = Rect(100, 60, 80, 24)}});
    }
    // Only prepares the click and returns its receipt. Nothing is pressed until the receipt is
    // given to performPreparedDialogAction.
    PreparedDialogActionReceipt prepareDelete(const std::string& application) {
        return dialogs->prepareDialogAction(DialogActionPreparationRequest(
            DialogTargetSelector(application), DialogPreparedActionKind::clickButton, "Delete"));
    }

    std::shared_ptr<MenuService> menus;
    // Holds the PID launched last under each name.
    std::map<std::string, std::int32_t> pids;
    int launched = 0;
};

// "Notes" ends "Sticky Notes" and "Mail" begins "Mailplane", so both ends of a longer name are
// tried. The longer names run alone first, when a loose match would have no rival, and the named
// applications join them later.
TEST_F(ApplicationsNamedByEquality, AQuitActivationOrHideOfANameNeverReachesAnApplicationThatOnlyHoldsIt) {
    const std::int32_t sticky = launch("Sticky Notes", "com.example.stickies");
    const std::int32_t mailplane = launch("Mailplane", "com.example.mailplane");
    // Alone, each is refused by name and left as it was; found by the search all the same.
    EXPECT_EQ(thrown([&] { quit("Notes", true); }), notNamed("Notes", "Sticky Notes", sticky));
    // The polite quit is tried as well as the forced one, so neither value of force gets past the
    // name check.
    EXPECT_EQ(thrown([&] { quit("Mail", false); }), notNamed("Mail", "Mailplane", mailplane));
    // The same refusal comes back here as false, not as an exception.
    EXPECT_FALSE(applications->quitApplication("Notes", true));
    EXPECT_EQ(thrown([&] { applications->hideApplication("Notes"); }),
              notNamed("Notes", "Sticky Notes", sticky));
    EXPECT_EQ(thrown([&] { applications->activateApplication(std::string("mail")); }),
              notNamed("mail", "Mailplane", mailplane));
    // Both still run after five refused calls, so each refusal came before anything was ended.
    EXPECT_TRUE(running(sticky));
    EXPECT_TRUE(running(mailplane));
    // Searching keeps its looser match: "Notes" still finds Sticky Notes while no application has
    // that name.
    EXPECT_EQ(applications->findApplication("Notes").processIdentifier, sticky);
    EXPECT_TRUE(applications->isApplicationRunning("Mail"));

    // Beside the application named, the name is that application's, in any case.
    const std::int32_t notes = launch("Notes", "com.example.notes");
    const std::int32_t mail = launch("Mail", "com.example.mail");
    // No application is spelled "notes", so case is ignored and "Notes" is the single match.
    // Sticky Notes must survive, since it merely contains the word.
    EXPECT_TRUE(applications->quitApplication("notes", true));
    EXPECT_FALSE(running(notes));
    EXPECT_TRUE(running(sticky));
    EXPECT_TRUE(applications->quitApplication("Mail", false));
    EXPECT_FALSE(running(mail));
    EXPECT_TRUE(running(mailplane));
    // Its bundle identifier names it too, exactly.
    EXPECT_EQ(applications->namedApplication("com.example.stickies").processIdentifier, sticky);
    // Unlike names, bundle identifiers must match in case. No name contains this text either, so
    // the message ends without a nearest application.
    EXPECT_EQ(thrown([&] { applications->namedApplication("COM.EXAMPLE.STICKIES"); }),
              "Application 'COM.EXAMPLE.STICKIES' not found");
}

// A name is matched in two steps: applications spelled exactly so, and only if there are none,
// those that differ in case. More than one match at the deciding step is refused with the
// candidates listed.
TEST_F(ApplicationsNamedByEquality, TheNameAsWrittenOutranksItInAnotherCaseAndTwoOfOneReadingAreNoChoice) {
    // Beside "NOTES", "notes" names both, as two of "Notes" do: neither is quit. "NOTES" names the
    // application spelled so.
    const std::int32_t shouting = launch("NOTES", "com.example.notes.loud");
    const std::int32_t first = launch("Notes", "com.example.notes.one");
    // Neither application is spelled "notes", so the step that ignores case decides, and it finds
    // two.
    EXPECT_EQ(thrown([&] { quit("notes", true); }), "Multiple apps match 'notes'. Did you mean: NOTES (PID:" +
                                                        std::to_string(shouting) + "), Notes (PID:" +
                                                        std::to_string(first) + ")");
    const std::int32_t second = launch("Notes", "com.example.notes.two");
    // Two applications are spelled exactly "Notes". They outrank "NOTES", which is left out of the
    // list, but there is still no choice between the two.
    EXPECT_EQ(thrown([&] { quit("Notes", true); }),
              "Multiple apps match 'Notes'. Did you mean: Notes (PID:" + std::to_string(first) +
                  "), Notes (PID:" + std::to_string(second) + ")");
    EXPECT_TRUE(running(shouting));
    EXPECT_TRUE(running(first));
    EXPECT_TRUE(running(second));
    // All three match when case is ignored, yet just one is spelled "NOTES", so the first step
    // settles it and the others keep running.
    EXPECT_TRUE(quit("NOTES", true).payload);
    EXPECT_FALSE(running(shouting));
    EXPECT_TRUE(running(first));
}

TEST_F(ApplicationsNamedByEquality, AMenuItemIsPressedOnlyInTheApplicationTheNameNames) {
    const std::int32_t mailplane = launch("Mailplane", "com.example.mailplane");
    EXPECT_EQ(thrown([&] { (void)menus->clickMenuItemByNameActionResult("Mail", "Erase Deleted Items"); }),
              notNamed("Mail", "Mailplane", mailplane));
    // The menu path is a road of its own beside the click by item name, so it is checked for the
    // same refusal.
    EXPECT_EQ(
        thrown([&] { (void)menus->clickMenuItemActionResult("Mail", "Mailbox > Erase Deleted Items"); }),
        notNamed("Mail", "Mailplane", mailplane));
    // "nothing" is the text before any press, so both refusals came before the item was touched.
    EXPECT_EQ(pressedIn("Mailplane"), "nothing");

    // Mailplane stays open, so the next click has both applications to choose from, each with an
    // identical menu.
    launch("Mail", "com.example.mail");
    (void)menus->clickMenuItemByNameActionResult("Mail", "Erase Deleted Items");
    EXPECT_EQ(pressedIn("Mail"), "Mail");
    EXPECT_EQ(pressedIn("Mailplane"), "nothing");
}

TEST_F(ApplicationsNamedByEquality, APreparedDialogClickIsAimedOnlyAtTheApplicationTheNameNames) {
    const std::int32_t sticky = launch("Sticky Notes", "com.example.stickies");
    openDeleteSheet("Sticky Notes");
    try {
        (void)prepareDelete("Notes");
        // Reached only when preparing did not throw. It records the failure, since a missing
        // exception would otherwise let the test pass.
        ADD_FAILURE() << "a dialog of Sticky Notes was prepared for Notes";
    } catch (const DesktopActionFailure& failure) {
        // The dialog road puts its own words before the application refusal, so the whole message
        // is compared, prefix included.
        EXPECT_EQ(failure.message(),
                  "Dialog target owner is unavailable: " + notNamed("Notes", "Sticky Notes", sticky));
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
    }
    EXPECT_EQ(pressedIn("Sticky Notes"), "nothing");

    // Both sheets are now open with a "Delete" each, so only the application's name can tell them
    // apart.
    launch("Notes", "com.example.notes");
    openDeleteSheet("Notes");
    (void)dialogs->performPreparedDialogAction(prepareDelete("Notes"));
    EXPECT_EQ(pressedIn("Notes"), "Notes");
    EXPECT_EQ(pressedIn("Sticky Notes"), "nothing");
}

} // namespace
} // namespace application_named_by_equality_tests
} // namespace tovik::automation
