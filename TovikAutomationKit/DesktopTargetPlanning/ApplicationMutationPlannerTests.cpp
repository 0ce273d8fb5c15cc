#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+MutationPlanners.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/MutationPlanningTesting.hpp"

namespace tovik::automation {
namespace {

using DesktopTargetPlanning::ApplicationMutationPlan;
using DesktopTargetPlanning::InventoryCompleteness;
using Error = DesktopTargetPlanningError;
using MatchKind = SelectorResolutionProof::MatchKind;
using testing::ending;
using testing::planningError;
using testing::ProviderFailureRow;
using testing::runningApplication;

constexpr std::int32_t kMail = 4242;
constexpr std::uint64_t kMailStart = 1700000000000001;
const ApplicationProcessIdentity kMailGeneration{kMail, kMailStart};
const std::string kMailGone = "planning: Application PID 4242 disappeared or changed process generation.";

class ApplicationMutationPlannerTest : public ::testing::Test {
protected:
    ApplicationMutationPlannerTest() {
        apps.running = {runningApplication(kMail, kMailStart, "Mail", "com.example.Mail"),
                        runningApplication(77, 7700, "Calendar", "com.example.Calendar")};
    }

    // Each row's failure is thrown by the read named `read`; `plan` must end as the row says.
    void expectEndings(const std::vector<ProviderFailureRow>& rows, const std::string& read,
                       const std::function<void()>& plan) {
        for (const ProviderFailureRow& row : rows) {
            SCOPED_TRACE(row.name);
            apps.onRead = [&](const std::string& current) {
                if (current == read)
                    row.failure();
            };
            EXPECT_EQ(ending(plan), row.ending);
        }
        apps.onRead = nullptr;
    }

