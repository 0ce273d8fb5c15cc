// Exact dialog targeting over the simulated desktop through the live application service.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/DialogPreparedActions/DialogTestFixtures.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace dialog_targeted_candidates_tests {
namespace {

using platform::Rect;
using platform::sim::Desktop;
using Membership = DialogLocator::DialogCandidateMembership;

Desktop::WindowSpec sheetSpec() {
    Desktop::WindowSpec sheet{.name = "ask", .title = "", .frame = Rect(120, 140, 300, 100)};
    sheet.chrome = false;
    sheet.children = {{.name = "keep", .role = "AXButton", .title = "Keep", .frame = Rect(10, 60, 80, 24)}};
    return sheet;
}

Desktop::AppSpec reportApp() {
    Desktop::WindowSpec first{.name = "first", .title = "Report one", .frame = Rect(100, 100, 600, 400)};
    first.chrome = false;
    first.sheets = {sheetSpec()};
    first.children = {
        {.name = "alert", .role = "AXGroup", .subrole = "AXAlert", .frame = Rect(20, 20, 200, 80)}};
    Desktop::WindowSpec second{.name = "second", .title = "Report two", .frame = Rect(150, 150, 600, 400)};
    second.chrome = false;
    return Desktop::AppSpec{
        .bundleIdentifier = "com.example.report", .name = "Report", .windows = {first, second}};
}

// "<message> | <hint>" of the refusal `fn` throws; "ok" when it throws none.
std::string targetedRefusalText(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const DesktopActionFailure& failure) {
        return failure.message() + " | " + failure.hint().value_or("");
    }
    return "ok";
}

class DialogTargeting : public ::testing::Test {
protected:
    void SetUp() override {
        pid = desktop.launch(reportApp());
        desktop.activate(pid);
        service = testing::makeTestDialogService(
            coordinator, {},
            std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                 std::make_shared<NoopAutomationFeedbackClient>()));
    }
    std::vector<DialogLocator::TargetedDialogCandidate> candidates(const DialogTargetSelector& selector) {
        return platform::MainActor::run([&] {
            return testing::dialogLocator(*service).targetedDialogCandidates(selector,
                                                                             Membership::structuralOnly);
        });
    }
    std::int64_t windowID(const std::string& name) const { return *desktop.windowID(pid, name); }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    // The desktop's backends hold its reads still; the application service's reads run on these
    // lanes, drained before the desktop goes.
    testing::HeldDetachedReads detachedReads;
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int32_t pid = 0;
    std::shared_ptr<DialogService> service;
};

TEST_F(DialogTargeting, ASheetBesideAnAlertGivesTwoCandidatesOfOneWindow) {
    const auto found = candidates(DialogTargetSelector(std::nullopt, pid));
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].target.identity().windowID, windowID("first"));
    EXPECT_EQ(found[1].target.identity().windowID, windowID("first"));
    EXPECT_EQ(targetedRefusalText([&] {
                  throw DialogLocator::dialogCandidateRefusal(DialogTargetSelector(std::nullopt, pid), found);
              }),
              "Dialog target is ambiguous across 2 eligible dialogs. | Candidate window IDs: " +
                  std::to_string(windowID("first")) +
                  ". Name one of those windows by its id, or a more exact selector.");
}

