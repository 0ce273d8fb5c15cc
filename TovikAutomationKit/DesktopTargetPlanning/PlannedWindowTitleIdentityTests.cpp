// A window mutation planned by a window's title pins the window titled so: never "Quarterly
// Report" for "Report", whether it is open alone or beside "Report"; windows whose titles only
// contain the title are named and none is taken.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/ScopedLocale.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+MutationPlanners.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/MutationPlanningTesting.hpp"

namespace tovik::automation {
namespace planned_window_title_identity_tests {
namespace {

using DesktopTargetPlanning::WindowMutationIntent;
using DesktopTargetPlanning::WindowMutationPlanner;
using DesktopTargetPlanning::WindowSelectionPolicy;
using Error = DesktopTargetPlanningError;
using MatchKind = SelectorResolutionProof::MatchKind;
using Selector = InteractionTargetSelector;
using testing::pinnedWindow;
using testing::runningApplication;

constexpr std::int32_t kWriter = 640;
const ApplicationProcessIdentity kWriterGeneration{kWriter, 4321};

struct PlannedTitleCase {
    const char* name;
    std::vector<std::string> titles; // window ids 11, 12, … in order
    std::string asked;
    // The window planned, with the kind its proof names; or the refusal.
    std::optional<std::int64_t> windowID;
    MatchKind kind = MatchKind::exactWindowTitle;
    std::optional<Error> refusal;
};

TEST(PlannedWindowTitleIdentity, ATitleNamesTheWindowTitledSoAndNeverOneWhoseTitleOnlyHoldsIt) {
    const platform::testing::ScopedLocale locale{"en_US"};
    const std::vector<PlannedTitleCase> cases = {
        {"only a title that holds it", {"Quarterly Report"}, "Report", std::nullopt, MatchKind::exactWindowTitle,
         Error::windowNotFound("title 'Report'", {11})},
        {"beside the one titled so", {"Quarterly Report", "Report"}, "Report", 12, MatchKind::exactWindowTitle,
         std::nullopt},
        {"spelled as asked outranks another case", {"REPORT", "Report"}, "Report", 12,
         MatchKind::exactWindowTitle, std::nullopt},
        {"in any case", {"Quarterly Report", "REPORT"}, "report", 12, MatchKind::exactWindowTitle, std::nullopt},
        {"two titled so", {"Report", "Quarterly Report", "Report"}, "Report", std::nullopt,
         MatchKind::exactWindowTitle, Error::ambiguousWindow("title 'Report'", {11, 13})},
        {"a title that only states more", {"Quarterly Report", "Report (2)"}, "Report", 12,
         MatchKind::partialWindowTitle, std::nullopt},
        {"two that state more", {"Inbox (1)", "Inbox (2)"}, "inbox", std::nullopt, MatchKind::exactWindowTitle,
         Error::ambiguousWindow("title containing 'inbox'", {11, 12})},
        {"a title that runs on in words", {"Report Draft"}, "Report", std::nullopt, MatchKind::exactWindowTitle,
         Error::windowNotFound("title 'Report'", {11})},
        {"nothing holds it", {"Inbox"}, "Report", std::nullopt, MatchKind::exactWindowTitle,
         Error::windowNotFound("title containing 'Report'", {})},
    };
    for (const PlannedTitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScriptedApplications apps;
        apps.running = {runningApplication(kWriter, 4321, "Writer", "com.example.Writer")};
        testing::ScriptedWindows windows;
        std::int64_t id = 11;
        for (const std::string& title : c.titles)
            windows.add(kWriter, pinnedWindow(id++, title, kWriterGeneration));
        const WindowMutationPlanner planner(apps.planner(true, false), windows.provider());
        const Selector selector("Writer", std::nullopt, std::nullopt, c.asked);
        const WindowSelectionPolicy policy =
            WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::general);
        if (c.refusal) {
            EXPECT_EQ(testing::planningError([&] { (void)planner.plan(selector, policy); }), *c.refusal);
            continue;
        }
        const auto plan = planner.plan(selector, policy);
        EXPECT_EQ(plan.identity.windowID, *c.windowID);
        ASSERT_TRUE(plan.selectorProof);
        EXPECT_EQ(plan.selectorProof->matchKind, c.kind);
        EXPECT_EQ(plan.selectorProof->winningCandidateCount, 1);
        EXPECT_FALSE(plan.selectorProof->hasWinningTie);
    }
}

} // namespace
} // namespace planned_window_title_identity_tests
} // namespace tovik::automation