    testing::ScriptedApplications apps;
};

TEST_F(ApplicationMutationPlannerTest, PlansAnExactMatchWithItsProofAndRevalidatesIt) {
    const ApplicationMutationPlan plan = apps.planner().plan(" Mail ");
    EXPECT_EQ(apps.calls, (std::vector<std::string>{"inventory", "find PID:4242"}));
    // The application as the revalidating read returned it.
    EXPECT_EQ(plan.application, apps.find("PID:4242"));
    EXPECT_EQ(plan.processIdentity, kMailGeneration);
    EXPECT_EQ(plan.target(), "PID:4242");
    const SelectorResolutionProof& proof = plan.selectorProof;
    EXPECT_EQ(proof.scope, SelectorResolutionProof::Scope::application);
    EXPECT_EQ(proof.normalizedSelector, "Mail");
    EXPECT_EQ(proof.matchKind, MatchKind::exactName);
    EXPECT_EQ(proof.matchPrecedence, 3);
    EXPECT_EQ(proof.selectedProcessIdentity, kMailGeneration);
    EXPECT_EQ(proof.selectedWindowIdentity, std::nullopt);
    EXPECT_EQ(proof.candidateCount, 2);
    EXPECT_EQ(proof.winningCandidateCount, 1);
    EXPECT_FALSE(proof.hasWinningTie);
    EXPECT_EQ(proof.candidateSetSHA256.size(), 64u);

    EXPECT_EQ(plan.expectedTargetIdentity(), DesktopTargetIdentity(kMailGeneration));
    ApplicationMutationPlan unpinned = plan;
    unpinned.processIdentity.processIdentifier = 0;
    EXPECT_EQ(testing::thrown<DesktopTargetIdentityError>([&] { unpinned.expectedTargetIdentity(); }),
              DesktopTargetIdentityError::invalidProcessIdentifier());

    EXPECT_EQ(apps.planner().plan("com.example.Calendar").selectorProof.matchKind,
              MatchKind::bundleIdentifier);
    // A process id without a direct read goes through the inventory, twice.
    apps.calls.clear();
    const ApplicationMutationPlan byPID = apps.planner(false).plan(kMail);
    EXPECT_EQ(byPID.selectorProof.matchKind, MatchKind::processIdentifier);
    EXPECT_EQ(byPID.selectorProof.matchPrecedence, 0);
    EXPECT_EQ(byPID.selectorProof.normalizedSelector, "PID:4242");
    EXPECT_EQ(apps.calls, (std::vector<std::string>{"inventory", "inventory"}));
}

TEST_F(ApplicationMutationPlannerTest, APIDSelectorIsReadDirectlyAndKeepsItsLetterCase) {
    const ApplicationMutationPlan plan = apps.planner().plan("pid:4242");
    EXPECT_EQ(apps.calls, (std::vector<std::string>{"find pid:4242", "find PID:4242"}));
    EXPECT_EQ(plan.selectorProof.normalizedSelector, "pid:4242");
    EXPECT_EQ(plan.selectorProof.candidateCount, 1);
    EXPECT_EQ(plan.processIdentity, kMailGeneration);
}

TEST_F(ApplicationMutationPlannerTest, SelectorsAreValidatedAndMatchedForMutation) {
    using Selector = InteractionTargetSelector::ValidationError;
    EXPECT_EQ(planningError([&] { apps.planner().plan(" \n"); }),
              Error::invalidSelector(Selector::emptyApplication()));
    EXPECT_EQ(planningError([&] { apps.planner().plan(0); }),
              Error::invalidSelector(Selector::invalidProcessIdentifier()));
    EXPECT_EQ(planningError([&] { apps.planner().plan("PID:0"); }),
              Error::invalidSelector(Selector::invalidApplicationProcessIdentifier()));
    EXPECT_EQ(planningError([&] { apps.planner().plan("Mai"); }),
              Error::unsupportedApplicationIdentifier("Mai", {kMail}));
    apps.running.push_back(runningApplication(90, 9000, "Mail Copy", "com.example.Mail"));
    EXPECT_EQ(planningError([&] { apps.planner().plan("com.example.Mail"); }),
              Error::ambiguousApplication("com.example.Mail", {90, kMail}));
}

TEST_F(ApplicationMutationPlannerTest, ItRefusesAGenerationItCannotPinOrDidNotExpect) {
    apps.running[0].processStartIdentity = 0;
    EXPECT_EQ(planningError([&] { apps.planner().plan("Mail"); }), Error::invalidProcessIdentity(kMail, 0));
    EXPECT_EQ(planningError([&] { apps.planner().plan("PID:4242"); }),
              Error::invalidProcessIdentity(kMail, 0));
    apps.running[0].processStartIdentity.reset();
    EXPECT_EQ(planningError([&] { apps.planner().plan("Mail"); }), Error::missingProcessIdentity(kMail));
    apps.running[0].processStartIdentity = kMailStart;

    // Found, but not the generation the caller holds: the caller's identity is named.
    const ApplicationProcessIdentity older{kMail, kMailStart - 1};
    for (const std::string identifier : {"Mail", "PID:4242"}) {
        EXPECT_EQ(planningError([&] { apps.planner().plan(identifier, older); }),
                  Error::staleApplication(older));
        EXPECT_EQ(planningError([&] { apps.planner(false).plan(identifier, older); }),
                  Error::staleApplication(older));
    }
    EXPECT_EQ(apps.planner().plan("Mail", kMailGeneration).processIdentity, kMailGeneration);
}

TEST_F(ApplicationMutationPlannerTest, APartialInventoryNeedsADirectReadWhoseProofStillHolds) {
    apps.completeness = InventoryCompleteness::partial;
    apps.warnings = {"Calendar did not answer", "A helper was skipped"};
    EXPECT_EQ(
        planningError([&] { apps.planner(false).plan("Mail"); }),
        Error::incompleteApplicationInventory("Mail", {"Calendar did not answer", "A helper was skipped"}));
    EXPECT_EQ(
        planningError([&] { apps.planner(false).plan("Mail"); })->message(),
        "Application inventory was incomplete while resolving 'Mail'. Calendar did not answer; A helper "
        "was skipped");

    // "complete" with a warning is not complete either.
    apps.completeness = InventoryCompleteness::complete;
    apps.warnings = {"late"};
    EXPECT_EQ(planningError([&] { apps.planner(false).plan("Mail"); }),
              Error::incompleteApplicationInventory("Mail", {"late"}));

    // With a direct read, the proof the application carries decides.
    apps.calls.clear();
    const ApplicationMutationPlan plan = apps.planner().plan("Mail");
    EXPECT_EQ(apps.calls, (std::vector<std::string>{"inventory", "find Mail", "find PID:4242"}));
    EXPECT_EQ(plan.selectorProof, apps.find("Mail").selectorResolutionProofs->front());
    EXPECT_EQ(plan.processIdentity, kMailGeneration);

    apps.findCarriesProof = false;
    EXPECT_EQ(planningError([&] { apps.planner().plan("Mail"); }),
              Error::applicationInventoryUnavailable("Mail"));
    apps.findCarriesProof = true;
    // A proof of another selector proves nothing; the first proof that holds is taken.
    const SelectorResolutionProof byBundle = *apps.find("com.example.Mail").selectorResolutionProofs->begin();
    const SelectorResolutionProof byName = *apps.find("Mail").selectorResolutionProofs->begin();
    apps.proofsOverride = std::vector{byBundle};
    EXPECT_EQ(planningError([&] { apps.planner().plan("Mail"); }),
              Error::applicationInventoryUnavailable("Mail"));
    apps.proofsOverride = std::vector{byBundle, byName, byBundle};
    EXPECT_EQ(apps.planner().plan("Mail").selectorProof, byName);
    apps.proofsOverride.reset();
    // The direct read's match is refused by kind as over a complete inventory.
    EXPECT_EQ(planningError([&] { apps.planner().plan("Mai"); }),
              Error::unsupportedApplicationIdentifier("Mai", {kMail}));
}

TEST_F(ApplicationMutationPlannerTest, RevalidationRefusesAnyChangeOfGenerationOrProof) {
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct read" : "inventory read");
        apps.running[0] = runningApplication(kMail, kMailStart, "Mail", "com.example.Mail");
        const ApplicationMutationPlan plan = apps.planner(direct).plan("Mail");

        // The fresh application is taken, the identity and proof are kept.
        apps.running[0].isActive = true;
        const ApplicationMutationPlan fresh = apps.planner(direct).revalidate(plan);
        EXPECT_TRUE(fresh.application.isActive);
        EXPECT_EQ(fresh.processIdentity, plan.processIdentity);
        EXPECT_EQ(fresh.selectorProof, plan.selectorProof);

        // Relaunched under the same pid: the old identity is named.
        apps.running[0].processStartIdentity = kMailStart + 5;
        EXPECT_EQ(planningError([&] { apps.planner(direct).revalidate(plan); }),
                  Error::staleApplication(kMailGeneration));
        // Renamed, so the proof's selector no longer matches it.
        apps.running[0].processStartIdentity = kMailStart;
        apps.running[0].name = "Mail (Old)";
        EXPECT_EQ(planningError([&] { apps.planner(direct).revalidate(plan); }),
                  Error::staleApplication(kMailGeneration));
        // Gone.
        apps.running[0].processIdentifier = 4243;
        EXPECT_EQ(planningError([&] { apps.planner(direct).revalidate(plan); }),
                  Error::staleApplication(kMailGeneration));
        apps.running[0].processIdentifier = kMail;
        apps.running[0].name = "Mail";
        apps.running[0].processStartIdentity.reset();
        EXPECT_EQ(planningError([&] { apps.planner(direct).revalidate(plan); }),
                  Error::missingProcessIdentity(kMail));
    }

