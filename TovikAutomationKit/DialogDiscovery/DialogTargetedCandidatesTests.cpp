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
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DialogActionsAndFileDialogs/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/DialogActionsAndFileDialogs/DialogTestFixtures.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogService.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogServiceTesting.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/TypingAndInputDrivers/SyntheticInputDriver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace dialog_targeted_candidates_tests {
namespace {

using platform::Rect;
using platform::sim::Desktop;
using Membership = DialogService::DialogCandidateMembership;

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
    std::vector<DialogService::TargetedDialogCandidate> candidates(const DialogTargetSelector& selector) {
        return platform::MainActor::run(
            [&] { return service->targetedDialogCandidates(selector, Membership::structuralOnly); });
    }
    std::int64_t windowID(const std::string& name) const { return *desktop.windowID(pid, name); }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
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
                  throw DialogService::dialogCandidateRefusal(DialogTargetSelector(std::nullopt, pid), found);
              }),
              "Dialog target is ambiguous across 2 eligible dialogs. | Candidate window IDs: " +
                  std::to_string(windowID("first")) + ". Add --window-id or a more exact selector.");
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
             ". Use one exact --window-id."},
        {DialogTargetSelector(std::nullopt, pid, std::nullopt, std::nullopt, 9),
         "The dialog window selector matched no exact window. | Candidate window IDs: none. Use one exact "
         "--window-id."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(targetedRefusalText([&] { candidates(c.selector); }), c.expected);
    }
}

TEST_F(DialogTargeting, RevalidationRefusesADialogClosedAndReopenedInTheSameWindow) {
    const auto found = candidates(DialogTargetSelector(std::nullopt, pid, windowID("first")));
    ASSERT_EQ(found.size(), 2U);
    desktop.destroyElement(pid, "alert");
    const auto retained = candidates(DialogTargetSelector(std::nullopt, pid, windowID("first")));
    ASSERT_EQ(retained.size(), 1U);
    const auto& candidate = retained.front();
    platform::MainActor::run([&] {
        EXPECT_EQ(
            service->revalidateDialogTarget(candidate.target, candidate.window, candidate.dialog, "AXPress")
                .dialog,
            candidate.dialog);
    });
    desktop.closeWindow(*desktop.windowID(pid, "ask"));
    desktop.openSheet(static_cast<std::uint32_t>(windowID("first")), sheetSpec());
    EXPECT_EQ(
        targetedRefusalText([&] {
            platform::MainActor::run([&] {
                service->revalidateDialogTarget(candidate.target, candidate.window, candidate.dialog,
                                                "AXPress");
            });
        }),
        "Prepared dialog or sheet changed before AXPress. | List the dialog again and prepare a fresh exact "
        "action.");
}

TEST(DialogTargetRefusals, EmptyCandidateSetsNameTheWindowAndOnlyAGivenProcess) {
    EXPECT_EQ(targetedRefusalText([] {
                  throw DialogService::dialogCandidateRefusal(DialogTargetSelector(std::nullopt, 812, 4711),
                                                              {});
              }),
              "No dialog matched the selected target. | Window ID 4711 did not retain a structural dialog. "
              "If it is a "
              "blank-title transient sheet CGWindow, use the titled parent AX window ID for PID 812 from "
              "window list.");
    EXPECT_EQ(targetedRefusalText([] {
                  throw DialogService::dialogCandidateRefusal(
                      DialogTargetSelector("Report", std::nullopt, 4711), {});
              }),
              "No dialog matched the selected target. | Window ID 4711 did not retain a structural dialog. "
              "If it is a "
              "blank-title transient sheet CGWindow, use the titled parent AX window ID from window list.");
    EXPECT_EQ(targetedRefusalText(
                  [] { throw DialogService::dialogCandidateRefusal(DialogTargetSelector("Report"), {}); }),
              "No dialog matched the selected target. | Candidate window IDs: none. Add --window-id or a "
              "more exact "
              "selector.");
}

TEST(DialogTargetDetails, LargeStartIdentitiesStayExactInBothKeys) {
    const std::uint64_t start = (std::uint64_t{1} << 53) + 1;
    const UIAutomationTarget::ExactWindow target(
        WindowMutationIdentity{4711, 812, start, Rect(0, 0, 10, 10), false}, Rect(0, 0, 10, 10),
        std::nullopt);
    const auto details = DialogService::dialogTargetDetails(target);
    EXPECT_EQ(details.at("process_start_identity"), "9007199254740993");
    EXPECT_EQ(details.at("process_start_identity_decimal"), "9007199254740993");
    EXPECT_EQ(details.at("pid"), "812");
    EXPECT_EQ(details.at("window_id"), "4711");
}

} // namespace
} // namespace dialog_targeted_candidates_tests
} // namespace tovik::automation
