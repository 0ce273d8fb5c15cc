#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Desktop/StartIdentityObservation.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetachedApplicationMetadata.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationListData.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UnifiedToolOutput.hpp"

// The working records of an application listing: one candidate per process worth reading, one
// metadata outcome per candidate, and the rules that turn them into records or omission warnings.
namespace tovik::automation::ApplicationInventory {

struct Candidate {
    std::int32_t processIdentifier = 0;
    std::optional<std::uint64_t> processStartIdentity;
    // The process's windows after the visible-window rule, in catalog order.
    std::vector<std::uint32_t> windowIDs;
    bool windowCatalogAvailable = false;
    // The first application name among all the process's catalog windows.
    std::optional<std::string> fallbackName;
    bool isActive = false;
    friend bool operator==(const Candidate&, const Candidate&) = default;
};

// How one candidate's metadata read ended.
class Outcome {
public:
    struct Metadata {
        DetachedApplicationMetadata value;
        friend bool operator==(const Metadata&, const Metadata&) = default;
    };
    struct TimedOut {
        double seconds = 0;
        friend bool operator==(const TimedOut&, const TimedOut&) = default;
    };
    struct Overloaded {
        friend bool operator==(const Overloaded&, const Overloaded&) = default;
    };
    struct Unavailable {
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    struct ProcessChanged {
        friend bool operator==(const ProcessChanged&, const ProcessChanged&) = default;
    };
    static Outcome metadata(DetachedApplicationMetadata value) { return Outcome(Metadata{std::move(value)}); }
    static Outcome timedOut(double seconds) { return Outcome(TimedOut{seconds}); }
    static Outcome overloaded() { return Outcome(Overloaded{}); }
    static Outcome unavailable() { return Outcome(Unavailable{}); }
    static Outcome processChanged() { return Outcome(ProcessChanged{}); }
    PLATFORM_PAYLOAD_ACCESSORS(Outcome, Metadata, TimedOut, Overloaded, Unavailable, ProcessChanged)
};

struct Read {
    Candidate candidate;
    Outcome outcome;
};

// The windows of a list worth counting: layer 0, at least 50 by 50 points, not transparent;
// when none qualifies, the list unchanged. `Window` is a window-catalog record.
template <typename Window> std::vector<Window> visibleWindows(const std::vector<Window>& windows) {
    std::vector<Window> visible;
    for (const auto& window : windows)
        if (window.layer == 0 && window.bounds.size.width >= 50 && window.bounds.size.height >= 50 &&
            window.alpha > 0)
            visible.push_back(window);
    return visible.empty() ? windows : visible;
}

template <typename Window> struct CensusProviders {
    std::function<std::vector<std::int32_t>()> runningProcessIdentifiers;
    std::function<std::optional<std::int32_t>()> frontmostProcessIdentifier;
    std::function<std::optional<std::vector<Window>>()> windowCatalog;
    std::function<std::optional<std::uint64_t>(std::int32_t)> processStartIdentity;
    std::function<platform::process::StartIdentityObservation(std::int32_t)> identityObservation;
};

// One candidate per running process worth reading; a process whose identity reads absent twice
// has exited and is dropped without a word. Synchronous; calls every provider on this thread.
template <typename Window> std::vector<Candidate> census(const CensusProviders<Window>& providers) {
    using Observation = platform::process::StartIdentityObservation;
    std::set<std::int32_t> pids;
    for (const auto pid : providers.runningProcessIdentifiers())
        if (pid > 0)
            pids.insert(pid);
    const auto frontmost = providers.frontmostProcessIdentifier();
    const auto catalog = providers.windowCatalog();
    std::map<std::int32_t, std::vector<Window>> windowsByOwner;
    if (catalog)
        for (const auto& window : *catalog)
            windowsByOwner[window.ownerPID].push_back(window);

    std::vector<Candidate> candidates;
    for (const auto pid : pids) {
        const auto identity = providers.processStartIdentity(pid);
        if (!identity && providers.identityObservation(pid).template is<Observation::Absent>() &&
            providers.identityObservation(pid).template is<Observation::Absent>())
            continue;
        Candidate candidate{pid, identity, {}, catalog.has_value(), std::nullopt, frontmost == pid};
        const auto& group = windowsByOwner[pid];
        for (const auto& window : visibleWindows(group))
            candidate.windowIDs.push_back(window.windowID);
        for (const auto& window : group)
            if (window.applicationName) {
                candidate.fallbackName = window.applicationName;
                break;
            }
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

using MetadataProvider = std::function<DetachedApplicationMetadata(
    std::int32_t processIdentifier, std::optional<std::uint64_t> processStartIdentity,
    double timeoutSeconds)>;

// Reads one candidate's metadata; every failure but cancellation becomes an outcome.
Read readApplicationMetadata(const Candidate& candidate, const MetadataProvider& provider, double timeout);

// Why a read of the process was never made: the metadata pool had no place for it. It names the
// process asked, which is not the one that failed to answer.
std::string capacityExhausted(std::int32_t processIdentifier);

// Why an inventory, or a lookup through its reads, was not answered: its budget of `seconds`
// passed before it was done.
std::string budgetExhausted(double seconds);

// The record of a read, possibly degraded; nothing when no honest record can be made.
std::optional<ServiceApplicationInfo> applicationInfo(const Read& read);
// Why a read gave no record.
std::string applicationOmissionWarning(const Read& read);

// Each record's warnings in order, each text kept the first time it appears.
std::vector<std::string> uniqueWarnings(const std::vector<ServiceApplicationInfo>& records);

// The listing's answer: records sorted by name (platform text ordering), then pid; warnings
// de-duplicated and sorted; the summary, counts and hint.
UnifiedToolOutput<ServiceApplicationListData> listingOutput(std::vector<ServiceApplicationInfo> records,
                                                            const std::vector<std::string>& omissionWarnings,
                                                            double duration);

} // namespace tovik::automation::ApplicationInventory