    // Without a direct read the inventory must be complete.
    apps.running[0] = runningApplication(kMail, kMailStart, "Mail", "com.example.Mail");
    const ApplicationMutationPlan plan = apps.planner(false).plan("Mail");
    apps.completeness = InventoryCompleteness::partial;
    EXPECT_EQ(planningError([&] { apps.planner(false).revalidate(plan); }),
              Error::incompleteApplicationInventory("PID:4242", {}));
}

TEST_F(ApplicationMutationPlannerTest, TheDirectReadTranslatesItsProviderErrors) {
    std::vector<ProviderFailureRow> rows = testing::sharedProviderFailureRows();
    const std::string unavailable =
        "planning: Application inventory was unavailable while resolving 'PID:4242'.";
    rows.insert(
        rows.end(),
        {
            {"application not found", [] { throw TovikError::appNotFound("PID:4242"); },
             "planning: No running application exactly matched 'PID:4242'. Use an exact PID target."},
            {"ambiguous identifier",
             [] {
                 throw TovikError::ambiguousAppIdentifier("PID:4242", {"a", "b"});
             },
             "planning: Application target 'PID:4242' matched more than one running process. Use an exact "
             "PID target."},
            {"window not found", [] { throw TovikError::windowNotFound(); }, unavailable},
            {"other tovik error", [] { throw TovikError::timeout("find", 2); }, unavailable},
            {"other error", [] { throw platform::ErrorObject("NSCocoaErrorDomain", 4); }, unavailable},
            {"foreign exception", [] { throw std::runtime_error("bad"); }, unavailable},
        });
    expectEndings(rows, "find PID:4242", [&] { apps.planner().plan("PID:4242"); });

    // With a stale identity (the caller's, or the plan's in revalidation) a vanished process is stale.
    const std::vector<ProviderFailureRow> stale = {
        {"application not found", [] { throw TovikError::appNotFound("PID:4242"); }, kMailGone},
        {"ambiguous identifier", [] { throw TovikError::ambiguousAppIdentifier("PID:4242", {}); },
         "planning: Application target 'PID:4242' matched more than one running process. Use an exact PID "
         "target."},
        {"other tovik error", [] { throw TovikError::snapshotStale("gone"); }, unavailable},
    };
    expectEndings(stale, "find PID:4242", [&] { apps.planner().plan("PID:4242", kMailGeneration); });
    const ApplicationMutationPlan plan = apps.planner().plan("Mail");
    expectEndings(stale, "find PID:4242", [&] { apps.planner().revalidate(plan); });
    // The authoritative read of a partial inventory has no stale identity.
    apps.completeness = InventoryCompleteness::partial;
    expectEndings({{"application not found", [] { throw TovikError::appNotFound("Mail"); },
                    "planning: No running application exactly matched 'Mail'. Use an exact PID target."}},
                  "find Mail", [&] { apps.planner().plan("Mail"); });
}

TEST_F(ApplicationMutationPlannerTest, TheInventoryReadTranslatesItsProviderErrors) {
    std::vector<ProviderFailureRow> rows = testing::sharedProviderFailureRows();
    const std::string unavailable = "planning: Application inventory was unavailable while resolving 'Mail'.";
    rows.insert(
        rows.end(),
        {
            {"application not found", [] { throw TovikError::appNotFound("Mail"); }, unavailable},
            {"ambiguous identifier", [] { throw TovikError::ambiguousAppIdentifier("Mail", {}); },
             unavailable},
            {"other tovik error", [] { throw TovikError::timeout("inventory", 2); }, unavailable},
            {"other error", [] { throw platform::ErrorObject("NSCocoaErrorDomain", 4); }, unavailable},
        });
    expectEndings(rows, "inventory", [&] { apps.planner().plan("Mail"); });
    // In revalidation, by the plan's process id.
    const ApplicationMutationPlan plan = apps.planner(false).plan("Mail");
    expectEndings({{"application not found", [] { throw TovikError::appNotFound("PID:4242"); },
                    "planning: Application inventory was unavailable while resolving 'PID:4242'."},
                   {"cancellation", [] { throw platform::CancellationError(); }, "cancellation"}},
                  "inventory", [&] { apps.planner(false).revalidate(plan); });
}

TEST_F(ApplicationMutationPlannerTest, ACancelledCallerSeesACancellationWhateverTheProviderThrows) {
    apps.onRead = [](const std::string&) { throw TovikError::timeout("inventory", 2); };
    platform::Latch cancelled(1);
    const auto planning = platform::Task<std::string>::detached([&] {
        cancelled.wait();
        return ending([&] { apps.planner().plan("Mail"); });
    });
    planning.cancel();
    cancelled.countDown();
    EXPECT_EQ(planning.value(), "cancellation");
    // Not cancelled: the same failure is the inventory's.
    EXPECT_EQ(ending([&] { apps.planner().plan("Mail"); }),
              "planning: Application inventory was unavailable while resolving 'Mail'.");
}

TEST_F(ApplicationMutationPlannerTest, TwoPlanningsInterleaveAtProviderCallsAndShareNothing) {
    platform::Latch mailIsReading(1);
    platform::Latch releaseMail(1);
    bool first = true;
    apps.onRead = [&](const std::string& read) {
        if (read == "inventory" && first) {
            first = false;
            mailIsReading.countDown();
            // A suspension point: the main domain is free meanwhile.
            releaseMail.wait();
        }
    };
    const auto planner = apps.planner();
    const auto mail = platform::Task<ApplicationMutationPlan>::detached([&] { return planner.plan("Mail"); });
    mailIsReading.wait();
    const ApplicationMutationPlan calendar = planner.plan("Calendar");
    releaseMail.countDown();
    EXPECT_EQ(mail.value().processIdentity, kMailGeneration);
    EXPECT_EQ(calendar.processIdentity, (ApplicationProcessIdentity{77, 7700}));
    EXPECT_EQ(apps.calls,
              (std::vector<std::string>{"inventory", "inventory", "find PID:77", "find PID:4242"}));
}

} // namespace
} // namespace tovik::automation
