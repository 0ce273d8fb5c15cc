// The bounded discovery scan over the simulated desktop, with the readers that decide its limits
// replaced where a case needs it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionPreparationRequest.hpp"
#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/DialogLocation/DialogSystemAlertHosts.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace dialog_discovery_scan_tests {
namespace {

using platform::Rect;
using platform::Value;
using platform::sim::AttributeFault;
using platform::sim::Desktop;
using Clock = platform::ContinuousClock;
using Issues = std::vector<std::string>;

// Serves both as the key into the alert host table and as the bundle identifier of the launched
// app, so the two agree in these tests.
const std::string kAlertHost = "com.apple.UserNotificationCenter";

// Describes an app with one window, doc, that carries one sheet, ask. The scan tests rely on this
// split: the sheet is the dialog found, while the doc window is the target it is tied to.
Desktop::AppSpec notesWithSheet() {
    Desktop::WindowSpec sheet{.name = "ask", .title = "Save changes?", .frame = Rect(120, 140, 300, 100)};
    sheet.chrome = false;
    // The order matters: the tests read Save as buttons[1], after Cancel, and expect exactly these
    // two buttons.
    sheet.children = {{.name = "cancel",
                       .role = "AXButton",
                       .title = "Cancel",
                       .frame = Rect(10, 60, 80, 24),
                       .actions = {{"AXPress", {}}}},
                      {.name = "save",
                       .role = "AXButton",
                       .title = "Save",
                       .frame = Rect(200, 60, 80, 24),
                       .actions = {{"AXPress", {}}}}};
    Desktop::WindowSpec window{.name = "doc", .title = "Untitled", .frame = Rect(100, 100, 600, 400)};
    window.chrome = false;
    window.sheets = {sheet};
    return Desktop::AppSpec{.bundleIdentifier = "com.example.notes", .name = "Notes", .windows = {window}};
}

// Describes a second process whose only window is a system dialog. Launching it beside Notes gives
// the scan a second dialog that comes from an alert host and not from the focused app.
Desktop::AppSpec alertHost() {
    // The path is taken from the table of known hosts, so the simulated process carries the
    // executable listed for this identifier. at() throws if the identifier is not in the table.
    const std::string executable = DialogSystemAlertHosts::executables().at(kAlertHost);
    Desktop::WindowSpec alert{.name = "alert",
                              .title = "Allow notifications?",
                              .frame = Rect(400, 300, 260, 120),
                              .subrole = "AXSystemDialog"};
    alert.chrome = false;
    alert.children = {{.name = "allow",
                       .role = "AXButton",
                       .title = "Allow",
                       .frame = Rect(10, 80, 80, 24),
                       .actions = {{"AXPress", {}}}}};
    return Desktop::AppSpec{.bundleIdentifier = kAlertHost,
                            .name = "UserNotificationCenter",
                            .bundlePath = "/System/Library/CoreServices/UserNotificationCenter.app",
                            .executablePath = executable,
                            .activationPolicy = platform::workspace::ActivationPolicy::prohibited,
                            .windows = {alert}};
}

class DialogDiscoveryScan : public ::testing::Test {
protected:
    // Notes is launched and then activated, which makes it the focused owner in the tests that
    // keep the default readers. The clock reader captures this, so a test that advances now moves
    // the time the scan sees.
    void SetUp() override {
        notes = desktop.launch(notesWithSheet());
        desktop.activate(notes);
        readers.now = [this] { return now; };
    }

    // Builds a new service from the current readers on each call, so a test must finish changing
    // readers before it calls this. The scan itself runs on the main actor.
    DialogLocator::DiscoveryScan scan() {
        const auto service = testing::makeTestDialogService(coordinator, readers);
        return platform::MainActor::run(
            [&] { return testing::dialogLocator(*service).discoverDialogCandidates(); });
    }
    // Goes to the default reader even when a case has replaced currentApplication, so it describes
    // the simulated process itself. The result is dereferenced unchecked: pid must belong to a
    // running app.
    ServiceApplicationInfo info(std::int32_t pid) const {
        return *DialogDiscoveryReaders::defaultCurrentApplication(pid);
    }
    // Looks only among the elements of Notes, and the name must exist there because the optional
    // is dereferenced unchecked.
    ulmark::Element el(const std::string& name) const {
        return ulmark::Element(*desktop.element(notes, name));
    }

