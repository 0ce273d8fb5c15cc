#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/TaskGroup.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationInventory.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationMutationInventory.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedDeadlineBudgets.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

template <typename F>
std::invoke_result_t<F, ApplicationService::InventoryDeadline>
ApplicationService::withApplicationInventoryDeadline(F operation) {
    const double budget = configuration_.applicationInventoryOverallTimeout;
    try {
        return platform::MainActor::run([&] {
            const InventoryDeadline deadline =
                ElementDetectionClock::instantAfter(configuration_.applicationInventoryNowProvider(), budget);
            return ElementDetectionTimeoutRunner::run(
                budget,
                [this, deadline, budget, operation]() mutable {
                    auto result = operation(deadline);
                    platform::checkCancellation();
                    if (!(configuration_.applicationInventoryNowProvider() < deadline))
                        throw CaptureError::detectionTimedOut(budget);
                    return result;
                },
                configuration_.applicationInventoryClock);
        });
    } catch (const CaptureError& error) {
        if (!error.is<CaptureError::DetectionTimedOut>())
            throw;
        throw TovikError::timeout(ApplicationInventory::budgetExhausted(budget));
    }
}

double ApplicationService::remainingInventoryTime(InventoryDeadline deadline) const {
    return DetachedDeadlineBudgets::remainingInventoryTime(deadline,
                                                           configuration_.applicationInventoryNowProvider());
}

std::optional<double> ApplicationService::inventoryReadTimeout(InventoryDeadline deadline) const {
    // Slow applications beyond the reads in flight wait their turn; the reads end early enough
    // for the records to be built and the inventory answered, partial, within its budget.
    const auto reserve = std::chrono::duration_cast<platform::ContinuousClock::duration>(
        std::chrono::duration<double>(configuration_.applicationInventoryOverallTimeout / 4));
    const auto left = DetachedDeadlineBudgets::remainingSeconds(deadline - reserve,
                                                                configuration_.applicationInventoryNowProvider());
    if (!left)
        return std::nullopt;
    return std::min(*left, configuration_.applicationMetadataTimeout);
}

std::vector<ApplicationInventory::Read>
ApplicationService::readApplicationMetadata(const std::vector<ApplicationInventory::Candidate>& candidates,
                                            const ApplicationInventory::MetadataProvider& provider,
                                            std::int64_t maximumInFlight,
                                            const std::function<std::optional<double>()>& timeout) {
    std::vector<ApplicationInventory::Read> reads;
    platform::TaskGroup<ApplicationInventory::Read> group;
    std::size_t started = 0;
    const auto startNext = [&] {
        while (started < candidates.size()) {
            const auto& candidate = candidates[started++];
            if (const std::optional<double> seconds = timeout()) {
                group.add([candidate, provider, seconds = *seconds] {
                    return ApplicationInventory::readApplicationMetadata(candidate, provider, seconds);
                });
                return;
            }
            reads.push_back(ApplicationInventory::Read{candidate, ApplicationInventory::Outcome::overloaded()});
        }
    };
    try {
        const auto inFlight = static_cast<std::size_t>(std::max<std::int64_t>(maximumInFlight, 1));
        for (std::size_t slot = 0; slot < inFlight; ++slot)
            startNext();
        while (auto read = group.next()) {
            reads.push_back(std::move(*read));
            startNext();
        }
    } catch (...) {
        group.cancelAll();
        throw;
    }
    return reads;
}

