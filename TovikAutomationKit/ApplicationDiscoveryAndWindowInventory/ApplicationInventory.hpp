#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedApplicationMetadata.hpp"
#include "TovikAutomationKit/UIAutomationContract/ServiceApplicationListData.hpp"
#include "TovikAutomationKit/UIAutomationContract/UnifiedToolOutput.hpp"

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

using MetadataProvider = std::function<DetachedApplicationMetadata(
    std::int32_t processIdentifier, std::optional<std::uint64_t> processStartIdentity, double timeoutSeconds)>;

// Reads one candidate's metadata; every failure but cancellation becomes an outcome.
Read readApplicationMetadata(const Candidate& candidate, const MetadataProvider& provider, double timeout);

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
