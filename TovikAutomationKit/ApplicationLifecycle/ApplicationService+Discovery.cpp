/*
 * Turns a selector, a process id or the frontmost process into one application record, asking
 * running processes for their metadata within a time limit. A lookup gathers process ids through
 * the configured providers, reads their metadata under one shared deadline, matches the selector
 * against those that answered, then adds window data to the winner. The start identity of a
 * process is read before its metadata and again after its windows, and is published only if both
 * agree, so that order must stay. Processes that fail to answer become timeouts or partly unknown
 * records, depending on the caller. The public lookups run their bodies through MainActor::run.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Log/Privacy.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationInventory.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedDeadlineBudgets.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// Gives null for every outcome other than Metadata, which is how callers here tell an answer from
// a timeout, an overload or a missing process. The pointer leads into the read itself, so it is
// valid only as long as that read is.
const DetachedApplicationMetadata* answeredMetadata(const ApplicationInventory::Read& read) {
    const auto* metadata = read.outcome.as<ApplicationInventory::Outcome::Metadata>();
    return metadata ? &metadata->value : nullptr;
}

} // namespace

// Matches against the candidates of the configured provider and reads no metadata here. One winner
// gives true and no match gives false, but two or more winners throw, so a caller must expect an
// exception as well as a yes or no.
bool ApplicationService::isApplicationRunning(const std::string& identifier) {
    return platform::MainActor::run([&] {
        logger_.debug("Checking if application is running: {}", identifier);
        const auto resolution = ApplicationIdentifierMatcher::resolution(
            identifier, configuration_.applicationSelectorCandidatesProvider());
        if (!resolution)
            return false;
        if (resolution->winningCandidateCount >= 2)
            throw TovikError::ambiguousAppIdentifier(identifier, resolution->ambiguitySuggestions);
        return true;
    });
}

ApplicationService::Candidate
ApplicationService::identifierCandidate(std::int32_t processIdentifier,
                                        const DetachedApplicationMetadata& metadata) {
    Candidate candidate;
    candidate.processIdentifier = processIdentifier;
    candidate.bundleIdentifier = metadata.bundleIdentifier;
    // The name falls back in steps: a process with no name but the bundle identifier
    // com.example.app is matched under com.example.app, and one with neither under "Unknown".
    candidate.name = metadata.name.value_or(metadata.bundleIdentifier.value_or("Unknown"));
    candidate.bundlePath = metadata.bundlePath;
    candidate.executablePath = metadata.executablePath;
    // Any policy other than prohibited permits fuzzy matching, so a process that is not a regular
    // application can still be found by an inexact name.
    candidate.allowsFuzzyMatching =
        metadata.activationPolicy != ServiceApplicationActivationPolicy::prohibited;
    candidate.isRegularApplication = metadata.activationPolicy == ServiceApplicationActivationPolicy::regular;
    return candidate;
}

// Asks a single process directly, outside the shared inventory deadline, and waits at most the
// coordinator's lookup timeout. It returns a candidate or throws; there is no partly filled
// result.
ApplicationService::Candidate
ApplicationService::answeredCandidate(const platform::workspace::RunningApplication& application) {
    const auto pid = application.processIdentifier();
    const double seconds = DetachedApplicationMetadataCoordinator::kLookupTimeoutSeconds;
    try {
        return identifierCandidate(pid, DetachedApplicationMetadataCoordinator::run(
                                            pid, std::nullopt, seconds, DetachedApplicationMetadataPool::shared()));
    } catch (const platform::CancellationError&) {
        // Cancellation has to be caught ahead of the catch-all below, which would otherwise report
        // a cancelled caller as an application that did not answer.
        throw;
    } catch (const ApplicationMetadataAdmissionError&) {
        // It was never asked.
        throw TovikError::timeout(ApplicationInventory::capacityExhausted(pid));
    } catch (...) {
        // Whatever else goes wrong in the lookup ends up as this one timeout error, so the
        // original cause does not reach the caller. The limit is printed with two decimals, 0.5
        // becoming "0.50s".
        throw TovikError::timeout(fmt::format("Application PID {} did not answer within {:.2f}s", pid, seconds));
    }
}

bool ApplicationService::hasEnded(const platform::workspace::RunningApplication& application) {
    return !platform::process::backend()->isAlive(application.processIdentifier());
}

std::optional<DetachedApplicationMetadata>
ApplicationService::answered(const platform::workspace::RunningApplication& application) {
    return DetachedApplicationMetadataCoordinator::answered(application.processIdentifier());
}

// The fallback serves both cases: no metadata to be had, and metadata that carries no name.
std::string ApplicationService::answeredName(const platform::workspace::RunningApplication& application,
                                             const std::string& fallback) {
    const auto metadata = answered(application);
    return metadata && metadata->name ? *metadata->name : fallback;
}

bool ApplicationService::isFrontmostApplication(std::int32_t processIdentifier) {
    const auto frontmost = platform::workspace::backend()->frontmostApplication();
    return frontmost && frontmost->processIdentifier() == processIdentifier;
}

std::vector<ApplicationInventory::Read>
ApplicationService::readRunningApplications(std::optional<std::int32_t> only) const {
    return readRunningApplications(configuration_, only);
}

// Shared by the whole-inventory lookups and those for one process, which pass its id in only. An
// id absent from the running list yields no candidate, and so an empty result rather than an
// error.
std::vector<ApplicationInventory::Read>
ApplicationService::readRunningApplications(const Configuration& c, std::optional<std::int32_t> only,
                                            bool* budgetSpent) {
    // Read once before the loop, so all candidates are compared with the same frontmost process
    // and at most one of them is marked active.
    const auto frontmost = c.frontmostProcessIdentifierProvider();
    std::vector<ApplicationInventory::Candidate> candidates;
    std::set<std::int32_t> seen;
    for (const std::int32_t pid : c.runningApplicationProcessIdentifiersProvider()) {
        // Repeated ids are dropped and the first position is kept: 7, 9, 7 gives candidates 7 and
        // 9. The ordering map further down relies on each id occurring once.
        if ((only && pid != *only) || !seen.insert(pid).second)
            continue;
        ApplicationInventory::Candidate candidate;
        candidate.processIdentifier = pid;
        // Taken before the metadata is requested. answeredApplicationInfo compares it with a later
        // reading to notice an id that has passed to another process in between.
        candidate.processStartIdentity = c.processStartIdentityProvider(pid);
        candidate.isActive = frontmost == pid;
        candidates.push_back(std::move(candidate));
    }
    // Every read ends by the budget's end: one whose turn comes later is never asked, rather than
    // asked with no time and then blamed for not answering.
    const InventoryDeadline deadline = ElementDetectionClock::instantAfter(
        c.applicationInventoryNowProvider(), c.applicationInventoryOverallTimeout);
    // The read itself checks no generation: the records are pinned by the identity read before it
    // and after the window read.
    const ApplicationInventory::MetadataProvider read =
        [provider = c.applicationMetadataProvider](std::int32_t pid, std::optional<std::uint64_t>,
                                                   double seconds) {
            return provider(pid, std::nullopt, seconds);
        };
    auto reads = readApplicationMetadata(
        candidates, read, c.maximumConcurrentApplicationMetadataReads, [&]() -> std::optional<double> {
            try {
                // A read gets the smaller of what is left of the overall budget and the limit for
                // one application. With 0.3 seconds left and a limit of 1 second, it gets 0.3.
                return std::min(DetachedDeadlineBudgets::remainingInventoryTime(
                                    deadline, c.applicationInventoryNowProvider()),
                                c.applicationMetadataTimeout);
            } catch (const CaptureError&) {
                // The flag is only ever raised here, never cleared, so the caller must start it at
                // false. A null pointer means the caller does not need to know that time ran out.
                if (budgetSpent)
                    *budgetSpent = true;
                return std::nullopt;
            }
        });
    // Restores the order of the running list, whatever order the reads come back in. Candidates
    // 30, 10, 20 map to positions 0, 1, 2, so reads arriving as 10, 20, 30 are returned as 30, 10,
    // 20.
    std::map<std::int32_t, std::size_t> order;
    for (std::size_t index = 0; index < candidates.size(); ++index)
        order.emplace(candidates[index].processIdentifier, index);
    std::stable_sort(reads.begin(), reads.end(), [&](const auto& a, const auto& b) {
        return order.at(a.candidate.processIdentifier) < order.at(b.candidate.processIdentifier);
    });
    return reads;
}

// Applies the visibleWindows filter in one place, so that each window count in this service rests
// on the same selection.
std::vector<WindowIdentityInfo>
ApplicationService::getWindowIdentities(std::int32_t processIdentifier,
                                        const DetachedApplicationMetadata& metadata) const {
    return ApplicationInventory::visibleWindows(
        windowIdentityService_->getWindows(processIdentifier, metadata.name, metadata.bundleIdentifier));
}

// Builds a record even from a read without an answer: the process id, active state and windows are
// still filled in, while what the process would have said of itself is marked unknown.
ServiceApplicationInfo
ApplicationService::answeredApplicationInfo(const ApplicationInventory::Read& read) const {
    const ApplicationInventory::Candidate& from = read.candidate;
    const DetachedApplicationMetadata* metadata = answeredMetadata(read);
    // Empty metadata stands in when there was no answer, so the window lookup below still runs by
    // process id. It must outlive the reference bound to it on the next line.
    const DetachedApplicationMetadata unknown;
    const DetachedApplicationMetadata& answered = metadata ? *metadata : unknown;
    const auto pid = from.processIdentifier;
    const auto windows = getWindowIdentities(pid, answered);
    // Must come after the window lookup. Equal identities before and after show that the windows
    // were read while the same process held the id; taken earlier, this would leave the window
    // read uncovered.
    const auto after = configuration_.processStartIdentityProvider(pid);

    ServiceApplicationInfo info;
    info.processIdentifier = pid;
    // The metadata read found the application running and of the generation read before it.
    if (metadata && from.processStartIdentity && after == from.processStartIdentity)
        info.processStartIdentity = from.processStartIdentity;
    info.bundleIdentifier = answered.bundleIdentifier;
    info.name = answered.name.value_or("Unknown");
    info.bundlePath = answered.bundlePath;
    info.executablePath = answered.executablePath;
    info.isActive = from.isActive;
    info.isHidden = answered.isHidden;
    info.isHiddenKnown = true;
    info.windowCount = static_cast<std::int64_t>(windows.size());
    // The list has to exist before the loop appends through it. A process without visible windows
    // therefore reports an empty list and a count of 0, not an absent list.
    info.windowIDs = std::vector<std::int64_t>{};
    for (const auto& window : windows)
        info.windowIDs->push_back(window.windowID);
    info.activationPolicy = answered.activationPolicy;
    info.isFinishedLaunching = answered.isFinishedLaunching;
    if (!metadata) {
        // Nothing it said of itself is known.
        info.isHiddenKnown = false;
        info.activationPolicy = std::nullopt;
        info.isFinishedLaunching = std::nullopt;
    }
    return info;
}

ServiceApplicationInfo
ApplicationService::createApplicationInfo(const RunningApplication& application) const {
    const auto pid = application->processIdentifier();
    const auto reads = readRunningApplications(pid);
    // The id filter and the removal of duplicates leave at most one read, so the front one is the
    // process asked for.
    if (!reads.empty())
        return answeredApplicationInfo(reads.front());
    // No longer among the running applications: what the window server still shows of it.
    const ApplicationInventory::Read gone{
        ApplicationInventory::Candidate{pid, std::nullopt, {}, false, std::nullopt, false},
        ApplicationInventory::Outcome::unavailable()};
    return answeredApplicationInfo(gone);
}

ServiceApplicationInfo ApplicationService::findApplication(const std::string& identifier) {
    return resolvedApplication(identifier, false);
}

ServiceApplicationInfo ApplicationService::namedApplication(const std::string& identifier) {
    return resolvedApplication(identifier, true);
}

// Shared by both public lookups. They differ only in the matcher used, and in that the equality
// form can also supply a nearest name for the not-found error.
ServiceApplicationInfo ApplicationService::resolvedApplication(const std::string& identifier,
                                                               bool byEquality) {
    return platform::MainActor::run([&] {
        logger_.info("Finding application with identifier: {}", platform::log::Public{identifier});
        // Only the applications that answered can be matched: one that did not is left out rather
        // than waited for. A "PID:" selector can match its own process only, so no other is read.
        const auto selected = ApplicationIdentifierMatcher::processIdentifierSelector(identifier);
        bool budgetSpent = false;
        // Three cases: no PID selector reads every running application, a selector with a usable
        // id reads that one process, and a selector without one reads nothing, leaving the matcher
        // an empty list.
        const auto reads = !selected ? readRunningApplications(configuration_, std::nullopt, &budgetSpent)
                           : selected->processIdentifier
                               ? readRunningApplications(*selected->processIdentifier)
                               : std::vector<ApplicationInventory::Read>{};
        // These two lists grow together, so the index the matcher returns for candidates also
        // picks the read in answered. Anything pushed to one must be pushed to the other. The
        // pointers refer to elements of reads, which must stay unchanged until the record is
        // built.
        std::vector<const ApplicationInventory::Read*> answered;
        std::vector<Candidate> candidates;
        // Why a process that the selector names by its id, and that runs, was not read in time:
        // it did not answer, or the metadata pool had no place to ask it.
        std::optional<std::string> unansweredSelection;
        // A process never asked, for want of a place or of time: it may be the one named.
        std::optional<std::int32_t> unasked;
        for (const auto& read : reads) {
            using Outcome = ApplicationInventory::Outcome;
            const auto pid = read.candidate.processIdentifier;
            if (const auto* metadata = answeredMetadata(read)) {
                answered.push_back(&read);
                candidates.push_back(identifierCandidate(pid, *metadata));
            } else if (selected && selected->processIdentifier == pid) {
                if (const auto* timedOut = read.outcome.as<Outcome::TimedOut>())
                    unansweredSelection =
                        fmt::format("Application PID {} did not answer within {:.2f}s", pid, timedOut->seconds);
                else if (read.outcome.is<Outcome::Overloaded>())
                    unansweredSelection = ApplicationInventory::capacityExhausted(pid);
            } else if (!unasked && read.outcome.is<Outcome::Overloaded>()) {
                // Only the first such process is kept, since the error names a single one.
                unasked = pid;
            }
        }
        ApplicationIdentifierMatcher::Named named;
        if (byEquality)
            named = ApplicationIdentifierMatcher::named(identifier, candidates);
        else
            named.resolution = ApplicationIdentifierMatcher::resolution(identifier, candidates);
        const auto& resolution = named.resolution;
        if (!resolution) {
            // A missing match counts as "not found" only once the known reasons for an incomplete
            // search are ruled out. They are tried from the most specific: the selected process
            // itself, then the spent budget, then a process the pool could not take. A match found
            // despite such gaps is still returned.
            if (unansweredSelection)
                throw TovikError::timeout(*unansweredSelection);
            if (budgetSpent)
                throw TovikError::timeout(
                    ApplicationInventory::budgetExhausted(configuration_.applicationInventoryOverallTimeout));
            if (unasked)
                throw TovikError::timeout(ApplicationInventory::capacityExhausted(*unasked));
            logger_.error("Application not found: {}", platform::log::Public{identifier});
            throw TovikError::appNotFound(identifier, named.nearest);
        }
        if (resolution->winningCandidateCount >= 2)
            throw TovikError::ambiguousAppIdentifier(identifier, resolution->ambiguitySuggestions);
        const auto record =
            answeredApplicationInfo(*answered.at(static_cast<std::size_t>(resolution->index)));
        std::optional<std::vector<SelectorResolutionProof>> proofs;
        // Proofs are tied to a process identity, so a record that has none is returned without
        // them.
        if (const auto identity = record.processIdentity())
            proofs = std::vector<SelectorResolutionProof>{resolution->proof(*identity, std::nullopt)};
        return record.withSelectorResolutionProofs(proofs, record.bundlePath);
    });
}

ServiceApplicationInfo ApplicationService::getFrontmostApplication() {
    return platform::MainActor::run([&] {
        logger_.info("Getting frontmost application");
        const auto frontmost = configuration_.frontmostProcessIdentifierProvider();
        const auto reads =
            frontmost ? readRunningApplications(*frontmost) : std::vector<ApplicationInventory::Read>{};
        // Covers both the lack of a frontmost process and one that is not in the running list.
        if (reads.empty()) {
            logger_.error("No frontmost application found");
            throw TovikError::appNotFound("frontmost");
        }
        const auto record = answeredApplicationInfo(reads.front());
        logger_.debug("Frontmost app: {} (PID: {})", record.name, record.processIdentifier);
        return record;
    });
}

// Calls findApplication from inside MainActor::run, so that function is entered a second time
// while the first call is active. Its errors for missing, ambiguous or unanswering applications
// pass straight through.
ServiceApplicationInfo ApplicationService::getApplicationWithWindowCount(const std::string& identifier) {
    return platform::MainActor::run([&] {
        logger_.info("Getting application with window count: {}", identifier);
        ServiceApplicationInfo record = findApplication(identifier);
        const auto pid = record.processIdentifier;
        // Only the name and bundle identifier are filled in, because getWindowIdentities uses
        // nothing else of the metadata.
        DetachedApplicationMetadata named;
        named.name = record.name;
        named.bundleIdentifier = record.bundleIdentifier;
        // The window server's count while the process still runs.
        record.windowCount = configuration_.processStartIdentityProvider(pid)
                                 ? static_cast<std::int64_t>(getWindowIdentities(pid, named).size())
                                 : 0;
        return record;
    });
}

} // namespace tovik::automation