DesktopTargetPlanning::Inventory<ServiceApplicationInfo> ApplicationService::applicationMutationInventory() {
    return platform::MainActor::run([this] {
        const auto running = configuration_.runningApplicationProcessIdentifiersProvider;
        const auto observation = configuration_.mutationIdentityObservationProvider;
        const auto eligibility = configuration_.mutationEligibilityProvider;
        auto* worker = configuration_.inventoryWorker;
        return withApplicationInventoryDeadline([=, this](InventoryDeadline deadline) {
            const auto candidates = worker->run(remainingInventoryTime(deadline), [running, observation] {
                return ApplicationMutationInventory::metadataCandidates(running, observation);
            });
            // What the applications say of themselves is read side by side on the metadata pool,
            // never on the inventory worker: a listing of slow applications costs the longest
            // read, not their sum, and one that misses its time-out is left out and named.
            const auto reads = readApplicationMetadata(
                candidates, configuration_.applicationMetadataProvider,
                configuration_.maximumConcurrentApplicationMetadataReads, [&] { return inventoryReadTimeout(deadline); });
            platform::checkCancellation();

            // Each read was pinned to the generation the census saw: the pass lists it only while
            // it still sees that generation, between its own two identity reads.
            struct Answer {
                std::optional<std::uint64_t> generation;
                std::optional<Candidate> candidate;
            };
            std::map<std::int32_t, Answer> answers;
            std::vector<std::int32_t> pids;
            for (const auto& read : reads) {
                const auto pid = read.candidate.processIdentifier;
                pids.push_back(pid);
                Answer& answer = answers[pid];
                answer.generation = read.candidate.processStartIdentity;
                if (const auto* answered = read.outcome.as<ApplicationInventory::Outcome::Metadata>())
                    answer.candidate = identifierCandidate(pid, answered->value);
            }
            const auto answerOf = [answers](std::int32_t pid) {
                const auto found = answers.find(pid);
                return found == answers.end() ? Answer{} : found->second;
            };
            const ApplicationMutationInventory::Providers providers{
                [pids] { return pids; }, observation, eligibility,
                [answerOf](std::int32_t pid) { return answerOf(pid).candidate; },
                [answerOf](std::int32_t pid) { return answerOf(pid).generation; }};
            return worker->run(remainingInventoryTime(deadline), [providers] {
                return ApplicationMutationInventory::readMutationInventory(providers);
            });
        });
    });
}

UnifiedToolOutput<ServiceApplicationListData> ApplicationService::listApplications() {
    return platform::MainActor::run([this] {
        return withApplicationInventoryDeadline(
            [this](InventoryDeadline deadline) { return listApplications(deadline); });
    });
}

UnifiedToolOutput<ServiceApplicationListData>
ApplicationService::listApplications(InventoryDeadline deadline) {
    const platform::Date start = platform::WallClock::system()->now();
    logger_.info("Listing all running applications");
    const ApplicationInventory::CensusProviders<WindowIdentityInfo> census{
        configuration_.runningApplicationProcessIdentifiersProvider,
        configuration_.frontmostProcessIdentifierProvider, configuration_.applicationWindowCatalogProvider,
        configuration_.processStartIdentityProvider, configuration_.mutationIdentityObservationProvider};
    auto* worker = configuration_.inventoryWorker;
    const auto candidates = worker->run(remainingInventoryTime(deadline),
                                        [census] { return ApplicationInventory::census(census); });
    logger_.debug("Found {} running processes", static_cast<std::int64_t>(candidates.size()));

    const std::vector<ApplicationInventory::Read> reads = readApplicationMetadata(
        candidates, configuration_.applicationMetadataProvider,
        configuration_.maximumConcurrentApplicationMetadataReads, [&] { return inventoryReadTimeout(deadline); });
    platform::checkCancellation();

    struct Built {
        std::vector<ServiceApplicationInfo> records;
        std::vector<std::string> omissionWarnings;
    };
    const auto startIdentity = configuration_.processStartIdentityProvider;
    Built built = worker->run(remainingInventoryTime(deadline), [reads, startIdentity] {
        Built result;
        for (const auto& read : reads) {
            const auto& candidate = read.candidate;
            if (candidate.processStartIdentity &&
                startIdentity(candidate.processIdentifier) != candidate.processStartIdentity) {
                result.omissionWarnings.push_back(
                    "Application PID " + std::to_string(candidate.processIdentifier) +
                    " changed process generation during inventory and was omitted.");
                continue;
            }
            if (auto record = ApplicationInventory::applicationInfo(read))
                result.records.push_back(std::move(*record));
            else
                result.omissionWarnings.push_back(ApplicationInventory::applicationOmissionWarning(read));
        }
        return result;
    });
    logger_.info("Returning {} applications", static_cast<std::int64_t>(built.records.size()));
    return ApplicationInventory::listingOutput(std::move(built.records), built.omissionWarnings,
                                               platform::WallClock::system()->now().timeIntervalSince(start));
}

} // namespace tovik::automation