TEST_F(DialogTargeting, SelectorsThatNameNoSingleWindowAreRefusedWithTheirIds) {
    const std::string ids = std::to_string(std::min(windowID("first"), windowID("second"))) + ", " +
                            std::to_string(std::max(windowID("first"), windowID("second")));
    struct Case {
        DialogTargetSelector selector;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {DialogTargetSelector(), "Targeted dialog lookup requires an app, PID, or window selector. | Omit "
                                 "the target for a foreground "
                                 "read-only list, or provide an exact owner."},
        {DialogTargetSelector(std::nullopt, pid, std::nullopt, "report"),
         "The dialog window selector is ambiguous across 2 windows. | Candidate window IDs: " + ids +
             ". Name one of those windows by its id."},
        {DialogTargetSelector(std::nullopt, pid, std::nullopt, std::nullopt, 9),
         "The dialog window selector matched no exact window. | Candidate window IDs: none. Name the dialog's "
         "window by its id."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(targetedRefusalText([&] { candidates(c.selector); }), c.expected);
    }
}

TEST_F(DialogTargeting, AWindowTitleSelectsTheWindowTitledSoOrTheApplicationsOneWindowHoldingIt) {
    // Beside "Report one" and "Report two", windows titled "Report", "Quarterly Report" and
    // "Résumé" (written with combining accents), each asking something in a sheet.
    const auto open = [&](const std::string& name, const std::string& title, double y) {
        Desktop::WindowSpec window{.name = name, .title = title, .frame = Rect(200, y, 500, 300)};
        window.chrome = false;
        Desktop::WindowSpec sheet = sheetSpec();
        sheet.name = name + ".ask";
        sheet.children.front().name = name + ".keep";
        window.sheets = {sheet};
        desktop.openWindow(pid, window);
    };
    open("report", "Report", 200);
    open("quarterly", "Quarterly Report", 250);
    open("resume", "Re\u0301sume\u0301", 300);
    const auto ids = [&](std::vector<std::string> names) {
        std::vector<std::int64_t> sorted;
        for (const auto& name : names)
            sorted.push_back(windowID(name));
        std::sort(sorted.begin(), sorted.end());
        std::string joined;
        for (const auto id : sorted)
            joined += (joined.empty() ? "" : ", ") + std::to_string(id);
        return joined;
    };
    const auto ambiguous = [&](std::vector<std::string> names) {
        return "The dialog window selector is ambiguous across " + std::to_string(names.size()) +
               " windows. | Candidate window IDs: " + ids(names) + ". Name one of those windows by its id.";
    };
    const auto chosen = [&](const std::string& title) {
        const auto found = candidates(DialogTargetSelector(std::nullopt, pid, std::nullopt, title));
        return found.size() == 1 ? found.front().target.identity().windowID : std::int64_t{0};
    };
    // The exact title wins over every title that holds it; the selector is trimmed, and
    // canonically equivalent titles are one. A title held by one window alone names that window
    // only where it begins the window's title and the rest only states more: "Quarterly Report"
    // is another document than "Quarterly".
    EXPECT_EQ(chosen("Report"), windowID("report"));
    EXPECT_EQ(chosen(" Report "), windowID("report"));
    EXPECT_EQ(
        targetedRefusalText(
            [&] { candidates(DialogTargetSelector(std::nullopt, pid, std::nullopt, "Quarterly")); }),
        "The dialog window selector names no window by its title; the title of window " +
            std::to_string(windowID("quarterly")) +
            ", \"Quarterly Report\", only contains it. | Name the dialog's window by its whole title or by "
            "its id.");
    EXPECT_EQ(chosen("R\u00e9sum\u00e9"), windowID("resume"));
    // Case counts for the exact title: written otherwise it names none, and the windows that hold
    // it are named. Accents count as well.
    EXPECT_EQ(targetedRefusalText([&] { candidates(DialogTargetSelector(std::nullopt, pid, std::nullopt, "report")); }),
              ambiguous({"first", "second", "report", "quarterly"}));
    EXPECT_EQ(targetedRefusalText([&] { candidates(DialogTargetSelector(std::nullopt, pid, std::nullopt, "Resume")); }),
              "The dialog window selector matched no exact window. | Candidate window IDs: none. Name the "
              "dialog's window by its id.");
    // Beside "REPORT", the receipt would take both for the title: nothing is chosen.
    open("shouting", "REPORT", 350);
    EXPECT_EQ(targetedRefusalText([&] { candidates(DialogTargetSelector(std::nullopt, pid, std::nullopt, "Report")); }),
              ambiguous({"first", "second", "report", "quarterly", "shouting"}));
}

TEST_F(DialogTargeting, RevalidationRefusesADialogClosedAndReopenedInTheSameWindow) {
    const auto found = candidates(DialogTargetSelector(std::nullopt, pid, windowID("first")));
    ASSERT_EQ(found.size(), 2U);
    desktop.destroyElement(pid, "alert");
    const auto retained = candidates(DialogTargetSelector(std::nullopt, pid, windowID("first")));
    ASSERT_EQ(retained.size(), 1U);
    const auto& candidate = retained.front();
    platform::MainActor::run([&] {
        EXPECT_EQ(testing::dialogLocator(*service)
                      .revalidateDialogTarget(candidate.target, candidate.window, candidate.dialog, "AXPress")
                      .dialog,
                  candidate.dialog);
    });
    desktop.closeWindow(*desktop.windowID(pid, "ask"));
    desktop.openSheet(static_cast<std::uint32_t>(windowID("first")), sheetSpec());
    EXPECT_EQ(
        targetedRefusalText([&] {
            platform::MainActor::run([&] {
                testing::dialogLocator(*service).revalidateDialogTarget(candidate.target, candidate.window,
                                                                        candidate.dialog, "AXPress");
            });
        }),
        "Prepared dialog or sheet changed before AXPress. | List the dialog again and prepare a fresh exact "
        "action.");
}

TEST(DialogTargetRefusals, EmptyCandidateSetsNameTheWindowAndOnlyAGivenProcess) {
    EXPECT_EQ(targetedRefusalText([] {
                  throw DialogLocator::dialogCandidateRefusal(DialogTargetSelector(std::nullopt, 812, 4711),
                                                              {});
              }),
              "No dialog matched the selected target. | Window ID 4711 did not retain a structural dialog. "
              "If it is a "
              "blank-title transient sheet CGWindow, use the titled parent AX window ID for PID 812 from "
              "window list.");
    EXPECT_EQ(targetedRefusalText([] {
                  throw DialogLocator::dialogCandidateRefusal(
                      DialogTargetSelector("Report", std::nullopt, 4711), {});
              }),
              "No dialog matched the selected target. | Window ID 4711 did not retain a structural dialog. "
              "If it is a "
              "blank-title transient sheet CGWindow, use the titled parent AX window ID from window list.");
    EXPECT_EQ(
        targetedRefusalText(
            [] { throw DialogLocator::dialogCandidateRefusal(DialogTargetSelector("Report"), {}); }),
        "No dialog matched the selected target. | Candidate window IDs: none. Name the dialog's window by "
        "its id, or a more exact selector.");
}

TEST(DialogTargetDetails, LargeStartIdentitiesStayExactInBothKeys) {
    const std::uint64_t start = (std::uint64_t{1} << 53) + 1;
    const UIAutomationTarget::ExactWindow target(
        WindowMutationIdentity{4711, 812, start, Rect(0, 0, 10, 10), false}, Rect(0, 0, 10, 10),
        std::nullopt);
    const auto details = DialogLocator::dialogTargetDetails(target);
    EXPECT_EQ(details.at("process_start_identity"), "9007199254740993");
    EXPECT_EQ(details.at("process_start_identity_decimal"), "9007199254740993");
    EXPECT_EQ(details.at("pid"), "812");
    EXPECT_EQ(details.at("window_id"), "4711");
}

// The live application service, with its answers rewritten by a test.
class RewritingDialogApplications final : public ApplicationServiceProtocol {
public:
    using ApplicationServiceProtocol::activateApplication;
    using ApplicationServiceProtocol::launchApplication;
    using ApplicationServiceProtocol::quitApplication;

    explicit RewritingDialogApplications(std::shared_ptr<ApplicationServiceProtocol> live)
        : live_(std::move(live)) {}

    // The n-th find (counted from 1) and its live answer.
    std::function<ServiceApplicationInfo(std::int64_t, ServiceApplicationInfo)> rewriteFound =
        [](std::int64_t, ServiceApplicationInfo found) { return found; };
    std::function<std::vector<ServiceWindowInfo>(std::vector<ServiceWindowInfo>)> rewriteWindows =
        [](std::vector<ServiceWindowInfo> windows) { return windows; };

    UnifiedToolOutput<ServiceApplicationListData> listApplications() override {
        return live_->listApplications();
    }
    ServiceApplicationInfo findApplication(const std::string& identifier) override {
        return rewriteFound(++finds_, live_->findApplication(identifier));
    }
    UnifiedToolOutput<ServiceWindowListData> listWindows(const std::string& for_,
                                                         std::optional<float> timeout) override {
        auto listed = live_->listWindows(for_, timeout);
        listed.data.windows = rewriteWindows(listed.data.windows);
        return listed;
    }
    ServiceApplicationInfo getFrontmostApplication() override { return live_->getFrontmostApplication(); }
    bool isApplicationRunning(const std::string& identifier) override {
        return live_->isApplicationRunning(identifier);
    }
    ServiceApplicationInfo launchApplication(const std::string& identifier) override {
        return live_->launchApplication(identifier);
    }
    void activateApplication(const std::string& identifier) override {
        live_->activateApplication(identifier);
    }
    bool quitApplication(const std::string& identifier, bool force) override {
        return live_->quitApplication(identifier, force);
    }
    void hideApplication(const std::string& identifier) override { live_->hideApplication(identifier); }
    void unhideApplication(const std::string& identifier) override { live_->unhideApplication(identifier); }
    void hideOtherApplications(const std::string& identifier) override {
        live_->hideOtherApplications(identifier);
    }
    void showAllApplications() override { live_->showAllApplications(); }

private:
    std::shared_ptr<ApplicationServiceProtocol> live_;
    std::int64_t finds_ = 0;
};

class DialogTargetingRewritten : public DialogTargeting {
protected:
    void SetUp() override {
        DialogTargeting::SetUp();
        applications = std::make_shared<RewritingDialogApplications>(std::make_shared<ApplicationService>(
            std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>()));
        service = testing::makeTestDialogService(coordinator, {}, applications);
    }
    std::shared_ptr<RewritingDialogApplications> applications;
};

TEST_F(DialogTargetingRewritten, AnOwnerThatIsAnotherProcessOrGenerationAfterPlanningIsRefused) {
    applications->rewriteFound = [](std::int64_t, ServiceApplicationInfo found) {
        found.processIdentifier += 1;
        return found;
    };
    EXPECT_EQ(
        targetedRefusalText([&] { candidates(DialogTargetSelector(std::nullopt, pid)); }),
        "The selected PID no longer identifies the same application. | List the dialog again and prepare a "
        "fresh exact action.");

    // The owner is found again after its windows were walked: by then it is another generation.
    applications->rewriteFound =
        [firstFind = std::optional<std::int64_t>()](std::int64_t find, ServiceApplicationInfo found) mutable {
            if (!firstFind)
                firstFind = find;
            if (find > *firstFind && found.processStartIdentity)
                found.processStartIdentity = *found.processStartIdentity + 1;
            return found;
        };
    EXPECT_EQ(
        targetedRefusalText([&] { candidates(DialogTargetSelector(std::nullopt, pid)); }),
        "Dialog owner changed process generation during planning. | List the application and dialog again "
        "before retrying.");
}

// Without a window selector every listed window is walked; one that cannot prove it is the same
// window of the same generation is left out without a word.
TEST_F(DialogTargetingRewritten, WindowsThatCannotProveTheirReceiptAreSkippedSilently) {
    const std::int64_t first = windowID("first");
    using Rewrite = std::function<void(ServiceWindowInfo&)>;
    const std::vector<std::pair<std::string, Rewrite>> rewrites = {
        {"no identity", [](ServiceWindowInfo& window) { window.mutationIdentity = std::nullopt; }},
        {"another generation",
         [](ServiceWindowInfo& window) { window.mutationIdentity->ownerProcessStartIdentity += 1; }},
        {"another owner",
         [](ServiceWindowInfo& window) { window.mutationIdentity->ownerProcessIdentifier += 1; }},
        {"moved since its capture",
         [](ServiceWindowInfo& window) { window.bounds = window.bounds.offsetBy(1, 0); }},
        {"no captured bounds",
         [](ServiceWindowInfo& window) { window.mutationIdentity->capturedBounds = std::nullopt; }},
    };
    for (const auto& [name, rewrite] : rewrites) {
        SCOPED_TRACE(name);
        applications->rewriteWindows = [first, rewrite](std::vector<ServiceWindowInfo> windows) {
            for (auto& window : windows)
                if (window.windowID == first && window.mutationIdentity)
                    rewrite(window);
            return windows;
        };
        EXPECT_TRUE(candidates(DialogTargetSelector(std::nullopt, pid)).empty());
    }
    applications->rewriteWindows = [](std::vector<ServiceWindowInfo> windows) { return windows; };
    EXPECT_EQ(candidates(DialogTargetSelector(std::nullopt, pid)).size(), 2U);
}

TEST_F(DialogTargeting, AUniqueWindowProofNeedsTheCandidatesOwnWindowAmongTheCandidates) {
    desktop.destroyElement(pid, "alert");
    const auto found = candidates(DialogTargetSelector(std::nullopt, pid));
    ASSERT_EQ(found.size(), 1U);
    const auto& candidate = found.front();
    EXPECT_EQ(
        targetedRefusalText([&] { DialogLocator::resolvedTargetWithUniqueWindowProof(candidate, {}); }),
        "The unique dialog window disappeared during selector proof. | List the dialog again and prepare a "
        "fresh exact action.");
    // Among the candidates, the window gets its automatic proof.
    const auto proven = DialogLocator::resolvedTargetWithUniqueWindowProof(candidate, found);
    EXPECT_NE(proven, candidate.resolvedTarget);
    // A candidate already proven by its window id keeps its evidence unchanged.
    const auto byID = candidates(DialogTargetSelector(std::nullopt, pid, windowID("first")));
    ASSERT_EQ(byID.size(), 1U);
    EXPECT_EQ(DialogLocator::resolvedTargetWithUniqueWindowProof(byID.front(), {}),
              byID.front().resolvedTarget);
}

} // namespace
} // namespace dialog_targeted_candidates_tests
} // namespace tovik::automation