    // Declaration order is part of the setup: backends is built from desktop and coordinator from
    // temp. Members are destroyed in reverse, so the desktop outlives its backends and the
    // directory outlives the coordinator.
    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int32_t notes = 0;
    // Stands still unless a test adds to it, so with this clock a slow test run does not use up
    // the scan's time budget.
    Clock::time_point now = Clock::time_point(std::chrono::hours(5));
    DialogDiscoveryReaders readers;
};

TEST_F(DialogDiscoveryScan, TheFocusedSheetIsTiedToItsExactWindow) {
    const auto result = scan();
    EXPECT_EQ(result.issues, Issues{});
    ASSERT_EQ(result.candidates.size(), 1U);
    const auto& candidate = result.candidates.front();
    EXPECT_EQ(candidate.source, "focused_owner");
    // The dialog is the sheet's own element, whereas the target checked below carries the window
    // identifier of its parent, doc.
    EXPECT_EQ(candidate.dialog, ulmark::Element(*desktop.windowElement(*desktop.windowID(notes, "ask"))));
    ASSERT_TRUE(candidate.target);
    EXPECT_EQ(candidate.target->target.identity().windowID, *desktop.windowID(notes, "doc"));
    // Asserted, not merely expected, because the next lines index buttons[1].
    ASSERT_EQ(candidate.elements.buttons.size(), 2U);
    EXPECT_EQ(candidate.elements.buttons[1].title, "Save");
    EXPECT_EQ(candidate.elements.buttons[1].supportsAXPress, true);
    EXPECT_EQ(result.scannedOwners,
              (std::vector<ApplicationProcessIdentity>{*info(notes).processIdentity()}));
}

// Each case replaces one or more readers, then compares the full issue list and the number of
// candidates. Most shortfalls leave the Notes sheet in the result and only add an issue; the
// hierarchy case also loses the candidate.
TEST_F(DialogDiscoveryScan, EveryShortfallBecomesAnIssueInTheOrderItArose) {
    struct Case {
        const char* name;
        std::function<void(DialogDiscoveryReaders&)> arrange;
        Issues expected;
        std::size_t candidates;
    };
    // The pid is known only after launch, so the expected texts are built here and not written as
    // literals.
    const std::string label = "Notes PID " + std::to_string(notes);
    const ServiceApplicationInfo owner = info(notes);
    const std::vector<Case> cases = {
        {"no owner", [](auto& r) { r.focusedOwners = [] { return std::set<std::int32_t>{}; }; }, {}, 0},
        {"a repeated pid",
         [owner](auto& r) { r.applications = [owner] {
                                // The same process listed twice must yield one candidate and no
                                // issue.
                                return std::vector{owner, owner};
                            }; },
         {},
         1},
        {"nine owners",
         [owner](auto& r) {
             r.applications = [owner] {
                 // Nine copies of Notes, of which indexes 1 to 8 get the pids 7001 to 7008. Index
                 // 0 keeps the real pid and is the only one that can produce a dialog.
                 std::vector<ServiceApplicationInfo> catalog(9, owner);
                 for (std::int32_t index = 1; index < 9; ++index)
                     catalog[static_cast<std::size_t>(index)].processIdentifier = 7000 + index;
                 return catalog;
             };
             // The focused set must name the same nine pids as the catalog, so that all of them
             // count as owners.
             r.focusedOwners = [owner] {
                 std::set<std::int32_t> pids{owner.processIdentifier};
                 for (std::int32_t index = 1; index < 9; ++index)
                     pids.insert(7000 + index);
                 return pids;
             };
             // The invented pids have no simulated process behind them, so they answer with an
             // empty reading; Notes alone is read from the desktop.
             r.windows = [owner](std::int32_t pid) {
                 return pid == owner.processIdentifier ? DialogDiscoveryReaders::defaultWindows(pid)
                                                       : DialogDiscoveryReaders::ElementReading{};
             };
             // Returns an unchanged process for whichever pid is asked. Without it the invented
             // owners could add issues of their own to the single one expected.
             r.currentApplication = [owner](std::int32_t pid) {
                 ServiceApplicationInfo same = owner;
                 same.processIdentifier = pid;
                 return std::optional(same);
             };
         },
         {"Owner limit exceeded"},
         1},
        {"17 windows",
         [](auto& r) {
             r.windows = [](std::int32_t pid) {
                 auto reading = DialogDiscoveryReaders::defaultWindows(pid);
                 // Fills the list up to 17 with copies of the real first window. The copies add no
                 // candidates: the sheet is still found once.
                 reading.elements.resize(17, reading.elements.front());
                 return reading;
             };
         },
         {label + ": incomplete AXWindows"},
         1},
        {"300 children",
         [](auto& r) {
             r.children = [](const ulmark::Element& element) {
                 auto reading = DialogLocator::traversalChildren(element);
                 // Only window elements are inflated to 300 children; other roles keep their real
                 // ones. The dialog is then dropped, hence zero candidates.
                 if (element.role() == "AXWindow")
                     reading.elements.resize(300, reading.elements.front());
                 return reading;
             };
         },
         {label + ": incomplete dialog hierarchy"},
         0},
        {"a missing receipt",
         [](auto& r) {
             // The dialog stays a candidate without its receipt, but the scan records that it has
             // no exact parent window.
             r.windowReceipt = [](const auto&, const auto&, std::int64_t) { return std::nullopt; };
         },
         {"Notes: dialog has no exact parent window receipt"},
         1},
        {"the owner changes",
         [owner](auto& r) {
             r.currentApplication = [owner](std::int32_t) {
                 ServiceApplicationInfo relaunched = owner;
                 // Same pid with a different start identity, which is how a relaunched process
                 // that reuses a pid looks. The pid alone would not reveal the change.
                 relaunched.processStartIdentity = *owner.processStartIdentity + 1;
                 return std::optional(relaunched);
             };
         },
         {label + ": owner changed during discovery"},
         1},
        {"the catalog changes",
         [owner](auto& r) {
             // The counter is shared because the lambda is stored in a std::function and may be
             // copied; every copy must advance the same count. The first read lists Notes and
             // later reads list nothing.
             auto calls = std::make_shared<int>(0);
             r.applications = [owner, calls] {
                 return ++*calls == 1 ? std::vector{owner} : std::vector<ServiceApplicationInfo>{};
             };
         },
         {"Dialog owner catalog changed during discovery"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from default readers so that no replacement leaks into the next one.
        // This also drops the clock set in SetUp, so it has to be installed again.
        readers = DialogDiscoveryReaders();
        readers.now = [this] { return now; };
        c.arrange(readers);
        const auto result = scan();
        EXPECT_EQ(result.issues, c.expected);
        EXPECT_EQ(result.candidates.size(), c.candidates);
    }
}

TEST_F(DialogDiscoveryScan, AnUnreadableEnabledStateKeepsTheButtonAsDisabledAndMakesTheScanIncomplete) {
    // Only the enabled state of Save fails to read. The button must keep its place at index 1 and
    // count as disabled, not vanish or pass as enabled.
    desktop.setAttributeFault(el("save").underlyingElement, "AXEnabled",
                              AttributeFault::error(platform::ax::error::cannotComplete));
    const auto result = scan();
    EXPECT_EQ(result.issues, Issues{"Notes: incomplete dialog controls"});
    ASSERT_EQ(result.candidates.size(), 1U);
    EXPECT_FALSE(result.candidates.front().elements.buttons[1].isEnabled);
}

// The catalog holds the Notes pid followed by 8001, 8002 and 8003. Reading the windows of 8002
// adds three seconds to the clock, which exceeds the budget, so 8003 is not scanned.
TEST_F(DialogDiscoveryScan, ABudgetSpentInsideTheThirdOwnerStopsBeforeTheFourthAndIsReportedTwice) {
    const ServiceApplicationInfo owner = info(notes);
    std::vector<ServiceApplicationInfo> catalog;
    for (std::int32_t index = 0; index < 4; ++index) {
        ServiceApplicationInfo entry = owner;
        entry.processIdentifier = index == 0 ? owner.processIdentifier : 8000 + index;
        catalog.push_back(entry);
    }
    readers.applications = [catalog] { return catalog; };
    readers.focusedOwners = [catalog] {
        std::set<std::int32_t> pids;
        for (const auto& entry : catalog)
            pids.insert(entry.processIdentifier);
        return pids;
    };
    // Each listed pid finds its own unchanged entry, so the owners do not count as changed and the
    // deadline is the only shortfall.
    readers.currentApplication = [catalog](std::int32_t pid) {
        for (const auto& entry : catalog) {
            if (entry.processIdentifier == pid)
                return std::optional(entry);
        }
        return std::optional<ServiceApplicationInfo>();
    };
    // The wall clock may jump anywhere: only this continuous clock moves the budget.
    readers.windows = [this](std::int32_t pid) {
        if (pid == 8002)
            now += std::chrono::seconds(3);
        // Even Notes reports no windows here, which keeps dialog issues out of the expected list.
        return DialogDiscoveryReaders::ElementReading{};
    };
    const auto result = scan();
    // The owner during which the time ran out still counts as scanned: three, not two.
    EXPECT_EQ(result.scannedOwners.size(), 3U);
    // Equal issues are kept as separate entries, so the comparison also fixes how often the
    // deadline is reported.
    EXPECT_EQ(result.issues, (Issues{"Discovery deadline exceeded", "Discovery deadline exceeded"}));
}

TEST_F(DialogDiscoveryScan, ListingWithoutHintsAnswersTheFirstDialogWithTheWholeInventory) {
    // No readers are passed, so this test does not use the fixture's fixed clock.
    const auto service = testing::makeTestDialogService(coordinator);
    const DialogElements alone = service->listDialogElements(std::nullopt, std::nullopt);
    ASSERT_TRUE(alone.discovery);
    EXPECT_TRUE(alone.discovery->get().isComplete);
    ASSERT_TRUE(alone.resolvedTarget);
    EXPECT_EQ(alone.resolvedTarget->target().identity().windowID, *desktop.windowID(notes, "doc"));

    // With a second dialog open, the answer still describes the first one, the Notes sheet, but no
    // longer carries a resolved target, since the choice is not unique.
    desktop.launch(alertHost());
    const DialogElements both = service->listDialogElements(std::nullopt, std::nullopt);
    ASSERT_TRUE(both.discovery);
    ASSERT_EQ(both.discovery->get().dialogs.size(), 2U);
    EXPECT_EQ(both.discovery->get().dialogs[0].source(), "focused_owner");
    EXPECT_EQ(both.discovery->get().dialogs[1].source(), "system_alert_host");
    EXPECT_EQ(both.dialogInfo.title, "Save changes?");
    EXPECT_FALSE(both.resolvedTarget);
}

TEST_F(DialogDiscoveryScan, AutomaticChoiceTakesOnlyTheOneExactPressableButton) {
    const auto service = testing::makeTestDialogService(coordinator, readers);
    const auto request = [](const std::string& text) {
        return DialogActionPreparationRequest(DialogTargetSelector(), DialogPreparedActionKind::clickButton,
                                              text);
    };
    // Turns the outcome into one string: message and hint joined by a bar for a refusal, or
    // "chosen" if nothing was thrown. An unexpected success thus shows up as a plain text
    // mismatch.
    const auto refusal = [&](const std::string& text) {
        try {
            platform::MainActor::run(
                [&] { testing::dialogLocator(*service).discoveredActionCandidate(request(text)); });
        } catch (const DesktopActionFailure& failure) {
            return failure.message() + " | " + failure.hint().value_or("");
        }
        return std::string("chosen");
    };
    const auto chosen = platform::MainActor::run(
        [&] { return testing::dialogLocator(*service).discoveredActionCandidate(request("Save")); });
    EXPECT_EQ(chosen.button, el("save"));
    ASSERT_TRUE(chosen.discoveryProof);
    EXPECT_EQ(chosen.discoveryProof->buttonTitle, "Save");
    EXPECT_EQ(chosen.discoveryProof->dialogCount, 1);
    EXPECT_EQ(chosen.target.identity().windowID, *desktop.windowID(notes, "doc"));

    // The pid and window identifier vary with the launch, so the line is assembled from them. The
    // window named is the parent doc, not the sheet.
    const std::string line = "Notes (com.example.notes, PID " + std::to_string(notes) + "), window " +
                             std::to_string(*desktop.windowID(notes, "doc")) +
                             ": Cancel [enabled=true, AXPress=true], Save [enabled=true, AXPress=true]";
    // Titles match by exact case: "save" is refused although Save is enabled and pressable. The
    // hint ends in a space because the place for issues after the candidates is empty.
    EXPECT_EQ(refusal("save"),
              "Automatic click requires one exact enabled AXPress button. | Candidates: " + line + ". ");
    desktop.launch(alertHost());
    // The same request that was chosen above is refused once a second dialog exists, even though
    // that dialog has only an Allow button. The 56 characters cover the message, the space and the
    // bar, leaving the hint out of the comparison.
    EXPECT_EQ(refusal("Save").substr(0, 56), "Automatic dialog discovery is incomplete or ambiguous. |");
}

TEST(DialogDiscoveryRefusal, TheHintListsEveryCandidateAndIssue) {
    // Nothing was found and two issues were recorded, so the hint must say "none" and then join
    // the issues with semicolons in their given order.
    DialogLocator::DiscoveryScan empty{{}, {}, {"Owner limit exceeded", "Discovery deadline exceeded"}};
    const DesktopActionFailure refusal = testing::DialogServiceInternals::discoveryRefusal(
        empty, "No active dialog found in incomplete discovery.");
    EXPECT_EQ(refusal.message(), "No active dialog found in incomplete discovery.");
    EXPECT_EQ(refusal.hint(), "Candidates: none. Owner limit exceeded; Discovery deadline exceeded");
    EXPECT_EQ(refusal.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);
    EXPECT_FALSE(refusal.standardErrorCode());
}

} // namespace
} // namespace dialog_discovery_scan_tests
} // namespace tovik::automation
