/*
 * Checks how a pass over the running processes turns scripted answers about identity, eligibility
 * and metadata into pinned items, warnings or silence. Script keeps the answers per pid and hands
 * out the providers that use them up, so a list of several answers plays a process that changes
 * between two reads of one pass. A second fixture reads the eligibility facts from a simulated
 * desktop, since the rule for passing over a process silently rests on them. The last test feeds
 * the same kind of script to the listing made before a pass.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationMutationInventory.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"

namespace tovik::automation {
namespace {

using Observation = platform::process::StartIdentityObservation;
using Candidate = ApplicationIdentifierMatcher::Candidate;

// Providers answering from per-pid scripts; the last answer of a script repeats.
struct Script {
    std::vector<std::int32_t> pids;
    std::map<std::int32_t, std::deque<Observation>> observations;
    std::map<std::int32_t, std::deque<std::optional<ApplicationMutationEligibility>>> eligibilities;
    std::map<std::int32_t, Candidate> candidates;

    // Removes an answer only while another one follows, so {7, 8} answers 7, then 8 from there on.
    // The deque must hold at least one answer, because front() on an empty deque is undefined.
    template <typename T> static T next(std::deque<T>& answers) {
        T answer = answers.front();
        if (answers.size() > 1)
            answers.pop_front();
        return answer;
    }

    // The lambdas hold this, so the script must stay in place and outlive the providers.
    // candidateGeneration keeps its default of nullptr, which marks the candidates as read within
    // the pass.
    ApplicationMutationInventory::Providers providers() {
        // at() throws std::out_of_range for a pid without a script, so a pid that ought to be
        // filtered out, such as -3 or 0, gets no made-up answer if it is asked for after all.
        return {[this] { return pids; }, [this](std::int32_t pid) { return next(observations.at(pid)); },
                [this](std::int32_t pid) {
                    auto found = eligibilities.find(pid);
                    // A pid without a script has no facts at all; a script may also hold nullopt
                    // as one of its answers.
                    return found == eligibilities.end() ? std::nullopt : next(found->second);
                },
                [this](std::int32_t pid) -> std::optional<Candidate> {
                    auto found = candidates.find(pid);
                    if (found == candidates.end())
                        return std::nullopt;
                    return found->second;
                }};
    }
};

// The two flags decide the policy an item reports: both true gives regular, as for Mixer; fuzzy
// false gives prohibited, as for Helper; regular false with fuzzy true gives accessory, as for
// Tool.
Candidate candidate(std::int32_t pid, std::string name, std::optional<std::string> bundle = std::nullopt,
                    bool fuzzy = true, bool regular = true) {
    Candidate c;
    c.processIdentifier = pid;
    c.name = std::move(name);
    c.bundleIdentifier = std::move(bundle);
    c.allowsFuzzyMatching = fuzzy;
    c.isRegularApplication = regular;
    return c;
}

ApplicationMutationEligibility eligibility(std::int32_t pid, std::uint32_t user,
                                           ServiceApplicationActivationPolicy policy) {
    // 501 is the host user in these facts, so a process given user 501 counts as the host's own
    // and one given 0 or 1 as foreign.
    return ApplicationMutationEligibility{SystemIdentityResolver::ProcessCredentials{pid, user}, 501, policy};
}

TEST(ApplicationMutationInventoryTest, ItemsArePinnedTwiceInPidOrderWithTheirCandidateFacts) {
    Script script;
    // Out of order, with a duplicate and two pids that are not positive: the five entries come
    // down to the items 12 and 512.
    script.pids = {512, 12, 12, -3, 0};
    // A single answer repeats, so both identity reads of a process agree and it can be pinned.
    script.observations = {{12, {Observation::identity(7)}}, {512, {Observation::identity(9)}}};
    script.candidates = {{12, candidate(12, " Mixer ", "app.tovik.mixer")},
                         {512, candidate(512, "Helper", std::nullopt, false)}};
    const auto inventory = ApplicationMutationInventory::readMutationInventory(script.providers());
    ASSERT_EQ(inventory.items.size(), 2u);
    EXPECT_TRUE(inventory.isComplete());
    const auto& mixer = inventory.items[0];
    EXPECT_EQ(mixer.processIdentifier, 12);
    EXPECT_EQ(mixer.processStartIdentity, 7u);
    // The name comes through with its outer spaces, although a name of nothing but white space,
    // like that of pid 3 in the next test, counts as unusable.
    EXPECT_EQ(mixer.name, " Mixer ");
    EXPECT_EQ(mixer.activationPolicy, ServiceApplicationActivationPolicy::regular);
    // nullopt says that the fact is unknown; false or an empty window list would claim something
    // the inventory does not establish.
    EXPECT_EQ(mixer.isHiddenKnown, std::nullopt);
    EXPECT_EQ(mixer.windowIDs, std::nullopt);
    EXPECT_EQ(inventory.items[1].activationPolicy, ServiceApplicationActivationPolicy::prohibited);

    Script accessory;
    accessory.pids = {3};
    accessory.observations = {{3, {Observation::identity(1)}}};
    accessory.candidates = {{3, candidate(3, "Tool", std::nullopt, true, false)}};
    EXPECT_EQ(
        ApplicationMutationInventory::readMutationInventory(accessory.providers()).items[0].activationPolicy,
        ServiceApplicationActivationPolicy::accessory);
}

TEST(ApplicationMutationInventoryTest, ProcessesThatCannotBePinnedAreNamedInWarnings) {
    Script script;
    script.pids = {1, 2, 3, 4, 5, 6, 7, 8};
    // Pid 1 changes from 7 to 8 between its reads. Pid 4 stays absent and has simply exited, while
    // pid 5 is absent first and present later, which proves no exit. Pid 6 names generation 0,
    // which is treated as no identity.
    script.observations = {
        {1, {Observation::identity(7), Observation::identity(8)}},
        {2, {Observation::identity(5)}},
        {3, {Observation::identity(5)}},
        {4, {Observation::absent()}},
        {5, {Observation::absent(), Observation::identity(5)}},
        {6, {Observation::identity(0)}},
        {7, {Observation::unavailable()}},
        {8, {Observation::permissionDenied()}},
    };
    script.candidates = {{1, candidate(1, "One")},
                         {3, candidate(3, " \n ")},
                         {6, candidate(6, "Six", "app.six")},
                         {7, candidate(7, "Seven", "")}};
    // The denied pid 8 belongs to the host user, so being background-only does not let it pass
    // silently.
    script.eligibilities = {{8, {eligibility(8, 501, ServiceApplicationActivationPolicy::prohibited)}}};
    const auto inventory = ApplicationMutationInventory::readMutationInventory(script.providers());
    EXPECT_TRUE(inventory.items.empty());
    EXPECT_EQ(inventory.completeness, DesktopTargetPlanning::InventoryCompleteness::partial);
    // Seven warnings for eight pids, in pid order, with none for the exited pid 4. Known metadata
    // is added in brackets, and the empty bundle identifier of pid 7 is dropped from them.
    EXPECT_EQ(inventory.warnings,
              (std::vector<std::string>{
                  "Application PID 1 changed process generation during inventory and was omitted.",
                  "Application PID 2 metadata was unavailable and was omitted.",
                  "Application PID 3 metadata lacked a usable name and was omitted.",
                  "Application PID 5 lacked process-generation identity and was omitted.",
                  "Application PID 6 (Six, app.six) lacked process-generation identity and was omitted.",
                  "Application PID 7 (Seven) lacked process-generation identity and was omitted.",
                  "Application PID 8 lacked process-generation identity and was omitted.",
              }));
}

TEST(ApplicationMutationInventoryTest, OnlyAStableForeignBackgroundProcessIsPassedOverSilently) {
    const auto prohibited = ServiceApplicationActivationPolicy::prohibited;
    struct Case {
        std::string name;
        std::deque<Observation> observations;
        std::deque<std::optional<ApplicationMutationEligibility>> eligibilities;
        bool warned;
    };
    const auto denied = Observation::permissionDenied();
    // The first row is the silent one, and each later row breaks one of its conditions. The row
    // that reads denied, denied, absent needs a third identity read to be noticed, and the row
    // whose user goes from 0 to 1 needs a second read of the facts.
    const std::vector<Case> cases = {
        {"stable foreign background", {denied}, {eligibility(9, 0, prohibited)}, false},
        {"own user", {denied}, {eligibility(9, 501, prohibited)}, true},
        {"regular", {denied}, {eligibility(9, 0, ServiceApplicationActivationPolicy::regular)}, true},
        {"no facts", {denied}, {std::nullopt}, true},
        {"other pid", {denied}, {eligibility(10, 0, prohibited)}, true},
        {"second read granted", {denied, Observation::identity(4)}, {eligibility(9, 0, prohibited)}, true},
        {"third read gone", {denied, denied, Observation::absent()}, {eligibility(9, 0, prohibited)}, true},
        {"facts changed", {denied}, {eligibility(9, 0, prohibited), eligibility(9, 1, prohibited)}, true},
    };
    for (const auto& c : cases) {
        // Reading uses up the answers, so each case gets a script of its own.
        Script script;
        script.pids = {9};
        script.observations = {{9, c.observations}};
        script.eligibilities = {{9, c.eligibilities}};
        const auto inventory = ApplicationMutationInventory::readMutationInventory(script.providers());
        EXPECT_EQ(inventory.warnings.size(), c.warned ? 1u : 0u) << c.name;
        EXPECT_EQ(inventory.isComplete(), !c.warned) << c.name;
    }
}

class ApplicationMutationEligibilityTest : public ::testing::Test {
protected:
    // Declared before the backends that are installed from it, so it is built first and destroyed
    // last.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
};

TEST_F(ApplicationMutationEligibilityTest, ReadsTheUsersAndPolicyOfARunningApplicationOnly) {
    const auto host = platform::process::backend()->effectiveUserID(
        platform::process::backend()->currentProcessIdentifier());
    ASSERT_TRUE(host);
    const auto own = desktop.launch({.name = "Mixer"});
    const auto foreign =
        desktop.launch({.name = "Daemon",
                        .effectiveUserID = *host + 1,
                        .activationPolicy = platform::workspace::ActivationPolicy::prohibited});
    EXPECT_EQ(
        ApplicationMutationEligibility::read(own),
        (ApplicationMutationEligibility{{own, *host}, *host, ServiceApplicationActivationPolicy::regular}));
    EXPECT_EQ(ApplicationMutationEligibility::read(foreign),
              (ApplicationMutationEligibility{
                  {foreign, *host + 1}, *host, ServiceApplicationActivationPolicy::prohibited}));
    EXPECT_EQ(ApplicationMutationEligibility::read(0), std::nullopt);
    EXPECT_EQ(ApplicationMutationEligibility::read(-4), std::nullopt);
    // This test process is readable but no application.
    EXPECT_EQ(ApplicationMutationEligibility::read(platform::process::backend()->currentProcessIdentifier()),
              std::nullopt);
    desktop.quit(own);
    // The same pid was answered above, so the facts are read anew and do not outlive the
    // application.
    EXPECT_EQ(ApplicationMutationEligibility::read(own), std::nullopt);
}

// The reads made before a pass: each live process once, in pid order, pinned to its generation
// when the observation names one; one whose generation reads absent has exited.
TEST(ApplicationMutationInventoryTest, TheReadsBeforeThePassArePinnedToTheGenerationsTheyName) {
    Script script;
    script.pids = {512, 12, 12, -3, 0, 40, 41, 42};
    // Generation 0 names nothing, so 512 stays in the list without a pin, like the denied 41 and
    // the unavailable 42. Only the absent 40 is left out.
    script.observations = {{12, {Observation::identity(7)}},      {512, {Observation::identity(0)}},
                           {40, {Observation::absent()}},          {41, {Observation::permissionDenied()}},
                           {42, {Observation::unavailable()}}};
    const auto providers = script.providers();
    std::vector<std::pair<std::int32_t, std::optional<std::uint64_t>>> reads;
    for (const auto& candidate :
         ApplicationMutationInventory::metadataCandidates(providers.runningProcessIdentifiers,
                                                          providers.identityObservation))
        reads.emplace_back(candidate.processIdentifier, candidate.processStartIdentity);
    EXPECT_EQ(reads, (std::vector<std::pair<std::int32_t, std::optional<std::uint64_t>>>{
                         {12, 7u}, {41, std::nullopt}, {42, std::nullopt}, {512, std::nullopt}}));
}

} // namespace
} // namespace tovik::automation
